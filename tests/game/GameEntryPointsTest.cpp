// The entry points the game protocol calls, driven natively where their
// messages come later: VIP entries, and the open-container table.
#include "support/GameSessionTestSupport.h"

#include "game/Container.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "runtime/EventDispatcher.h"

using namespace gametest;

namespace {

// Replaces the VIP callbacks with Lua handlers that record their arguments, so a test can compare
// calls and their order as plain strings. The groups arrive as a table and are joined with a plus
// sign to fit into one field.
class EntryPoints : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        ASSERT_TRUE(run("function g_game.onAddVip(id, name, state, text, value, flag, groups)\n"
                        "  record('onAddVip', id, name, state, text, value, flag, table.concat(groups, '+'))\n"
                        "end\n"
                        "function g_game.onVipStateChange(id, state, groups)\n"
                        "  record('onVipStateChange', id, state, table.concat(groups, '+'))\n"
                        "end\n"));
    }
};

} // namespace

// The entries are added as 30, then 4, so a list in order of arrival would not pass. The state
// change carries only an id and a state; the groups 2 and 5 in its event come from the stored
// entry.
TEST_F(EntryPoints, VipEntriesAreStoredInIdOrderAndTheirChangesRaised)
{
    g_game.processVipAdd(30, "Zed", 1, "note", 7, true, {2, 5});
    g_game.processVipAdd(4, "Ann", 0, "", 0, false, {});
    g_game.processVipStateChange(30, 2);
    // A state for an id never added is dropped (a server could grow the
    // list without end so).
    g_game.processVipStateChange(12, 1);
    // Adding again overwrites.
    g_game.processVipAdd(4, "Ann", 1, "friend", 3, false, {9});

    EXPECT_EQ(events(), (std::vector<std::string>{
                            "onAddVip:30,Zed,1,note,7,true,2+5",
                            "onAddVip:4,Ann,0,,0,false,",
                            "onVipStateChange:30,2,2+5",
                            "onAddVip:4,Ann,1,friend,3,false,9",
                        }));
    std::vector<uint32_t> ids;
    for (const auto& [id, vip] : g_game.getVips())
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 30}));
    // The state is now 2 and the other fields are as they were added: a state change touches
    // nothing else.
    EXPECT_EQ(g_game.getVips().at(30), Game::Vip("Zed", 2, "note", 7, true, {2, 5}));

    g_game.resetGameStates();
    EXPECT_TRUE(g_game.getVips().empty());
}

// Looking up with operator[] on a map would add an empty entry for each unknown id. The ids here
// include negative ones and ones beyond the 8 bits with which the tests open containers.
TEST_F(EntryPoints, LookingUpContainersNeverAddsToTheTable)
{
    for (int id = -50000; id < 50000; ++id)
        ASSERT_FALSE(g_game.getContainer(id));
    EXPECT_TRUE(g_game.getContainers().empty());
}

namespace {

// Containers named by the tag their "onOpen" handler gives them, in the
// order they open: A, B, C ...
class ContainerEntryPoints : public EntryPoints
{
protected:
    // The tag is written to the container in onOpen and read again in later calls, as previous.tag
    // and in onClose, so the scripts must meet the same object each time. The counter starts at 0
    // and is raised first, which makes the first tag char 65, an A.
    void SetUp() override
    {
        EntryPoints::SetUp();
        ASSERT_TRUE(run("tags = 0\n"
                        "function Container.onOpen(c, previous)\n"
                        "  tags = tags + 1\n"
                        "  c.tag = string.char(64 + tags)\n"
                        "  record('onOpen', c.tag, previous and previous.tag or 'nil')\n"
                        "end\n"
                        "function Container.onClose(c) record('onClose', c.tag) end\n"))
            << lastError;
    }

    // Returns what the table holds under the id after the call, so a container that was not stored
    // shows up as null.
    static ContainerPtr open(uint8_t id, const std::vector<ItemPtr>& items = {})
    {
        g_game.processOpenContainer(id, nullptr, "bag", 20, false, items, true, false,
                                    static_cast<uint16_t>(items.size()), 0);
        return g_game.getContainer(id);
    }

    // Keeps the table's own order and does not sort, since that order is what the tests check.
    static std::vector<int> openIds()
    {
        std::vector<int> ids;
        for (const auto& [id, container] : g_game.getContainers())
            ids.push_back(id);
        return ids;
    }
};

ItemPtr makeItem(uint16_t id)
{
    auto made = std::make_shared<Item>();
    made->setId(id);
    return made;
}

} // namespace

// The new container's onOpen comes first and is handed the old one, still usable; only then is the
// old one closed. A script can so carry over what it kept for the old container.
TEST_F(ContainerEntryPoints, OpeningAnIdAgainHandsTheOldContainerToTheNewAndClosesIt)
{
    const ContainerPtr first = open(3, {makeItem(FakeGameTypes::Plain), makeItem(FakeGameTypes::Ground)});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getItemsCount(), 2);
    // Opening gives each item the position of its slot, built from the container's id and the
    // index.
    EXPECT_EQ(first->getItem(1)->getPosition(), Container::slotPosition(3, 1));
    const ContainerPtr second = open(3);
    EXPECT_EQ(events(), (std::vector<std::string>{"onOpen:A,nil", "onOpen:B,A", "onClose:A"}));
    EXPECT_TRUE(first->isClosed());
    EXPECT_FALSE(second->isClosed());
    EXPECT_EQ(g_game.getContainer(3), second);
    EXPECT_FALSE(g_game.getContainer(9));
    EXPECT_EQ(openIds(), (std::vector<int>{3}));
}

// Opened as 7, 2, 5 so that the order of opening and the order of ids differ. The tags show which
// of the two the closing follows.
TEST_F(ContainerEntryPoints, ContainersAreListedAndClosedByTheResetInIdOrder)
{
    for (uint8_t id : {7, 2, 5})
        open(id);
    EXPECT_EQ(openIds(), (std::vector<int>{2, 5, 7}));
    clearEvents();
    // Held here because the reset drops the table's entries, and the closed state is to be checked
    // afterwards.
    const ContainerPtr seven = g_game.getContainer(7);
    g_game.resetGameStates();
    // Opened as A (7), B (2), C (5).
    EXPECT_EQ(events(), (std::vector<std::string>{"onClose:B", "onClose:C", "onClose:A"}));
    EXPECT_TRUE(seven->isClosed());
    EXPECT_TRUE(g_game.getContainers().empty());
}

// An inventory position has 65535 as x and the slot as y. The item gets it whether or not a player
// is there to hold the item.
TEST_F(ContainerEntryPoints, AnInventoryChangeGivesTheItemItsSlotPosition)
{
    // A login that the server does not answer gives the session its player.
    startServer(profile({}), [](FakeGameServer&, const FakeLogin&) {});
    login();
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    const auto slot = static_cast<Zan::InventorySlot>(4);

    const ItemPtr armor = makeItem(FakeGameTypes::Plain);
    g_game.processInventoryChange(4, armor);
    EXPECT_EQ(armor->getPosition(), Position(65535, 4, 0));
    EXPECT_EQ(player->getInventoryItem(slot), armor);
    // No item empties the slot and places nothing.
    g_game.processInventoryChange(4, nullptr);
    // The item taken off keeps its last position; only the player's slot is cleared.
    EXPECT_EQ(armor->getPosition(), Position(65535, 4, 0));
    EXPECT_FALSE(player->getInventoryItem(slot));

    // Without a player an item is still placed.
    g_game.cancelLogin();
    const ItemPtr ring = makeItem(FakeGameTypes::Plain);
    g_game.processInventoryChange(9, ring);
    EXPECT_EQ(ring->getPosition(), Position(65535, 9, 0));
}

// The event goes out at once, but clearing the pending flag is left to the dispatcher. The flag
// therefore changes only after the caller has finished its message.
TEST_F(EntryPoints, TheEnterGameMessageEndsThePlayersPendingGameOnTheNextPass)
{
    // The server takes the login and does not reply, so the player exists while no game has begun.
    startServer(profile({}), [](FakeGameServer&, const FakeLogin&) {});
    login();
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    player->setPendingGame(true);
    g_game.processEnterGame();
    // The rest of the message is still parsed with the player pending.
    EXPECT_TRUE(player->isPendingGame());
    EXPECT_EQ(events(), (std::vector<std::string>{"onEnterGame"}));
    // Runs the queued work, in which the flag is cleared.
    g_dispatcher.poll();
    EXPECT_FALSE(player->isPendingGame());
}
