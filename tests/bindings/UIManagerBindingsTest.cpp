// Scripts reach the UI manager through g_ui, create layouts, QR-code and
// particle widgets, and build them from layout files through the class tables.
#include <gtest/gtest.h>

#include "support/FrameworkLuaTest.h"
#include "runtime/EventDispatcher.h"
#include "graphics/ParticleManager.h"
#include "support/MountedDir.h"
#include "ui/UIManager.h"

namespace {

class UIManagerBindings : public bindingstest::FrameworkLuaTest
{
protected:
    void SetUp() override
    {
        FrameworkLuaTest::SetUp();
        g_ui.init();
    }
    void TearDown() override
    {
        g_dispatcher.poll();
        g_ui.terminate();
        g_particles.terminate();
        FrameworkLuaTest::TearDown();
    }

    // Runs the chunk and answers its global "result" as text.
    std::string eval(std::string_view code)
    {
        expectRuns(code);
        return global("result");
    }
};

TEST_F(UIManagerBindings, GrabsCompareTheReceiversWithTheRoot)
{
    EXPECT_EQ(eval(R"(
        local root = g_ui.getRootWidget()
        local w = UIWidget.create()
        root:addChild(w)
        local out = { root:getId(), tostring(g_ui.isMouseGrabbed()), tostring(g_ui.isKeyboardGrabbed()) }
        w:grabMouse()
        w:grabKeyboard()
        table.insert(out, tostring(g_ui.isMouseGrabbed()))
        table.insert(out, tostring(g_ui.isKeyboardGrabbed()))
        w:ungrabMouse()
        table.insert(out, tostring(g_ui.isMouseGrabbed()))
        table.insert(out, tostring(g_ui.getPressedWidget()))
        table.insert(out, tostring(g_ui.getDraggingWidget()))
        table.insert(out, tostring(g_ui.isDrawingDebugBoxes()))
        g_ui.setDebugBoxesDrawing(true)
        table.insert(out, tostring(g_ui.isDrawingDebugBoxes()))
        result = table.concat(out, ' '))"),
              "root false false true true false nil nil false true");

    // No receiver at all while a root exists counts as grabbed.
    g_ui.setMouseReceiver(nullptr);
    EXPECT_EQ(eval("result = tostring(g_ui.isMouseGrabbed())"), "true");
}

TEST_F(UIManagerBindings, StylesAndLayoutFilesFromScripts)
{
    testsupport::MountedDir dir;
    dir.write("ui/styles.zaui", "Panel < UIWidget\n  size: 40 30\n");
    dir.write("ui/window.zaui", "Panel\n  id: window\n  Panel\n    id: inner\n");
    EXPECT_EQ(eval(R"(
        local out = { tostring(g_ui.importStyle('ui/styles')), tostring(g_ui.importStyle('ui/missing')),
                      g_ui.getStyleName('panel'), g_ui.getStyleClass('Panel'), g_ui.getStyle('Panel').size,
                      tostring(g_ui.getStyle('Nowhere')), g_ui.getStyleClass('UIQrCode') }
        local shown = g_ui.displayUI('ui/window')
        local loaded = g_ui.loadUI('ui/window', g_ui.getRootWidget())
        table.insert(out, shown:getParent():getId())
        table.insert(out, loaded:getParent():getId())
        table.insert(out, shown:getChildById('inner'):getId() .. '/' .. loaded:getChildById('inner'):getId())
        table.insert(out, tostring(g_ui.loadUI('ui/none', nil)))
        table.insert(out, tostring(g_ui.loadUIFromString('Panel\n  id: s\n', nil):getId()))
        table.insert(out, tostring(g_ui.loadUIFromString('Nowhere\n', nil)))
        table.insert(out, tostring(g_ui.createWidget('Panel', nil):getId() ~= ''))
        table.insert(out, tostring(g_ui.createWidget('Nowhere', nil)))
        result = table.concat(out, ' '))"),
              "true false Panel UIWidget 40 30 nil UIQrCode root root inner/inner nil s nil true nil");

    // createWidgetFromZAML raises into the script; the loaders do not. A
    // table arrives as a node without a tag, which names no style.
    EXPECT_FALSE(run("g_ui.createWidgetFromZAML({ size = '1 1' }, nil)"));
    EXPECT_NE(lastError.find("is not a defined style"), std::string::npos) << lastError;

    g_ui.clearStyles();
    EXPECT_EQ(eval("g_ui.clearStyles() result = tostring(g_ui.getStyle('Panel'))"), "nil");
}

TEST_F(UIManagerBindings, LayoutFactoriesGiveTheirInitialValues)
{
    EXPECT_EQ(eval(R"(
        local grid = UIGridLayout.create(nil)
        local size = grid:getCellSize()
        local out = { size.width, size.height, grid:getNumColumns(), grid:getNumLines(), grid:getCellSpacing(),
                      tostring(grid:getParentWidget()), tostring(grid:isUpdateDisabled()), tostring(grid:isUpdating()) }
        grid:setCellSpacing(3)
        table.insert(out, grid:getCellSpacing())
        table.insert(out, tostring(UILayout.isUIGridLayout(grid)) .. '/' .. tostring(UIGridLayout.isUIGridLayout(grid)))
        local box = UIVerticalLayout.create(nil)
        box:update()
        table.insert(out, tostring(UILayout.isUIBoxLayout(box)))
        table.insert(out, tostring(box:isAlignBottom()))
        box:enableUpdates()
        table.insert(out, tostring(box:isUpdateDisabled()))
        box:disableUpdates()
        table.insert(out, tostring(box:isUpdateDisabled()))
        box:enableUpdates()
        table.insert(out, tostring(box:isUpdateDisabled()))
        local anchors = UIAnchorLayout.create(UIWidget.create())
        anchors:applyStyle(g_ui.getStyle('UIWidget'))
        table.insert(out, tostring(anchors:isUIAnchorLayout()))
        table.insert(out, tostring(UIHorizontalLayout.create(nil):isUIHorizontalLayout()))
        result = table.concat(out, ' '))"),
              "16 16 1 0 0 nil false false 3 true/true true false false true false true true");

    // An object of another class is no parent; a value of another type is refused.
    EXPECT_EQ(eval("result = tostring(UIAnchorLayout.create(UIGridLayout.create(nil)):getParentWidget())"), "nil");
    EXPECT_FALSE(run("UIVerticalLayout.create(5)"));
    EXPECT_NE(lastError.find("attempt to cast a 'number' lua value to"), std::string::npos) << lastError;
}

TEST_F(UIManagerBindings, QrCodeAndParticleWidgetsFromScriptsAndFiles)
{
    EXPECT_EQ(eval(R"(
        local qr = UIQrCode.create('ignored')
        local out = { qr:getClassName(), tostring(qr:getCodeBorder()), '[' .. qr:getCode() .. ']', tostring(qr:getParent()) }
        qr:setCode('hi', 4)
        table.insert(out, qr:getCodeBorder())
        table.insert(out, qr:getCode())
        qr:setCode('', 4)
        table.insert(out, '[' .. qr:getCode() .. ']')
        local empty = UIQrCode.create()
        empty:setCodeBorder(2)
        table.insert(out, empty:getCodeBorder())
        local fx = UIParticles.create()
        fx:addEffect('nowhere')
        table.insert(out, fx:getClassName())
        table.insert(out, tostring(fx:isVisible()))
        result = table.concat(out, ' '))"),
              "UIQrCode 1 [] nil 1 hi [] 2 UIParticles true");

    // The automatic styles build the widgets through the class tables.
    EXPECT_EQ(eval(R"(
        local qr = g_ui.loadUIFromString('UIQrCode\n  id: code\n  code: hi\n  code-border: 4\n', g_ui.getRootWidget())
        result = qr:getClassName() .. ' ' .. qr:getCode() .. ' ' .. qr:getCodeBorder())"),
              "UIQrCode hi 4");
    const UIWidgetPtr qr = g_ui.getRootWidget()->getChildById("code");
    ASSERT_TRUE(qr);
    // The first code sized the empty widget at border 1: 21 modules and 2.
    EXPECT_EQ(qr->getRect().size(), Size(23, 23));

    EXPECT_EQ(eval(R"(
        local fx = g_ui.loadUIFromString('UIParticles\n  id: fx\n  effect: nowhere\n', nil)
        result = fx:getClassName())"),
              "UIParticles");

    EXPECT_FALSE(run("UIQrCode.getCode(UIWidget.create())"));
    EXPECT_NE(lastError.find("failed to call a member function because the passed object is nil"), std::string::npos)
        << lastError;
}

// The class factories that build a layout's widgets run as calls from the
// script that asked for the layout: each widget remembers that script's line,
// also when a class's "create" is the script's own.
TEST_F(UIManagerBindings, WidgetsBuiltForAScriptRememberItsLine)
{
    EXPECT_EQ(eval("Own = { create = function() return UIWidget.create() end }\n"
                   "local w = g_ui.loadUIFromString('UIWidget\\n  id: a\\n  UIWidget\\n    id: b\\n', nil)\n"
                   "local own = g_ui.loadUIFromString('Mine < UIWidget\\n  __class: Own\\nMine\\n', nil)\n"
                   "result = w:getSource() .. ' ' .. w:getChildById('b'):getSource() .. ' ' .. own:getSource()"),
              "test:2 test:2 test:3");
}

// A layout loaded through a library's function or a native one (pcall)
// remembers the script that called them, not their own lines; one loaded by
// no script at all remembers no line.
TEST_F(UIManagerBindings, LayoutsLoadedThroughALibraryRememberTheScriptThatCalledIt)
{
    ASSERT_TRUE(run("function libLayout()\n"
                    "  local w = g_ui.loadUIFromString('UIWidget\\n', nil)\n"
                    "  return w\n"
                    "end",
                    "@corelib/widgets.lua"));
    EXPECT_EQ(eval("local direct = g_ui.loadUIFromString('UIWidget\\n', nil)\n"
                   "local through = libLayout()\n"
                   "local _, native = pcall(g_ui.loadUIFromString, 'UIWidget\\n', nil)\n"
                   "result = direct:getSource() .. ' ' .. through:getSource() .. ' ' .. native:getSource()"),
              "test:1 test:2 test:3");
    EXPECT_EQ(g_ui.loadUIFromString("UIWidget\n", nullptr)->getSource(), ":0");
}

// Every child id of a layout is a field of its parent's table, however many
// children the parent has, next to what scripts store there themselves.
TEST_F(UIManagerBindings, ALayoutsChildIdsAreFieldsOfTheirParents)
{
    EXPECT_EQ(eval(R"(
        local out = {}
        for _, count in ipairs({ 1, 2, 5, 20, 40 }) do
            local text = 'UIWidget\n  id: top\n'
            for i = 1, count do text = text .. '  UIWidget\n    id: c' .. i .. '\n' end
            local top = g_ui.loadUIFromString(text, nil)
            top.own = 'mine'
            local fields, found = 0, 0
            for k, v in pairs(top:getFieldsTable()) do
                fields = fields + 1
                if v == top:getChildById(k) then found = found + 1 end
            end
            top:getChildById('c1'):setId('renamed')
            table.insert(out, count .. ':' .. fields .. ':' .. found .. ':' .. tostring(top.c1 == nil and top.renamed ~= nil))
        end
        result = table.concat(out, ' '))"),
              "1:2:1:true 2:3:2:true 5:6:5:true 20:21:20:true 40:41:40:true");
}

// A layout's widgets are held by the load while they are built. A finaliser
// run as a child's new id moves into its parent's table, which takes the
// child out of its parent and the parent out of the host, destroys both and
// collects, leaves them whole: the id is set and the load goes on to the end.
TEST_F(UIManagerBindings, ALayoutWidgetDroppedWithItsParentWhileItIsNamedStaysWhole)
{
    expectRuns(R"(
        host = UIWidget.create()
        notes = {}
        function drop()
          local top = host:getChildren()[1]
          if not top or top:getChildCount() ~= 1 or top:getChildren()[1]:getId() == 'b' then return false end
          dropped = top:getChildren()[1]
          table.insert(notes, top:getId() .. ' ' .. tostring(top.b == nil))
          top:removeChild(dropped) dropped:destroy()
          host:removeChild(top) top:destroy()
          collectgarbage() collectgarbage()
          return true
        end
        )" + luatest::finaliserAtEachCollection("drop"));
    {
        const luatest::CollectionAtEveryCheck collecting(L);
        expectRuns("top = g_ui.loadUIFromString('UIWidget\\n  id: top\\n  UIWidget\\n    id: b\\n  UIWidget\\n    id: c\\n', host)");
    }
    EXPECT_EQ(eval("collectgarbage() result = table.concat(notes, '|') .. ' ' .. host:getChildCount() .. ' ' .. "
                   "tostring(top:isDestroyed()) .. ' ' .. dropped:getId() .. ' ' .. tostring(dropped:isDestroyed()) .. ' ' .. "
                   "tostring(top:getChildById('c') ~= nil)"),
              "top true 0 true b true true");
}

} // namespace
