// The store's offer page and the outfit window, each beside its floor in one
// binary.
// 1. A 0xFC page of 200 offers with 3 sub-offers each, at client 1310, to a
//    Lua handler that reads the offers' count: per message, beside the same
//    StoreData built once natively and handed to the same handler as the
//    same event (the floor: the Lua tables and the call alone).
// 2. A 0xC8 outfit window of 500 outfits and 200 mounts at client 1281 with
//    a Lua handler: per message, beside the same lists built natively from
//    the same values and handed to Game::processOpenOutfitWindow (the
//    floor).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "core/ResourceManager.h"
#include "game/Game.h"
#include "game/StoreRecords.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "net/InputMessage.h"
#include "protocol/ProtocolGame.h"
#include "support/FakeGameTypes.h"
#include "support/GameGenerations.h"
#include "support/GameMessageBuilder.h"
#include "support/TempDir.h"
#include "support/UseGameProfile.h"

namespace {

using testsupport::FakeGameTypes;
using testsupport::GameMessageBuilder;

// Each offer's three sub-offers take consecutive ids, so 200 offers use ids 0 to 599. The page's
// counts are written as one byte for sub-offers and two bytes for offers, so larger values here
// must stay within 255 and 65535.
constexpr int Offers = 200;
constexpr int SubOffers = 3;
constexpr int Outfits = 500;
constexpr int Mounts = 200;

// The page's records; the message is written from them.
StoreData storePage()
{
    StoreData data;
    data.categoryName = "Outfits";
    data.redirectId = 1;
    data.menuFilter = {"all", "new"};
    data.disableReasons = {"too poor"};
    for (int i = 0; i < Offers; ++i) {
        StoreOffer offer;
        offer.name = "offer number " + std::to_string(i);
        for (int j = 0; j < SubOffers; ++j) {
            StoreSubOffer sub;
            sub.id = i * SubOffers + j;
            sub.count = uint16_t(j + 1);
            sub.price = 250 * (j + 1);
            // Only the third sub-offer is disabled, and it is also the only one with state 2, so
            // it alone makes storeMessage take both optional branches. The first two are written
            // in the short form.
            sub.disabled = j == 2;
            sub.reasonIdDisable = sub.disabled ? 1 : 0;
            sub.state = uint8_t(j);
            sub.validUntil = sub.state == 2 ? 1000 : 0;
            sub.basePrice = sub.state == 2 ? 900 : 0;
            offer.subOffers.push_back(sub);
        }
        // The type cycles through 0 to 4, giving 40 offers of each. Only the fields that belong to
        // the type are filled; the rest stay zero or empty and are not written to the message.
        offer.type = uint8_t(i % 5);
        offer.icon = offer.type == 0 ? "icon.png" : "";
        offer.mountId = offer.type == 1 ? 5 : 0;
        offer.outfitId = offer.type == 2 ? 128 : 0;
        offer.itemId = offer.type == 3 ? FakeGameTypes::Plain : 0;
        offer.sex = offer.type == 4 ? 1 : 0;
        offer.maleOutfitId = offer.type == 4 ? 128 : 0;
        offer.femaleOutfitId = offer.type == 4 ? 136 : 0;
        // These four values are repeated as literals in cases 2 and 4 of storeMessage. Change both
        // places together, or the parsed page and the native records will differ.
        if (offer.type == 2 || offer.type == 4) {
            offer.outfitHead = 1;
            offer.outfitBody = 2;
            offer.outfitLegs = 3;
            offer.outfitFeet = 4;
        }
        offer.tryOnType = 1;
        offer.popularityScore = uint16_t(i);
        offer.stateNewUntil = 100;
        offer.configurable = i % 2;
        data.storeOffers.push_back(offer);
    }
    return data;
}

// Writes the page in the order the parser reads it. The format has no field markers, so one field
// that is missing or of the wrong width shifts everything after it.
std::string storeMessage(const StoreData& data)
{
    // The builder's profile must match the one BM_ParseStoreOffers selects, since the profile
    // decides the wire layout.
    GameMessageBuilder b(testsupport::gameProfile(1310, {35}));
    b.opcode(0xFC).string(data.categoryName).u32(uint32_t(data.redirectId)).u8(0);
    b.u8(uint8_t(data.menuFilter.size()));
    for (const std::string& filter : data.menuFilter)
        b.string(filter);
    b.string("");
    b.u16(uint16_t(data.disableReasons.size()));
    for (const std::string& reason : data.disableReasons)
        b.string(reason);
    b.u16(uint16_t(data.storeOffers.size()));
    for (const StoreOffer& offer : data.storeOffers) {
        b.string(offer.name).u8(uint8_t(offer.subOffers.size()));
        for (const StoreSubOffer& sub : offer.subOffers) {
            // The fixed part is 4 + 2 + 4 + 1 + 1 = 12 bytes. With the state byte a plain
            // sub-offer takes 13; the third adds 3 for its reason and 8 for the two state 2
            // values, making 24.
            b.u32(uint32_t(sub.id)).u16(sub.count).u32(uint32_t(sub.price)).u8(sub.coinType).u8(sub.disabled);
            if (sub.disabled)
                b.u8(1).u16(sub.reasonIdDisable);
            b.u8(sub.state);
            if (sub.state == 2)
                b.u32(uint32_t(sub.validUntil)).u32(uint32_t(sub.basePrice));
        }
        b.u8(offer.type);
        // The payload's length depends on the type byte just written: types 1 and 3 take 2 bytes,
        // type 2 takes 6 and type 4 takes 9.
        switch (offer.type) {
        case 0: b.string(offer.icon); break;
        case 1: b.u16(offer.mountId); break;
        case 2: b.u16(offer.outfitId).u8(1).u8(2).u8(3).u8(4); break;
        case 3: b.u16(offer.itemId); break;
        case 4: b.u8(offer.sex).u16(offer.maleOutfitId).u16(offer.femaleOutfitId).u8(1).u8(2).u8(3).u8(4); break;
        }
        b.u8(offer.tryOnType).string("").u16(offer.popularityScore).u32(uint32_t(offer.stateNewUntil));
        b.u8(offer.configurable).u16(0);
    }
    return b.take();
}

// One set of values feeds both sides of the outfit comparison: outfitMessage serialises it, and
// BM_OutfitWindowFromNativeLists copies it.
struct OutfitValues
{
    std::vector<Game::OutfitEntry> outfits;
    std::vector<Game::MountEntry> mounts;
};

OutfitValues outfitValues()
{
    OutfitValues values;
    // The modulo keeps look types between 1 and FakeGameTypes::Outfits, so ids may repeat while
    // the numbered names stay distinct. Mode is 1 for every third entry from 0, which is 167 of
    // the 500.
    for (int i = 0; i < Outfits; ++i)
        values.outfits.emplace_back(uint16_t(1 + i % FakeGameTypes::Outfits), "outfit " + std::to_string(i),
                                    uint8_t(i % 4), uint8_t(i % 3 == 0));
    for (int i = 0; i < Mounts; ++i)
        values.mounts.emplace_back(uint16_t(1 + i % FakeGameTypes::Outfits), "mount " + std::to_string(i),
                                   uint8_t(i % 2));
    return values;
}

// Shared by the message builder and both outfit benchmarks, so the bytes and the parser's settings
// cannot drift apart. It is built on the first call and kept until exit.
const testsupport::GameWireProfile& outfitProfile()
{
    static const testsupport::GameWireProfile profile = testsupport::gameProfile(1281, {12, 35, 42, 44, 49});
    return profile;
}

std::string outfitMessage(const OutfitValues& values)
{
    GameMessageBuilder b(outfitProfile());
    testsupport::WireOutfit current;
    // The same look type as the current outfit in BM_OutfitWindowFromNativeLists.
    current.lookType = 2;
    b.opcode(0xC8).outfit(current).u8(0).u8(0).u8(0).u8(0).u16(0);
    b.u16(uint16_t(values.outfits.size()));
    for (const auto& [lookType, name, addons, mode] : values.outfits) {
        b.u16(lookType).string(name).u8(addons).u8(mode);
        // Mode 1 entries carry four more bytes. Entry 0 has them and entry 1 does not, so the
        // parser has to check the mode of each entry.
        if (mode == 1)
            b.u32(0);
    }
    b.u16(uint16_t(values.mounts.size()));
    for (const auto& [id, name, mode] : values.mounts) {
        b.u16(id).string(name).u8(mode);
        if (mode == 1)
            b.u32(0);
    }
    b.u8(0).u8(0).u8(0);
    return b.take();
}

// Holds the global setup and the inputs of all four benchmarks. The member initialisers build the
// records before the constructor body runs, which is why the body can serialise them.
struct Fixture
{
    Fixture()
    {
        g_luaInterface.init();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        const testsupport::DatWriter dat = FakeGameTypes::dat();
        dir.write("things.dat", dat.bytes());
        g_resources.init(nullptr);
        if (!g_resources.addSearchPath(dir.path().string(), true))
            std::abort();
        // The version and the three features come from the layout of the dat just written, and are
        // set before loadDat so that the reader expects the format the file really has.
        g_game.setClientVersion(dat.layout().clientVersion);
        g_game.setFeature(Zan::GameSpritesU32, dat.layout().spritesU32);
        g_game.setFeature(Zan::GameEnhancedAnimations, dat.layout().enhancedAnimations);
        g_game.setFeature(Zan::GameIdleAnimations, dat.layout().frameGroups);
        g_things.init();
        if (!g_things.loadDat("/things.dat"))
            std::abort();
        // Assigning a new g_game table leaves these two handlers as its only fields. Each just
        // takes list lengths, which keeps the script's own work small beside the building of its
        // arguments.
        g_luaInterface.loadBuffer("g_game = {}\n"
                                  "function g_game.onParseStoreCreateProducts(data) offers = #data.offers end\n"
                                  "function g_game.onOpenOutfitWindow(c, outfits, m, mounts) n = #outfits + #mounts end",
                                  "=bench");
        // Loading only compiles the chunk; this call runs it and defines the handlers.
        g_luaInterface.protectedCall(0, 0);
        storeBody = storeMessage(store);
        outfitBody = outfitMessage(outfitLists);
    }

    // Parses a body once; aborts unless it was read to its end.
    void parse(const std::string& body)
    {
        // The message object is reused, so the buffer is set again before every parse. This
        // happens inside the timed loop and counts towards the result.
        message->setBuffer(body);
        protocol->parseMessage(message);
        // Bytes left over mean that the builder and the parser disagree on the layout, and the
        // timing would then cover only part of the message.
        if (message->getUnreadSize() != 0)
            std::abort();
    }

    testsupport::TempDir dir;
    StoreData store = storePage();
    OutfitValues outfitLists = outfitValues();
    std::string storeBody;
    std::string outfitBody;
    InputMessagePtr message = std::make_shared<InputMessage>();
    ProtocolGamePtr protocol = std::make_shared<ProtocolGame>();
};

// The fixture is made on the first call and shared afterwards, so the Lua registration and the dat
// load happen once. Benchmarks call this before their loop, which keeps the setup out of the
// timing.
Fixture& fixture()
{
    static Fixture made;
    return made;
}

void BM_ParseStoreOffers(benchmark::State& state)
{
    // Fetch the fixture before selecting the profile: its constructor sets the client version and
    // features for the dat, and on the first call would override a profile chosen earlier.
    Fixture& f = fixture();
    // With feature 35 the game does not start at the first opcode above 50.
    testsupport::useGameProfile(testsupport::gameProfile(1310, {35}));
    for (auto _ : state)
        f.parse(f.storeBody);
    state.counters["bytes"] = double(f.storeBody.size());
}
BENCHMARK(BM_ParseStoreOffers)->Unit(benchmark::kMillisecond);

void BM_StoreOffersTablesFromRecords(benchmark::State& state)
{
    Fixture& f = fixture();
    // Every benchmark selects its own profile because the setting is global and a filter can run
    // any subset of them.
    testsupport::useGameProfile(testsupport::gameProfile(1310, {35}));
    for (auto _ : state)
        g_luaInterface.callGlobalField("g_game", "onParseStoreCreateProducts", f.store);
}
BENCHMARK(BM_StoreOffersTablesFromRecords)->Unit(benchmark::kMillisecond);

void BM_ParseOutfitWindow(benchmark::State& state)
{
    Fixture& f = fixture();
    testsupport::useGameProfile(outfitProfile());
    for (auto _ : state)
        f.parse(f.outfitBody);
}
BENCHMARK(BM_ParseOutfitWindow)->Unit(benchmark::kMillisecond);

void BM_OutfitWindowFromNativeLists(benchmark::State& state)
{
    Fixture& f = fixture();
    testsupport::useGameProfile(outfitProfile());
    Outfit current;
    current.setCategory(ThingCategoryCreature);
    current.setId(2);
    // The lists are rebuilt in every iteration, so their growth and the copying of 700 entries
    // with their names are part of the floor, as building such lists is part of a parse.
    for (auto _ : state) {
        std::vector<Game::OutfitEntry> outfits;
        for (const auto& entry : f.outfitLists.outfits)
            outfits.push_back(entry);
        std::vector<Game::MountEntry> mounts;
        for (const auto& entry : f.outfitLists.mounts)
            mounts.push_back(entry);
        g_game.processOpenOutfitWindow(current, outfits, mounts, {}, {}, {}, {}, {});
    }
}
BENCHMARK(BM_OutfitWindowFromNativeLists)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
