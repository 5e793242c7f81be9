// Scripts create layouts for a widget, set them up and read their settings back.
#include <gtest/gtest.h>

#include "bindings/framework/FrameworkBindings.h"
#include "runtime/EventDispatcher.h"
#include "support/LuaTestSupport.h"
#include "ui/UIManager.h"
#include "ui/UIWidget.h"

namespace {

// Creates layouts from Lua, sets them up through their setters and compares the values read back
// as one line of text.
class UILayoutBindings : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        // The state must exist before classes are registered in it, and the script needs both
        // widgets and layouts.
        LuaTest::SetUp();
        registerUIWidgetBindings();
        registerUILayoutBindings();
    }
    void TearDown() override
    {
        // Pending events are run while the widgets and the Lua state still exist; the state goes
        // last.
        g_dispatcher.poll();
        g_ui.terminate();
        LuaTest::TearDown();
    }
};

TEST_F(UILayoutBindings, SettersReadBackAndTypeQueries)
{
    // The later width replaces only that half of the cell size, giving 25 by 30. The spacing 260
    // keeps its low byte, 260 - 256 = 4.
    ASSERT_TRUE(run(R"(
        local w = UIWidget.create()
        local grid = UIGridLayout.create(w)
        grid:setCellSize({width = 20, height = 30})
        grid:setCellWidth(25)
        grid:setCellSpacing(260)  -- kept as one byte
        grid:setNumColumns(3)
        grid:setNumLines(2)
        local size = grid:getCellSize()
        local box = UIVerticalLayout.create(w)
        box:setAlignBottom(true)
        box:disableUpdates()
        result = table.concat({ size.width, size.height, grid:getCellSpacing(), grid:getNumColumns(), grid:getNumLines(),
                                tostring(grid:isUIGridLayout()), tostring(grid:isUIBoxLayout()),
                                tostring(box:isUIVerticalLayout()), tostring(box:isUIBoxLayout()), tostring(box:isAlignBottom()),
                                tostring(box:isUpdateDisabled()), tostring(grid:getParentWidget() == w),
                                tostring(UIAnchorLayout.create(w):isUIAnchorLayout()),
                                tostring(UIHorizontalLayout.create(nil):getParentWidget()) }, ' '))"))
        << lastError;
    // A grid is not a box layout but a vertical layout is, and a layout created with nil has no
    // parent.
    EXPECT_EQ(global("result"), "25 30 4 3 2 true false true true true true true true nil");
}

} // namespace
