// Whether the local player could shoot at a creature: the creature's tile
// answers from where the player stands or is about to stand, by the
// distance and the map's line of sight, natively and from scripts.
#include "support/GameSessionTestSupport.h"

#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "game/Monster.h"
#include "map/Map.h"
#include "support/MapWorld.h"

namespace {

namespace world = testsupport::mapworld;

class CreatureShot : public gametest::SessionTest
{
protected:
    void TearDown() override
    {
        g_map.clean();
        gametest::SessionTest::TearDown();
    }
};

} // namespace

TEST_F(CreatureShot, TheLocalPlayerShootsWithinTheDistanceWhereNothingBlocksTheLine)
{
    // A login that the server does not answer gives the session its player.
    startServer(gametest::profile({}), [](gametest::FakeGameServer&, const gametest::FakeLogin&) {});
    ASSERT_TRUE(load(testsupport::mapWorldDat()));
    g_map.init();
    g_map.clean();
    login();
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    for (int x = 96; x <= 106; ++x)
        g_map.addThing(Item::create(world::Ground), Position(x, 100, 7), 0);
    g_map.addThing(player, Position(100, 100, 7), -1);
    const auto monster = std::make_shared<Monster>();
    g_map.addThing(monster, Position(103, 100, 7), -1);

    // Scripts ask as the game does.
    g_luaInterface.pushLuaObject(monster);
    lua_setglobal(L, "subject");
    EXPECT_TRUE(run("assert(subject:canShoot(3) == true)\nassert(subject:canShoot(2) == false)")) << lastError;
    lua_pushnil(L);
    lua_setglobal(L, "subject");

    // The predicted step comes last: it stays.
    const struct
    {
        const char* what;
        int distance;
        bool wall;
        bool prewalk;
        bool canShoot;
    } cases[] = {
        { "any distance on a clear line", 0, false, false, true },
        { "just within the distance", 3, false, false, true },
        { "beyond the distance", 2, false, false, false },
        { "a wall on the line", 0, true, false, false },
        { "measured from the predicted step", 2, false, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ItemPtr wall;
        if (c.wall) {
            wall = Item::create(world::Wall);
            g_map.addThing(wall, Position(102, 100, 7), -1);
        }
        if (c.prewalk)
            player->preWalk(Zan::East);
        EXPECT_EQ(monster->canShoot(c.distance), c.canShoot);
        if (wall)
            g_map.removeThing(wall);
    }
    player->stopWalk();

    // Off the map there is no tile to ask.
    const auto stranger = std::make_shared<Monster>();
    EXPECT_FALSE(stranger->canShoot(0));
    // Nor is there anyone to shoot once the session has ended.
    g_game.processDisconnect();
    g_game.resetGameStates();
    ASSERT_FALSE(g_game.getLocalPlayer());
    // The session's end cleared the map: the monster stands there again.
    g_map.addThing(Item::create(world::Ground), Position(103, 100, 7), 0);
    g_map.addThing(monster, Position(103, 100, 7), -1);
    ASSERT_TRUE(monster->getTile());
    EXPECT_FALSE(monster->canShoot(0));
}
