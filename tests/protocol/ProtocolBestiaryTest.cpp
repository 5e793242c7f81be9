// The bestiary's classes, overviews, creature pages and charms, the
// cyclopedia tracker and the bosstiary slots: bytes in, the scripts' tables
// out, each message ending exactly where its fields do.
#include "RecordWireTest.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Feeds built bestiary, tracker and bosstiary messages to the protocol and compares the text dump
// of each raised script callback with an expected string. The fixture selects profile 1332 and
// names the callbacks to record; a test that needs another version calls use() before it takes a
// builder from out(). eventsOf() parses what the builder holds and returns the events of that
// batch, so one builder can serve several rounds. Larger expected tables are kept as maps from key
// to dumped value and turned into text by dumpedTable().
class Bestiary : public RecordWireTest
{
protected:
    void SetUp() override
    {
        RecordWireTest::SetUp();
        use(profile(1332, {}));
        recordDumps({"onParseBestiaryRaces", "onParseBestiaryOverview", "onUpdateBestiaryMonsterData",
                     "onUpdateBestiaryCharmsData", "onParseCyclopediaTracker", "onParseBosstiarySlots"});
    }
};

} // namespace

// An entry carries a name, a count and an unlocked count but no race number: the race is the
// entry's index, from 0. "b" comes second, so it is expected with race=1.
TEST_F(Bestiary, ClassesArePlacedByTheirPositionInTheList)
{
    GameMessageBuilder m = out();
    m.opcode(0xD5).u16(3).string("a").u16(1).u16(0).string("b").u16(2).u16(1).string("c").u16(3).u16(3);
    EXPECT_EQ(eventsOf(m), std::vector<std::string>{
                               "onParseBestiaryRaces:{{bestClass=\"a\",count=1,race=0,unlockedCount=0},"
                               "{bestClass=\"b\",count=2,race=1,unlockedCount=1},"
                               "{bestClass=\"c\",count=3,race=2,unlockedCount=3}}"});
    // An empty list still raises the callback, with an empty table.
    m.opcode(0xD5).u16(0);
    EXPECT_EQ(eventsOf(m), std::vector<std::string>{"onParseBestiaryRaces:{}"});
}

// An entry is a u16 id and a u8 level, then a u8 occurrence if the level is not 0. From 1340 each
// entry ends with a u16 bonus and the message with one more u16. Fields the message does not carry
// are expected as 0, and 1339 and 1340 stand on either side of the change.
TEST_F(Bestiary, OverviewReadsAnOccurrenceOnlyForKnownCreaturesAndTheBonusesFrom1340)
{
    setLastSupportedVersion(1340);
    for (const int version : {1339, 1340}) {
        SCOPED_TRACE(version);
        use(profile(uint16_t(version), {}));
        const bool animus = version >= 1340;
        GameMessageBuilder m = out();
        // Creature 5 is at level 0 and has no occurrence byte: its entry takes three bytes at 1339
        // and five at 1340. Creature 6, at level 2, takes four and six.
        m.opcode(0xD6).string("Mammals").u16(2).u16(5).u8(0);
        if (animus)
            m.u16(7);
        m.u16(6).u8(2).u8(3);
        if (animus)
            m.u16(8).u16(9);
        const std::string a = animus ? "7" : "0", b = animus ? "8" : "0", trailing = animus ? "9" : "0";
        EXPECT_EQ(eventsOf(m),
                  std::vector<std::string>{
                      "onParseBestiaryOverview:\"Mammals\";{{creatureAnimusMasteryBonus=" + a +
                      ",currentLevel=0,id=5,occurrence=0},{creatureAnimusMasteryBonus=" + b +
                      ",currentLevel=2,id=6,occurrence=3}};" + trailing});
    }
}

// The level byte decides how much follows, and the blocks add up: a level-3 page has the blocks of
// levels 2 and 3. The two u16 mastery values come right after the level from 1340 and are expected
// as 0 at 1332.
TEST_F(Bestiary, CreaturePageGrowsWithItsLevelAndPlacesEachElementAfterItsNumber)
{
    const std::string loot = "{{amount=0,diffculty=1,itemId=0,name=\"\",specialEvent=0},"
                             "{amount=9,diffculty=2,itemId=100,name=\"coin\",specialEvent=1}}";
    // Values are written as the dump shows them, so strings bring their own quotes. The kill
    // counter goes out as 0xFFFFFFFF and is expected as the signed -1.
    const std::map<std::string, std::string> base = {
        {"id", "40"}, {"class", "\"Mammals\""}, {"killCounter", "-1"}, {"thirdDifficulty", "1"},
        {"secondUnlock", "2"}, {"lastProgressKillCount", "3"}, {"difficulty", "4"}, {"ocorrence", "5"},
        {"loot", loot}};
    const std::map<std::string, std::string> charmKeys = {
        {"charmValue", "11"}, {"attackMode", "1"}, {"maxHealth", "500"}, {"experience", "300"},
        {"speed", "200"}, {"armor", "15"}, {"mitigation", "1.5"}};
    // Element 3 comes twice: the later value holds. Element e sits at e + 1.
    const std::map<std::string, std::string> combatKeys = {{"combat", "{10,[4]=25}"}, {"location", "\"forest\""}};

    setLastSupportedVersion(1340);
    for (const int version : {1332, 1340}) {
        for (int level = 1; level <= 4; ++level) {
            SCOPED_TRACE(std::to_string(version) + " level " + std::to_string(level));
            use(profile(uint16_t(version), {}));
            GameMessageBuilder m = out();
            m.opcode(0xD7).u16(40).string("Mammals").u8(uint8_t(level));
            if (version >= 1340)
                m.u16(12).u16(13);
            // A loot slot of id 0 is four bytes: no name, no amount.
            m.u32(0xFFFFFFFF).u16(1).u16(2).u16(3).u8(4).u8(5).u8(2).u16(0).u8(1).u8(0).u16(100).u8(2).u8(1)
                .string("coin").u8(9);
            // The mitigation is sent with two decimals and an offset of 2147483647: 150 above the
            // offset is 150 / 100 = 1.5. The 0 byte after the attack mode has no key in the table.
            if (level > 1)
                m.u16(11).u8(1).u8(0).u32(500).u32(300).u16(200).u16(15).doubleValue(2, 2147483647u + 150);
            // Three element pairs: 0 with 10, then 3 with 99 and 3 with 25. Element 0 lands at
            // index 1 and element 3 at index 4, where 25 replaces 99. The u16 of 0 before the
            // location has no key.
            if (level > 2)
                m.u8(3).u8(0).u16(10).u8(3).u16(99).u8(3).u16(25).u16(0).string("forest");
            // Level 4 adds six bytes but no key: apart from currentLevel, the table expected is
            // that of level 3.
            if (level > 3)
                m.u8(1).u8(0).u32(7);

            // Copied afresh for each pass, so the keys inserted for one level do not leak into the
            // next version's level 1.
            std::map<std::string, std::string> expected = base;
            expected["currentLevel"] = std::to_string(level);
            expected["AnimusMasteryBonus"] = version >= 1340 ? "12" : "0";
            expected["AnimusMasteryPoints"] = version >= 1340 ? "13" : "0";
            if (level > 1)
                expected.insert(charmKeys.begin(), charmKeys.end());
            if (level > 2)
                expected.insert(combatKeys.begin(), combatKeys.end());
            EXPECT_EQ(eventsOf(m), std::vector<std::string>{"onUpdateBestiaryMonsterData:" + dumpedTable(expected)});
        }
    }
}

// The assignment, a u16 race and a u32 removal cost, follows only when the unlocked byte and the
// byte after it are both 1. The three charms cover not unlocked, unlocked with an assignment, and
// unlocked without one.
TEST_F(Bestiary, CharmsReadTheAssignmentOnlyOfCharmsUnlockedWithOne)
{
    GameMessageBuilder m = out();
    m.opcode(0xD8).u32(1000).u8(3);
    // Unlocked byte 2 is not unlocked: the next byte is skipped, whatever it holds.
    m.u8(1).string("Wound").string("d1").u8(0).u16(500).u8(2).u8(1);
    // The cost 0xFFFFFFFE is expected as the signed -2.
    m.u8(2).string("Enflame").string("d2").u8(0).u16(600).u8(1).u8(1).u16(77).u32(0xFFFFFFFE);
    m.u8(3).string("Poison").string("d3").u8(0).u16(700).u8(1).u8(0);
    // The first byte has no key in the table; the u16 count 2 and the two finished ids follow it.
    m.u8(0).u16(2).u16(40).u16(41);
    EXPECT_EQ(eventsOf(m),
              std::vector<std::string>{
                  "onUpdateBestiaryCharmsData:{charms={"
                  "{asignedStatus=false,description=\"d1\",id=1,name=\"Wound\",raceId=0,removeRuneCost=0,"
                  "unlockPrice=500,unlocked=false},"
                  "{asignedStatus=true,description=\"d2\",id=2,name=\"Enflame\",raceId=77,removeRuneCost=-2,"
                  "unlockPrice=600,unlocked=true},"
                  "{asignedStatus=false,description=\"d3\",id=3,name=\"Poison\",raceId=0,removeRuneCost=0,"
                  "unlockPrice=700,unlocked=true}},finishedMonsters={40,41},points=1000}"});
}

// Entries arrive as plain lists in wire order, without keys. The first byte of the message is the
// callback's first argument, the second the number of entries.
TEST_F(Bestiary, TrackerListsEachEntryAsItsSixFields)
{
    GameMessageBuilder m = out();
    m.opcode(0xB9).u8(1).u8(0);
    // Unlike the creature page's kill counter, this u32 stays unsigned: 0xFFFFFFFF is expected as
    // 4294967295.
    m.opcode(0xB9).u8(2).u8(1).u16(1).u32(0xFFFFFFFF).u16(3).u16(4).u16(5).u8(6);
    EXPECT_EQ(eventsOf(m), (std::vector<std::string>{"onParseCyclopediaTracker:1;{}",
                                                     "onParseCyclopediaTracker:2;{{1,4294967295,3,4,5,6}}"}));
}

// A slot's record follows only when its unlocked byte and its boss id are both non-zero. The
// unlocked byte 2 counts as unlocked here, whereas the charms take 1 alone.
TEST_F(Bestiary, BossSlotsReadARecordOnlyForAnUnlockedSlotWithABoss)
{
    struct Case
    {
        const char* name;
        uint8_t unlocked;
        uint32_t bossId;
        bool record;
        bool lastFlag;
    };
    const Case cases[] = {
        {"unlocked, no boss", 1, 0, false, false},
        {"locked with a boss", 0, 5, false, false},
        {"unlocked with a boss", 2, 5, true, false},
        {"bosses unlocked", 0, 0, false, true},
    };
    // On the wire the record runs race 1, kill count, loot bonus 2, kill bonus 3, repeat 4, price
    // 9, inactive 0; the dump has it by key. The kill count 0xFFFFFFFF shows as -1.
    const std::string slot = "{bossRace=1,bossRaceRepeat=4,inactive=0,killBonus=3,killCount=-1,lootBonus=2,"
                             "removePrice=9}";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameMessageBuilder m = out();
        m.opcode(0x62).u32(100).u32(200).u16(3).u16(4).u8(c.unlocked).u32(c.bossId);
        if (c.record)
            m.u8(1).u32(0xFFFFFFFF).u16(2).u8(3).u8(4).u32(9).u8(0);
        // The second slot and today's slot are both locked with boss 0, so each is five bytes with
        // no record.
        m.u8(0).u32(0).u8(0).u32(0);
        // A last flag of 0 ends the message.
        m.u8(c.lastFlag ? 1 : 0);
        if (c.lastFlag)
            m.u16(2).u32(70).u8(1).u32(71).u8(2);
        std::map<std::string, std::string> expected = {
            {"playerPoints", "100"}, {"totalPointsNextBonus", "200"}, {"currentBonus", "3"}, {"nextBonus", "4"},
            {"isSlotOneUnlocked", c.unlocked ? "true" : "false"}, {"bossIdSlotOne", std::to_string(c.bossId)},
            {"isSlotTwoUnlocked", "false"}, {"bossIdSlotTwo", "0"}, {"isTodaySlotUnlocked", "false"},
            {"boostedBossId", "0"}, {"bossesUnlocked", c.lastFlag ? "true" : "false"},
            {"bossesUnlockedData", c.lastFlag ? "{{bossId=70,bossRace=1},{bossId=71,bossRace=2}}" : "{}"}};
        // The key is absent, not empty, when no record was read.
        if (c.record)
            expected["slotOneData"] = slot;
        EXPECT_EQ(eventsOf(m), std::vector<std::string>{"onParseBosstiarySlots:" + dumpedTable(expected)});
    }
}

// The callbacks are raised only once the whole message is read, so a page or charm list that
// breaks off near its end leaves no event. This calls parse() directly because the error is the
// expected outcome.
TEST_F(Bestiary, AMessageShortOfItsFieldsRaisesNothingAndIsLogged)
{
    InTempCwd cwd;
    LogCapture log;
    // A level-3 page without its location; charms whose finished list is short.
    GameMessageBuilder page = out();
    page.opcode(0xD7).u16(40).string("M").u8(3).u32(1).u16(1).u16(2).u16(3).u8(4).u8(5).u8(0).u16(11).u8(1).u8(0)
        .u32(500).u32(300).u16(200).u16(15).doubleValue(0, 2147483647u).u8(0).u16(0);
    GameMessageBuilder charms = out();
    charms.opcode(0xD8).u32(1).u8(0).u8(0).u16(3).u16(1);
    for (GameMessageBuilder* m : {&page, &charms}) {
        clearEvents();
        parse(protocol, m->take());
        EXPECT_TRUE(events().empty());
    }
    EXPECT_TRUE(log.contains("InputMessage eof reached"));
    EXPECT_NE(readFile(cwd.file("packet.log")).find("InputMessage eof reached"), std::string::npos);
}
