// The entry points the game protocol calls, driven natively where their
// messages come later: VIP entries, and the open-container table.
#include "GameSessionTestSupport.h"

using namespace gametest;

namespace {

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

TEST_F(EntryPoints, VipEntriesAreStoredInIdOrderAndTheirChangesRaised)
{
    g_game.processVipAdd(30, "Zed", 1, "note", 7, true, {2, 5});
    g_game.processVipAdd(4, "Ann", 0, "", 0, false, {});
    g_game.processVipStateChange(30, 2);
    // A state for an id never added makes an empty entry.
    g_game.processVipStateChange(12, 1);
    // Adding again overwrites.
    g_game.processVipAdd(4, "Ann", 1, "friend", 3, false, {9});

    EXPECT_EQ(events(), (std::vector<std::string>{
                            "onAddVip:30,Zed,1,note,7,true,2+5",
                            "onAddVip:4,Ann,0,,0,false,",
                            "onVipStateChange:30,2,2+5",
                            "onVipStateChange:12,1,",
                            "onAddVip:4,Ann,1,friend,3,false,9",
                        }));
    std::vector<uint32_t> ids;
    for (const auto& [id, vip] : g_game.getVips())
        ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 12, 30}));
    EXPECT_EQ(g_game.getVips().at(12), Game::Vip("", 1, "", 0, false, {}));
    EXPECT_EQ(g_game.getVips().at(30), Game::Vip("Zed", 2, "note", 7, true, {2, 5}));

    g_game.resetGameStates();
    EXPECT_TRUE(g_game.getVips().empty());
}

TEST_F(EntryPoints, LookingUpContainersNeverAddsToTheTable)
{
    for (int id = -50000; id < 50000; ++id)
        ASSERT_FALSE(g_game.getContainer(id));
    EXPECT_TRUE(g_game.getContainers().empty());
}
