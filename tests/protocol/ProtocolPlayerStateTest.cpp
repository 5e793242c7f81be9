// The player and world state messages and the local player's own state:
// field widths by version and feature, what is stored, and which events an
// unchanged value still raises.
#include "ProtocolTestSupport.h"

#include <fstream>

#include "game/LocalPlayer.h"
#include "game/Monster.h"
#include "map/LightView.h"
#include "map/MapView.h"
#include "runtime/EventDispatcher.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

class PlayerState : public ProtocolTest
{
protected:
    void SetUp() override
    {
        ProtocolTest::SetUp();
        recordEvents({"onMapChangeAwareRange", "onWorldLightChange", "onFightModeChange", "onChaseModeChange",
                      "onSafeFightChange", "onPVPModeChange", "onOpenPvpSituationsChange", "onLoginError"});
    }

    // A session at the generation, its player's events recorded.
    void session(const GameWireProfile& p)
    {
        wire = p;
        protocol = startSession(p);
        player = g_game.getLocalPlayer();
        ASSERT_TRUE(player);
        setGlobalObject(player, "player");
        ASSERT_TRUE(run("player.onSpellsChange = function(self, spells, old) record('onSpellsChange', #spells, #old) end\n"
                        "player.onTotalCapacityChange = function(self, value) record('onTotalCapacityChange', value) end"));
        clearEvents();
    }
    GameMessageBuilder out() const { return builder(wire); }

    // A trailing message whose event proves the one before it ended exactly.
    static std::string sentinel() { return bytes({0x14, 3, 0, 'e', 'n', 'd'}); }
    // The unread count of the body without the sentinel's six bytes.
    int consumed(const std::string& body) { return parse(protocol, body + sentinel()); }

    GameWireProfile wire;
    ProtocolGamePtr protocol;
    LocalPlayerPtr player;
};

} // namespace

TEST_F(PlayerState, WorldStateMessagesStoreWhatTheySayAndRaiseOnlyOnChange)
{
    // The pending-game feature keeps the game from starting: offline.
    session(profile(1098, {35}));
    // The aware range is exactly x by y tiles.
    struct Range
    {
        int x, y;
        AwareRange expected;
    };
    for (const Range& r : {Range{18, 14, {8, 6, 9, 7}}, Range{17, 13, {8, 6, 8, 6}}, Range{1, 1, {0, 0, 0, 0}},
                           Range{0, 0, {255, 255, 0, 0}}}) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(consumed(bytes({0x33, r.x, r.y})), 0);
        EXPECT_EQ(g_map.getAwareRange(), r.expected);
    }

    // Features listed on then off end off; a number past the set is logged
    // and skipped, the other pairs apply.
    LogCapture log;
    EXPECT_EQ(consumed(bytes({0x43, 4, 0, 40, 1, 126, 1, 40, 0, 41, 1})), 0);
    EXPECT_FALSE(g_game.getFeature(Zan::GameContainerPagination));
    EXPECT_TRUE(g_game.getFeature(Zan::GameThingMarks));
    EXPECT_TRUE(log.contains("ProtocolGame::parseFeatures: invalid game feature 126"));
    EXPECT_EQ(consumed(bytes({0x43, 0, 0})), 0);
    g_game.disableFeature(Zan::GameThingMarks);

    // The current light raises nothing; a new one its old and new values.
    clearEvents();
    const Light current = g_map.getLight();
    EXPECT_EQ(consumed(bytes({0x82, current.intensity, current.color, 0x82, 40, 12})), 0);
    EXPECT_EQ(g_map.getLight(), (Light{40, 12}));
    ASSERT_GE(events().size(), 2u);
    EXPECT_EQ(events()[0].rfind("onWorldLightChange:", 0), 0u);
    EXPECT_EQ(events().size(), 2u);

    // Offline, the open PvP situations are dropped.
    EXPECT_EQ(consumed(bytes({0xB8, 3})), 0);
    EXPECT_EQ(g_game.getOpenPvpSituations(), 0);

    // Player states: 8, 16 or (from 1281) 32 bits and, with feature 108, a
    // byte more.
    EXPECT_EQ(consumed(bytes({0xA2, 5})), 0);
    EXPECT_EQ(player->getStates(), 5u);
    g_game.enableFeature(Zan::GamePlayerStateU16);
    EXPECT_EQ(consumed(bytes({0xA2, 1, 2})), 0);
    EXPECT_EQ(player->getStates(), 0x201u);
    g_game.processDisconnect();
    session(profile(1281, {108}));
    EXPECT_EQ(consumed(bytes({0xA2, 1, 0, 0, 1, 9})), 0);
    EXPECT_EQ(player->getStates(), 0x1000001u);
}

// Every map view takes the world light, even an unchanged one; only a change
// raises the event.
TEST_F(PlayerState, TheWorldLightReachesEveryMapViewEvenWhenUnchanged)
{
    session(profile(1098, {35}));
    const auto first = std::make_shared<MapView>();
    first->setCameraPosition(Position(100, 100, 7));
    g_map.addMapView(first);
    EXPECT_EQ(consumed(bytes({0x82, 40, 12})), 0);
    EXPECT_TRUE(first->getLightView()->isDark());
    EXPECT_EQ(first->getLightView()->getGlobalColor().rgba(), Color::from8bit(12, 40.0f / 255.0f).rgba());

    // A view added since, the same light again: both views have it, no event.
    const auto second = std::make_shared<MapView>();
    second->setCameraPosition(Position(100, 100, 7));
    g_map.addMapView(second);
    second->getLightView()->setGlobalLight(false, Color::white);
    clearEvents();
    EXPECT_EQ(consumed(bytes({0x82, 40, 12})), 0);
    EXPECT_EQ(events(), std::vector<std::string>{"onLoginError:end"});
    EXPECT_TRUE(second->getLightView()->isDark());
    EXPECT_EQ(second->getLightView()->getGlobalColor().rgba(), Color::from8bit(12, 40.0f / 255.0f).rgba());
    EXPECT_TRUE(first->getLightView()->isDark());

    // Daylight: neither view is dark any more.
    EXPECT_EQ(consumed(bytes({0x82, 255, 215})), 0);
    EXPECT_FALSE(first->getLightView()->isDark());
    EXPECT_FALSE(second->getLightView()->isDark());
    g_map.removeMapView(first);
    g_map.removeMapView(second);
}

// Over a real session: 0xA3 clears a live target through the session's
// attack, which tells the server, for the sequence of its request or 0; with
// another sequence the target stays. Without the sequence feature it is the
// opcode alone.
TEST_F(PlayerState, CancelTargetClearsALiveTargetForItsOwnSequenceOrZero)
{
    session(profile(1098, {32}));
    recordEvents({"onAttackingCreatureChange", "onChangeWorldTime"});
    ASSERT_TRUE(pollNetworkUntil([&] { return protocol->isConnected(); }));
    ASSERT_TRUE(sessionServer->waitForLogin());
    EXPECT_EQ(parse(protocol, bytes({0x0F})), 0);
    ASSERT_TRUE(g_game.isOnline());
    // The attack requests the server has received, once it has `count`.
    const auto attackRequests = [&](size_t count) {
        std::vector<std::string> requests;
        EXPECT_TRUE(pollNetworkUntil([&] {
            requests.clear();
            for (const std::string& body : sessionServer->received())
                if (!body.empty() && uint8_t(body[0]) == 0xA1)
                    requests.push_back(body);
            return requests.size() >= count;
        }));
        return requests;
    };
    const auto monster = std::make_shared<Monster>();
    monster->setId(0x40000001);
    size_t sent = 0;
    // Whether the message cleared the target the session had just chosen.
    const auto cancelled = [&](const std::string& body) {
        g_game.attack(monster);
        EXPECT_EQ(g_game.getAttackingCreature(), monster);
        attackRequests(++sent);
        clearEvents();
        EXPECT_EQ(parse(protocol, body), 0);
        EXPECT_EQ(events().back(), "onChangeWorldTime:12,30");
        if (g_game.getAttackingCreature()) {
            g_game.attack(monster); // toggles it off for the next case
            attackRequests(++sent);
            return false;
        }
        EXPECT_EQ(events().size(), 2u);
        EXPECT_EQ(events().front().rfind("onAttackingCreatureChange:nil,", 0), 0u);
        const std::vector<std::string> requests = attackRequests(++sent);
        // Newer protocols number a request by its target's id; none keeps it.
        if (!requests.empty() && g_game.getFeature(Zan::GameAttackSequence)) {
            EXPECT_EQ(requests.back(), "\xA1" + bytes({0, 0, 0, 0, 1, 0, 0, 0x40}));
        }
        return true;
    };
    const std::string time = bytes({0xEF, 12, 30});
    // A creature the map took away (a new one is not on the map yet) stays.
    ASSERT_TRUE(monster->isRemoved());
    EXPECT_FALSE(cancelled(bytes({0xA3, 0, 0, 0, 0}) + time)) << "a removed target";
    g_map.addThing(monster, Position(100, 100, 7));
    ASSERT_FALSE(monster->isRemoved());
    EXPECT_FALSE(cancelled(bytes({0xA3, 2, 0, 0, 0x40}) + time)) << "another request's sequence";
    EXPECT_EQ(g_game.getActionSequence(), 0x40000001u);
    EXPECT_TRUE(cancelled(bytes({0xA3, 1, 0, 0, 0x40}) + time));
    EXPECT_TRUE(cancelled(bytes({0xA3, 0, 0, 0, 0}) + time));
    g_game.disableFeature(Zan::GameAttackSequence);
    EXPECT_TRUE(cancelled(bytes({0xA3}) + time));
    EXPECT_EQ(events().back(), "onChangeWorldTime:12,30");
}

// Online, the small messages read their widths by feature and raise their
// events; the blessings and the PvP situations only when they change.
TEST_F(PlayerState, TheSmallStateMessagesReadTheirWidthsAndRaiseOnlyWhatChanged)
{
    session(profile(1098, {}));
    recordEvents({"onSpellCooldown", "onSpellGroupCooldown", "onMultiUseCooldown", "onChangeWorldTime"});
    ASSERT_TRUE(run("player.onBlessingsChange = function(self, new, old) record('onBlessingsChange', new, old) end\n"
                    "LocalPlayer.onTakeScreenshot = function(kind) record('onTakeScreenshot', kind) end"));
    ASSERT_TRUE(pollNetworkUntil([&] { return protocol->isConnected(); }));
    ASSERT_TRUE(sessionServer->waitForLogin());
    EXPECT_EQ(parse(protocol, bytes({0x0F})), 0);
    ASSERT_TRUE(g_game.isOnline());

    struct Case
    {
        std::vector<int> features;
        std::string body;
        std::vector<std::string> events;
    };
    using Events = std::vector<std::string>;
    for (const Case& c : {
             Case{{}, bytes({0xA4, 7, 0x10, 0x27, 0, 0}), Events{"onSpellCooldown:7,10000"}},
             Case{{91}, bytes({0xA4, 1, 1, 0x10, 0x27, 0, 0}), Events{"onSpellCooldown:257,10000"}},
             Case{{}, bytes({0xA5, 2, 0xE8, 3, 0, 0}), Events{"onSpellGroupCooldown:2,1000"}},
             Case{{}, bytes({0xA6, 0xF4, 1, 0, 0}), Events{"onMultiUseCooldown:500"}},
             Case{{}, bytes({0xEF, 23, 59}), Events{"onChangeWorldTime:23,59"}},
             Case{{}, bytes({0x75, 4}), Events{"onTakeScreenshot:4"}},
             Case{{}, bytes({0x9C, 5, 0, 0x9C, 5, 0}), Events{"onBlessingsChange:5,0"}},
             Case{{}, bytes({0xB8, 3, 0xB8, 3}), Events{"onOpenPvpSituationsChange:3"}},
         }) {
        SCOPED_TRACE(c.body.substr(0, 1));
        for (const int f : c.features)
            g_game.enableFeature(Zan::featureNumbered(f));
        clearEvents();
        Events expected = c.events;
        expected.push_back("onLoginError:end");
        EXPECT_EQ(consumed(c.body), 0);
        EXPECT_EQ(events(), expected);
        for (const int f : c.features)
            g_game.disableFeature(Zan::featureNumbered(f));
    }
    EXPECT_EQ(player->getBlessings(), 5);
    EXPECT_EQ(g_game.getOpenPvpSituations(), 3);

    // Balances keep 64 bits; a walk wait locks the player's walk.
    EXPECT_EQ(consumed(bytes({0xEE, 1, 1, 2, 3, 4, 5, 6, 7, 8})), 0);
    EXPECT_EQ(player->getResourceBalance(Zan::ResourceTypes_t(1)), 0x0807060504030201u);
    EXPECT_FALSE(player->isWalkLocked());
    EXPECT_EQ(consumed(bytes({0xB6, 0x10, 0x27})), 0);
    EXPECT_TRUE(player->isWalkLocked());
}

TEST_F(PlayerState, TheLocalPlayersProfileStatisticsAndSkillsReadTheirWidthsByVersion)
{
    // The byte list: one byte more up to 1096.
    for (const auto& [version, size] : {std::pair{1096, 5}, std::pair{1097, 4}}) {
        useProfile(profile(static_cast<uint16_t>(version), {}));
        const auto bare = std::make_shared<ProtocolGame>();
        EXPECT_EQ(parse(bare, "\x9E" + bytes({3, 1, 2, 3, 4}).substr(0, static_cast<size_t>(size)) + sentinel()), 0)
            << version;
    }

    session(profile(1098, {}));
    // The same spells twice: one event.
    const std::string profileMessage = bytes({0x9F, 1, 4, 2, 0, 7, 9});
    EXPECT_EQ(consumed(profileMessage + profileMessage), 0);
    EXPECT_EQ(player->getSpells(), (std::vector<uint16_t>{7, 9}));
    EXPECT_EQ(events(), (std::vector<std::string>{"onSpellsChange:2,0", "onLoginError:end"}));
    EXPECT_TRUE(player->isPremium());
    EXPECT_EQ(player->getVocation(), 4);

    // Statistics at 1098 without features: narrow fields, the magic level
    // bytes, then a uint16 and a uint8; capacity in hundredths.
    GameMessageBuilder stats = out();
    stats.opcode(0xA0).u16(150).u16(200).u16(12345).u32(5000).u8(8).u8(40).u16(30).u16(60).u8(3).u8(50).u16(0).u8(0);
    EXPECT_EQ(consumed(stats.take()), 0);
    EXPECT_EQ(player->getHealth(), 150u);
    EXPECT_EQ(player->getMaxHealth(), 200u);
    EXPECT_EQ(player->getFreeCapacity(), 123u);
    EXPECT_EQ(player->getExperience(), 5000u);
    EXPECT_EQ(player->getLevel(), 8);
    EXPECT_EQ(player->getMana(), 30u);
    EXPECT_EQ(player->getMagicLevel(), 3);

    // 0xA1 with the special skills but not all of them: skills 7, 8, 9 and
    // 11, the others untouched.
    g_game.enableFeature(Zan::GameAdditionalSkills);
    GameMessageBuilder skills = out();
    skills.opcode(0xA1);
    for (int i = 0; i < 7; ++i)
        skills.u8(uint8_t(10 + i)).u8(uint8_t(i));
    for (int i = 0; i < 4; ++i)
        skills.u16(uint16_t(100 + i)).u16(uint16_t(50 + i));
    EXPECT_EQ(consumed(skills.take()), 0);
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(6)), 16);
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(7)), 100);
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(9)), 102);
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(10)), 0);
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(11)), 103);
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(12)), 0);

    // Statistics at 1300 set the total capacity 0; the skills' message then
    // the real one. 1331 reads skills 13 to 15, 1332 also 16.
    for (const int version : {1331, 1332}) {
        SCOPED_TRACE(version);
        g_game.processDisconnect();
        session(profile(static_cast<uint16_t>(version), {}));
        player->setTotalCapacity(777);
        clearEvents();
        GameMessageBuilder newer = out();
        newer.opcode(0xA0).u16(1).u16(1).u16(100).u32(0).u8(1).u8(0).u16(0).u16(0).u16(0).u8(0).u16(0).u16(0);
        EXPECT_EQ(consumed(newer.take()), 0);
        EXPECT_EQ(player->getTotalCapacity(), 0u);
        newer.opcode(0xA1).u16(5).u16(5).u16(0).u16(2500);
        for (int i = 0; i < 7; ++i)
            newer.u8(1).u16(0).u16(0);
        const int last = version >= 1332 ? 16 : 15;
        for (int skill = 13; skill <= last; ++skill)
            newer.u16(uint16_t(skill)).u16(uint16_t(skill));
        newer.u32(90000).u32(0);
        EXPECT_EQ(consumed(newer.take()), 0);
        EXPECT_EQ(player->getMagicLevel(), 5);
        EXPECT_EQ(player->getMagicLevelPercent(), 25);
        EXPECT_EQ(player->getSkillLevel(Zan::Skill(15)), 15);
        EXPECT_EQ(player->getSkillLevel(Zan::Skill(16)), version >= 1332 ? 16 : 0);
        EXPECT_EQ(player->getTotalCapacity(), 90000u);
    }
}

TEST_F(PlayerState, FightModesRepeatingTheCurrentOnesStillRaiseAllFourCallbacks)
{
    session(profile(1098, {50}));
    for (int i = 0; i < 2; ++i) {
        clearEvents();
        EXPECT_EQ(consumed(bytes({0xA7, 1, 1, 0, 2})), 0);
        EXPECT_EQ(events(), (std::vector<std::string>{"onFightModeChange:1", "onChaseModeChange:1",
                                                      "onSafeFightChange:false", "onPVPModeChange:2",
                                                      "onLoginError:end"}));
    }
    EXPECT_EQ(g_game.getFightMode(), 1);
    EXPECT_FALSE(g_game.isSafeFight());
    EXPECT_EQ(g_game.getPVPMode(), 2);
}

// A count beyond the bytes left or a message cut short ends the game message
// with the failure line and a "packet.log" line, before any list is built by
// the count; what was applied while reading (feature pairs, skills, the old
// clients' magic level) stays.
TEST_F(PlayerState, ACountBeyondTheBytesOrACutMessageEndsItKeepingWhatWasApplied)
{
    InTempCwd cwd;
    session(profile(1098, {35}));
    const auto monster = std::make_shared<Monster>();
    monster->setId(800);
    g_map.addCreature(monster);
    struct Case
    {
        const char* what;
        std::string body;
        std::string error;
    };
    const std::string eof = "InputMessage eof reached";
    const std::vector<Case> cases = {
        {"spells", bytes({0x9F, 1, 4, 0xE8, 3, 7, 9}), "ProtocolGame::parsePlayerProfile: 1000 spells beyond the message"},
        {"channels", bytes({0xAB, 200, 1, 0}), "ProtocolGame::parseChannelList: 200 channels beyond the message"},
        {"a channel name", bytes({0xAC, 7, 0, 50, 0, 'a', 'b'}), eof},
        {"creature icons", bytes({0x8B, 0x20, 3, 0, 0, 14, 5, 1, 2, 3, 4}), eof},
        {"an attached effect id", bytes({0x34, 0x20, 3, 0, 0, 5}), eof},
        {"feature pairs", bytes({0x43, 3, 0, 40, 1, 41, 1, 42}), eof},
        {"skills", bytes({0xA1, 50, 60, 51, 61, 52}), eof},
        {"statistics", bytes({0xA0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 9, 33}), eof},
    };
    size_t failures = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        clearEvents();
        parse(protocol, c.body);
        EXPECT_TRUE(log.contains(c.error));
        EXPECT_TRUE(log.contains("Packet has been saved to packet.log"));
        EXPECT_EQ(events(), std::vector<std::string>{});
        ++failures;
    }
    std::ifstream file(cwd.file("packet.log"));
    size_t lines = 0;
    for (std::string line; std::getline(file, line);)
        lines += line.find("ProtocolGame parse message exception") != std::string::npos;
    EXPECT_EQ(lines, failures);
    // Applied while read: the two pairs, the first two skills, the magic level.
    EXPECT_TRUE(g_game.getFeature(Zan::GameContainerPagination));
    EXPECT_TRUE(g_game.getFeature(Zan::GameThingMarks));
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(0)), 50);
    EXPECT_EQ(player->getSkillLevel(Zan::Skill(1)), 51);
    EXPECT_EQ(player->getMagicLevel(), 9);
    EXPECT_TRUE(monster->getAttachedEffects().empty());
}
