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

std::filesystem::path corpus() { return sourceDir() / "tests" / "fuzz" / "corpus" / "game_message_fuzzer"; }

class FuzzSeeds : public ProtocolTest
{
};

} // namespace

TEST_F(FuzzSeeds, TheCorpusHoldsTheFakeServersMessagesAndEachParsesToItsEnd)
{
    const std::map<std::string, std::string> seeds = allSeeds();
    if (const char* write = std::getenv("ZANTOR_WRITE_FUZZ_SEEDS"); write && std::string(write) == "1") {
        std::filesystem::create_directories(corpus());
        for (const auto& [name, bytes] : seeds)
            std::ofstream(corpus() / name, std::ios::binary) << bytes;
    }
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(corpus()))
        found[entry.path().filename().string()] = readFile(entry.path());
    EXPECT_EQ(found.size(), seeds.size());
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(found.count(name));
        EXPECT_EQ(found[name], bytes) << "the builder changed: write the seeds again";
    }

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
