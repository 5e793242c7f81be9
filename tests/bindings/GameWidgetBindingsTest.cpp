// The game widgets as the scripts see them: each class's create and values,
// the events they raise, the 8-bit and 16-bit conversions of their
// arguments, the warnings of the graph, and the minimap's anchor layout.
#include <gtest/gtest.h>

#include <cmath>

#include "assets/SpriteManager.h"
#include "support/ClientLuaTest.h"
#include "graphics/DrawPoolManager.h"
#include "map/Minimap.h"
#include "game/Creature.h"
#include "map/UICreature.h"
#include "map/UIGraph.h"
#include "map/UIMinimap.h"
#include "map/UIProgressRect.h"
#include "map/UISprite.h"
#include "game/Game.h"
#include "support/CreatureWorld.h"
#include "support/DatWriter.h"
#include "support/SpriteFileWriter.h"

namespace {

// Has no g_ui.init(), so the widgets of these tests stand alone without a root. Tests that need a
// picture draw the widget themselves through g_drawPool.
class GameWidgetBindings : public bindingstest::ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        g_minimap.init();
        g_drawPool.init(32);
        // Event handlers in the scripts append to this global table, and logText() reads it back.
        // It is made anew for each test, so a test sees just its own events in the order they were
        // raised.
        expectRuns("log = {}");
    }
    void TearDown() override
    {
        // The draw pool and the minimap close before the base, in the reverse of the order in
        // which SetUp opened them.
        g_drawPool.terminate();
        g_minimap.clean();
        ClientLuaTest::TearDown();
    }

    // The global table "log" joined by "|".
    std::string logText()
    {
        // global() reads a named global, so the joined text goes through one. An empty log gives
        // an empty text, and the entries must be strings or numbers for table.concat to accept
        // them.
        expectRuns("logText = table.concat(log, '|')");
        return global("logText");
    }
};

// The three arguments given to UISprite.create show that extra ones are ignored. For the anchor
// layout, rawget looks only in the class's own table and finds nothing, while the normal lookup
// goes on to the base class; its create then makes a UIAnchorLayout, even though it was called
// through the derived name.
TEST_F(GameWidgetBindings, NewWidgetsStartAsTheirClassesSay)
{
    expectRuns(R"(
        local s = UISprite.create(1, 2, 3)
        assert(s:getClassName() == 'UISprite')
        assert(s:getSpriteId() == 0 and s:hasSprite() == false and s:isDraggable() == false)

        local m = UIMinimap.create()
        assert(m:getZoom() == 0 and m:getMinZoom() == -5 and m:getMaxZoom() == 5 and m:getScale() == 1)
        assert(m:getCameraPosition() == nil and m:isDraggable() == false and m:getLayout() == nil)

        local p = UIProgressRect.create()
        assert(p:getPercent() == 0 and p:isDraggable() == false)

        local g = UIGraph.create()
        assert(g:getGraphsCount() == 0 and g:isDraggable() == false)

        -- The anchor layout has no create of its own: the base class's makes a plain one.
        assert(rawget(UIMapAnchorLayout, 'create') == nil)
        assert(UIMapAnchorLayout.create == UIAnchorLayout.create)
        local plain = UIMapAnchorLayout.create(m)
        assert(plain:getClassName() == 'UIAnchorLayout')
    )");
}

// Zooms are cut to 8 signed bits before the range check: 300 becomes 300 - 256 = 44, above the
// highest zoom 5, and 200 becomes -56, below -5, so both are refused and the zoom stays. The scale
// is 2 to the power of the zoom: 8 at 3, 0.25 at -2, 1/1024 at -10. Moving a limit leaves a zoom
// that is still inside it alone. A floor up lowers z, and the calls stop at 0 and 15.
TEST_F(GameWidgetBindings, MinimapZoomCameraAndFloorsFromScripts)
{
    expectRuns(R"(
        local function text(p) return p and (p.x .. ',' .. p.y .. ',' .. p.z) or 'nil' end
        m = UIMinimap.create()
        m.onZoomChange = function(self, z, old) assert(self == m) table.insert(log, 'zoom ' .. z .. ' ' .. old) end
        m.onCameraPositionChange = function(self, p, old) table.insert(log, text(p) .. ' ' .. text(old)) end

        assert(m:setZoom(3) == true and m:getScale() == 8)
        assert(m:setZoom(3) == true)
        assert(m:setZoom(6) == false and m:getZoom() == 3)
        assert(m:setZoom(-2) == true and m:getScale() == 0.25)
        assert(m:setZoom(300) == false, '300 is 44 in 8 bits')
        assert(m:setZoom(200) == false, '200 is -56')
        m:setMixZoom(-10)
        assert(m:getMinZoom() == -10 and m:getZoom() == -2)
        assert(m:setZoom(-10) == true and m:getScale() == 1 / 1024 and m:getZoom() == -10)
        m:setMaxZoom(2)
        m:setZoom(2)
        assert(m:zoomIn() == false and m:getZoom() == 2)

        m:setCameraPosition({x = 100, y = 200, z = 7})
        m:setCameraPosition({x = 100, y = 200, z = 7})
        assert(m:floorUp() == true)
        local c = m:getCameraPosition()
        assert(c.x == 100 and c.y == 200 and c.z == 6)
        m:setCameraPosition({x = 100, y = 200, z = 0})
        assert(m:floorUp() == false)
        m:setCameraPosition({x = 100, y = 200, z = 15})
        assert(m:floorDown() == false)
    )");
    // Setting the same zoom or camera position again succeeds but raises no event, so "zoom 3 0"
    // and "100,200,7 nil" appear once. Refused zooms and floor moves leave no entry either. Each
    // entry gives the new value first and then the old, with nil as the camera's first old
    // position.
    EXPECT_EQ(logText(), "zoom 3 0|zoom -2 3|zoom -10 -2|zoom 2 -10|100,200,7 nil|100,200,6 100,200,7|"
                         "100,200,0 100,200,6|100,200,15 100,200,0");
}

// Checks the conversions first and then pins a widget to a tile, before and after the draw that
// creates the layout.
TEST_F(GameWidgetBindings, MinimapConversionsAndPinnedWidgetsFromScripts)
{
    const auto m = std::make_shared<UIMinimap>();
    m->setRect(Rect(0, 0, 200, 100));
    setGlobalObject("m", m);
    // The camera tile sits at the centre of the 200 by 100 rectangle, whose last pixels are 199
    // and 99: (0 + 199) / 2 gives 99 and (0 + 99) / 2 gives 49 in whole numbers. The 32 pixel
    // square around it starts at 84, 34. A position on another floor than the camera gives an
    // empty rectangle and the point -1, -1. Until the first draw the pin calls do nothing, with a
    // widget or with nil.
    expectRuns(R"(
        m:setCameraPosition({x = 1000, y = 1000, z = 7})
        local p = m:getTilePoint({x = 1000, y = 1000, z = 7})
        assert(p.x == 99 and p.y == 49, p.x .. ' ' .. p.y)
        local back = m:getTilePosition(p)
        assert(back.x == 1000 and back.y == 1000 and back.z == 7)
        local r = m:getTileRect({x = 1000, y = 1000, z = 7})
        assert(r.width == 32 and r.height == 32 and r.x == 84 and r.y == 34)
        local none = m:getTileRect({x = 1000, y = 1000, z = 6})
        assert(none.width == 0 and none.height == 0)
        local off = m:getTilePoint({x = 1000, y = 1000, z = 6})
        assert(off.x == -1 and off.y == -1)

        flag = UIWidget.create()
        flag:resize(4, 4)
        m:fillPosition(flag, {x = 1001, y = 1000, z = 7})
        m:anchorPosition(nil, 3, {x = 1001, y = 1000, z = 7}, 3)
        m:centerInPosition(nil, {x = 1001, y = 1000, z = 7})
        assert(flag:getWidth() == 4, 'nothing is pinned before the first draw')
    )");
    (void)g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { m->drawSelf(DrawPoolType::FOREGROUND); });
    // The draw has made the layout, so the pin now works. Tile 1001 is one east of the camera,
    // which at scale 1 moves the square from x 84 to 85. Zooming in doubles the scale and the
    // pinned flag follows, 32 to 64. Once its anchors are removed, zooming out no longer touches
    // it, so it keeps 64.
    expectRuns(R"(
        local layout = m:getLayout()
        assert(layout:getClassName() == 'UIMapAnchorLayout')
        assert(layout:isUIAnchorLayout() == true)
        m:fillPosition(flag, {x = 1001, y = 1000, z = 7})
        assert(flag:getX() == 85 and flag:getWidth() == 32, flag:getX() .. ' ' .. flag:getWidth())
        assert(m:zoomIn() == true)
        assert(flag:getWidth() == 64)
        -- The base class's members work on the minimap's layout.
        layout:removeAnchors(flag)
        assert(m:zoomOut() == true)
        assert(flag:getWidth() == 64)
    )");
    m->destroy();
}

TEST_F(GameWidgetBindings, SpriteIdsFollowTheSpriteSetAndKeepTheirLow16Bits)
{
    const auto s = std::make_shared<UISprite>();
    setGlobalObject("s", s);
    // The load of a missing file has to fail, so that the first script runs without sprites;
    // setting and clearing an id must work then too.
    ASSERT_FALSE(g_sprites.loadSpr("/no-such-sprites"));
    expectRuns(R"(
        s:setSpriteId(5)
        s:clearSprite()
        assert(s:getSpriteId() == 0 and s:hasSprite() == false)
    )");
    // A single sprite of 1024 pixels, which fills 32 by 32, so id 1 exists and 5 does not. The
    // file is written with its extension, while loadSpr() takes the path without it.
    testsupport::SprWriter spr;
    spr.sprite({ testsupport::SprWriter::Run{ 0, std::vector<uint32_t>(1024, 0x406080ffu) } });
    write("things.spr", spr.bytes(0x5eed));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    // 65537 keeps its low 16 bits and becomes 1, the sprite that exists. Id 5 is kept as given
    // though the set has no such sprite; only hasSprite() tells the difference. The colour is
    // taken as a text or as a table with missing fields, and no argument at all puts it back to
    // white.
    expectRuns(R"(
        s:setSpriteId(65537)
        assert(s:getSpriteId() == 1 and s:hasSprite() == true)
        s:setSpriteId(5)
        assert(s:getSpriteId() == 5 and s:hasSprite() == false)
        s:setSpriteId(1)
        s:clearSprite()
        assert(s:getSpriteId() == 0 and s:hasSprite() == false)
        s:setSpriteColor('#ff000080')
        s:setSpriteColor({r = 0, g = 255})
        s:setSpriteColor()
    )");
    EXPECT_EQ(s->getSpriteColor(), Color::white);
    // An object of the wrong class gives the same error as nil, since the conversion to the
    // method's own class finds no object. A number is no colour, so the last call fails on its
    // argument and not on the widget.
    expectLuaErrors({
        { "UISprite.getSpriteId(nil)", "failed to call a member function because the passed object is nil" },
        { "UISprite.getSpriteId(UIGraph.create())", "failed to call a member function because the passed object is nil" },
        { "s:setSpriteColor(5)", "attempt to cast" },
    });
}

// NaN needs a rule of its own, as it is neither below 0 nor above 100 and would slip through a
// plain clamp. 42.5 is set just before it, so the 0 that follows comes from the NaN and not from
// an earlier call.
TEST_F(GameWidgetBindings, ProgressPercentIsClampedFromScripts)
{
    expectRuns(R"(
        local p = UIProgressRect.create()
        p:setPercent(150)  assert(p:getPercent() == 100)
        p:setPercent(-5)   assert(p:getPercent() == 0)
        p:setPercent(42.5) assert(p:getPercent() == 42.5)
        p:setPercent(0/0)  assert(p:getPercent() == 0)
        p:setPercent()     assert(p:getPercent() == 0)
    )");
}

TEST_F(GameWidgetBindings, GraphIndexesCountFromOneAndOutOfRangeOnlyWarns)
{
    const auto g = std::make_shared<UIGraph>();
    // The id appears in brackets in the three expected warnings.
    g->setId("cpu");
    setGlobalObject("g", g);
    luatest::LogCapture log;
    // The first addValue comes before any graph exists, so index 1 is out of range. clear() also
    // restarts the numbering, as the next createGraph() returns 1 again. Index 0 is refused
    // because the scripts count from one, and 2^53 must reach the check uncut: the warning prints
    // all its digits. The remaining calls are valid and add no lines.
    expectRuns(R"(
        g:addValue(1, 5, false)
        assert(g:createGraph() == 1 and g:createGraph() == 2 and g:getGraphsCount() == 2)
        g:clear()
        assert(g:getGraphsCount() == 0 and g:createGraph() == 1)
        g:setLineWidth(0, 3)
        g:setGraphVisible(2 ^ 53, false)
        g:setCapacity(3)
        for v = 1, 5 do g:addValue(1, v, false) end
        g:setTitle(string.rep('t', 100 * 1024))
        g:setInfoText(1, 'cpu')
        g:setLineColor(1, '#ff0000')
        g:setShowLabels(false)
        g:setShowInfo()
    )");
    // The count is a fatal check because the lines are indexed below. The long usage hint is part
    // of the first entry, with line breaks inside it; the other two warnings have just their first
    // line.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "WARNING: [UIGraph::addValue (cpu)] Graph of index 1 out of bounds. Use:\n"
                        "    if graph:getGraphsCount() == 0 then\n"
                        "        graph:createGraph()\n"
                        "        graph:setLineWidth(1, 1)\n"
                        "        graph:setLineColor(1, \"#FF0000\")\n"
                        "    end\n"
                        "    graph:addValue(1,value)");
    EXPECT_EQ(lines[1], "WARNING: [UIGraph::setLineWidth (cpu)] Graph of index 0 out of bounds.");
    EXPECT_EQ(lines[2], "WARNING: [UIGraph::setGraphVisible (cpu)] Graph of index 9007199254740992 out of bounds.");
    // The scripts' graph 1 is element 0 here. With a capacity of 3, the values 1 to 5 leave the
    // last three, as the oldest go first.
    const auto& values = g->getGraphs().at(0).values;
    EXPECT_EQ(std::vector<int>(values.begin(), values.end()), (std::vector<int>{ 3, 4, 5 }));
    EXPECT_EQ(g->getTitle().size(), 100u * 1024);
    EXPECT_EQ(g->getGraphs()[0].infoText, "cpu");
    EXPECT_EQ(g->getGraphs()[0].lineColor, Color(255, 0, 0));
}

// Follows one item, effect and missile widget through setting, refusing and clearing. Each of the
// nine item setter calls that are counted raises onItemChange once, even when it leaves the widget
// as empty as before.
TEST_F(GameWidgetBindings, ThingWidgetsFromScripts)
{
    testsupport::DatWriter dat;
    dat.addItem();
    dat.addItem().flag(5);
    // Seven effects make 7 the highest valid id, which the script sets between two tries with the
    // unknown 99.
    for (int i = 0; i < 7; ++i)
        dat.addEffect();
    dat.addMissile().group().patternX = 3;
    ASSERT_TRUE(load(dat));
    // 70000 keeps its low 16 bits, 70000 - 65536 = 4464. Item 100 does not stack, so its count
    // reads 1 while the 7 shows as its subtype. An unknown effect id still makes an effect, with
    // id 0; a valid id then replaces that 0, and a later unknown one changes nothing. A direction
    // set before there is a missile is remembered and used by the next one, and clearing the
    // missile brings back 8, the value for none.
    expectRuns(R"(
        local i = UIItem.create()
        assert(i:getClassName() == 'UIItem' and i:isDraggable() == true)
        assert(i:getItemId() == 0 and i:getItemCount() == 0 and i:getItemSubType() == 0 and i:getItemCountOrSubType() == 0)
        assert(i:getItem() == nil and i:isVirtual() == false and i:isItemVisible() == true)
        changes = 0
        i.onItemChange = function(self) assert(self == i) changes = changes + 1 end
        i:setItemCount(5)
        assert(changes == 1 and i:getItem() == nil, 'a count without an item still raises the event')
        i:setItemId(101)
        i:setItemCount(70000)
        assert(i:getItemCount() == 4464 and i:getItemCountOrSubType() == 4464)
        i:setItemId(100)
        i:setItemSubType(7)
        assert(i:getItemCount() == 1 and i:getItemCountOrSubType() == 7, 'not stackable')
        local item = i:getItem()
        assert(item:getClassName() == 'Item' and i:getItem() == item)
        i:setItemId(0)
        assert(i:getItem() == nil and changes == 6)
        i:setItem(item)
        assert(i:getItem() == item and i:getItemId() == 100)
        i:clearItem()
        i:setItem(nil)
        assert(changes == 9)
        i:setVirtual('yes') assert(i:isVirtual() == true)
        i:setVirtual() assert(i:isVirtual() == false)
        i:setItemVisible(false) assert(i:isItemVisible() == false)
        i:setShowCount(true)

        local e = UIEffect.create()
        assert(e:isDraggable() == true and e:getEffect() == nil and e:getEffectId() == 0 and e:isEffectVisible() == true)
        e:setEffectId(99)
        assert(e:getEffect():getClassName() == 'Effect' and e:getEffectId() == 0)
        e:setEffectId(7) assert(e:getEffectId() == 7)
        e:setEffectId(99) assert(e:getEffectId() == 7, 'an effect keeps its id')
        e:setEffectId(0) assert(e:getEffect() == nil)
        e:setEffectVisible(false) assert(e:isEffectVisible() == false)

        local m = UIMissile.create()
        assert(m:isDraggable() == true and m:getDirection() == 8 and m:getMissileId() == 0)
        m:setDirection(2) assert(m:getMissile() == nil)
        m:setMissileId(99) assert(m:getMissileId() == 0 and m:getDirection() == 2)
        m:setMissileId(1) assert(m:getMissileId() == 1)
        m:setDirection(3) assert(m:getDirection() == 3)
        m:clearMissile() assert(m:getDirection() == 8)
    )");
    // The objects are valid widgets of another class, and are refused just like nil instead of
    // being read as the wrong type.
    expectLuaErrors({
        { "UIItem.getItemId(nil)", "failed to call a member function because the passed object is nil" },
        { "UIItem.getItemId(UIEffect.create())", "failed to call a member function because the passed object is nil" },
        { "UIMissile.getDirection(UIItem.create())", "failed to call a member function because the passed object is nil" },
    });
}

TEST_F(GameWidgetBindings, CreatureWidgetFromScripts)
{
    ASSERT_TRUE(load(testsupport::creatureWorldDat()));
    const auto w = std::make_shared<UICreature>();
    setGlobalObject("c", w);
    // Setting an outfit makes the creature when there is none, and it faces 2; without a creature
    // the direction reads 8. The size keeps its low 8 bits, 300 - 256 = 44. The local variable
    // keeps the creature alive after setCreature(nil), so the same object can be put back.
    expectRuns(R"(
        local fresh = UICreature.create(7)
        assert(fresh:getClassName() == 'UICreature' and fresh:isDraggable() == false)
        assert(fresh:getCreature() == nil and fresh:getCreatureSize() == 0 and fresh:isCentered() == false)
        assert(fresh:getDirection() == 8)

        c:setOutfit({ type = 4, head = 5 })
        local creature = c:getCreature()
        assert(creature:getClassName() == 'Creature' and c:getDirection() == 2)
        assert(c:getCreature() == creature, 'the same creature')
        c:setCreatureSize(300)
        assert(c:getCreatureSize() == 44)
        c:setCenter(1) assert(c:isCentered() == true)
        c:setCenter() assert(c:isCentered() == false)
        c:setCreature(nil)
        assert(c:getCreature() == nil and c:getDirection() == 8)
        c:setCreature(creature)
        assert(c:getCreature() == creature)
    )");
    // Fatal, because the next lines go through the pointer. They read the outfit after the
    // creature was taken out and put back, so they also show that this did not lose it.
    ASSERT_TRUE(w->getCreature());
    EXPECT_EQ(w->getCreature()->getOutfit().getId(), testsupport::creatureworld::Still);
    EXPECT_EQ(w->getCreature()->getOutfit().getHead(), 5);
    expectLuaErrors({
        { "UICreature.getDirection(nil)", "failed to call a member function because the passed object is nil" },
        { "UICreature.getDirection(UIItem.create())", "failed to call a member function because the passed object is nil" },
        { "c:setOutfit(5)", "attempt to cast" },
    });
}

} // namespace
