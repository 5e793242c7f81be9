// A bounded random walk over every setter of the game widgets from scripts
// (a thing-type file of a few items, effects and missiles loaded):
// 8-bit and 16-bit wraps, graph indexes up to 2^53, NaN and infinities, 100 KB
// titles, nil widgets for the anchors. Every answer is one the widgets give
// by rule (a clamp, a wrap, a refusal, an index warning), the widgets draw
// in whatever state the walk leaves them, and nothing else is logged.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/ClientLuaTest.h"
#include "game/Game.h"
#include "graphics/DrawPoolManager.h"
#include "map/Minimap.h"
#include "map/UICreature.h"
#include "map/UIEffect.h"
#include "map/UIGraph.h"
#include "map/UIItem.h"
#include "map/UIMinimap.h"
#include "map/UIMissile.h"
#include "map/UIProgressRect.h"
#include "map/UISprite.h"
#include "platform/PlatformWindow.h"
#include "runtime/EventDispatcher.h"
#include "support/DatWriter.h"
#include "support/GraphicsFixtures.h"
#include "ui/UIManager.h"

namespace {

// The walk's Lua side: step() makes one random call and checks the rules
// the widgets keep whatever they are given.
constexpr const char* WalkScript = R"lua(
    math.randomseed(4545)
    local big = string.rep('W', 100 * 1024)
    local function number()
      local k = math.random(1, 10)
      if k == 1 then return math.random(-300, 300)
      elseif k == 2 then return math.random(0, 2 ^ 17)
      elseif k == 3 then return math.floor(math.random() * 2 ^ 53)
      elseif k == 4 then return 2 ^ 53
      elseif k == 5 then return 0 / 0
      elseif k == 6 then return (math.random(0, 1) * 2 - 1) * math.huge
      elseif k == 7 then return -math.random(0, 2 ^ 31)
      elseif k == 8 then return nil
      elseif k == 9 then return math.random() * 200 - 50
      else return math.random(0, 12) end
    end
    -- A position is a table (the binder refuses anything else); a missing
    -- field reads 0.
    local function position()
      if math.random(1, 6) == 1 then return { x = number(), z = number() } end
      return { x = math.random(990, 1010), y = math.random(990, 1010), z = math.random(0, 16) }
    end
    local function colour()
      local k = math.random(1, 3)
      if k == 1 then return '#ff000080' elseif k == 2 then return { r = number(), g = number() } else return nil end
    end
    local function text() return math.random(1, 8) == 1 and big or ('t' .. math.random(0, 99)) end
    local function widget() return math.random(1, 3) == 1 and nil or flags[math.random(1, #flags)] end

    local calls = {
      function() m:setZoom(number()) end,
      function() m:zoomIn() end,
      function() m:zoomOut() end,
      function() m:setMixZoom(number()) end,
      function() m:setMaxZoom(number()) end,
      function() m:setCameraPosition(position()) end,
      function() m:floorUp() end,
      function() m:floorDown() end,
      function() m:getTilePoint(position()) end,
      function() m:getTilePosition({ x = number(), y = number() }) end,
      function() m:getTileRect(position()) end,
      function() m:anchorPosition(widget(), number(), position(), number()) end,
      function() m:fillPosition(widget(), position()) end,
      function() m:centerInPosition(widget(), position()) end,
      function() p:setPercent(number()) end,
      function() s:setSpriteId(number()) end,
      function() s:clearSprite() end,
      function() s:setSpriteColor(colour()) end,
      function() if g:getGraphsCount() < 8 then g:createGraph() end end,
      function() if math.random(1, 20) == 1 then g:clear() end end,
      function() g:addValue(number(), number(), math.random(0, 1) == 1) end,
      function() g:addValue(math.random(0, 3), math.random(-3, 3), true) end,
      function() g:setCapacity(number()) end,
      function() g:setTitle(text()) end,
      function() g:setShowLabels(math.random(0, 1) == 1) end,
      function() g:setShowInfo(math.random(0, 1) == 1) end,
      function() g:setLineWidth(number(), number()) end,
      function() g:setLineColor(number(), colour()) end,
      function() g:setInfoText(number(), text()) end,
      function() g:setInfoLineColor(number(), colour()) end,
      function() g:setTextBackground(number(), colour()) end,
      function() g:setGraphVisible(number(), math.random(0, 1) == 1) end,
      function() i:setItemId(number()) end,
      function() i:setItemCount(number()) end,
      function() i:setItemSubType(number()) end,
      function() i:setItemVisible(math.random(0, 1) == 1) end,
      function() i:setItem(math.random(0, 1) == 1 and e:getEffect() or nil) end,
      function() i:setVirtual(number()) end,
      function() i:setShowCount(math.random(0, 1) == 1) end,
      function() i:clearItem() end,
      function() e:setEffectId(number()) end,
      function() e:setEffectVisible(math.random(0, 1) == 1) end,
      function() e:setEffect(nil) end,
      function() e:clearEffect() end,
      function() e:setVirtual(number()) end,
      function() x:setMissileId(number()) end,
      function() x:setMissileVisible(math.random(0, 1) == 1) end,
      function() x:setMissile(nil) end,
      function() x:clearMissile() end,
      function() x:setDirection(number()) end,
      function() x:setVirtual(number()) end,
      function() k:setOutfit({ type = number(), auxType = number(), head = number(), feet = number(), addons = number() }) end,
      function() k:setCreatureSize(number()) end,
      function() k:setCenter(number()) end,
      function() if math.random(1, 4) == 1 then k:setCreature(nil) end end,
    }

    local function scaleOf(z)
      if z > 0 then return 2 ^ (z % 32) elseif z < 0 then return 2 ^ -((-z) % 32) else return 1 end
    end

    function step()
      calls[math.random(1, #calls)]()
      local z = m:getZoom()
      assert(z >= -128 and z <= 127 and m:getMinZoom() >= -128 and m:getMaxZoom() <= 127)
      assert(m:getScale() == scaleOf(z), 'scale ' .. m:getScale() .. ' at zoom ' .. z)
      local percent = p:getPercent()
      assert(percent >= 0 and percent <= 100, 'percent ' .. percent)
      local id = s:getSpriteId()
      assert(id >= 0 and id <= 65535 and id == math.floor(id))
      assert(g:getGraphsCount() <= 8)
      assert(i:getItemCountOrSubType() >= 0 and i:getItemCountOrSubType() <= 65535)
      assert(i:getItemId() >= 0 and i:getItemId() <= 65535 and (i:getItem() ~= nil or i:getItemId() == 0))
      assert(e:getEffectId() >= 0 and e:getEffectId() <= 65535)
      assert(x:getMissileId() >= 0 and x:getMissileId() <= 65535)
      assert(x:getMissile() ~= nil or x:getDirection() == 8)
      assert(k:getCreatureSize() >= 0 and k:getCreatureSize() <= 255)
      assert(k:getDirection() == (k:getCreature() and 2 or 8), 'only outfits turn the creature, always south')
    end
)lua";

// Adds the minimap, the draw pools and the UI to the Lua state of the base fixture, and loads a
// tiny thing file so that the random ids of the walk can both hit and miss. Item ids start at 100,
// so the item with flag 5 is 101, the one whose count is kept when the widget sets it.
class GameWidgetBadInput : public bindingstest::ClientLuaTest
{
protected:
    void SetUp() override
    {
        // The base goes first, as load(), write() and the Lua state used below come from it;
        // TearDown closes it last for the same reason.
        ClientLuaTest::SetUp();
        g_minimap.init();
        g_drawPool.init(32);
        g_ui.init();
        // Large enough for the eight widgets the test places: the rightmost ends at x 351 and the
        // lowest at y 183, so the point (399, 299) is on the root but outside all of them.
        g_ui.getRootWidget()->setRect(Rect(0, 0, 400, 300));
        testsupport::DatWriter dat;
        dat.addItem();
        dat.addItem().flag(5);
        dat.addEffect();
        dat.addMissile().group().patternX = 3;
        // The picture a new creature loads for its typing mark.
        write("images/game/console/typing.png", testsupport::solidPng(8, 8, 0xffffffffu));
        auto& look = dat.addCreature().group();
        look.layers = 2;
        look.patternX = 4;
        // A fatal failure here makes GoogleTest skip the test body yet still run TearDown, so
        // TearDown must not rely on anything the body sets up.
        ASSERT_TRUE(load(dat));
    }
    void TearDown() override
    {
        // The log callback holds references to locals of the test body. A failed ASSERT returns
        // from the body before it removes the callback itself, so it must go here before any later
        // step can log into dead variables.
        g_logger.setOnLog(nullptr);
        g_ui.terminate();
        // Polled after the UI has closed, so that events still queued run while the draw pool and
        // the minimap exist, and not in a later test.
        g_dispatcher.poll();
        g_drawPool.terminate();
        g_minimap.clean();
        ClientLuaTest::TearDown();
    }
};

// Runs 60 rounds of 100 step() calls, so 6000 random calls, each followed by the script's own
// checks. A round ends with a poll, a moved mouse and a draw of the whole tree. The seed is fixed
// in the script, so a failing round can be repeated with the same Lua library.
TEST_F(GameWidgetBadInput, RandomSetterCallsGetTheRulesAnswersAndNeverCrash)
{
    const auto root = g_ui.getRootWidget();
    const auto minimap = std::make_shared<UIMinimap>();
    minimap->setRect(Rect(10, 10, 120, 90));
    const auto graph = std::make_shared<UIGraph>();
    // The warnings print the widget's id in brackets, and the pattern below expects "(graph)";
    // another id would turn each index warning into an unexpected line.
    graph->setId("graph");
    graph->setRect(Rect(150, 10, 100, 60));
    const auto progress = std::make_shared<UIProgressRect>();
    progress->setRect(Rect(150, 80, 40, 40));
    const auto sprite = std::make_shared<UISprite>();
    sprite->setRect(Rect(200, 80, 32, 32));
    const auto item = std::make_shared<UIItem>();
    item->setRect(Rect(240, 80, 32, 32));
    const auto effect = std::make_shared<UIEffect>();
    effect->setRect(Rect(280, 80, 32, 32));
    const auto missile = std::make_shared<UIMissile>();
    missile->setRect(Rect(320, 80, 32, 32));
    const auto creature = std::make_shared<UICreature>();
    creature->setRect(Rect(240, 120, 64, 64));
    for (const UIWidgetPtr& w : { UIWidgetPtr(minimap), UIWidgetPtr(graph), UIWidgetPtr(progress), UIWidgetPtr(sprite),
                                  UIWidgetPtr(item), UIWidgetPtr(effect), UIWidgetPtr(missile), UIWidgetPtr(creature) })
        root->addChild(w);
    // The script's calls look these short names up when they run, so they must be set before the
    // first step(), and a renamed global needs the same change in WalkScript.
    setGlobalObject("m", minimap);
    setGlobalObject("g", graph);
    setGlobalObject("p", progress);
    setGlobalObject("s", sprite);
    setGlobalObject("i", item);
    setGlobalObject("e", effect);
    setGlobalObject("x", missile);
    setGlobalObject("k", creature);
    expectRuns("flags = {}");
    // The first flag is a child of the root, the other two are children of the minimap, so the
    // anchor calls get widgets from inside and outside it. The global "flag" is overwritten on
    // each pass; the table flags keeps all three.
    for (int i = 1; i <= 3; ++i) {
        const auto flag = std::make_shared<UIWidget>();
        flag->resize(6, 6);
        (i == 1 ? root : UIWidgetPtr(minimap))->addChild(flag);
        setGlobalObject("flag", flag);
        expectRuns("table.insert(flags, flag)");
    }
    // Runs once, outside the rounds: step() keeps its tables and the 100 KB text as upvalues, and
    // the random sequence goes on from round to round instead of starting again.
    expectRuns(WalkScript);

    // Every line the walk logs is a graph's index warning or a refused
    // camera floor, or the logger's count of such lines it left out.
    const std::regex warning(R"(WARNING: \[UIGraph::(addValue|setLineWidth|setLineColor|setInfoText|setInfoLineColor|)"
                             R"(setTextBackground|setGraphVisible) \(graph\)\] Graph of index \d+ out of bounds\.[^]*)");
    // A camera on a floor above the highest is refused with its line.
    const std::regex refusal(R"(ERROR: UIMinimap::setCameraPosition: position -?\d+ -?\d+ \d+ lies above the highest )"
                             R"(floor 15[^]*)");
    // regex_match must cover the whole message. The closing [^]* takes any text including line
    // breaks, where a dot would stop at the first one; the warning of addValue, for one, goes on
    // over several lines.
    const std::regex leftOut(R"((WARNING|ERROR): Logger: \d+ lines (like this one|from other places) were left out )"
                             R"(in the last second[^]*)");
    std::vector<std::string> unexpected;
    size_t warnings = 0;
    // Installed after the set-up, so only lines of the walk are judged. The level is not needed,
    // as the patterns check the WARNING or ERROR prefix in the text. At most ten unexpected lines
    // are kept, which bounds the list if a rule breaks on each step.
    g_logger.setOnLog([&](Fw::LogLevel, std::string_view message, int64_t) {
        const std::string line(message);
        if (std::regex_match(line, warning))
            ++warnings;
        else if (!std::regex_match(line, refusal) && !std::regex_match(line, leftOut) && unexpected.size() < 10)
            unexpected.emplace_back(message);
    });

    // The first two points lie in the graph (x 150 to 249, y 10 to 69), the third in the minimap,
    // the last outside the eight widgets. With round % 4, each gets 15 of the 60 rounds.
    const Point hovers[] = { Point(160, 30), Point(240, 40), Point(50, 50), Point(399, 299) };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // A failed assert in step() makes run() return false with its text in lastError. The test
        // stops there, since later rounds would only build on the broken state.
        ASSERT_TRUE(run("for i = 1, 100 do step() end")) << lastError;
        g_dispatcher.poll();
        // The widgets drawn as they stand, the graph hovered at times.
        struct Writer : PlatformWindow
        {
            // Naming the member through a derived class is how C++ lets a protected member be
            // reached; the pointer still has the type of a PlatformWindow member, so it applies to
            // g_window and no Writer is ever made.
            static void set(const Point& p) { (g_window.*&Writer::setMousePosition)(p); }
        };
        Writer::set(hovers[round % 4]);
        // Must follow the new mouse position: setting the position by hand does not go through the
        // normal mouse events, so the hovered widget is worked out here, before the draw that
        // depends on it.
        g_ui.updateHoveredWidget(true);
        g_drawPool.takeRecording(DrawPoolType::FOREGROUND);
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { root->draw(root->getRect(), DrawPoolType::FOREGROUND); }, nullptr,
                           Rect(), Rect(), Color::alpha, true);
    }
    g_logger.setOnLog(nullptr);
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(unexpected.empty()) << unexpected.front();
    // Shows that the walk did reach bad graph indexes and that the pattern matches real lines;
    // with no warnings the check above would prove little.
    EXPECT_GT(warnings, 0u);
    // A new minimap has no layout; it gets one on its first draw, so this also shows that the
    // draws reached it.
    EXPECT_TRUE(minimap->getLayout());
    // Holds whatever capacity the walk set last, including values that come from NaN, negative or
    // huge numbers.
    for (const auto& g : graph->getGraphs())
        EXPECT_LE(g.values.size(), UIGraph::UntrimmedValueLimit);
    minimap->destroy();
}

} // namespace
