// The map widget as the scripts see it: its values, zoom and camera, the
// 8-bit and 16-bit conversions of its arguments, and a bounded random walk
// over its setters between recorded frames.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/ClientLuaTest.h"
#include "support/LuaTestSupport.h"
#include "game/Creature.h"
#include "game/Item.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Graphics.h"
#include "map/LightView.h"
#include "map/Map.h"
#include "map/UIMap.h"
#include "runtime/EventDispatcher.h"
#include "support/DatWriter.h"

namespace {

// Gives scripts one UIMap as the global m, over a started map and draw pool, and lets a test
// record frames of it without a running client loop.
class MapWidgetBindings : public bindingstest::ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        g_drawPool.init(32);
        g_map.init();
        // At an intensity of 255 the widget draws no lights, which the first test asserts as
        // daylight and which makes frame() skip the light pool.
        g_map.setLight(Light{ 255, 215 });
        testsupport::DatWriter dat;
        dat.addItem();
        ASSERT_TRUE(load(dat));
        m_map = std::make_shared<UIMap>();
        // The default view of 15 by 11 tiles at 32 pixels needs 480 by 352; the rectangle is two
        // pixels larger each way.
        m_map->setRect(Rect(0, 0, 482, 354));
        setGlobalObject("m", m_map);
    }
    void TearDown() override
    {
        // The log callback goes first, so nothing logged during the teardown reaches a listener of
        // the finished test.
        g_logger.setOnLog(nullptr);
        // The fixture gives up its reference before the poll, so that events still queued at this
        // point run while g_map and the draw pools exist.
        m_map.reset();
        g_dispatcher.poll();
        g_map.clean();
        // g_map is shared by all tests of the process, so the daylight of SetUp is replaced with
        // an intensity of 0.
        g_map.setLight(Light{ 0, 215 });
        g_drawPool.terminate();
        ClientLuaTest::TearDown();
    }

    // One frame of the map pools as the client records them while online.
    void frame()
    {
        // Queued main-thread events run before the view is measured, so the rectangle and the
        // visible tiles below already reflect them.
        g_mainDispatcher.poll();
        m_map->updateMapViewRect();
        // Setters may only request new tiles; the list is rebuilt here, before any pool draws from
        // it.
        if (m_map->isVisibleTilesUpdateRequested())
            m_map->updateVisibleTiles();
        for (DrawPoolType type : { DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP }) {
            if (type == DrawPoolType::LIGHT && !m_map->isDrawingLights())
                continue;
            m_map->drawMap(type);
            // The recording is taken and dropped: a frame has to be recordable after any mix of
            // settings, but its content is not compared.
            g_drawPool.takeRecording(type);
        }
    }

    // Shared with the Lua global m, so script calls and frame() work on the same widget.
    std::shared_ptr<UIMap> m_map;
};

TEST_F(MapWidgetBindings, ScriptsZoomSteerAndReadTheMap)
{
    const auto creature = std::make_shared<Creature>();
    creature->setId(3);
    // The creature needs a place on the map before the script follows it, because the camera then
    // answers with the creature's position.
    g_map.addThing(creature, Position(100, 100, 7), -1);
    setGlobalObject("c", creature);
    // A zoom of 1 is refused with false, yet the zoom ends at the limit of 3. A limit of -1 is not
    // clamped but wraps on 16 bits to 65535, so the script puts 3 back before going on. Setting a
    // camera position ends the following, and isInRange rejects the neighbouring tile once its
    // floor differs from the camera's.
    expectRuns(R"(
        assert(m:getClassName() == 'UIMap')
        assert(m:getZoom() == 11 and m:getMaxZoomIn() == 3 and m:getMaxZoomOut() == 513)
        local d = m:getVisibleDimension()
        assert(d.width == 15 and d.height == 11)
        assert(m:setZoom(1) == false and m:getZoom() == 3)
        m:setMaxZoomIn(-1)
        assert(m:getMaxZoomIn() == 65535)
        m:setMaxZoomIn(3)
        m:lockVisibleFloor(300)
        assert(m:isDrawingLights() == false, 'daylight')
        assert(m:getFloorViewMode() == 0 and m:isKeepAspectRatioEnabled() and not m:isLimitVisibleRangeEnabled())

        m:followCreature(c)
        assert(m:getFollowingCreature() == c)
        local p = m:getCameraPosition()
        assert(p.x == 100 and p.y == 100 and p.z == 7)
        m:setCameraPosition({ x = 200, y = 201, z = 6 })
        p = m:getCameraPosition()
        assert(p.x == 200 and p.y == 201 and p.z == 6 and m:getFollowingCreature() == nil)
        assert(m:isInRange({ x = 201, y = 201, z = 6 }) and not m:isInRange({ x = 201, y = 201, z = 7 }))
    )");
    // The script passed 300 to lockVisibleFloor; on 8 bits 300 - 256 = 44 remains. The value is
    // read from the view in C++.
    EXPECT_EQ(m_map->getMapView()->getLockedFirstVisibleFloor(), 44) << "300 on 8 bits";
}

// The walk's Lua side: step() makes one random call.
constexpr const char* WalkScript = R"lua(
    math.randomseed(4444)
    local function number()
      local k = math.random(1, 9)
      if k == 1 then return math.random(-300, 300)
      elseif k == 2 then return math.random(0, 65535)
      elseif k == 3 then return 0 / 0
      elseif k == 4 then return (math.random(0, 1) * 2 - 1) * math.huge
      elseif k == 5 then return math.random() * 2 - 0.5
      elseif k == 6 then return 0
      else return math.random(0, 20) end
    end
    local function bool() return math.random(0, 1) == 1 end
    local function position() return { x = math.random(90, 110), y = math.random(90, 110), z = math.random(0, 15) } end
    local calls = {
      function() m:setZoom(number()) end,
      function() m:zoomIn() end,
      function() m:zoomOut() end,
      function() m:setMaxZoomIn(number()) end,
      function() m:setMaxZoomOut(number()) end,
      function() m:setVisibleDimension({ width = number(), height = number() }) end,
      function() m:setFloorViewMode(math.random(0, 4)) end,
      function() m:setAntiAliasingMode(math.random(0, 2)) end,
      function() m:lockVisibleFloor(number()) end,
      function() m:unlockVisibleFloor() end,
      function() m:setLimitVisibleDimension(bool()) end,
      function() m:setKeepAspectRatio(bool()) end,
      function() m:setLimitVisibleRange(bool()) end,
      function() m:setDrawViewportEdge(bool()) end,
      function() m:setDrawLights(bool()) end,
      function() m:setMinimumAmbientLight(number()) end,
      function() m:setShadowFloorIntensity(number()) end,
      function() m:setFloorFading(number()) end,
      function() m:setShader('', number(), number()) end,
      function() m:movePixels(number(), number()) end,
      function() m:setCameraPosition(position()) end,
      function() m:setDrawNames(bool()) m:setDrawHealthBars(bool()) m:setDrawManaBar(bool()) end,
      function() m:getPosition({ x = number(), y = number() }) end,
      function() m:getTile({ x = number(), y = number() }) end,
      function() m:getSpectators(bool()) end,
    }
    function step()
      calls[math.random(1, #calls)]()
      local z = m:getZoom()
      assert(z >= 0 and z <= 65535)
      local d = m:getVisibleDimension()
      assert(d.width % 2 == 1 and d.height % 2 == 1 and d.width >= 3 and d.height >= 3)
      local a = m:getMinimumAmbientLight()
      assert(a == a, 'NaN arrives as 0')
    end
)lua";

// Calls the setters in random order with negative, 16-bit, fractional, infinite and NaN numbers,
// and records a frame after each batch. The seed is fixed, so a failing round can be repeated.
// step() checks the script-visible rules after each call, such as odd dimensions of at least 3,
// and the loop here checks the view's geometry after each frame.
TEST_F(MapWidgetBindings, RandomSetterCallsBetweenFramesGetTheRulesAnswers)
{
    // Ground covers x and y from 90 to 110 on floor 7, the same span from which position() draws
    // the camera, so the view can meet tiles as well as empty floors.
    for (int y = 90; y <= 110; ++y)
        for (int x = 90; x <= 110; ++x)
            g_map.addThing(Item::create(100), Position(x, y, 7), -1);
    // A known limit must be in force before the walk, because the buffer check below compares with
    // the same 4096.
    g_graphics.setMaxTextureSize(4096);
    // This only defines the global step(); its table of calls stays alive as an upvalue between
    // the later run() calls.
    expectRuns(WalkScript);
    // Every line the walk logs is one of the view's geometry errors.
    const std::regex expected("visible dimension must be odd|reach max zoom in|reached max zoom out");
    luatest::LogCapture log;
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // Thirty calls in each of 60 rounds make 1800 in all, so a frame sees the combined effect
        // of many settings and not of one.
        ASSERT_TRUE(run("for i = 1, 30 do step() end")) << lastError;
        frame();
        const Rect& buffer = m_map->getMapView()->getRectDimension();
        EXPECT_LE(std::max(buffer.width(), buffer.height()), 4096) << "no frame buffer beyond the texture limit";
        // Even the widest dimension the walk reaches must leave a tile at least one pixel; the
        // size must not round down to 0.
        EXPECT_GE(m_map->getMapView()->getTileSize(), 1);
    }
    // g_graphics is global, so the limit is lifted again before other tests run.
    g_graphics.setMaxTextureSize(-1);
    size_t errors = 0;
    for (const std::string& line : log.lines()) {
        EXPECT_TRUE(std::regex_search(line, expected)) << line;
        ++errors;
    }
    // Without a single logged line the check above would pass on nothing; this makes sure that the
    // walk did run into the limits.
    EXPECT_GT(errors, 0u);
}

} // namespace
