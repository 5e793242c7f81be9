// The seeds of the game-message fuzz target are the fake server's messages:
// this test builds them with the server's message builder and checks that
// the corpus folder holds exactly those files, each of which the protocol
// parses to its end. ZANTOR_WRITE_FUZZ_SEEDS=1 writes them instead.
#include "PreyMarketSeeds.h"
#include "ProtocolTestSupport.h"

#include "protocol/MessageModes.h"

#include <cstdlib>
#include <fstream>
#include <map>

using namespace protocoltest;
using namespace testsupport;

namespace {

// The cyclopedia's character pages, each after its opcode, by name: every
// page type with an error code of 0 and with the fields the generation reads,
// and a page with an error code. The plain item type may have a
// classification, which adds its tier.
std::vector<std::pair<std::string, std::string>> cyclopediaPages(GameMessageBuilder out, bool plainClassified = false)
{
    const GameWireProfile& p = out.profile();
    std::vector<std::pair<std::string, std::string>> pages;
    const auto add = [&pages](const char* name, GameMessageBuilder& written) { pages.emplace_back(name, written.take()); };
    WireOutfit look;
    look.lookType = 2;
    out.u8(0).u8(0).string("Player").string("Knight").u16(8).outfit(look).u8(1);
    if (p.has(92))
        out.u8(0);
    add("base", out.string("World"));
    out.u8(1).u8(0).u64(1ull << 40).u16(8).u8(50).u16(100);
    if (p.has(92))
        out.u32(0);
    out.u16(0).u16(0).u16(0).u16(0).u8(0).u32(150).u32(150).u32(50).u32(50).u8(100).u16(2520).u16(0).u16(0).u16(220)
        .u16(220).u32(400).u32(400).u32(300).u8(0).u8(0).u16(1).u16(1).u16(0).u16(50);
    for (int i = 0; i < 7; ++i)
        out.u8(0).u16(10).u16(10).u16(0).u16(5000);
    add("general", out.u8(1).u8(1).u16(2));
    out.u8(2).u8(0);
    const int specialSkills = !p.has(76) ? 0 : p.has(109) ? 6 : 4;
    const int newerSkills = p.clientVersion >= 1332 ? 4 : p.clientVersion >= 1281 ? 3 : 0;
    for (int i = 0; i < 2 * (specialSkills + newerSkills); ++i)
        out.u16(uint16_t(i));
    add("combat", out.zeros(2 * 9).u8(1).u8(0).u16(0).u8(0).u8(0).u8(0).u16(5).u16(6).doubleValue(0, 2147483647u)
                      .u8(1).u8(0).u16(3).u8(1).u16(1).u16(2));
    add("deaths", out.u8(3).u8(0).u16(0).u16(0).u16(1).u32(1).string("a wolf"));
    add("kills", out.u8(4).u8(0).u16(0).u16(0).u16(1).u32(1).string("Bob").u8(1));
    add("no-window", out.u8(5).u8(0));
    add("error", out.u8(6).u8(1));
    out.u8(6).u8(0).u16(1).u16(FakeGameTypes::Plain);
    if (plainClassified)
        out.u8(2);
    add("items", out.u32(1).u16(0).u16(0).u16(0).u16(1).u16(FakeGameTypes::Stackable).u32(20));
    add("appearances", out.u8(7).u8(0).u16(1).u16(128).string("Citizen").u8(0).u8(0).u32(1).u8(1).u8(2).u8(3)
                           .u8(4).u16(1).u16(368).string("Horse").u8(0).u32(0).u8(1).u8(2).u8(3).u8(4).u16(0));
    add("store", out.u8(8).u8(0).u32(1).u32(2).u8(1).string("xp").u8(1).u8(0).u8(0).u8(0).u8(1).u8(0).u8(1).u8(5)
                     .u8(0).u16(1).u16(1).string("boost").u8(1));
    add("badges", out.u8(10).u8(0).u8(1).u8(0).u8(1).string("Hero").u8(1).u32(1).string("badge"));
    add("titles", out.u8(11).u8(0).u8(0).u8(1).string("a").string("b").u8(0).u8(0));
    return pages;
}

// The bestiary, cyclopedia, tracker, boss slot, stash, quick-loot and store
// description messages, with the fields the generation reads.
std::string featureWindowMessages(GameMessageBuilder out)
{
    const GameWireProfile& p = out.profile();
    out.opcode(0xD5).u16(2).string("Mammals").u16(3).u16(1).string("Birds").u16(2).u16(0);
    out.opcode(0xD6).string("Mammals").u16(2).u16(5).u8(0).u16(6).u8(2).u8(3);
    out.opcode(0xD7).u16(6).string("Mammals").u8(4).u32(10).u16(1).u16(2).u16(3).u8(1).u8(2).u8(2).u16(0).u8(1)
        .u8(0).u16(FakeGameTypes::Plain).u8(2).u8(1).string("coin").u8(3).u16(1).u8(1).u8(0).u32(100).u32(50)
        .u16(200).u16(10).doubleValue(2, 2147483647u + 150).u8(2).u8(0).u16(10).u8(3).u16(20).u16(0).string("forest")
        .u8(1).u8(0).u32(7);
    out.opcode(0xD8).u32(100).u8(2).u8(1).string("Wound").string("hurts").u8(0).u16(500).u8(1).u8(1).u16(6)
        .u32(1000).u8(2).string("Poison").string("stings").u8(0).u16(600).u8(2).u8(1).u8(0).u16(1).u16(6);
    out.opcode(0xB9).u8(1).u8(1).u16(6).u32(10).u16(1).u16(2).u16(3).u8(0);
    out.opcode(0x62).u32(10).u32(20).u16(1).u16(2).u8(1).u32(5).u8(1).u32(2).u16(3).u8(4).u8(5).u32(6).u8(0)
        .u8(0).u32(0).u8(1).u32(0).u8(1).u16(1).u32(5).u8(1);
    out.opcode(0x29).u16(1).u16(FakeGameTypes::Stackable).u32(50).u16(0);
    out.opcode(0xC0).u8(1).u8(1).u8(2).u16(3);
    if (p.clientVersion >= 1332)
        out.u16(4);
    out.opcode(0xEA).u32(9).string("an offer");

    for (const auto& [name, page] : cyclopediaPages(GameMessageBuilder(p, FakeGameTypes::wireTypes())))
        out.opcode(0xDA).raw(page);
    return out.opcode(0x14).string("end").take();
}

// The seeds of one generation, by name: the first byte picks the generation
// as the fuzz target does.
std::map<std::string, std::string> seedsOf(size_t index, const GameWireProfile& p)
{
    const auto builder = [&p] { return GameMessageBuilder(p, FakeGameTypes::wireTypes()); };
    std::map<std::string, std::string> seeds;
    const auto add = [&](const std::string& name, const std::string& body) {
        seeds[std::to_string(index) + "-" + name] = std::string(1, char(index)) + body;
    };
    add("session", builder()
                       .opcode(0x11).string("update")
                       .opcode(0x15).string("advice")
                       .opcode(0x16).string("wait").u8(5)
                       .opcode(0x18).u8(1)
                       .opcode(0x1D)
                       .opcode(0x1E)
                       .opcode(0x32).u8(0).string("")
                       .opcode(0x32).u8(9).string("payload")
                       .opcode(0x14).string("error")
                       .take());
    GameMessageBuilder dropped = builder();
    dropped.opcode(0x2A).u8(1);
    if (p.protocolVersion >= 1220)
        dropped.u8(2);
    WireItem stack;
    stack.id = FakeGameTypes::Stackable;
    stack.countOrSubType = 3;
    dropped.opcode(0xCF).item(stack).string("item text");
    dropped.opcode(0xCD).u16(1).u16(FakeGameTypes::Plain);
    if (p.clientVersion >= 1281)
        dropped.u64(99);
    else
        dropped.u32(99);
    add("dropped", dropped
                       .opcode(0x19).u8(1).u8(2)
                       .opcode(0x5E).u8(1).u8(0).u32(1).u32(2).u8(3)
                       .opcode(0x63).u32(3).raw("abc")
                       .opcode(0x98).u32(1).u8(2)
                       .opcode(0xA9).u8(1).u8(2).string("text")
                       .opcode(0xBA).u16(1).u16(2).u8(3).u8(1).zeros(10)
                       .opcode(0xBD).u16(1).u32(1).u64(2)
                       .opcode(0xC3).u32(1).u8(1).u8(2).u8(3)
                       .opcode(0xC6).u32(1).zeros(7).u32(2).u16(1).u32(3)
                       .opcode(0xCC).u8(2).u32(1).u8(2).string("x")
                       .opcode(0xED).u8(1).string("y")
                       .opcode(0xF5).u16(1).u16(1).u8(2).u16(3)
                       .take());
    add("dropped-readers", builder()
                               .opcode(0x2B).u32(1).u32(2).u8(3).u8(1).u32(4).u8(5).u64(1).u64(2).u64(3).u64(4).u8(1)
                               .u8(1).u32(9).string("name")
                               .opcode(0x61).zeros(36)
                               .opcode(0xBB).u8(0).u8(2).u16(1).u16(5).u8(6).u32(7)
                               .opcode(0xC7).u16(2).u32(1).u8(2).u8(0).string("s").u8(1).u8(0).u32(1).u64(2).u64(3)
                               .u32(1).u8(2).u8(4).string("t").u32(5).u8(0).u32(6)
                               .opcode(0xE2).u8(1).u32(2).u8(3).u8(1).string("z").u8(1).u16(4).u16(5)
                               .opcode(0xE4).u8(1).u8(1).u8(1).u8(1).u16(1).string("a").u32(2).u8(2).u8(2).u8(1)
                               .u16(1).string("b").u8(1).u8(3).u16(2).u8(1).string("c").u8(1).u8(0)
                               .opcode(0xE5).u8(1).u32(1).u8(2).string("d").u16(3)
                               .take());
    add("failure", builder().opcode(0x1E).opcode(0xFF).u8(1).take());
    add("feature-windows", featureWindowMessages(builder()));

    // The login into a map with a creature, then the map's own messages and
    // the notices.
    WireCreature wolf;
    wolf.id = 0x40000010;
    wolf.name = "wolf";
    wolf.outfit.lookType = 2;
    WireItem ground, plain;
    ground.id = FakeGameTypes::Ground;
    plain.id = FakeGameTypes::Plain;
    const WireWorld world = [&](const WirePosition& at) -> std::optional<WireTile> {
        if (at.z != 7)
            return std::nullopt;
        WireTile tile{{}, {ground}};
        if (at == WirePosition{101, 100, 7})
            tile.things.push_back(wolf);
        return tile;
    };
    const bool movePosition = p.has(31);
    GameMessageBuilder map = builder();
    map.loginSuccess(0x10000001).enterGame().mapDescription({100, 100, 7}, world);
    map.opcode(0x6D).u16(0xFFFF).u32(wolf.id).position({102, 100, 7});
    map.opcode(0x69).position({100, 101, 7}).tile(WireTile{{}, {ground}}, 0);
    map.opcode(0x6A).position({100, 101, 7});
    if (p.clientVersion >= 841)
        map.u8(1);
    map.item(plain);
    map.opcode(0x6B).u16(100).u16(101).u8(7).u8(1).item(plain);
    map.opcode(0x6C).u16(100).u16(101).u8(7).u8(1);
    map.opcode(0x65);
    if (movePosition)
        map.position({100, 100, 7});
    map.area(92, 93, {7, 6, 5, 4, 3, 2, 1, 0}, 18, 1, [](int floor) { return 7 - floor; }, nullptr);
    // Down from the centre (100, 99, 7), then up again from (99, 98, 8).
    map.opcode(0xBF);
    if (movePosition)
        map.position({100, 99, 7});
    // (the default underground floor is 2: one new floor, two below, at a
    // fixed offset)
    map.area(92, 93, {10}, 18, 14, [](int) { return -3; }, nullptr);
    map.opcode(0xBE);
    if (movePosition)
        map.position({99, 98, 8});
    map.area(91, 92, {5, 4, 3, 2, 1, 0}, 18, 14, [](int floor) { return 8 - floor; }, nullptr);
    map.opcode(0x0B).zeros(p.clientVersion >= 850 ? 20 : p.clientVersion >= 840 ? 23 : 32);
    map.opcode(0x87).u8(2).u32(wolf.id).u32(5);
    map.opcode(0x94).u32(wolf.id).u16(3);
    map.opcode(0xB7).zeros(7);
    if (p.clientVersion < 1281)
        map.opcode(0x86).u32(wolf.id).u8(4);
    map.opcode(0x28);
    if (p.has(70))
        map.u8(0);
    if (p.has(4))
        map.u8(50);
    if (p.clientVersion >= 1281)
        map.u8(0);
    add("login-map", map.opcode(0x14).string("end").take());

    // The world's changes to the creature of the map seed and to the
    // player, effects, decorations, talk and texts.
    buildMessageModesMap(p.protocolVersion);
    WireOutfit look;
    look.lookType = 3;
    GameMessageBuilder changes = builder();
    changes.loginSuccess(0x10000001).enterGame().mapDescription({100, 100, 7}, world);
    changes.opcode(0x8B).u32(wolf.id).u8(14).u8(1).u8(1).u8(2).u16(3);
    changes.opcode(0x8C).u32(wolf.id).u8(40);
    changes.opcode(0x8D).u32(wolf.id).u8(3).u8(200);
    changes.opcode(0x8E).u32(wolf.id).outfit(look);
    changes.opcode(0x8F).u32(wolf.id);
    if (p.clientVersion >= 1059)
        changes.u16(100);
    changes.u16(250);
    for (const uint8_t opcode : {0x90, 0x91, 0x92, 0x95})
        changes.opcode(opcode).u32(wolf.id).u8(2);
    changes.opcode(0x93).u32(wolf.id);
    if (p.clientVersion >= 1076)
        changes.u8(0);
    changes.u8(7);
    changes.opcode(0x82).u8(40).u8(12).opcode(0x33).u8(18).u8(14).opcode(0x43).u16(1).u8(126).u8(1);
    changes.opcode(0x83).position({100, 100, 7});
    if (p.protocolVersion >= 1203)
        changes.u8(3).u8(2).u8(4).u8(1).u8(2).u8(1).u8(9).u8(0);
    else
        changes.u8(2);
    changes.opcode(0x34).u32(wolf.id).u16(1).opcode(0x36).u32(wolf.id).string("").opcode(0x38).u32(wolf.id).u8(1);
    changes.opcode(0x37).string("").opcode(0xA3);
    if (p.has(32))
        changes.u32(0);
    changes.opcode(0xAA).string("wolf").u8(1).position({101, 100, 7}).string("grr");
    const uint8_t numbers = translateMessageModeToServer(21);
    changes.opcode(0xB4);
    if (numbers != 255)
        changes.u8(numbers).position({100, 100, 7}).u32(0).u8(1).u32(30).u8(2).string("hit");
    else
        changes.u8(translateMessageModeToServer(17)).string("text");
    buildMessageModesMap(0);
    add("world", changes.opcode(0x14).string("end").take());
    add("prey-market-highscores", preyMarketHighscoreMessages(p));
    return seeds;
}

std::map<std::string, std::string> allSeeds()
{
    std::map<std::string, std::string> seeds;
    const auto& generations = gameGenerations();
    for (size_t i = 0; i < generations.size(); ++i)
        seeds.merge(seedsOf(i, generations[i].profile));
    return seeds;
}

std::filesystem::path corpus(const char* target = "game_message_fuzzer")
{
    return sourceDir() / "tests" / "fuzz" / "corpus" / target;
}

// The seeds of the cyclopedia page reader's target: each page alone, the
// first byte picking the generation (low four bits) and the special skills
// (0x10 feature 76, 0x20 feature 109) as the target does; the combat page
// also with feature 76 alone.
std::map<std::string, std::string> cyclopediaSeeds()
{
    std::map<std::string, std::string> seeds;
    const auto& generations = gameGenerations();
    for (size_t i = 0; i < generations.size(); ++i) {
        for (const int flags : {0x30, 0x10}) {
            GameWireProfile p = generations[i].profile;
            p.with(flags == 0x30 ? std::initializer_list<int>{76, 109} : std::initializer_list<int>{76});
            for (const auto& [name, page] : cyclopediaPages(GameMessageBuilder(p, FakeGameTypes::wireTypes()), true))
                if (flags == 0x30 || name == "combat")
                    seeds[std::to_string(i) + "-" + std::to_string(flags) + "-" + name] =
                        std::string(1, char(i | size_t(flags))) + page;
        }
    }
    return seeds;
}

// Writes the seeds with ZANTOR_WRITE_FUZZ_SEEDS=1; checks that the corpus
// folder holds exactly them.
void checkCorpus(const std::filesystem::path& folder, const std::map<std::string, std::string>& seeds)
{
    if (const char* write = std::getenv("ZANTOR_WRITE_FUZZ_SEEDS"); write && std::string(write) == "1") {
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : seeds)
            std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found[entry.path().filename().string()] = readFile(entry.path());
    EXPECT_EQ(found.size(), seeds.size());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(found.count(name));
        EXPECT_EQ(found[name], bytes) << "the builder changed: write the seeds again";
    }
}

class FuzzSeeds : public ProtocolTest
{
};

} // namespace

TEST_F(FuzzSeeds, TheCorpusHoldsTheFakeServersMessagesAndEachParsesToItsEnd)
{
    const std::map<std::string, std::string> seeds = allSeeds();
    checkCorpus(corpus(), seeds);

    InTempCwd cwd;
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        useProfile(gameGenerations()[size_t(uint8_t(bytes[0]))].profile);
        const auto protocol = std::make_shared<ProtocolGame>();
        const int unread = parse(protocol, bytes.substr(1));
        EXPECT_EQ(unread, name.ends_with("failure") ? 1 : 0);
        g_game.processDisconnect();
        g_game.resetGameStates();
    }
}

TEST_F(FuzzSeeds, TheCyclopediaCorpusHoldsEachPageAloneAndEachParsesToItsEnd)
{
    const std::map<std::string, std::string> seeds = cyclopediaSeeds();
    checkCorpus(corpus("cyclopedia_fuzzer"), seeds);

    classifyItem(FakeGameTypes::Plain);
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        const auto flags = uint8_t(bytes[0]);
        GameWireProfile p = gameGenerations()[flags & 0x0F].profile;
        if (flags & 0x10)
            p.with({76});
        if (flags & 0x20)
            p.with({109});
        useProfile(p);
        const auto protocol = std::make_shared<ProtocolGame>();
        EXPECT_EQ(parse(protocol, std::string(1, char(0xDA)) + bytes.substr(1)), 0);
    }
}
