// g_game's movement, thing, container and combat actions as scripts call
// them online against the fake game server, each row with the bytes the
// server receives.
#include "bindings/GameActionTestSupport.h"

using namespace actiontest;

namespace {

// Wire forms of the test world.
constexpr const char* TileItemAt = "6500 6400 07"; // (101, 100, 7)
// Coordinates go out as little-endian 16-bit numbers and the floor as one byte: 102 is 0x0066,
// written 66 00.
constexpr const char* MonsterAt = "6600 6400 07";  // (102, 100, 7)

// Joins pieces of hex text with blanks. The last piece gets a blank too, so compare the result as
// bytes through hex(), not as text.
std::string cat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (const std::string_view part : parts) {
        out += part;
        out += ' ';
    }
    return out;
}

// A Lua list of n east steps.
std::string eastSteps(int n)
{
    // eastSteps(3) gives "{1,1,1}".
    std::string list = "{";
    for (int i = 0; i < n; ++i)
        list += i ? ",1" : "1";
    return list + "}";
}

using Events = std::vector<std::string>;

} // namespace

// Each row holds a script, the features switched on for it, the requests the server must receive
// and, where given, the events and a logged text. Events{} demands that none were raised, while a
// row without events makes no claim about them.
TEST_F(ActionTest, WalkingSendsOneStepOrAPathAndRaisesItsEvents)
{
    // The longest path allowed: 7F is the count 127, followed by one 01 for each step east.
    std::string path127 = "64 7F";
    for (int i = 0; i < 127; ++i)
        path127 += " 01";
    // The row with nine steps shows the whole mapping: the directions 0 to 8 go out as 03 01 07 05
    // 02 08 06 04 00. A path of 128 steps is refused with a log line and sends nothing. walk(8)
    // fails without events, while walk(9) answers true and raises both events but sends no
    // request.
    expectRows(1098, {
        {"assert(g_game.walk(8) == false)", {}, {}, Events{}},
        {"assert(g_game.walk(9) == true)", {}, {}, Events{"onWalk:9", "onForceWalk:9"}},
        {"assert(g_game.walk(1) == true)", {}, {"66"}, Events{"onWalk:1", "onForceWalk:1"}},
        {"g_game.walk(0) g_game.walk(2) g_game.walk(3)", {}, {"65", "67", "68"}},
        {"g_game.forceWalk(4) g_game.forceWalk(5) g_game.forceWalk(6) g_game.forceWalk(7)", {}, {"6A", "6B", "6C", "6D"}},
        {"g_game.forceWalk(8)", {}, {}, Events{"onForceWalk:8"}},
        {"g_game.turn(0) g_game.turn(1) g_game.turn(2) g_game.turn(3)", {}, {"6F", "70", "71", "72"}},
        {"g_game.turn(4) g_game.turn(7) g_game.turn(8)", {}, {}},
        {"g_game.stop()", {}, {"69"}},
        {"g_game.autoWalk({1, 0}, {x = 100, y = 100, z = 7})", {}, {"64 02 01 03"},
         Events{"onAutoWalk:LocalPlayer#0,{1 0}"}},
        {"g_game.autoWalk({0, 1, 2, 3, 4, 5, 6, 7, 8}, {x = 100, y = 100, z = 7})", {},
         {"64 09 03 01 07 05 02 08 06 04 00"}},
        {"g_game.autoWalk({}, {x = 100, y = 100, z = 7})", {}, {}, Events{}},
        {"g_game.autoWalk(" + eastSteps(127) + ", {x = 100, y = 100, z = 7})", {}, {path127}},
        {"g_game.autoWalk(" + eastSteps(128) + ", {x = 100, y = 100, z = 7})", {}, {}, Events{},
         "Auto walk path too great"},
        // A followed creature is let go first.
        {"g_game.follow(monster) g_game.autoWalk({2}, {x = 100, y = 100, z = 7})", {},
         {"A2 01000040", "A2 00000000", "64 01 07"}},
        {"g_game.follow(monster) g_game.stop()", {}, {"A2 01000040", "A2 00000000", "69"}},
    });
}

TEST_F(ActionTest, AutoWalkPredictsTheFirstStepOnlyFromThePlayersLastPredictedStep)
{
    // Goes online by hand instead of through expectRows, because the check needs the native
    // player.
    goOnline(1098);
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    // Standing, nothing is predicted: the path starts where no step was
    // predicted yet.
    EXPECT_TRUE(run("g_game.autoWalk({1}, {x = 100, y = 100, z = 7})")) << lastError;
    // The walk was requested, but no step may be recorded as predicted.
    EXPECT_TRUE(player->getPreWalks().empty());
    // Waits until the server has everything sent so far, so the test doesn't end with the request
    // still on its way.
    receivedUntilSentinel(receivedCount());
}

// An object is named on the wire by its position, an id and its place in the stack. The item 101
// is 65 00. A creature goes as 63 00 when it is looked at or moved, but as 01 00 when it is
// rotated. Given true, look() names a creature by its own id, 01 00 00 40 for 0x40000001; for an
// item the flag changes nothing.
TEST_F(ActionTest, ThingsAreLookedAtMovedTurnedAndUsedWhereTheyLie)
{
    // Counts below 1 are sent as 1, and with feature 104 the count takes two bytes: 300 is 2C 01.
    // A move to the place where the thing already lies sends nothing, and neither do nil things.
    // An item without a place on the map goes out with the position FFFF 0000 00. useWith sends 84
    // with the creature's id for a creature, and 83 with a second position for an item.
    expectRows(1098, {
        {"g_game.look(tileItem)", {}, {cat({"8C", TileItemAt, "6500 01"})}},
        {"g_game.look(monster)", {}, {cat({"8C", MonsterAt, "6300 01"})}},
        {"g_game.look(monster, true)", {}, {"8D 01000040"}},
        {"g_game.look(tileItem, true)", {}, {cat({"8C", TileItemAt, "6500 01"})}},
        {"g_game.look(nil)", {}, {}},
        {"g_game.move(tileItem, {x = 102, y = 100, z = 7}, 0)", {}, {cat({"78", TileItemAt, "6500 01", MonsterAt, "01"})}},
        {"g_game.move(tileItem, {x = 102, y = 100, z = 7}, -5)", {}, {cat({"78", TileItemAt, "6500 01", MonsterAt, "01"})}},
        {"g_game.move(tileItem, {x = 102, y = 100, z = 7}, 300)", {104},
         {cat({"78", TileItemAt, "6500 01", MonsterAt, "2C01"})}},
        {"g_game.move(tileItem, {x = 101, y = 100, z = 7}, 3)", {}, {}},
        {"g_game.move(monster, {x = 103, y = 101, z = 7}, 1)", {}, {cat({"78", MonsterAt, "6300 01 6700 6500 07 01"})}},
        {"g_game.moveToParentContainer(bagStack, 0)", {}, {}},
        {"g_game.moveToParentContainer(bagStack, 30)", {}, {"78 FFFF 4000 00 6600 00 FFFF 4000 FE 1E"}},
        {"g_game.rotate(tileItem)", {}, {cat({"85", TileItemAt, "6500 01"})}},
        {"g_game.rotate(monster)", {}, {cat({"85", MonsterAt, "0100 01"})}},
        {"g_game.wrap(tileItem)", {}, {cat({"8B", TileItemAt, "6500 01"})}},
        {"g_game.rotate(nil) g_game.wrap(nil)", {}, {}},
        // Containers 0 and 1 are open: a used container opens as 2.
        {"g_game.use(tileItem)", {}, {cat({"82", TileItemAt, "6500 01 02"})}, Events{"onUse:101/100/7,101,1,0"}},
        {"g_game.use(looseItem)", {}, {"82 FFFF 0000 00 6500 FF 02"}, Events{"onUse:65535/0/0,101,255,0"}},
        {"g_game.use(nil)", {}, {}, Events{}},
        {"g_game.useWith(tileItem, monster)", {}, {cat({"84", TileItemAt, "6500 01 01000040"})},
         Events{"onUseWith:101/100/7,101,Creature#1073741825,1"}},
        {"g_game.useWith(tileItem, bagPlain)", {}, {cat({"83", TileItemAt, "6500 01 FFFF 4000 03 6500 03"})}},
        {"g_game.useWith(looseItem, tileItem)", {}, {cat({"83 FFFF 0000 00 6500 FF", TileItemAt, "6500 01"})}},
        {"g_game.useWith(tileItem, nil) g_game.useWith(nil, monster)", {}, {}, Events{}},
        {"g_game.useInventoryItem(0) g_game.useInventoryItem(113)", {}, {}, Events{}},
        {"g_game.useInventoryItem(101)", {}, {"82 FFFF 0000 00 6500 00 00"}, Events{"onUse:65535/0/0,101,0,0"}},
        {"g_game.useInventoryItemWith(0, monster)", {}, {"84 FFFF 0000 00 0000 00 01000040"},
         Events{"onUseWith:65535/0/0,0,Creature#1073741825,0"}},
        {"g_game.useInventoryItemWith(102, tileItem)", {}, {cat({"83 FFFF 0000 00 6600 00", TileItemAt, "6500 01"})}},
        {"g_game.useInventoryItemWith(102, nil)", {}, {}},
        {"g_game.sendGmTeleport({x = 1, y = 2, z = 3})", {}, {"73 0100 0200 03"}},
        {"g_game.requestItemInfo(bagFluid, 4)", {}, {"F3 03 6800 04"}},
        {"g_game.requestItemInfo(tileItem, 1)", {}, {"F3 00 6500 01"}},
        {"g_game.requestItemInfo(nil, 1)", {}, {}},
    });
}

// The number returned by open() is the container id put into the request. With 0 and 1 taken a new
// window gets 2. Naming the box as the previous container reuses its id 1, and without an item the
// answer is -1 and nothing is sent.
TEST_F(ActionTest, ContainersAreOpenedUnderTheFirstFreeIdPagedAndClosed)
{
    // Some requests exist only with a feature: seeking needs 40 and browsing a field needs 58.
    // Others change their form: 113 adds a byte to the seek, and 104 widens the count of an
    // equipped stack from 1E to 1E 00. With 86 the last byte for bagTiered becomes 02, while
    // bagPlain keeps 01.
    expectRows(1098, {
        {"assert(g_game.open(tileItem, nil) == 2)", {}, {cat({"82", TileItemAt, "6500 01 02"})}},
        {"assert(g_game.open(bagPlain, box) == 1)", {}, {"82 FFFF 4000 03 6500 03 01"}},
        {"assert(g_game.open(nil, box) == -1)", {}, {}},
        {"g_game.openParent(bag) g_game.close(box) g_game.refreshContainer(bag)", {}, {"88 00", "87 01", "CA 00"}},
        {"g_game.openParent(nil) g_game.close(nil) g_game.refreshContainer(nil)", {}, {}},
        {"g_game.seekInContainer(1, 300)", {}, {}},
        {"g_game.seekInContainer(1, 300)", {40}, {"CC 01 2C01"}},
        {"g_game.seekInContainer(1, 300)", {40, 113}, {"CC 01 2C01 00"}},
        {"g_game.browseField({x = 101, y = 100, z = 7})", {}, {}},
        {"g_game.browseField({x = 101, y = 100, z = 7})", {58}, {cat({"CB", TileItemAt})}},
        {"g_game.equipItem(bagStack)", {}, {"77 6600 1E"}},
        {"g_game.equipItem(bagStack)", {104}, {"77 6600 1E00"}},
        {"g_game.equipItem(bagTiered)", {86}, {"77 7000 02"}},
        {"g_game.equipItem(bagTiered)", {}, {"77 7000 01"}},
        {"g_game.equipItem(bagPlain)", {86}, {"77 6500 01"}},
        {"g_game.equipItem(nil)", {}, {}},
    });
}

TEST_F(ActionTest, AContainerTheServerClosesFreesItsIdForTheNextOpen)
{
    // Server messages have to arrive between the scripts here, so the steps are written out
    // instead of given as rows.
    goOnline(1098);
    // The bag (0) and the box (1) are open: the server closes the box, then
    // the bag, then opens a chest under 0 again (without pages, no items).
    const auto closing = [this](uint8_t id) {
        ASSERT_TRUE(server->send(server->builder().opcode(0x6F).u8(id).take()));
        // The message takes effect only once the client has processed it. Without the wait the
        // next open could still find the id in use.
        ASSERT_TRUE(pollUntil([id] { return !g_game.getContainer(id); }));
    };
    const auto openedAs = [this](const char* call) {
        // Counted before the call, so that earlier requests are not mistaken for its answer.
        const size_t from = receivedCount();
        EXPECT_TRUE(run(call)) << lastError;
        const std::vector<std::string> sent = receivedUntilSentinel(from);
        // Anything but exactly one request gives a text that can't equal a request, so the
        // comparison fails with a readable reason.
        return sent.size() == 1 ? toHex(sent[0]) : std::string("nothing or more than one request");
    };
    // With the bag still under 0, the id 1 of the closed box is the lowest one free.
    closing(1);
    EXPECT_EQ(openedAs("assert(g_game.open(tileItem, nil) == 1)"), toHex(hex(cat({"82", TileItemAt, "6500 01 01"}))));
    // Now both are closed and the search for an id starts again at 0.
    closing(0);
    EXPECT_EQ(g_game.getContainers().size(), 0u);
    EXPECT_EQ(openedAs("assert(g_game.open(tileItem, nil) == 0)"), toHex(hex(cat({"82", TileItemAt, "6500 01 00"}))));

    ASSERT_TRUE(server->send(server->builder().opcode(0x6E).u8(0).item(testsupport::WireItem{FakeGameTypes::Container})
                                 .string("chest").u8(8).u8(0).u8(0).take()));
    // Once the chest holds 0, the next open has to move on to 1, so the test waits until the
    // container is known.
    ASSERT_TRUE(pollUntil([] { return g_game.getContainer(0) != nullptr; }));
    EXPECT_EQ(openedAs("assert(g_game.open(tileItem, nil) == 1)"), toHex(hex(cat({"82", TileItemAt, "6500 01 01"}))));
}

// The arguments are the item id, the sub type and the tier, and a sub type of -1 matches any. The
// empty request lists show that the search stays within the client.
TEST_F(ActionTest, FindingAnItemSearchesTheContainersInIdOrderAndSendsNothing)
{
    // An item in a container has 64 plus the container's id as y and its slot as z, so y == 64
    // means the bag and 65 would mean the box. Item 104 is found with the sub type 3 and not with
    // 2. Item 112 is found with 2 as the last argument and not with 0.
    expectRows(1098, {
        // The plain item of the bag (container 0) before the box's.
        {"local item = g_game.findItemInContainers(101, -1, 0)\n"
         "assert(item and item:getPosition().y == 64 and item:getPosition().z == 3)",
         {}, {}},
        {"assert(g_game.findItemInContainers(104, -1, 0):getPosition().z == 1)", {}, {}},
        {"assert(g_game.findItemInContainers(104, 3, 0) ~= nil)", {}, {}},
        {"assert(g_game.findItemInContainers(104, 2, 0) == nil)", {}, {}},
        // Above 862 an item that is no fluid has the sub type 0.
        {"assert(g_game.findItemInContainers(101, 0, 0) ~= nil)", {}, {}},
        {"assert(g_game.findItemInContainers(101, 1, 0) == nil)", {}, {}},
        {"assert(g_game.findItemInContainers(112, -1, 2) ~= nil)", {}, {}},
        {"assert(g_game.findItemInContainers(112, -1, 0) == nil)", {}, {}},
        {"assert(g_game.findItemInContainers(999, -1, 0) == nil)", {}, {}},
    });
}

// The rows build on each other: the target one of them sets is still there for the next. Attacking
// the current target again cancels the attack, and attacking while following, or the other way
// round, first cancels the old action with the id 0.
TEST_F(ActionTest, AttackingAndFollowingSetTheTargetsAndCountTheirRequests)
{
    // 1073741825 is 0x40000001, the number that goes out as 01 00 00 40.
    const std::string monster = "Creature#1073741825", other = "Creature#1073741826";
    // Feature 32 adds a 32-bit sequence to the request. The local player is no valid target, so
    // those calls neither send anything nor raise events. cancelAttackAndFollow() sends the single
    // request BE instead of a cancel for each target, and it does so even when there is no target.
    expectRows(1098, {
        {"g_game.attack(monster)", {}, {"A1 01000040"}, Events{"onAttackingCreatureChange:" + monster + ",nil"}},
        {"assert(g_game.isAttacking() and g_game.getAttackingCreature():getId() == monster:getId())", {}, {}},
        {"g_game.attack(monster)", {}, {"A1 00000000"}, Events{"onAttackingCreatureChange:nil," + monster}},
        {"g_game.follow(other)", {}, {"A2 02000040"}, Events{"onFollowingCreatureChange:" + other + ",nil"}},
        {"g_game.attack(monster)", {}, {"A2 00000000", "A1 01000040"},
         Events{"onFollowingCreatureChange:nil," + other, "onAttackingCreatureChange:" + monster + ",nil"}},
        {"g_game.follow(other)", {}, {"A1 00000000", "A2 02000040"},
         Events{"onAttackingCreatureChange:nil," + monster, "onFollowingCreatureChange:" + other + ",nil"}},
        {"g_game.cancelFollow()", {}, {"A2 00000000"}},
        {"g_game.attack(player) g_game.follow(player)", {}, {}, Events{}},
        // From 963 on the sequence is the target's id, kept by a cancel.
        {"g_game.attack(other)", {32}, {"A1 02000040 02000040"}},
        {"g_game.cancelAttack()", {32}, {"A1 00000000 02000040"}},
        {"g_game.attack(monster) g_game.cancelAttackAndFollow()", {}, {"A1 01000040", "BE"},
         Events{"onAttackingCreatureChange:" + monster + ",nil", "onAttackingCreatureChange:nil," + monster,
                "onCancelAttackAndFollow"}},
        {"g_game.cancelAttackAndFollow()", {}, {"BE"}, Events{"onCancelAttackAndFollow"}},
    });
}

TEST_F(ActionTest, ATargetThatLeavesTheMapIsForgottenSoAttackingItAgainAttacks)
{
    goOnline(1098);
    const std::string monster = "Creature#1073741825";
    // Attacking and following go through the same steps and differ in their method, request code
    // and event.
    struct Case
    {
        const char* action;
        const char* request;
        const char* event;
    };
    for (const Case& c : {Case{"attack", "A1", "onAttackingCreatureChange"}, Case{"follow", "A2", "onFollowingCreatureChange"}}) {
        SCOPED_TRACE(c.action);
        // The same script both sets and clears the target, since a second call on the current
        // target cancels it.
        const std::string target = std::string("g_game.") + c.action + "(monster)";
        size_t from = receivedCount();
        ASSERT_TRUE(run(target)) << lastError;
        EXPECT_EQ(toHex(receivedUntilSentinel(from).at(0)), toHex(hex(std::string(c.request) + " 01000040")));

        // The server takes the monster off the map; once its disappearance
        // runs the game has no target and tells the server so.
        clearEvents();
        from = receivedCount();
        // The marker FFFF stands where a position would, and the creature is named by its id.
        ASSERT_TRUE(server->send(server->builder().opcode(0x6C).u16(0xFFFF).u32(MonsterId).take()));
        // The disappearance is handled some time after the message arrives. The events were
        // cleared first, so an earlier one can't satisfy this wait.
        ASSERT_TRUE(pollUntilEvent(std::string(c.event) + ":nil," + monster)) << ::testing::PrintToString(events());
        EXPECT_FALSE(g_game.getAttackingCreature());
        EXPECT_FALSE(g_game.getFollowingCreature());
        EXPECT_EQ(toHex(receivedUntilSentinel(from).at(0)), toHex(hex(std::string(c.request) + " 00000000")));

        // Back on the map, the same creature is a new target.
        testsupport::WireCreature known;
        // Marked as known, the creature is sent by its id, and the client takes up the object it
        // already has.
        known.marker = testsupport::WireCreature::Known;
        known.id = MonsterId;
        ASSERT_TRUE(server->send(server->builder().opcode(0x6A).position({102, 100, 7}).u8(1).creature(known).take()));
        // The lookup is used without a null check: the map has to keep the creature by its id even
        // while it is off the map.
        ASSERT_TRUE(pollUntil([] { return !g_map.getCreatureById(MonsterId)->isRemoved(); }));
        // The list is compared as a whole below, so events from the reappearance must not be in
        // it.
        clearEvents();
        from = receivedCount();
        ASSERT_TRUE(run(target)) << lastError;
        // Had the old target been remembered, this call would have counted as a cancel and sent
        // the id 0.
        EXPECT_EQ(toHex(receivedUntilSentinel(from).at(0)), toHex(hex(std::string(c.request) + " 01000040")));
        EXPECT_EQ(events(), Events{std::string(c.event) + ":" + monster + ",nil"});
        // Cancelled for the next case, its request drained.
        from = receivedCount();
        // A second call on the same target cancels it, so the follow case starts without an attack
        // that it would have to cancel first.
        ASSERT_TRUE(run(target)) << lastError;
        // Collects the cancel request, so it isn't counted among those of the next case.
        receivedUntilSentinel(from);
    }
}

TEST_F(ActionTest, BeforeProtocol963TheSequenceCountsTheRequests)
{
    // The two versions on either side of the change run the same scripts.
    for (const uint16_t version : {962, 963}) {
        const bool counts = version == 962;
        // In 962 each request takes the next number, cancels included: the two attacks are 1 and
        // 2, the cancel sent by follow is 3 and the follow itself 4. In 963 the sequence repeats
        // the target's id, and the cancel carries the id of the creature last attacked, 02 00 00
        // 40.
        expectRows(version, {
            {"g_game.attack(monster)", {32}, {counts ? "A1 01000040 01000000" : "A1 01000040 01000040"}},
            {"g_game.attack(other)", {32}, {counts ? "A1 02000040 02000000" : "A1 02000040 02000040"}},
            {"g_game.follow(monster)", {32},
             {counts ? "A1 00000000 03000000" : "A1 00000000 02000040",
              counts ? "A2 01000040 04000000" : "A2 01000040 01000040"}},
        });
    }
}

TEST_F(ActionTest, LookingAtACreatureByIdNeedsProtocol961)
{
    // At 960 the flag is ignored and the creature is looked at by its position; from 961 on the
    // request 8D carries just its id.
    expectRows(960, {{"g_game.look(monster, true)", {}, {cat({"8C", MonsterAt, "6300 01"})}}});
    expectRows(961, {{"g_game.look(monster, true)", {}, {"8D 01000040"}}});
}

// The rows share one session, so each request shows the modes left by the rows before it. The
// first row sets the modes to what they already are and so sends nothing.
TEST_F(ActionTest, FightModesAreSentOnlyWhenTheyChange)
{
    // A request carries the modes together: fight, chase and safe fight, plus a fourth byte for
    // PVP with feature 50. Without that feature setPVPMode(2) doesn't even store the value, since
    // the same call in the next row still counts as a change. Mounting without feature 12 logs a
    // line and sends nothing.
    expectRows(1098, {
        {"g_game.setFightMode(2) g_game.setChaseMode(0) g_game.setSafeFight(true)", {}, {}, Events{}},
        {"g_game.setFightMode(1)", {}, {"A0 01 00 01"}, Events{"onFightModeChange:1"}},
        {"g_game.setChaseMode(1)", {}, {"A0 01 01 01"}, Events{"onChaseModeChange:1"}},
        {"g_game.setSafeFight(false)", {}, {"A0 01 01 00"}, Events{"onSafeFightChange:false"}},
        {"g_game.setPVPMode(2)", {}, {}, Events{}},
        {"g_game.setPVPMode(2)", {50}, {"A0 01 01 00 02"}, Events{"onPVPModeChange:2"}},
        {"g_game.setChaseMode(0)", {50}, {"A0 01 00 00 02"}},
        {"assert(g_game.getFightMode() == 1 and g_game.getChaseMode() == 0 and not g_game.isSafeFight()"
         " and g_game.getPVPMode() == 2)",
         {}, {}},
        {"local u = g_game.getUnjustifiedPoints()\n"
         "for _, k in ipairs({'killsDay', 'killsDayRemaining', 'killsWeek', 'killsWeekRemaining', 'killsMonth',"
         " 'killsMonthRemaining', 'skullTime'}) do assert(u[k] == 0, k) end\n"
         "assert(g_game.getOpenPvpSituations() == 0)",
         {}, {}},
        {"g_game.mount(true)", {}, {}, Events{}, "ProtocolGame::sendMountStatus does not support the current protocol."},
        {"g_game.mount(true) g_game.mount(false)", {12}, {"D4 01", "D4 00"}},
    });
}
