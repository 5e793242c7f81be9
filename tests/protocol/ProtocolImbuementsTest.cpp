// The imbuement window and the imbuement tracker: bytes in, the scripts'
// records and items out, each message ending exactly where its fields do,
// and the window's bad input ending the message with nothing raised.
#include "ProtocolShownEvents.h"

#include <tuple>

using namespace protocoltest;
using namespace testsupport;

namespace {

constexpr uint16_t NoSuchItem = 999;

// An imbuement's sources: item id, text, count.
using Sources = std::vector<std::tuple<uint16_t, std::string, uint16_t>>;

// One imbuement on the wire, with fixed values but for its id, name and
// sources.
void writeImbuement(GameMessageBuilder& b, uint32_t id, const std::string& name, const Sources& sources = {})
{
    b.u32(id).string(name).string("hits harder").string("Strike").u16(7).u32(72000).u8(1);
    b.u8(uint8_t(sources.size()));
    for (const auto& [item, text, count] : sources)
        b.u16(item).string(text).u16(count);
    b.u32(15000).u8(90).u32(5000);
}

// Its table as the recorder shows it; the sources shown as given.
std::string shownImbuement(int id, const std::string& name, const std::string& sources = "{}")
{
    return "{cost=15000,description=hits harder,duration=72000,group=Strike,id=" + std::to_string(id) +
           ",imageId=7,name=" + name + ",premiumOnly=true,protectionCost=5000,sources=" + sources +
           ",successRate=90}";
}

class Imbuements : public ShownWireTest
{
protected:
    void SetUp() override
    {
        ShownWireTest::SetUp();
        use(profile(1332, {}));
        recordShownEvents({"onImbuementWindow", "onUpdateImbuementTracker", "onLoginError"});
    }
};

} // namespace

TEST_F(Imbuements, AClassifiedWindowItemReadsItsTierByte)
{
    classifyItem(Classified);
    for (const uint16_t id : {Plain, Classified}) {
        SCOPED_TRACE(id);
        GameMessageBuilder b = out();
        b.opcode(0xEB).u16(id);
        if (id == Classified)
            b.u8(2);
        b.u8(0).u16(0).u32(0);
        EXPECT_EQ(parsedEvents(b.take() + sentinel()),
                  (std::vector<std::string>{"onImbuementWindow:" + std::to_string(id) + ",0,{},{},{}",
                                            "onLoginError:end"}));
    }
}

TEST_F(Imbuements, OnlyASlotInStateOneReadsAnImbuementAndSitsAtItsIndex)
{
    // Slots 0, 1, 2 in states 0, 1, 2: the table's only key is 1, holding
    // the record and its two values.
    const auto message = [this] {
        GameMessageBuilder b = out();
        b.opcode(0xEB).u16(Plain).u8(3).u8(0).u8(1);
        writeImbuement(b, 5, "Vampirism");
        b.u32(0xFFFFFFFF).u32(20).u8(2);
        return b.u16(0).u32(0).take();
    };
    EXPECT_EQ(parsedEvents(message() + sentinel()),
              (std::vector<std::string>{"onImbuementWindow:101,3,{{" + shownImbuement(5, "Vampirism") +
                                            ",4294967295,20}},{},{}",
                                        "onLoginError:end"}));

    // The key and both values are Lua numbers.
    ASSERT_TRUE(run("g_game.onImbuementWindow = function(id, slots, active)\n"
                    "  local keys = {}\n"
                    "  for k, v in pairs(active) do\n"
                    "    keys[#keys + 1] = type(k) .. ' ' .. k .. ' ' .. type(v[2]) .. ' ' .. type(v[3])\n"
                    "  end\n"
                    "  seen = table.concat(keys, ';')\n"
                    "end"));
    EXPECT_EQ(parse(protocol, message()), 0);
    EXPECT_EQ(global("seen"), "number 1 number number");
}

TEST_F(Imbuements, TheListsCarryEveryImbuementAndItemWithTheirCounts)
{
    GameMessageBuilder b = out();
    b.opcode(0xEB).u16(Plain).u8(1).u8(0).u16(2);
    // A source of an id that names no item type gives an item of id 0.
    writeImbuement(b, 1, "Basic", {{Stackable, "dust", 5}, {NoSuchItem, "nothing", 1}});
    writeImbuement(b, 2, "Intricate");
    b.u32(2).u16(Stackable).u16(7).u16(NoSuchItem).u16(3);
    EXPECT_EQ(parsedEvents(b.take() + sentinel()),
              (std::vector<std::string>{
                  "onImbuementWindow:101,1,{},{" +
                      shownImbuement(1, "Basic", "{{description=dust,item=Item:102},{description=nothing,item=Item:0}}") +
                      "," + shownImbuement(2, "Intricate") + "},{Item:102,Item:0}",
                  "onLoginError:end"}));

    ASSERT_TRUE(run("g_game.onImbuementWindow = function(id, slots, active, list, items)\n"
                    "  counts = list[1].sources[1].item:getCount() .. ' ' .. items[1]:getCount()\n"
                    "end"));
    b.opcode(0xEB).u16(Plain).u8(0).u16(1);
    writeImbuement(b, 1, "Basic", {{Stackable, "dust", 5}});
    EXPECT_EQ(parse(protocol, b.u32(1).u16(Stackable).u16(7).take()), 0);
    EXPECT_EQ(global("counts"), "5 7");
}

TEST_F(Imbuements, TheTrackerListsEverySlotOfAnItemAtItsIdPlusOne)
{
    // Three slots with only the middle one present: ids 0, 1, 2 at 1, 2, 3,
    // the absent ones with empty values.
    GameMessageBuilder b = out();
    b.opcode(0x5D).u8(2);
    b.u8(1).u16(Plain).u8(3).u8(0).u8(1).string("Strike").u16(5).u32(3600).u8(1).u8(0);
    // The item reader reads a stackable item's count; an item of no slots.
    b.u8(4).u16(Stackable).u8(9).u8(0);
    EXPECT_EQ(parsedEvents(b.take() + sentinel()),
              (std::vector<std::string>{"onUpdateImbuementTracker:{{item=Item:101,slot=1,slots={"
                                        "{duration=0,iconId=0,id=0,name=,state=false},"
                                        "{duration=3600,iconId=5,id=1,name=Strike,state=true},"
                                        "{duration=0,iconId=0,id=2,name=,state=false}}},"
                                        "{item=Item:102,slot=4,slots={}}}",
                                        "onLoginError:end"}));
    EXPECT_EQ(parsedEvents(out().opcode(0x5D).u8(0).take() + sentinel()),
              (std::vector<std::string>{"onUpdateImbuementTracker:{}", "onLoginError:end"}));
}

TEST_F(Imbuements, BadInputEndsTheMessageWithItsErrorAndRaisesNothing)
{
    const auto window = [this](uint16_t id) {
        GameMessageBuilder b = out();
        b.opcode(0xEB).u16(id).u8(0).u16(0).u32(0);
        return b;
    };
    struct Case
    {
        const char* name;
        std::string body;
        int opcode;
        std::string error;
    };
    GameMessageBuilder claimed = out();
    // Four billion items claimed, two on the wire: the loop ends at the
    // message's end and nothing is reserved by the claim.
    claimed.opcode(0xEB).u16(Plain).u8(0).u16(0).u32(0xFFFFFFFF).u16(Plain).u16(1).u16(Plain).u16(1);
    GameMessageBuilder cut = out();
    cut.opcode(0xEB).u16(Plain).u8(0).u16(3);
    writeImbuement(cut, 1, "Basic");
    GameMessageBuilder tracked = out();
    tracked.opcode(0x5D).u8(1).u8(0).u16(NoSuchItem).u8(0);
    GameMessageBuilder slotsCut = out();
    slotsCut.opcode(0x5D).u8(1).u8(0).u16(Plain).u8(200).u8(1).string("Strike").u16(5);
    const std::vector<Case> cases = {
        {"window item 0", window(0).take(), 0xEB,
         "ProtocolGame::parseImbuementWindow: unable to create item with invalid id 0"},
        {"window item of no type", window(NoSuchItem).take(), 0xEB,
         "ProtocolGame::parseImbuementWindow: unable to create item with invalid id 999"},
        {"four billion items", claimed.take(), 0xEB, "InputMessage eof reached"},
        {"three imbuements, one there", cut.take(), 0xEB, "InputMessage eof reached"},
        {"tracked item of no type", tracked.take(), 0x5D,
         "ProtocolGame::getItem: unable to create item with invalid id 999"},
        {"tracker slots cut short", slotsCut.take(), 0x5D, "InputMessage eof reached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFails(c.body + sentinel(), c.opcode, c.error);
    }
}
