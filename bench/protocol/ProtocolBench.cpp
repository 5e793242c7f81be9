// The game protocol's message parsing.
// 2. A map description of the default area (2,016 tiles on 8 floors, ground
//    and one item each, 20 creatures) beside the same bytes walked with plain
//    little-endian reads that clean the same tiles and add the same items
//    and creatures to them through g_map (the floor).
// 3. A game message of 3,000 creature updates (health, speed and outfit for
//    100 known creatures whose Lua handlers hear each change) beside the same
//    setters called directly on the same creatures with the same values.
// 4. 500 text messages with a rising number beside the same animated texts
//    added and the same events raised by direct calls.
// 5. A market browse answer of 2,000 offers of one item, with handlers for
//    "onMarketReadOffer" and "onMarketBrowse", beside the same bytes walked
//    with plain little-endian reads that raise the same 2,001 events with the
//    same arguments (the floor); and the same message with neither handler
//    beside the plain walk alone.
// 1. A 60 KB game message of 4,000 small messages that are read and dropped,
//    with no "onOpcode" field on the protocol, beside a plain walk over the
//    same bytes (the floor): the opcode read and each message's fields
//    skipped with plain little-endian reads.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"
#include "game/Game.h"
#include "lua/LuaInterface.h"
#include "net/InputMessage.h"
#include "game/MessageModes.h"
#include "protocol/ProtocolGame.h"
#include "assets/ThingTypeManager.h"
#include "core/ResourceManager.h"
#include "game/AnimatedText.h"
#include "game/Item.h"
#include "game/Monster.h"
#include "map/Map.h"
#include "runtime/EventDispatcher.h"
#include "support/FakeGameTypes.h"
#include "support/GameGenerations.h"
#include "support/GameMessageBuilder.h"
#include "support/TempDir.h"

namespace {

using testsupport::FakeGameTypes;
using testsupport::GameMessageBuilder;
using testsupport::WireCreature;
using testsupport::WireItem;
using testsupport::WirePosition;
using testsupport::WireTile;

// A multiple of eight, so each of the eight kinds below appears 500 times. One cycle is 118 bytes
// with its opcodes, which makes the whole body 59,000 bytes.
constexpr int DroppedMessages = 4000;

// The eight kinds cycle: 2 to 36 bytes each, 15 on average.
std::string droppedMessages()
{
    // The layouts written here are repeated by hand in plainWalk, so a field added to or removed
    // from one kind has to change in both places.
    GameMessageBuilder out;
    for (int i = 0; i < DroppedMessages; ++i) {
        switch (i % 8) {
        case 0: out.opcode(0x19).u8(1).u8(2); break;
        case 1: out.opcode(0x98).u32(uint32_t(i)).u8(3); break;
        case 2: out.opcode(0x9D).u32(uint32_t(i)); break;
        case 3: out.opcode(0xA9).u8(1).u8(2).string("dropped!"); break;
        // The count of 1 is followed by one 12-byte entry (u32 and u64). The kinds for 0xF5 and
        // 0xC6 also start a list with a u16 count, of two 5-byte and two 4-byte entries.
        case 4: out.opcode(0xBD).u16(1).u32(uint32_t(i)).u64(uint64_t(i) << 20); break;
        case 5: out.opcode(0xF5).u16(2).u16(1).u8(2).u16(3).u16(4).u8(5).u16(6); break;
        case 6: out.opcode(0xC6).u32(1).zeros(7).u32(2).u16(2).u32(3).u32(4); break;
        case 7: out.opcode(0x61).zeros(36); break;
        }
    }
    return out.take();
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The floor: the same layouts walked with plain reads; the sum keeps the
// reads from being optimised away.
uint64_t plainWalk(const uint8_t* p, size_t size)
{
    uint64_t sum = 0;
    size_t pos = 0;
    // Only the opcode's own position is compared with the size. The fields are stepped over
    // unchecked, so the bytes must be a whole number of complete messages, as droppedMessages
    // builds them.
    while (pos < size) {
        const uint8_t opcode = p[pos++];
        sum += opcode;
        switch (opcode) {
        case 0x19: pos += 2; break;
        case 0x98: pos += 5; break;
        case 0x9D: pos += 4; break;
        // Two steps, because the string's length has to be read after the two leading bytes are
        // passed. For "dropped!" the second step adds 2 + 8.
        case 0xA9: pos += 2; pos += 2 + le16(p + pos); break;
        case 0xBD: {
            const uint16_t n = le16(p + pos);
            pos += 2 + size_t(n) * 12;
            break;
        }
        case 0xF5: {
            const uint16_t n = le16(p + pos);
            pos += 2 + size_t(n) * 5;
            break;
        }
        case 0xC6: {
            // Passes the u32, the seven zero bytes and the second u32, which puts pos on the u16
            // count of the 4-byte entries.
            pos += 4 + 7 + 4;
            const uint16_t n = le16(p + pos);
            pos += 2 + size_t(n) * 4;
            break;
        }
        case 0x61: pos += 36; break;
        // An unknown opcode has no known length, so the walk cannot find the next message and ends
        // the process instead of timing nonsense.
        default: std::abort();
        }
    }
    return sum;
}

struct DroppedFixture
{
    // Sets up the global Lua state and the game versions that the later fixtures build on. The
    // members below are initialised before this body runs, so body is already filled when it goes
    // into the message.
    DroppedFixture()
    {
        g_luaInterface.init();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
        g_game.setProtocolVersion(1098);
        g_game.setClientVersion(1098);
        // Keeps the game from starting at the first opcode above 50.
        g_game.enableFeature(Zan::GameLoginPending);
        message->setBuffer(body);
        // Stops the run if an edit to the message kinds moves the body away from the 60 KB the
        // benchmark stands for; at present it is 59,000 bytes.
        if (body.size() < 55000 || body.size() > 65000)
            std::abort();
    }

    std::string body = droppedMessages();
    InputMessagePtr message = std::make_shared<InputMessage>();
    ProtocolGamePtr protocol = std::make_shared<ProtocolGame>();
};

DroppedFixture& dropped()
{
    // Built on first use, once per process, so a run filtered to a single benchmark still gets its
    // set-up, and later callers share the same globals.
    static DroppedFixture fixture;
    return fixture;
}

void BM_ParseDroppedMessages(benchmark::State& state)
{
    DroppedFixture& f = dropped();
    for (auto _ : state) {
        // The same message is parsed in every iteration, and the previous parse left its read
        // position at the end; without this step the next one would find nothing to read.
        f.message->setReadPos(InputMessage::MaxHeaderSize);
        f.protocol->parseMessage(f.message);
        // Bytes left over mean that the parser gave up part of the way, and the time would then
        // cover less work than the floor does.
        if (f.message->getUnreadSize() != 0)
            std::abort();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
    state.counters["messages"] = DroppedMessages;
}
BENCHMARK(BM_ParseDroppedMessages)->Unit(benchmark::kMicrosecond);

void BM_PlainWalkOfDroppedMessages(benchmark::State& state)
{
    DroppedFixture& f = dropped();
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.body.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(plainWalk(bytes, f.body.size()));
    // The same byte count as in the parsing benchmark, so the two throughput figures can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
}
BENCHMARK(BM_PlainWalkOfDroppedMessages)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// On floor 7 the described area runs from 8 left and 6 above this point: x 92 to 109 and y 94 to
// 107, 18 x 14 tiles.
constexpr WirePosition Centre{100, 100, 7};
constexpr int Creatures = 20;

// Ground and a plain item on every tile; 20 monsters spread over floor 7.
std::optional<WireTile> benchTile(const WirePosition& p)
{
    WireTile tile;
    WireItem ground;
    ground.id = FakeGameTypes::Ground;
    WireItem plain;
    plain.id = FakeGameTypes::Plain;
    tile.things = {ground, plain};
    // Numbers the tiles column by column, 14 to a column, so floor 7 has 0 to 251. Every twelfth
    // would give 21 creatures (0, 12, ... 240), and the test against Creatures drops the last.
    // Index 24, for example, is the tile at x 93, y 104 and gets creature 2.
    const int index = (p.x - (Centre.x - 8)) * 14 + (p.y - (Centre.y - 6));
    if (p.z == 7 && index % 12 == 0 && index / 12 < Creatures) {
        WireCreature creature;
        // The ids run upwards without gaps from 0x40000000, because MapFixture::plainWalk
        // subtracts that base to get an index into its creatures.
        creature.id = creature.removeId = 0x40000000u + uint32_t(index / 12);
        creature.name = "creature";
        creature.outfit.lookType = 1;
        tile.things.push_back(creature);
    }
    // A tile is returned for every position asked for, so the description has no empty tiles and
    // all 2,016 carry a ground and an item.
    return tile;
}

// Each byte is widened to unsigned before it is shifted; a top byte of 0x80 or more shifted as an
// int would run into the sign bit.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct MapFixture
{
    // Order matters here: the thing file is written and its folder made a search path before
    // loadDat looks it up, and the versions and features that describe the file's layout are set
    // before it is read.
    MapFixture()
    {
        dropped(); // the Lua state and the versions
        const testsupport::DatWriter dat = FakeGameTypes::dat();
        dir.write("things.dat", dat.bytes());
        g_resources.init(nullptr);
        if (!g_resources.addSearchPath(dir.path().string(), true))
            std::abort();
        g_game.setProtocolVersion(1098);
        g_game.setClientVersion(dat.layout().clientVersion);
        g_game.setFeature(Zan::GameSpritesU32, dat.layout().spritesU32);
        g_game.setFeature(Zan::GameEnhancedAnimations, dat.layout().enhancedAnimations);
        g_game.setFeature(Zan::GameIdleAnimations, dat.layout().frameGroups);
        g_things.init();
        if (!g_things.loadDat("/things.dat"))
            std::abort();
        // The features set above describe the thing file, not the message. They are dropped once
        // it is loaded, and GameLoginPending, which goes with them, is switched on again.
        g_game.resetFeatures();
        g_game.enableFeature(Zan::GameLoginPending);
        g_map.init();
        GameMessageBuilder out(testsupport::gameProfile(1098, {35}), FakeGameTypes::wireTypes());
        body = out.mapDescription(Centre, benchTile).take();
        message->setBuffer(body);
        // Creatures for the floor to place, made ahead so that their construction is not timed.
        // Position i holds id 0x40000000 + i, the id benchTile writes.
        for (int i = 0; i < Creatures; ++i) {
            auto creature = std::make_shared<Monster>();
            creature->setId(0x40000000u + uint32_t(i));
            creatures.push_back(creature);
        }
    }

    // The floor: the area's positions in wire order, each tile cleaned and
    // its things added as the bytes name them.
    void plainWalk()
    {
        const auto* p = reinterpret_cast<const uint8_t*>(body.data());
        // Starts after the opcode and the centre position (two u16 and a u8).
        size_t pos = 1 + 5;
        // Declared outside the floor loop because a run of tiles without data may carry on into
        // the next floor.
        int skip = 0;
        for (int nz = 7; nz >= 0; --nz) {
            // Each floor above 7 is shifted by one more tile in x and y. Floor 5 has offset 2, so
            // its columns start at x 94 instead of 92.
            const int offset = 7 - nz;
            for (int i = 0; i < 18; ++i)
                for (int j = 0; j < 14; ++j) {
                    const Position tilePos(Centre.x - 8 + offset + i, Centre.y - 6 + offset + j, uint8_t(nz));
                    // Comes before the skip test, so that tiles the message passes over as empty
                    // are cleaned too.
                    g_map.cleanTile(tilePos);
                    if (skip > 0) {
                        --skip;
                        continue;
                    }
                    for (int16_t stackPos = 0;; ++stackPos) {
                        const uint16_t id = le16(p + pos);
                        pos += 2;
                        // A value from 0xFF00 up is no thing but the end of the tile, and its low
                        // byte is the number of following tiles without data: 0xFF00 gives 0,
                        // 0xFF03 would give 3.
                        if (id >= 0xFF00) {
                            skip = id & 0xFF;
                            break;
                        }
                        // 0x61 marks a creature described in full. Two u32 ids follow, and the
                        // second one is the creature's own.
                        if (id == 0x61) {
                            const uint32_t creatureId = le32(p + pos + 4);
                            pos += 8 + 1; // ids, type
                            pos += 2 + le16(p + pos); // name
                            // These widths hold for the features the body was built with. A
                            // profile that widens or adds a field needs the same change here,
                            // otherwise the next id is read from the middle of a creature.
                            pos += 2 + 5 + 2 + 2 + 2 + 1; // health, direction, outfit, light, speed, skull and shield, unpassable
                            g_map.addThing(creatures[creatureId - 0x40000000u], tilePos, stackPos);
                        } else {
                            // An item is its two id bytes alone; the two item types used here add
                            // no count or other bytes, so pos does not move any further.
                            g_map.addThing(Item::create(id), tilePos, stackPos);
                        }
                    }
                }
        }
        // Catches a layout that has drifted from the builder's: a wrong width above would hardly
        // end exactly on the last byte.
        if (pos != body.size())
            std::abort();
    }

    testsupport::TempDir dir;
    std::string body;
    InputMessagePtr message = std::make_shared<InputMessage>();
    ProtocolGamePtr protocol = std::make_shared<ProtocolGame>();
    std::vector<CreaturePtr> creatures;
};

MapFixture& mapFixture()
{
    static MapFixture fixture;
    return fixture;
}

void BM_ParseMapDescription(benchmark::State& state)
{
    MapFixture& f = mapFixture();
    for (auto _ : state) {
        f.message->setReadPos(InputMessage::MaxHeaderSize);
        f.protocol->parseMessage(f.message);
        if (f.message->getUnreadSize() != 0)
            std::abort();
        // Runs what the parsing queued within the timed iteration, so that events do not pile up
        // from one iteration to the next. The floor polls the same two dispatchers.
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    // The creature count holds only while UpdateFixture has not been built, since that adds 100
    // more to the same map. This benchmark therefore has to stay registered ahead of those that
    // use it.
    if (g_map.getTiles(7).size() != 18 * 14 || g_map.getCreatures().size() != Creatures)
        std::abort();
    // 18 x 14 tiles on 8 floors.
    state.counters["tiles"] = 2016;
}
BENCHMARK(BM_ParseMapDescription)->Unit(benchmark::kMicrosecond);

void BM_PlainWalkOfMapDescription(benchmark::State& state)
{
    MapFixture& f = mapFixture();
    for (auto _ : state) {
        f.plainWalk();
        g_dispatcher.poll();
        g_textDispatcher.poll();
    }
    state.counters["tiles"] = 2016;
}
BENCHMARK(BM_PlainWalkOfMapDescription)->Unit(benchmark::kMicrosecond);

void runLua(const char* code)
{
    // Leaves the compiled chunk on the Lua stack for the call below, which passes no arguments and
    // asks for no results.
    g_luaInterface.loadBuffer(code, "=bench");
    g_luaInterface.protectedCall(0, 0);
}

constexpr int UpdatedCreatures = 100;
// Ten rounds of 3 kinds x 100 creatures. The number of rounds has to stay even: the last round
// then leaves value 1 and the next run starts with value 0, a change again. So keep this a
// multiple of 600.
constexpr int CreatureUpdates = 3000;
constexpr int TextMessages = 500;

// One update of the message: the creature, the kind (0 health, 1 speed, 2
// outfit) and the value; each creature's values alternate so that every
// update changes something, also from one run to the next.
struct CreatureUpdate
{
    int creature;
    int kind;
    int value;
};

std::vector<CreatureUpdate> creatureUpdates()
{
    std::vector<CreatureUpdate> updates;
    for (int i = 0; i < CreatureUpdates; ++i) {
        // Update 437, for example, falls in round 1, kind 437 / 100 % 3 = 1 (speed), creature 37,
        // and so carries value 1. All creatures get one kind before the next kind starts.
        const int round = i / (3 * UpdatedCreatures);
        const int kind = (i / UpdatedCreatures) % 3;
        updates.push_back({i % UpdatedCreatures, kind, round % 2});
    }
    return updates;
}

// Used for the message as well as for the direct calls, so both sides set equal values. The two
// results must differ, or an update would change nothing.
uint8_t healthOf(int value) { return value ? 60 : 40; }
uint16_t speedOf(int value) { return value ? 220 : 200; }
uint16_t lookOf(int value) { return value ? 2 : 1; }

struct UpdateFixture
{
    UpdateFixture()
    {
        mapFixture(); // the thing types, the Lua state and the map
        // The numbers given to the profile and those enabled in the game below must be the same
        // list: the first decides how the bytes are written, the second how the parser reads them.
        const auto profile = testsupport::gameProfile(1098, {35, 42, 44, 12});
        g_game.resetFeatures();
        for (const int f : {35, 42, 44, 12})
            g_game.enableFeature(Zan::featureNumbered(f));
        for (int i = 0; i < UpdatedCreatures; ++i) {
            auto creature = std::make_shared<Monster>();
            // A different id range from the map's 20 creatures, so that no update reaches one of
            // those.
            creature->setId(0x40001000u + uint32_t(i));
            // Puts the creature where the parser can find it by the id in the message.
            g_map.addCreature(creature);
            g_luaInterface.pushLuaObject(creature);
            // The global is only a handle for the script below and is overwritten for the next
            // creature; the handlers stay as fields of each creature's own Lua object.
            g_luaInterface.setGlobal("creature");
            runLua("creature.onHealthPercentChange = function(self, value) heard = value end\n"
                   "creature.onSpeedChange = function(self, value) heard = value end\n"
                   "creature.onOutfitChange = function(self, value) heard = value end");
            creatures.push_back(creature);
        }
        GameMessageBuilder out(profile, FakeGameTypes::wireTypes());
        for (const CreatureUpdate& u : updates) {
            const uint32_t id = 0x40001000u + uint32_t(u.creature);
            switch (u.kind) {
            case 0: out.opcode(0x8C).u32(id).u8(healthOf(u.value)); break;
            // Of the two u16 values the second is the speed that the direct benchmark sets.
            case 1: out.opcode(0x8F).u32(id).u16(0).u16(speedOf(u.value)); break;
            default: {
                testsupport::WireOutfit outfit;
                outfit.lookType = lookOf(u.value);
                out.opcode(0x8E).u32(id).outfit(outfit);
            }
            }
        }
        body = out.take();
        message->setBuffer(body);
        // Indexed by an update's value and made ahead, so that the direct benchmark times
        // setOutfit and not the building of outfits.
        for (int value = 0; value < 2; ++value) {
            outfits[value].setCategory(ThingCategoryCreature);
            outfits[value].setId(lookOf(value));
        }
    }

    std::vector<CreatureUpdate> updates = creatureUpdates();
    std::vector<CreaturePtr> creatures;
    Outfit outfits[2];
    std::string body;
    InputMessagePtr message = std::make_shared<InputMessage>();
    ProtocolGamePtr protocol = std::make_shared<ProtocolGame>();
};

UpdateFixture& updateFixture()
{
    static UpdateFixture fixture;
    return fixture;
}

void BM_ParseCreatureUpdates(benchmark::State& state)
{
    UpdateFixture& f = updateFixture();
    for (auto _ : state) {
        f.message->setReadPos(InputMessage::MaxHeaderSize);
        f.protocol->parseMessage(f.message);
        if (f.message->getUnreadSize() != 0)
            std::abort();
    }
    state.counters["bytes"] = double(f.body.size());
}
BENCHMARK(BM_ParseCreatureUpdates)->Unit(benchmark::kMicrosecond);

void BM_DirectCreatureUpdates(benchmark::State& state)
{
    UpdateFixture& f = updateFixture();
    for (auto _ : state) {
        // Goes through the very list the message was written from, in the same order, so every
        // setter call has its counterpart in the parsed bytes.
        for (const CreatureUpdate& u : f.updates) {
            const CreaturePtr& creature = f.creatures[size_t(u.creature)];
            switch (u.kind) {
            case 0: creature->setHealthPercent(healthOf(u.value)); break;
            case 1: creature->setSpeed(speedOf(u.value)); break;
            default: creature->setOutfit(f.outfits[u.value]); break;
            }
        }
    }
}
BENCHMARK(BM_DirectCreatureUpdates)->Unit(benchmark::kMicrosecond);

struct TextFixture
{
    TextFixture()
    {
        updateFixture();
        runLua("g_game.onTextMessage = function(mode, text) heard = text end");
        GameMessageBuilder out(testsupport::gameProfile(1098, {35}), FakeGameTypes::wireTypes());
        // The message carries the server's number for mode 21, which depends on the versions set
        // by then, hence after updateFixture. The direct calls pass 21 itself to the handler.
        const uint8_t mode21 = translateMessageModeToServer(21);
        // Each message holds two value and colour pairs. The first is zero, and the second, i + 1
        // in colour 180, is the one animated text that the direct benchmark adds for it.
        for (int i = 0; i < TextMessages; ++i)
            out.opcode(0xB4).u8(mode21).position(textPosition(i)).u32(0).u8(0).u32(uint32_t(i + 1)).u8(180).string("hit");
        body = out.take();
        message->setBuffer(body);
    }
    // Fills rows of 20 and starts again after 14 rows. Message 25 lands on x 95, y 91; the 500
    // messages share 280 positions, so 220 of those get a second text.
    static WirePosition textPosition(int i) { return {90 + i % 20, 90 + i / 20 % 14, 7}; }

    std::string body;
    InputMessagePtr message = std::make_shared<InputMessage>();
    ProtocolGamePtr protocol = std::make_shared<ProtocolGame>();
};

TextFixture& textFixture()
{
    static TextFixture fixture;
    return fixture;
}

void BM_ParseTextMessages(benchmark::State& state)
{
    TextFixture& f = textFixture();
    for (auto _ : state) {
        f.message->setReadPos(InputMessage::MaxHeaderSize);
        f.protocol->parseMessage(f.message);
        if (f.message->getUnreadSize() != 0)
            std::abort();
        // The texts are removed after the queued events have run, so that each iteration starts
        // with a map without them and does not slow down as they gather.
        g_textDispatcher.poll();
        g_map.cleanTexts();
    }
}
BENCHMARK(BM_ParseTextMessages)->Unit(benchmark::kMicrosecond);

void BM_DirectTextMessages(benchmark::State& state)
{
    // Called for its set-up alone: the map and the Lua handler have to exist before the direct
    // calls.
    textFixture();
    for (auto _ : state) {
        for (int i = 0; i < TextMessages; ++i) {
            const WirePosition p = TextFixture::textPosition(i);
            g_map.addAnimatedText(std::make_shared<AnimatedText>(std::to_string(i + 1), 180), Position(p.x, p.y, uint8_t(p.z)));
            g_luaInterface.callGlobalField("g_game", "onTextMessage", 21, std::string("hit"));
        }
        g_textDispatcher.poll();
        g_map.cleanTexts();
    }
}
BENCHMARK(BM_DirectTextMessages)->Unit(benchmark::kMicrosecond);

// Only reported as a counter. The message takes its size from the 1,200 and 800 in the fixture, so
// the three numbers have to be changed together.
constexpr int MarketOffers = 2000;

// 1,200 offers to buy and 800 to sell of one item, at 1332: a u8 kind 3 and
// the item id, then each offer's time, counter, amount, 64-bit price and
// the name of whoever made it.
struct MarketFixture
{
    MarketFixture()
    {
        updateFixture();
        GameMessageBuilder out(testsupport::gameProfile(1332, {35}), FakeGameTypes::wireTypes());
        out.opcode(0xF9).u8(3).u16(FakeGameTypes::Plain);
        // Each group starts with its own u32 count. Both names have 8 characters, so an offer is
        // 18 + 8 bytes and the body 4 + 2 x 4 + 2,000 x 26 = 52,012.
        for (const int count : {1200, 800}) {
            out.u32(uint32_t(count));
            for (int i = 0; i < count; ++i)
                out.u32(uint32_t(1700000000 + i)).u16(uint16_t(i)).u16(uint16_t(1 + i % 100))
                    .u64(uint64_t(1000 + i) * 37).string(i % 3 ? "Merchant" : "A seller");
        }
        body = out.take();
        message->setBuffer(body);
    }
    // Call this after marketFixture(), not before: building the fixture may build the earlier
    // ones, which set other versions. The versions stay at 1332 afterwards, so a benchmark added
    // behind these has to set its own.
    static void use()
    {
        g_game.setProtocolVersion(1332);
        g_game.setClientVersion(1332);
    }

    // The floor: the same bytes walked with plain reads; with events, the
    // same 2,001 events with the same arguments raised by direct calls.
    template<bool Events>
    uint64_t plainWalk() const
    {
        const auto* p = reinterpret_cast<const uint8_t*>(body.data());
        size_t pos = 1;
        // The u8 kind is stepped over and the u16 item id behind it read; together they are the 3
        // bytes passed next.
        const uint16_t r = le16(p + pos + 1);
        pos += 3;
        uint64_t sum = 0;
        // The two lists run in parallel: texts[i] is the name for offers[i], as the arrays hold
        // numbers only.
        std::vector<std::array<uint64_t, 8>> offers;
        std::vector<std::string> texts;
        for (uint8_t action = 0; action < 2; ++action) {
            const uint32_t n = le32(p + pos);
            pos += 4;
            if constexpr (Events) {
                // Grows by the group's count on top of what is there: room for 1,200, then for
                // 2,000.
                offers.reserve(offers.size() + n);
                texts.reserve(texts.size() + n);
            }
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t time = le32(p + pos);
                const uint16_t counter = le16(p + pos + 4);
                const uint16_t amount = le16(p + pos + 6);
                uint64_t price;
                // Copied because the price may lie at an unaligned address. Unlike le16 and le32
                // this takes the host's byte order, so it needs a little-endian machine.
                std::memcpy(&price, p + pos + 8, 8);
                const uint16_t length = le16(p + pos + 16);
                // The fixed part of an offer: u32 time, u16 counter, u16 amount, u64 price and the
                // u16 length of the name.
                pos += 18;
                if constexpr (Events) {
                    std::string text(reinterpret_cast<const char*>(p + pos), length);
                    g_luaInterface.callGlobalField("g_game", "onMarketReadOffer", action, amount, counter, r, text,
                                                   price, uint8_t(0), time, r);
                    offers.push_back({action, amount, counter, r, price, 0, time, r});
                    texts.push_back(std::move(text));
                } else {
                    // Uses every field, so that the compiler cannot drop the reads; the caller
                    // passes the sum to DoNotOptimize. With events the sum stays 0.
                    sum += time + counter + amount + price + length;
                }
                pos += length;
            }
        }
        if (pos != body.size())
            std::abort();
        // Raised once, after both groups, with all offers in one list; this is the event beyond
        // the 2,000 single ones.
        if constexpr (Events)
            g_luaInterface.callGlobalField("g_game", "onMarketBrowse", offers, texts);
        return sum;
    }

    void parse()
    {
        message->setReadPos(InputMessage::MaxHeaderSize);
        protocol->parseMessage(message);
        if (message->getUnreadSize() != 0)
            std::abort();
    }

    std::string body;
    InputMessagePtr message = std::make_shared<InputMessage>();
    ProtocolGamePtr protocol = std::make_shared<ProtocolGame>();
};

MarketFixture& marketFixture()
{
    static MarketFixture fixture;
    return fixture;
}

void marketHandlers(bool on)
{
    // The Lua state is shared by all benchmarks, so each one that parses or raises events sets the
    // handlers it needs and does not rely on what ran before. Assigning nil removes them.
    runLua(on ? "g_game.onMarketReadOffer = function(action, amount) heard = amount end\n"
                "g_game.onMarketBrowse = function(offers, texts) heard = #offers end"
              : "g_game.onMarketReadOffer = nil g_game.onMarketBrowse = nil");
}

void BM_ParseMarketBrowse(benchmark::State& state)
{
    MarketFixture& f = marketFixture();
    MarketFixture::use();
    marketHandlers(true);
    for (auto _ : state)
        f.parse();
    state.counters["offers"] = MarketOffers;
}
BENCHMARK(BM_ParseMarketBrowse)->Unit(benchmark::kMillisecond);

void BM_PlainWalkOfMarketBrowseRaisingEvents(benchmark::State& state)
{
    MarketFixture& f = marketFixture();
    MarketFixture::use();
    marketHandlers(true);
    for (auto _ : state)
        f.plainWalk<true>();
    state.counters["offers"] = MarketOffers;
}
BENCHMARK(BM_PlainWalkOfMarketBrowseRaisingEvents)->Unit(benchmark::kMillisecond);

void BM_ParseMarketBrowseWithoutHandlers(benchmark::State& state)
{
    MarketFixture& f = marketFixture();
    MarketFixture::use();
    marketHandlers(false);
    for (auto _ : state)
        f.parse();
    state.counters["offers"] = MarketOffers;
}
// In microseconds like the plain walk it is compared with, whereas the two benchmarks with
// handlers report milliseconds; mind the unit when reading across the pairs.
BENCHMARK(BM_ParseMarketBrowseWithoutHandlers)->Unit(benchmark::kMicrosecond);

void BM_PlainWalkOfMarketBrowse(benchmark::State& state)
{
    MarketFixture& f = marketFixture();
    MarketFixture::use();
    // Raises no events, so it does not matter which handlers are set.
    for (auto _ : state)
        benchmark::DoNotOptimize(f.plainWalk<false>());
    state.counters["offers"] = MarketOffers;
}
BENCHMARK(BM_PlainWalkOfMarketBrowse)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
