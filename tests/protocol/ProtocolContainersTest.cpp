// The container messages: opening by generation, item changes by slot width,
// closing, the item that moves up from the next page, and the bosstiary
// list that shares their opcodes.
#include "ProtocolShownEvents.h"

#include "game/Container.h"
#include "game/Item.h"

using namespace protocoltest;
using namespace testsupport;

namespace {

// Drives the container messages through the protocol and checks both the script events and the
// containers that g_game holds afterwards. Script handlers write one line per event, showing items
// as "Item:" and their id. Most batches end with the sentinel, which appears as "onLoginError:end"
// when the messages before it were read to their exact end. Open containers stay in g_game between
// parses, so later messages in a test act on what earlier ones opened.
class Containers : public ShownWireTest
{
protected:
    void SetUp() override
    {
        ShownWireTest::SetUp();
        allowVersionsUpTo(1340);
        ASSERT_TRUE(run("function Container.onOpen(c, previous) recordShown('onOpen', c:getId(), previous) end\n"
                        "function Container.onClose(c) record('onClose', c:getId()) end\n"
                        "function Container.onAddItem(c, slot, item) recordShown('onAddItem', slot, item) end\n"
                        "function Container.onRemoveItem(c, slot, item) recordShown('onRemoveItem', slot, item) end\n"
                        "function Container.onUpdateItem(c, slot, item, old) recordShown('onUpdateItem', slot, item, old) end"))
            << lastError;
        recordShownEvents({"onParseSendBosstiary", "onLoginError"});
    }

    // 0x6E for the profile: container id, its item, name, capacity 8, no
    // parent; the paging fields (unlocked, pages, size 30, first index 4)
    // where feature 40 asks for them; then the items.
    GameMessageBuilder openContainer(uint8_t id, const std::vector<WireItem>& items)
    {
        GameMessageBuilder b = out();
        b.opcode(0x6E).u8(id).item(item(FakeGameTypes::Container)).string("bag").u8(8).u8(0);
        // From 1281 one more byte stands between the parent flag and the paging fields.
        if (wire.clientVersion >= 1281)
            b.u8(9);
        if (wire.has(40))
            b.u8(0).u8(1).u16(30).u16(4);
        // The count is one byte, so a list of more than 255 items would be announced wrongly.
        b.u8(static_cast<uint8_t>(items.size()));
        for (const WireItem& i : items)
            b.item(i);
        if (wire.has(113))
            b.u8(1).u8(2).u8(1).string("a").u8(2).string("b");
        if (wire.clientVersion >= 1340)
            b.u8(1).u8(2);
        return b;
    }
};

} // namespace

// Without feature 40 an added item has no slot field and goes to index 0. With it a u16 slot comes
// first and the page's first index is taken off: 4 - 4 = 0. Both kinds must therefore give the
// same event.
TEST_F(Containers, OpeningReadsEachGenerationsFieldsAndAddsAtTheSlotItsWidthGives)
{
    struct Case
    {
        GameWireProfile profile;
        bool paged;
    };
    const std::vector<Case> cases = {
        {profile(1098, {}), false},
        {profile(1098, {40}), true},
        {profile(1281, {40}), true},
        {profile(1332, {40, 113}), true},
        {profile(1340, {40, 113}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile.clientVersion);
        use(c.profile);
        EXPECT_EQ(parsedEvents(openContainer(5, {item(FakeGameTypes::Plain), item(FakeGameTypes::Stackable, 7)})
                                   .take() + sentinel()),
                  (std::vector<std::string>{"onOpen:5,nil", "onLoginError:end"}));
        const ContainerPtr container = g_game.getContainer(5);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->getName(), "bag");
        EXPECT_EQ(container->getCapacity(), 8);
        EXPECT_EQ(container->getContainerItem()->getId(), FakeGameTypes::Container);
        // Without the paging fields a container counts as unlocked, with no pages, size 0 and
        // first index 0.
        EXPECT_EQ(container->isUnlocked(), !c.paged);
        EXPECT_EQ(container->hasPages(), c.paged);
        EXPECT_EQ(container->getSize(), c.paged ? 30 : 0);
        EXPECT_EQ(container->getFirstIndex(), c.paged ? 4 : 0);

        GameMessageBuilder b = out();
        b.opcode(0x70).u8(5);
        if (c.paged)
            b.u16(4);
        b.item(item(FakeGameTypes::Ground));
        EXPECT_EQ(parsedEvents(b.take() + sentinel()),
                  (std::vector<std::string>{"onAddItem:0,Item:100", "onLoginError:end"}));
        // The ground item enters at index 0 and pushes the others back, so the stack of 7 moves
        // from index 1 to 2.
        ASSERT_EQ(container->getItemsCount(), 3);
        EXPECT_EQ(container->getItem(0)->getId(), FakeGameTypes::Ground);
        EXPECT_EQ(container->getItem(2)->getCount(), 7);
        // Ends the session before the next case opens id 5 again, which expects nil as the
        // previous container.
        g_game.processDisconnect();
    }
}

// Slots are one byte without feature 40 and two bytes with it, where they count from the page's
// first index, 4. Only the paged remove carries a following item id.
TEST_F(Containers, UpdatingAndRemovingReadTheSlotWidthAndOnlyAPagedRemoveBringsAnItemUp)
{
    use(profile(1098, {}));
    GameMessageBuilder b = openContainer(1, {item(FakeGameTypes::Plain), item(FakeGameTypes::Ground)});
    // Slot 1 holds the ground item, 100, which OnTop, 111, replaces. Removing slot 0 then takes
    // out the plain item, 101, and leaves one.
    b.opcode(0x71).u8(1).u8(1).item(item(FakeGameTypes::OnTop));
    b.opcode(0x72).u8(1).u8(0);
    EXPECT_EQ(parsedEvents(b.take() + sentinel()),
              (std::vector<std::string>{"onOpen:1,nil", "onUpdateItem:1,Item:111,Item:100", "onRemoveItem:0,Item:101",
                                        "onLoginError:end"}));
    EXPECT_EQ(g_game.getContainer(1)->getItemsCount(), 1);

    use(profile(1098, {40}));
    b = openContainer(2, {item(FakeGameTypes::Plain), item(FakeGameTypes::Ground)});
    // Slot 4 is the page's first; an id of 0 brings nothing up, any other
    // id is followed by its item's fields and the item joins the page.
    b.opcode(0x71).u8(2).u16(5).item(item(FakeGameTypes::OnTop));
    // Slot 4 is index 0, the plain item. Once it is gone the OnTop item, updated through slot 5,
    // moves to index 0.
    b.opcode(0x72).u8(2).u16(4).u16(0);
    // The same slot now names the OnTop item. With it gone the page is empty, so the stack of 9
    // joins at index 0; its onAddItem is expected before the onRemoveItem.
    b.opcode(0x72).u8(2).u16(4).item(item(FakeGameTypes::Stackable, 9));
    EXPECT_EQ(parsedEvents(b.take() + sentinel()),
              (std::vector<std::string>{"onOpen:2,nil", "onUpdateItem:1,Item:111,Item:100", "onRemoveItem:0,Item:101",
                                        "onAddItem:0,Item:102", "onRemoveItem:0,Item:111", "onLoginError:end"}));
    const ContainerPtr container = g_game.getContainer(2);
    ASSERT_EQ(container->getItemsCount(), 1);
    EXPECT_EQ(container->getItem(0)->getId(), FakeGameTypes::Stackable);
    EXPECT_EQ(container->getItem(0)->getCount(), 9);
}

TEST_F(Containers, ClosingAnOpenIdRaisesItsCloseAndAnyOtherIdChangesNothing)
{
    use(profile(1098, {}));
    EXPECT_EQ(parsedEvents(openContainer(3, {}).take()), (std::vector<std::string>{"onOpen:3,nil"}));
    // Held here so that the closed state can still be checked after g_game has dropped the
    // container.
    const ContainerPtr three = g_game.getContainer(3);
    // Messages for id 4, which is not open, are read whole and change nothing.
    const std::string forFour = out().opcode(0x6F).u8(4).opcode(0x70).u8(4).item(item(FakeGameTypes::Plain))
                                    .opcode(0x71).u8(4).u8(0).item(item(FakeGameTypes::Plain))
                                    .opcode(0x72).u8(4).u8(0).take();
    EXPECT_EQ(parsedEvents(forFour + sentinel()), (std::vector<std::string>{"onLoginError:end"}));
    EXPECT_FALSE(g_game.getContainer(4));
    // Checks the map itself: neither the messages nor the lookup above may leave an empty entry
    // under id 4.
    EXPECT_EQ(g_game.getContainers().count(4), 0u);

    // The second close finds nothing open under id 3, so a single onClose is expected.
    EXPECT_EQ(parsedEvents(out().opcode(0x6F).u8(3).opcode(0x6F).u8(3).take() + sentinel()),
              (std::vector<std::string>{"onClose:3", "onLoginError:end"}));
    EXPECT_TRUE(three->isClosed());
    EXPECT_FALSE(g_game.getContainer(3));
}

// An entry is a u32 race, a u8 category, u32 kills, a byte that reaches no key and the tracker
// flag. The race is handed over signed: 4000000000 - 4294967296 = -294967296.
TEST_F(Containers, TheBosstiaryListHandsEveryEntryAndAnEmptyOne)
{
    use(profile(1332, {}));
    EXPECT_EQ(parsedEvents(out().opcode(0x73).u16(0).take() + sentinel()),
              (std::vector<std::string>{"onParseSendBosstiary:{}", "onLoginError:end"}));
    const std::string two = out().opcode(0x73).u16(2).u32(4000000000u).u8(1).u32(12).u8(9).u8(1)
                                .u32(7).u8(2).u32(0).u8(9).u8(0).take();
    EXPECT_EQ(parsedEvents(two + sentinel()),
              (std::vector<std::string>{"onParseSendBosstiary:{{category=1,isTrackerActived=1,kills=12,"
                                        "raceId=-294967296},{category=2,isTrackerActived=0,kills=0,raceId=7}}",
                                        "onLoginError:end"}));
}

// Each message fails at a different point: the data ends inside a list, or an item id is 999. The
// cut ones go without a sentinel, whose bytes would otherwise be read as the absent fields.
TEST_F(Containers, CutOrInvalidMessagesEndWithTheErrorLineAndOpenNothing)
{
    use(profile(1098, {40}));
    // Two items announced, one written.
    std::string cut = openContainer(6, {item(FakeGameTypes::Plain)}).take();
    // With this profile nothing follows the items and the plain item takes two bytes, so the third
    // byte from the end is the item count.
    cut[cut.size() - 3] = 2;
    expectFails(cut, 0x6E);
    // An invalid id among the items.
    expectFails(openContainer(6, {item(FakeGameTypes::Plain), item(999)}).take() + sentinel(), 0x6E);
    // Neither of the two failed openings may leave container 6 behind.
    EXPECT_FALSE(g_game.getContainer(6));
    // A bosstiary count beyond the bytes.
    expectFails(out().opcode(0x73).u16(3).u32(1).u8(1).u32(1).u8(0).u8(0).take(), 0x73);
    // The item brought up after a remove has an invalid id.
    expectFails(out().opcode(0x72).u8(6).u16(0).u16(999).take() + sentinel(), 0x72);
}
