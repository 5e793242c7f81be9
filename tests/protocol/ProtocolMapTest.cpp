// The map as the server describes it: the aware floors of a map description,
// the run-length skip, the floor changes, single tiles and things, the
// creature reader's choices and creature moves, each checked in g_map.
#include "ProtocolTestSupport.h"

#include <fstream>
#include <functional>

#include "game/Creature.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "assets/GameConfig.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"
#include "support/ManualClock.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

constexpr uint32_t PlayerId = 0x10000001;

// Ground on every position of every floor.
std::optional<WireTile> groundEverywhere(const WirePosition&)
{
    WireItem ground;
    ground.id = FakeGameTypes::Ground;
    WireTile tile;
    tile.things.push_back(ground);
    return tile;
}

WireItem plainItem(uint16_t id = FakeGameTypes::Plain)
{
    WireItem item;
    item.id = id;
    return item;
}

WireCreature unknownCreature(uint32_t id, const std::string& name, uint8_t type = 1, uint32_t removeId = 0)
{
    WireCreature creature;
    creature.marker = WireCreature::Unknown;
    creature.removeId = removeId;
    creature.id = id;
    creature.type = type;
    creature.name = name;
    creature.outfit.lookType = 1;
    return creature;
}

class MapMessages : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        use(profile(1098, {31}));
        recordEvents({"onMapKnown", "onMapDescription"});
        // "onTeleport:<has a player> <x y z> <old x y z>".
        ASSERT_TRUE(run("local function text(p) return p and (p.x .. ' ' .. p.y .. ' ' .. p.z) or 'nil' end\n"
                        "g_game.onTeleport = function(player, p, old)\n"
                        "  record('onTeleport', tostring(player ~= nil), text(p), text(old))\n"
                        "end"));
    }
    void TearDown() override
    {
        g_game.processDisconnect();
        g_game.resetGameStates();
        WireTest::TearDown();
    }

    LocalPlayerPtr startSession()
    {
        protocol = ProtocolTest::startSession(wire);
        return g_game.getLocalPlayer();
    }

    // The number of tiles of a floor, and whether the one at a position holds
    // something.
    static int tilesOn(int floor) { return static_cast<int>(g_map.getTiles(static_cast<int8_t>(floor)).size()); }
    static bool hasTile(int x, int y, int z)
    {
        const TilePtr& tile = g_map.getTile(Position(x, y, static_cast<uint8_t>(z)));
        return tile && tile->getThingCount() > 0;
    }

};

} // namespace

// A map description covers every aware floor of its camera floor, each
// shifted diagonally by its distance to the camera floor.
TEST_F(MapMessages, AMapDescriptionReadsTheAwareFloorsEachShiftedByItsOffset)
{
    struct Case
    {
        int cameraFloor;
        int first, last;
    };
    for (const Case& c : {Case{7, 0, 7}, Case{9, 7, 11}, Case{14, 12, 15}}) {
        SCOPED_TRACE(c.cameraFloor);
        g_map.clean();
        const WirePosition centre{100, 100, c.cameraFloor};
        EXPECT_EQ(parse(protocol, out().mapDescription(centre, groundEverywhere).take()), 0);
        for (int floor = 0; floor <= 15; ++floor) {
            SCOPED_TRACE(floor);
            const bool covered = floor >= c.first && floor <= c.last;
            EXPECT_EQ(tilesOn(floor), covered ? 18 * 14 : 0);
            if (!covered)
                continue;
            // The corners of the floor's area, and nothing just outside.
            const int offset = c.cameraFloor - floor;
            const int left = 100 - 8 + offset, top = 100 - 6 + offset;
            EXPECT_TRUE(hasTile(left, top, floor));
            EXPECT_TRUE(hasTile(left + 17, top + 13, floor));
            EXPECT_FALSE(hasTile(left - 1, top, floor));
            EXPECT_FALSE(hasTile(left + 18, top + 13, floor));
        }
        EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, static_cast<uint8_t>(c.cameraFloor)));
    }
}

TEST_F(MapMessages, TheSkipCountClearsTilesAcrossAnAreaAndAWidthOfZeroReadsNothing)
{
    // Five tiles already known, then a skip of 5 arriving at a 3 x 2 floor:
    // the five are cleared, the sixth is read from the message.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            g_map.addThing(Item::create(FakeGameTypes::Ground), Position(50 + i, 50 + j, 7));
    InputMessagePtr msg = message(out().tile(WireTile{std::nullopt, {plainItem()}}, 4).take());
    EXPECT_EQ(protocol->setFloorDescription(msg, 50, 50, 7, 3, 2, 0, 5), 4);
    EXPECT_EQ(msg->getUnreadSize(), 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j)
            EXPECT_EQ(hasTile(50 + i, 50 + j, 7), i == 2 && j == 1) << i << "," << j;
    EXPECT_EQ(g_map.getTile(Position(52, 51, 7))->getThing(0)->getId(), FakeGameTypes::Plain);

    msg = message("\x01");
    EXPECT_EQ(protocol->setFloorDescription(msg, 50, 50, 7, 0, 2, 0, 9), 9);
    EXPECT_EQ(msg->getUnreadSize(), 1);
}

// Going up or down a floor reads the floors that come into view and moves
// the centre diagonally.
TEST_F(MapMessages, FloorChangesReadTheNewlyVisibleFloorsAndMoveTheCentre)
{
    struct Case
    {
        uint8_t opcode;
        int from;
        std::vector<int> floors; // in wire order
        std::vector<int> offsets;
        int dx;
    };
    // The underground starts at floor 8 here (the compiled-in default is 2).
    write("data/setup.zaml", "game\n  map\n    underground-floor: 8\n");
    g_gameConfig.init();
    ASSERT_EQ(g_gameConfig.getMapUndergroundFloor(), 8);
    const std::vector<Case> cases = {
        {0xBE, 8, {5, 4, 3, 2, 1, 0}, {3, 4, 5, 6, 7, 8}, 1},
        {0xBE, 12, {9}, {3}, 1},
        {0xBE, 5, {}, {}, 1},
        {0xBF, 7, {8, 9, 10}, {-1, -2, -3}, -1},
        {0xBF, 9, {12}, {-3}, -1},
        {0xBF, 13, {}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + " from " + std::to_string(c.from));
        g_map.clean();
        clearEvents();
        GameMessageBuilder body = out();
        body.opcode(c.opcode).position({100, 100, c.from});
        for (size_t i = 0; i < c.floors.size(); ++i) {
            const int offset = c.offsets[i];
            body.area(92, 94, {c.floors[i]}, 18, 14, [offset](int) { return offset; }, groundEverywhere);
        }
        EXPECT_EQ(parse(protocol, body.take()), 0);
        for (int floor = 0; floor <= 15; ++floor)
            EXPECT_EQ(tilesOn(floor), std::count(c.floors.begin(), c.floors.end(), floor) ? 18 * 14 : 0) << floor;
        for (size_t i = 0; i < c.floors.size(); ++i)
            EXPECT_TRUE(hasTile(92 + c.offsets[i], 94 + c.offsets[i], c.floors[i]));
        const int z = c.opcode == 0xBE ? c.from - 1 : c.from + 1;
        const Position centre(100 + c.dx, 100 + c.dx, static_cast<uint8_t>(z));
        EXPECT_EQ(g_map.getCentralPosition(), centre);
        EXPECT_EQ(events(), std::vector<std::string>{"onTeleport:false," + std::to_string(centre.x) + " " +
                                                     std::to_string(centre.y) + " " + std::to_string(z) + ",100 100 " +
                                                     std::to_string(z)});
    }

    // Without the position in the message the centre is where the change
    // starts.
    use(profile(1098, {}));
    g_map.clean();
    g_map.setCentralPosition(Position(100, 100, 8));
    GameMessageBuilder body = out();
    body.opcode(0xBE);
    for (int floor = 5; floor >= 0; --floor)
        body.area(92, 94, {floor}, 18, 14, [floor](int) { return 8 - floor; }, groundEverywhere);
    EXPECT_EQ(parse(protocol, body.take()), 0);
    EXPECT_EQ(g_map.getCentralPosition(), Position(101, 101, 7));
    EXPECT_EQ(tilesOn(0), 18 * 14);

    // With the default underground floor, going down from 7 reads the one
    // floor two below the new one, with the fixed offset.
    write("data/setup.zaml", "game\n  map\n    underground-floor: 2\n");
    g_gameConfig.init();
    g_map.clean();
    g_map.setCentralPosition(Position(100, 100, 7));
    body.opcode(0xBF).area(92, 94, {10}, 18, 14, [](int) { return -3; }, groundEverywhere);
    EXPECT_EQ(parse(protocol, body.take()), 0);
    EXPECT_EQ(tilesOn(10), 18 * 14);
    EXPECT_TRUE(hasTile(89, 91, 10));
}

TEST_F(MapMessages, TileDescriptionsEndAtTheirMarkerAndPassEveryThingToTheTile)
{
    LogCapture log;
    // A tile of only its end marker: no thing, skip 3.
    InputMessagePtr msg = message(bytes({0x03, 0xFF}));
    EXPECT_EQ(protocol->setTileDescription(msg, Position(60, 60, 7)), 3);
    EXPECT_FALSE(hasTile(60, 60, 7));

    // Twelve things against max-things 10: stack position 11 is logged once,
    // all twelve reach the tile, which keeps eleven.
    struct Case
    {
        bool environment;
        std::vector<int> logged;
    };
    for (const Case& c : {Case{false, {11}}, Case{true, {11, 12}}}) {
        SCOPED_TRACE(c.environment);
        use(c.environment ? profile(1098, {13}) : profile(1098, {}));
        log.lines.clear();
        WireTile tile;
        tile.environment = 7;
        tile.things.push_back(plainItem(FakeGameTypes::Ground));
        for (int i = 0; i < 11; ++i)
            tile.things.push_back(plainItem());
        msg = message(out().tile(tile, 0).take());
        EXPECT_EQ(protocol->setTileDescription(msg, Position(61, 61, 7)), 0);
        EXPECT_EQ(msg->getUnreadSize(), 0);
        g_dispatcher.poll(); // the captured lines arrive on the next pass
        int tooMany = 0;
        for (const std::string& line : log.lines)
            tooMany += line.find("too many things") != std::string::npos;
        EXPECT_EQ(tooMany, static_cast<int>(c.logged.size()));
        for (const int stackPos : c.logged)
            EXPECT_TRUE(log.contains("stackpos=" + std::to_string(stackPos)));
        EXPECT_EQ(g_map.getTile(Position(61, 61, 7))->getThingCount(), 11);
    }

    // A tile update on a position off the map reads its bytes, places
    // nothing; one above the highest floor ends its message (see below).
    use(profile(1098, {}));
    EXPECT_GT(parse(protocol, out().opcode(0x69).position({100, 100, 16}).tile(WireTile{std::nullopt, {plainItem()}}, 0).take()), 0);
    EXPECT_EQ(parse(protocol, out().opcode(0x69).position({0xFFFF, 100, 7}).tile(WireTile{std::nullopt, {plainItem()}}, 0).take()),
              0);
    EXPECT_TRUE(g_map.getTiles(-1).empty() || !hasTile(0xFFFF, 100, 7));
}

// Single things: added where the tile or the message says, replaced at
// their stack position, removed; an unknown mapped thing still lets the
// message's other bytes be read.
TEST_F(MapMessages, ThingsAreAddedTransformedAndRemovedAtTheirStackPositions)
{
    LogCapture log;
    const Position pos(70, 70, 7);
    g_map.addThing(Item::create(FakeGameTypes::Ground), pos);
    EXPECT_EQ(parse(protocol, out().opcode(0x6A).position({70, 70, 7}).u8(1).item(plainItem()).take()), 0);
    ASSERT_EQ(g_map.getTile(pos)->getThingCount(), 2);

    // Transform the plain item, remove the ground.
    EXPECT_EQ(parse(protocol, out().opcode(0x6B).u16(70).u16(70).u8(7).u8(1).item(plainItem(FakeGameTypes::Animated))
                                  .opcode(0x6C).u16(70).u16(70).u8(7).u8(0).take()),
              0);
    ASSERT_EQ(g_map.getTile(pos)->getThingCount(), 1);
    EXPECT_EQ(g_map.getTile(pos)->getThing(0)->getId(), FakeGameTypes::Animated);

    // Nothing at the stack position: logged, the new thing's bytes read.
    log.lines.clear();
    EXPECT_EQ(parse(protocol, out().opcode(0x6B).u16(70).u16(70).u8(7).u8(9).item(plainItem())
                                  .opcode(0x6C).u16(0xFFFF).u32(77).take()),
              0);
    EXPECT_TRUE(log.contains("no thing at pos:70 70 7, stackpos:9"));
    EXPECT_TRUE(log.contains("ProtocolGame::parseTileTransformThing: no thing"));
    EXPECT_TRUE(log.contains("ProtocolGame::getMappedThing: no creature with id 77"));
    EXPECT_TRUE(log.contains("ProtocolGame::parseTileRemoveThing: no thing"));
    EXPECT_EQ(g_map.getTile(pos)->getThingCount(), 1);

    // Below 841 there is no stack position on the wire: the tile places the
    // thing by its kind (an on-top item under the common one).
    use(profile(840, {}));
    const Position old(72, 72, 7);
    g_map.addThing(Item::create(FakeGameTypes::Plain), old);
    EXPECT_EQ(parse(protocol, out().opcode(0x6A).position({72, 72, 7}).item(plainItem(FakeGameTypes::OnTop)).take()), 0);
    ASSERT_EQ(g_map.getTile(old)->getThingCount(), 2);
    EXPECT_EQ(g_map.getTile(old)->getThing(0)->getId(), FakeGameTypes::OnTop);
}

// The unknown-creature description: the same id renames, two ids forget one
// and make another; the local player is found by id or, before it has one,
// by name; old clients tell players by their id.
TEST_F(MapMessages, TheCreatureReaderReusesRenamesOrMakesCreaturesByIdTypeAndName)
{
    const LocalPlayerPtr player = startSession();
    ASSERT_TRUE(player);
    const Position pos(85, 80, 7);

    EXPECT_EQ(parse(protocol, out().opcode(0x6A).position({80, 80, 7}).u8(1)
                                  .creature(unknownCreature(500, "rat")).take()),
              0);
    const CreaturePtr rat = g_map.getCreatureById(500);
    ASSERT_TRUE(rat);
    EXPECT_TRUE(rat->isMonster());

    // Equal ids: the same creature, renamed.
    EXPECT_EQ(parse(protocol, out().opcode(0x6A).position({81, 80, 7}).u8(1)
                                  .creature(unknownCreature(500, "big rat", 1, 500)).take()),
              0);
    EXPECT_EQ(g_map.getCreatureById(500), rat);
    EXPECT_EQ(rat->getName(), "big rat");

    // Different ids: the removed one is forgotten, a new one made.
    EXPECT_EQ(parse(protocol, out().opcode(0x6A).position({82, 80, 7}).u8(1)
                                  .creature(unknownCreature(501, "guide", 2, 500)).take()),
              0);
    EXPECT_FALSE(g_map.getCreatureById(500));
    ASSERT_TRUE(g_map.getCreatureById(501));
    EXPECT_TRUE(g_map.getCreatureById(501)->isNpc());

    // A player named like the local player while it has no id yet is it.
    ASSERT_EQ(player->getId(), 0u);
    EXPECT_EQ(parse(protocol, out().opcode(0x6A).position({85, 80, 7}).u8(1)
                                  .creature(unknownCreature(PlayerId, "Player", 0)).take()),
              0);
    EXPECT_EQ(g_map.getCreatureById(PlayerId), player);
    EXPECT_EQ(player->getId(), PlayerId);
    EXPECT_TRUE(player->isKnown());
    EXPECT_EQ(g_map.getTile(pos)->getTopCreature(), player);

    // A known creature the map does not hold: read to its end, nothing made.
    LogCapture log;
    WireCreature ghost = unknownCreature(999, "");
    ghost.marker = WireCreature::Known;
    EXPECT_EQ(parse(protocol, out().opcode(0x6A).position({83, 80, 7}).u8(1).creature(ghost).take()), 0);
    EXPECT_TRUE(log.contains("server said that a creature is known, but it's not"));
    EXPECT_FALSE(g_map.getCreatureById(999));

    // Before 910 no type byte: the id range tells a player from an NPC.
    use(profile(854, {}));
    for (const auto& [id, isPlayer] : {std::pair{0x10000000u, true}, std::pair{0x40000000u, false}}) {
        EXPECT_EQ(parse(protocol, out().opcode(0x6A).position({84, 80, 7}).u8(1)
                                      .creature(unknownCreature(id, "someone")).take()),
                  0);
        const CreaturePtr made = g_map.getCreatureById(id);
        ASSERT_TRUE(made) << id;
        EXPECT_EQ(made->isPlayer(), isPlayer);
        EXPECT_EQ(made->isNpc(), !isPlayer);
    }
}

TEST_F(MapMessages, ACreatureMovedOneTileWalksAndOneMovedFartherDisappearsAndAppears)
{
    EXPECT_EQ(parse(protocol, out().opcode(0x6A).position({90, 90, 7}).u8(1)
                                  .creature(unknownCreature(600, "wolf")).take()),
              0);
    const CreaturePtr wolf = g_map.getCreatureById(600);
    ASSERT_TRUE(wolf);
    setGlobalObject(wolf, "wolf");
    ASSERT_TRUE(run("for _, name in ipairs({'onWalk', 'onDisappear', 'onAppear'}) do\n"
                    "  wolf[name] = function(self) record(name) end\n"
                    "end"));
    clearEvents();
    EXPECT_EQ(parse(protocol, out().opcode(0x6D).u16(0xFFFF).u32(600).position({91, 90, 7}).take()), 0);
    EXPECT_EQ(events(), std::vector<std::string>{"onWalk"});
    EXPECT_EQ(wolf->getPosition(), Position(91, 90, 7));

    clearEvents();
    wolf->stopWalk();
    EXPECT_EQ(parse(protocol, out().opcode(0x6D).u16(91).u16(90).u8(7).u8(0).position({93, 90, 7}).take()), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"onDisappear", "onAppear"}));
    EXPECT_EQ(wolf->getPosition(), Position(93, 90, 7));

    // Nothing there to move: logged, the position still read.
    LogCapture log;
    EXPECT_EQ(parse(protocol, out().opcode(0x6D).u16(0xFFFF).u32(601).position({91, 90, 7}).take()), 0);
    EXPECT_TRUE(log.contains("ProtocolGame::parseCreatureMove: no creature found to move"));
}

// The first map description places the local player and makes the map
// known; a floor message for another floor only fills that floor.
TEST_F(MapMessages, TheFirstMapDescriptionPlacesThePlayerAndAnnouncesTheMapOnTheNextPass)
{
    const LocalPlayerPtr player = startSession();
    ASSERT_TRUE(player);

    // A floor description for another floor changes no centre and raises
    // nothing.
    EXPECT_EQ(parse(protocol, out().opcode(0x4B).position({100, 100, 7}).u8(6)
                                  .area(92, 94, {6}, 18, 14, [](int) { return 1; }, groundEverywhere).take()),
              0);
    EXPECT_EQ(tilesOn(6), 18 * 14);
    EXPECT_TRUE(hasTile(93, 95, 6));
    g_dispatcher.poll();
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(protocol->isMapKnown());

    WireTile playerTile;
    playerTile.things.push_back(plainItem(FakeGameTypes::Ground));
    playerTile.things.push_back(unknownCreature(PlayerId, "Player", 0));
    auto world = [&](const WirePosition& p) -> std::optional<WireTile> {
        if (p == WirePosition{100, 100, 7})
            return playerTile;
        return p.z == 7 ? groundEverywhere(p) : std::nullopt;
    };
    EXPECT_EQ(parse(protocol, out().mapDescription({100, 100, 7}, world).take()), 0);
    EXPECT_EQ(player->getPosition(), Position(100, 100, 7));
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getTopCreature(), player);
    // The player's old position is where the session left it: nowhere.
    const std::string teleport = "onTeleport:true,100 100 7,nil";
    EXPECT_EQ(events(), std::vector<std::string>{teleport});
    g_dispatcher.poll();
    EXPECT_EQ(events(), (std::vector<std::string>{teleport, "onMapKnown", "onMapDescription"}));

    // A second description does not make the map known again.
    clearEvents();
    EXPECT_EQ(parse(protocol, out().mapDescription({100, 100, 7}, world).take()), 0);
    g_dispatcher.poll();
    EXPECT_EQ(events(), (std::vector<std::string>{"onTeleport:true,100 100 7,100 100 7", "onMapDescription"}));
}

// Over a real session: the first map area after a walk request stores the
// milliseconds since the request (in 16 bits) as the walk latency; areas
// that answer no request leave it.
TEST_F(MapMessages, TheFirstMapAreaAfterAWalkMeasuresTheWalkLatency)
{
    ASSERT_TRUE(startSession());
    ASSERT_TRUE(pollNetworkUntil([&] { return protocol->isConnected(); }));
    ASSERT_TRUE(sessionServer->waitForLogin());
    EXPECT_EQ(parse(protocol, bytes({0x0F})), 0);
    ASSERT_TRUE(g_game.isOnline());
    testsupport::ManualClock clock;
    const auto emptyWorld = [](const WirePosition&) -> std::optional<WireTile> { return std::nullopt; };
    const std::string map = out().mapDescription({100, 100, 7}, emptyWorld).take();
    const std::string floor =
        out().opcode(0x4B).position({100, 100, 7}).u8(6).area(92, 94, {6}, 18, 14, [](int) { return 1; }, emptyWorld).take();

    clock.advanceMillis(40);
    EXPECT_EQ(parse(protocol, map), 0);
    EXPECT_EQ(g_game.getWalkLatency(), 0) << "no walk yet";

    g_game.forceWalk(Zan::North);
    clock.advanceMillis(123);
    EXPECT_EQ(parse(protocol, floor), 0);
    EXPECT_EQ(g_game.getWalkLatency(), 123);
    clock.advanceMillis(50);
    EXPECT_EQ(parse(protocol, map), 0);
    EXPECT_EQ(g_game.getWalkLatency(), 123) << "answered already";

    g_game.forceWalk(Zan::North);
    clock.advanceMillis(65536 + 77);
    EXPECT_EQ(parse(protocol, map), 0);
    EXPECT_EQ(g_game.getWalkLatency(), 77);
}

// Every position a message gives is refused on a floor above the highest:
// the message ends as a failed parse whose line names the parser and the
// position, and nothing of it reaches the map (its tiles, its centre, the
// moved creature, the missiles).
TEST_F(MapMessages, APositionAboveTheHighestFloorEndsItsMessageWithALineNamingTheParser)
{
    const InTempCwd cwd;
    ASSERT_EQ(parse(protocol, out().mapDescription({100, 100, 7}, groundEverywhere).take()), 0);
    const Position creatureAt(101, 100, 7);
    ASSERT_EQ(parse(protocol, out().opcode(0x6A).position({101, 100, 7}).u8(1).creature(unknownCreature(7, "Rat")).take()), 0);
    const CreaturePtr rat = g_map.getCreatureById(7);
    ASSERT_TRUE(rat);

    struct Case
    {
        const char* what;
        std::function<void(GameMessageBuilder&)> write;
        std::vector<int> features; // beside the profile's
        const char* refusal;
    };
    const WirePosition high{100, 100, 255};
    const std::vector<Case> cases = {
        {"a map description on floor 255", [&](auto& o) { o.opcode(0x64).position(high); }, {},
         "ProtocolGame::parseMapDescription: position 100 100 255 lies above the highest floor 15"},
        {"a floor description of floor 16", [](auto& o) { o.opcode(0x4B).position({100, 100, 7}).u8(16); }, {},
         "ProtocolGame::parseFloorDescription: position 100 100 16 lies above the highest floor 15"},
        {"a slice north from floor 16", [](auto& o) { o.opcode(0x65).position({100, 100, 16}); }, {},
         "ProtocolGame::parseMapSlice: position 100 100 16 lies above"},
        {"a tile update on floor 16", [](auto& o) { o.opcode(0x69).position({100, 100, 16}); }, {},
         "ProtocolGame::parseUpdateTile: position 100 100 16 lies above"},
        {"a thing added on floor 200", [](auto& o) { o.opcode(0x6A).position({100, 100, 200}).u8(1).item(plainItem()); }, {},
         "ProtocolGame::parseTileAddThing: position 100 100 200 lies above"},
        {"a creature moved to floor 16", [](auto& o) { o.opcode(0x6D).position({101, 100, 7}).u8(1).position({101, 100, 16}); },
         {}, "ProtocolGame::parseCreatureMove: position 101 100 16 lies above"},
        {"a floor change up at floor 0", [](auto& o) { o.opcode(0xBE).position({100, 100, 0}); }, {},
         "ProtocolGame::parseFloorChangeUp: position 100 100 0 has no floor above it"},
        {"a floor change down at floor 15", [](auto& o) { o.opcode(0xBF).position({100, 100, 15}); }, {},
         "ProtocolGame::parseFloorChangeDown: position 99 99 16 lies above"},
        {"a floor change down at floor 254", [](auto& o) { o.opcode(0xBF).position({100, 100, 254}); }, {},
         "ProtocolGame::parseFloorChangeDown: position 100 100 254 lies above"},
        {"an effect on floor 16", [](auto& o) { o.opcode(0x83).position({100, 100, 16}).u8(1); }, {},
         "ProtocolGame::parseMagicEffect: position 100 100 16 lies above"},
        {"an animated text on floor 16", [](auto& o) { o.opcode(0x84).position({100, 100, 16}).u8(5).string("12"); }, {},
         "ProtocolGame::parseAnimatedText: position 100 100 16 lies above"},
        {"a missile to floor 16", [](auto& o) { o.opcode(0x85).position({100, 100, 7}).position({102, 100, 16}).u8(1); }, {},
         "ProtocolGame::parseDistanceMissile: position 102 100 16 lies above"},
        {"speech on floor 16", [](auto& o) { o.opcode(0xAA).string("Rat").u8(1).position({100, 100, 16}).string("hi"); }, {},
         "ProtocolGame::parseTalk: position 100 100 16 lies above"},
        {"a minimap mark on floor 16", [](auto& o) { o.opcode(0xDD).position({100, 100, 16}).u8(1).string("x"); }, {},
         "ProtocolGame::parseAutomapFlag: position 100 100 16 lies above"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t tiles = g_map.getTiles(-1).size();
        LogCapture log;
        GameMessageBuilder body = out();
        c.write(body);
        EXPECT_GT(parse(protocol, body.take() + sentinel()), 0) << "the rest of the message is dropped";
        EXPECT_TRUE(log.contains(std::string("ProtocolGame parse message exception")));
        EXPECT_TRUE(log.contains(c.refusal)) << (log.lines.empty() ? "" : log.lines.back());
        EXPECT_EQ(g_map.getTiles(-1).size(), tiles);
        EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));
        EXPECT_EQ(rat->getPosition(), creatureAt);
        EXPECT_TRUE(g_map.getTile(creatureAt)->hasCreatures());
        for (int z = 0; z <= 15; ++z)
            EXPECT_TRUE(g_map.getFloorMissiles(uint8_t(z)).empty());
    }
    // Each failure also left its line in packet.log.
    std::ifstream packetLog(cwd.file("packet.log"));
    size_t lines = 0;
    for (std::string line; std::getline(packetLog, line);)
        lines += line.find("lies above the highest floor") != std::string::npos || line.find("no floor above") != std::string::npos;
    EXPECT_EQ(lines, cases.size());

    // Without the position on the wire a slice or floor change starts from
    // the centre: none yet (the invalid position, on floor 255) or one on
    // floor 0 is refused the same way.
    use(profile(1098, {}));
    g_map.clean();
    g_map.setCentralPosition(Position());
    for (const uint8_t opcode : {0x65, 0xBE, 0xBF}) {
        LogCapture log;
        EXPECT_EQ(parse(protocol, out().opcode(opcode).take()), 0);
        EXPECT_TRUE(log.contains("lies above the highest floor 15")) << int(opcode);
        EXPECT_EQ(g_map.getCentralPosition(), Position());
    }
    g_map.setCentralPosition(Position(100, 100, 0));
    LogCapture log;
    EXPECT_EQ(parse(protocol, out().opcode(0xBE).take()), 0);
    EXPECT_TRUE(log.contains("ProtocolGame::parseFloorChangeUp: position 100 100 0 has no floor above it"));
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 0));
}
