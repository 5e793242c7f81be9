// One page of a character's cyclopedia record per message: the pages that
// reach the scripts with their tables, the pages read and dropped, and the
// fields that versions, features and item types add.
#include "RecordWireTest.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// The Lua events whose arguments SetUp records as dumps. They stand in the order of their page
// types: 1, 2, 3, 4, 6, 7, 8 and 10.
const char* const pageEvents[] = {
    "onParseCyclopediaCharacterGeneralStats", "onParseCyclopediaCharacterCombatStats",
    "onCyclopediaCharacterRecentDeaths",      "onCyclopediaCharacterRecentKills",
    "onUpdateCyclopediaCharacterItemSummary", "onParseCyclopediaCharacterAppearances",
    "onParseCyclopediaStoreSummary",          "onParseCyclopediaCharacterBadges"};

class Cyclopedia : public RecordWireTest
{
protected:
    // The base fixture comes up first. Protocol 1332 without features is then the default, and a
    // test that varies either calls use() again before it builds its message.
    void SetUp() override
    {
        RecordWireTest::SetUp();
        use(profile(1332, {}));
        for (const char* name : pageEvents)
            recordDumps({name});
    }


    // Starts a page with error code 0, the value under which its fields follow. Tests that put
    // several pages into one message write the later headers by hand.
    GameMessageBuilder page(uint8_t type)
    {
        GameMessageBuilder m = out();
        m.opcode(0xDA).u8(type).u8(0);
        return m;
    }
};

} // namespace

TEST_F(Cyclopedia, AnErrorCodeOrAPageWithoutWindowEndsAfterTwoBytes)
{
    GameMessageBuilder m = out();
    // Page 1 stops at its error code 1, while types 5, 9 and 12 stop although their code is 0.
    // Each message must end there, because the next byte is the following 0xDA.
    m.opcode(0xDA).u8(1).u8(1).opcode(0xDA).u8(5).u8(0).opcode(0xDA).u8(9).u8(0).opcode(0xDA).u8(12).u8(0);
    EXPECT_TRUE(eventsOf(m).empty());
}

TEST_F(Cyclopedia, GeneralStatisticsCarryTheWholeExperienceAndTheSkillTriples)
{
    // Feature 92 puts one more uint32 after the base experience gain. Its value 0xDEADBEEF is read
    // and dropped, so both rounds expect the same event.
    for (const bool extra : {false, true}) {
        SCOPED_TRACE(extra);
        use(profile(1332, extra ? std::initializer_list<int>{92} : std::initializer_list<int>{}));
        GameMessageBuilder m = page(1);
        // 2^40 + 3 is 1099511627779. A read cut to 32 bits would leave only 3.
        m.u64((1ull << 40) + 3).u16(300).u8(42).u16(100);
        if (extra)
            m.u32(0xDEADBEEF);
        // The maximum mana 0xFFFFFFFF arrives as -1, so these uint32 values reach the script
        // signed. The two zero bytes after the free capacity 1000 show up in no expected field.
        // The magic level percent 45 is passed as sent, unlike the skill percents below.
        m.u16(50).u16(25).u16(150).u16(60).u8(1).u32(900).u32(1000).u32(400).u32(0xFFFFFFFF).u8(100).u16(2520)
            .u16(30).u16(600).u16(250).u16(220).u32(5000).u32(6000).u32(1000).u8(0).u8(0).u16(80).u16(70).u16(5)
            .u16(45);
        // Of each skill's five fields only the level, the base level and the percent are passed
        // on; the leading byte and the third uint16 are dropped. The percents run from 1299 to
        // 1305, so the step from 12 to 13 shows that the division by 100 cuts off and does not
        // round.
        for (uint16_t i = 0; i < 7; ++i)
            m.u8(0).u16(uint16_t(10 + i)).u16(uint16_t(20 + i)).u16(0).u16(uint16_t(1299 + i));
        m.u8(2).u8(1).u16(11).u8(2).u16(12);
        const std::map<std::string, std::string> stats = {
            {"xperiencee", "1099511627779"}, {"level", "300"}, {"levelPercent", "42"}, {"baseExpGain", "100"},
            {"lowLevelExpBonus", "50"}, {"XpBoostPercent", "25"}, {"staminaExpBonus", "150"},
            {"XpBoostBonusRemainingTime", "60"}, {"canBuyXpBoost", "1"}, {"health", "900"}, {"maxHealth", "1000"},
            {"mana", "400"}, {"maxMana", "-1"}, {"soul", "100"}, {"staminaMinutes", "2520"},
            {"regenerationCondition", "30"}, {"offlineTrainingTime", "600"}, {"speed", "250"}, {"baseSpeed", "220"},
            {"capacity", "5000"}, {"baseCapacity", "6000"}, {"freeCapacity", "1000"}, {"magicLevel", "80"},
            {"baseMagicLevel", "70"}, {"loyaltyMagicLevel", "5"}, {"magicLevelPercent", "45"}};
        // The percent arrives in hundredths: 1299 is 12.
        EXPECT_EQ(eventsOf(m), std::vector<std::string>{"onParseCyclopediaCharacterGeneralStats:" + dumpedTable(stats) +
                                                        ";{{10,20,12},{11,21,13},{12,22,13},{13,23,13},{14,24,13},"
                                                        "{15,25,13},{16,26,13}};{{1,11},{2,12}}"});
    }
}

TEST_F(Cyclopedia, CombatStatisticsReadTheSkillPairsTheirFeaturesAndVersionsCarry)
{
    // Both index lists build the wire and the expected text alike, so a row states which pairs the
    // parser must look for under that version and those features.
    struct Case
    {
        int version;
        std::vector<int> features;
        std::vector<int> first;  // the indexes of the first list
        std::vector<int> second; // of the second
    };
    // Feature 76 brings 7, 8, 9 and 11, and 109 beside it adds 10 and 12. The second list is empty
    // at 1280 and holds 13 to 15 at 1281 even with no feature; 16 appears only in the last row.
    const Case cases[] = {
        {1280, {}, {}, {}},
        {1280, {76}, {7, 8, 9, 11}, {}},
        {1280, {76, 109}, {7, 8, 9, 10, 11, 12}, {}},
        {1281, {}, {}, {13, 14, 15}},
        {1332, {76, 109}, {7, 8, 9, 10, 11, 12}, {13, 14, 15, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " with " + std::to_string(c.features.size()) + " features");
        GameWireProfile p = profile(uint16_t(c.version), {});
        for (const int f : c.features)
            p.features.set(size_t(f));
        use(p);
        GameMessageBuilder m = page(2);
        std::string first = "{", second = "{";
        for (const int index : c.first) {
            // The index itself is not sent: the parser derives it from the position. For index 7
            // the wire holds 70 and 0xEEEE, and the script gets {7,70} without the second value.
            m.u16(uint16_t(index * 10)).u16(0xEEEE);
            // A size above 1 means an entry already follows the opening brace, so a comma is due.
            // The inner parentheses make the entry a std::string first; without them two character
            // pointers would be added, which does not compile.
            first += (first.size() > 1 ? "," : "") + ("{" + std::to_string(index) + "," + std::to_string(index * 10) + "}");
        }
        // No count or separator stands between the two lists, so a pair too many or too few in the
        // first shifts everything after it.
        for (const int index : c.second) {
            m.u16(uint16_t(index * 10)).u16(0xEEEE);
            second += (second.size() > 1 ? "," : "") + ("{" + std::to_string(index) + "," + std::to_string(index * 10) + "}");
        }
        // Only the five values 1 to 5 reach the script, as one list; the three zeros before them
        // and the one after are dropped.
        m.u16(0).u16(0).u16(0).u16(1).u16(2).u16(3).u16(4).u16(5).u16(0);
        // The double travels as a digit count and an integer offset by 2147483647: 125 over the
        // offset with 2 digits is 1.25.
        m.u8(1).u8(0).u16(50).u8(2).u8(3).u8(4).u16(20).u16(30).doubleValue(2, 2147483647u + 125);
        // Two counted lists end the page. The key is one byte in the first and a uint16 in the
        // second.
        m.u8(1).u8(1).u16(500).u8(1).u16(2).u16(600);
        EXPECT_EQ(eventsOf(m), std::vector<std::string>{
                                   "onParseCyclopediaCharacterCombatStats:{armor=20,defense=30,haveBlessings=1,"
                                   "weaponElement=2,weaponElementDamage=3,weaponElementType=4,weaponMaxHitChance=50};"
                                   "1.25;" + first + "};" + second + "};{1,2,3,4,5};{{1,500}};{{2,600}}"});
    }
}

TEST_F(Cyclopedia, ItemSummaryReadsATierForAClassifiedTypeInEveryList)
{
    // Once the type is classified, a tier byte follows its id. The Ground item stays unclassified,
    // so its amount comes directly after the id and its tier is 0.
    classifyItem(FakeGameTypes::Plain);
    GameMessageBuilder m = page(6);
    // Five lists follow, each under a uint16 count: the first is the inventory, the third the
    // stash and the fifth the inbox. The dump sorts its keys and so does not show this order.
    m.u16(2).u16(FakeGameTypes::Plain).u8(3).u32(1).u16(FakeGameTypes::Ground).u32(2);
    m.u16(0).u16(1).u16(FakeGameTypes::Plain).u8(4).u32(0xFFFFFFFF).u16(0);
    // An id of no item type reads no tier.
    m.u16(1).u16(60000).u32(5);
    const std::string plain = std::to_string(FakeGameTypes::Plain), ground = std::to_string(FakeGameTypes::Ground);
    EXPECT_EQ(eventsOf(m), std::vector<std::string>{
                               "onUpdateCyclopediaCharacterItemSummary:{depot={},inbox={{amount=5,itemId=60000,tier=0}},"
                               "inventory={{amount=1,itemId=" + plain + ",tier=3},{amount=2,itemId=" + ground +
                               ",tier=0}},stash={{amount=-1,itemId=" + plain + ",tier=4}},store={}}"});
    // Lists without entries still reach the script as empty tables, not as missing keys.
    GameMessageBuilder empty = page(6);
    empty.u16(0).u16(0).u16(0).u16(0).u16(0);
    EXPECT_EQ(eventsOf(empty), std::vector<std::string>{
                                   "onUpdateCyclopediaCharacterItemSummary:{depot={},inbox={},inventory={},stash={},"
                                   "store={}}"});
}

TEST_F(Cyclopedia, AppearancesReadTheColoursOnlyOfListsThatHoldEntries)
{
    GameMessageBuilder none = page(7);
    // No outfits: the mount count follows at once.
    none.u16(0).u16(1).u16(368).string("Horse").u8(1).u32(1).u8(5).u8(6).u8(7).u8(8);
    // The four bytes before this list are the mount colours in the order head, body, legs, feet.
    // The last list has no colours even when it holds an entry.
    none.u16(1).u16(900).string("Pet").u8(2).u32(0);
    EXPECT_EQ(eventsOf(none),
              std::vector<std::string>{
                  "onParseCyclopediaCharacterAppearances:{lookBody=0,lookFeet=0,lookHead=0,lookLegs=0,lookMountBody=6,"
                  "lookMountFeet=8,lookMountHead=5,lookMountLegs=7};{};{{isCurrent=1,mountId=368,name=\"Horse\","
                  "type=1}};{{isCurrent=0,lookType=900,name=\"Pet\",type=2}}"});

    // The reverse case: one outfit brings its colours 1 to 4, and the empty mount list leaves the
    // mount colours at 0.
    GameMessageBuilder outfits = page(7);
    outfits.u16(1).u16(128).string("Citizen").u8(3).u8(0).u32(0xFFFFFFFF).u8(1).u8(2).u8(3).u8(4).u16(0).u16(0);
    EXPECT_EQ(eventsOf(outfits),
              std::vector<std::string>{
                  "onParseCyclopediaCharacterAppearances:{lookBody=2,lookFeet=4,lookHead=1,lookLegs=3,lookMountBody=0,"
                  "lookMountFeet=0,lookMountHead=0,lookMountLegs=0};{{addons=3,isCurrent=-1,lookType=128,"
                  "name=\"Citizen\",type=0}};{};{}"});
}

TEST_F(Cyclopedia, HistoryStoreAndBadgePagesPassTheirLists)
{
    // Four pages share one message, so each must end exactly for the next event to appear. The two
    // uint16 before the entry count of the deaths and kills pages are not passed on.
    GameMessageBuilder m = page(3);
    m.u16(1).u16(1).u16(2).u32(1700000000).string("a dragon").u32(5).string("");
    m.opcode(0xDA).u8(4).u8(0).u16(0).u16(0).u16(1).u32(1700000001).string("Bob").u8(2);
    // Here 0xFFFFFFFF stays 4294967295, unlike the signed values of the statistics pages. The byte
    // 9 becomes true, as any nonzero flag would.
    m.opcode(0xDA).u8(8).u8(0).u32(0xFFFFFFFF).u32(2).u8(1).string("xp").u8(3).u8(4).u8(5).u8(6).u8(9).u8(7);
    // Two one-byte ids follow their count, and each is raised by 1000: 0 gives 1000 and 255 gives
    // 1255. The zero byte after them does not reach the event.
    m.u8(2).u8(0).u8(255).u8(0).u16(1).u16(33).string("boost").u8(8);
    m.opcode(0xDA).u8(10).u8(0).u8(1).u8(0).u8(1).string("Hero").u8(1).u32(0xFFFFFFFF).string("badge");
    // The extra parentheses keep the macro from splitting its argument at the commas between the
    // strings, since braces do not protect them.
    EXPECT_EQ(eventsOf(m),
              (std::vector<std::string>{
                  "onCyclopediaCharacterRecentDeaths:{{cause=\"a dragon\",timestamp=1700000000},{cause=\"\","
                  "timestamp=5}}",
                  "onCyclopediaCharacterRecentKills:{{description=\"Bob\",status=2,timestamp=1700000001}}",
                  "onParseCyclopediaStoreSummary:4294967295;2;{{\"xp\",3}};4;5;6;true;7;{1000,1255};{{33,\"boost\",8}}",
                  "onParseCyclopediaCharacterBadges:1;0;1;\"Hero\";{{4294967295,\"badge\"}}"}));
}

TEST_F(Cyclopedia, DroppedPagesAreReadWholeAndRaiseNothing)
{
    // With feature 92 one more byte stands before the world name. Left unread, that 2 would join
    // the length's low byte 5 and give a text length of 0x0502, or 1282.
    for (const bool extra : {false, true}) {
        SCOPED_TRACE(extra);
        use(profile(1332, extra ? std::initializer_list<int>{92} : std::initializer_list<int>{}));
        WireOutfit look;
        look.lookType = 2;
        GameMessageBuilder m = page(0);
        m.string("Bob").string("Knight").u16(100).outfit(look).u8(1);
        if (extra)
            m.u8(2);
        m.string("World");
        m.opcode(0xDA).u8(11).u8(0).u8(1).u8(2).string("a").string("b").u8(1).u8(2).string("c").string("d").u8(3)
            .u8(4);
        EXPECT_TRUE(eventsOf(m).empty());
    }
}

TEST_F(Cyclopedia, APageShortOfItsFieldsRaisesNothing)
{
    // A failed parse writes packet.log into the working directory, so the test moves to a
    // temporary one first.
    InTempCwd cwd;
    LogCapture log;
    GameMessageBuilder m = page(4);
    // The count promises two kills, but the second ends after its timestamp. The complete first
    // entry is not reported either, because the event is raised only once the whole list is read.
    m.u16(0).u16(0).u16(2).u32(1).string("Bob").u8(2).u32(2);
    clearEvents();
    parse(protocol, m.take());
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(log.contains("InputMessage eof reached"));
}
