// g_minimap as the scripts use it: the cache file round trip, image painting,
// and the answers to bad files and bad arguments.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/ClientLuaTest.h"
#include "map/Minimap.h"
#include "support/GraphicsFixtures.h"

namespace {

// Points the resource manager's write directory at the fixture's own directory, so the script path
// '/cache.zamm' is a file there and the test can look for results by path.
class MinimapBindings : public bindingstest::ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        ASSERT_TRUE(g_resources.setWriteDir(m_dir.path().string() + "/"));
        g_minimap.init();
    }
    void TearDown() override
    {
        g_minimap.clean();
        ClientLuaTest::TearDown();
    }
};

} // namespace

TEST_F(MinimapBindings, ScriptsSaveCleanAndLoadTheCacheAndPaintImages)
{
    // The two positions lie far apart and on different floors, so they fall into separate blocks,
    // which the count at the end relies on.
    g_minimap.updateTile(Position(100, 100, 7), MinimapTile{ MinimapTileSeen, 40, 15 });
    g_minimap.updateTile(Position(5000, 70, 0), MinimapTile{ MinimapTileSeen | MinimapTileBlocksWalk, 180, 11 });
    write("paint.png", testsupport::rgbaPng(2, 1, { 0xFFFFFFFF, 0xFF0000FF }));

    // The image is two pixels wide and starts at x = 99, so it falls on 99 and on the seen 100.
    // select('#', ...) tells a call returning nothing from one returning nil.
    expectRuns(R"(
        assert(select('#', g_minimap.saveZamm('/cache.zamm')) == 0)
        assert(select('#', g_minimap.clean()) == 0)
        assert(g_minimap.loadZamm('/cache.zamm') == true)
        -- A factor of 0 counts as 1; the seen position keeps its colour.
        assert(g_minimap.loadImage('/paint.png', {x = 99, y = 100, z = 7}, 0) == true)
        assert(select('#', g_minimap.saveImage('/shot.png', {x = 0, y = 0, width = 10, height = 10})) == 0)
        g_minimap.saveImage('/shot.png', nil)
        assert(g_minimap.loadZamm('/missing.zamm') == false)
        assert(g_minimap.loadImage('/missing.png', {x = 0, y = 0, z = 7}, 1) == false)
    )");
    EXPECT_EQ(g_minimap.getTile(Position(100, 100, 7)), (MinimapTile{ MinimapTileSeen, 40, 15 }));
    EXPECT_EQ(g_minimap.getTile(Position(5000, 70, 0)), (MinimapTile{ MinimapTileSeen | MinimapTileBlocksWalk, 180, 11 }));
    // Painted from the image but never seen: the colour is set while the flags stay 0.
    EXPECT_EQ(g_minimap.getTile(Position(99, 100, 7)), (MinimapTile{ 0, 215, 10 }));
    // saveImage was called twice and returned without an error, but it writes no file.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "shot.png"));

    expectLuaErrors({ { "g_minimap.loadImage('/paint.png', 5, 1)", "attempt to cast" } });
    expectRuns(R"(
        g_minimap.clean()
        assert(g_minimap.loadZamm('/cache.zamm') == true)
    )");
    // The clean() before the load removed the painted state, so both blocks come from the cache
    // file.
    EXPECT_EQ(g_minimap.getBlockCount(), 2u);
}
