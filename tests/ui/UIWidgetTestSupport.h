#pragma once

#include <sstream>
#include <string>
#include <string_view>

#include "core/EventDispatcher.h"
#include "graphics/DrawPoolManager.h"
#include "lua/LuaTestSupport.h"
#include "support/ManualClock.h"
#include "ui/UIManager.h"
#include "ui/UIWidget.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLNode.h"

namespace uitest {

// Real widgets over a fresh Lua state with the widget class declared; the
// scripts see the widgets the test exposes as globals and record what their
// callbacks receive into the global table "log".
class WidgetTest : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        g_luaInterface.declareClass<UIWidget, LuaObject>();
        ASSERT_TRUE(run("log = {}"));
    }

    void TearDown() override
    {
        poll();
        g_ui.terminate();
        LuaTest::TearDown();
    }

    static UIWidgetPtr make(std::string_view id = {}, const UIWidgetPtr& parent = nullptr)
    {
        auto widget = std::make_shared<UIWidget>();
        if (!id.empty())
            widget->setId(id);
        if (parent)
            parent->addChild(widget);
        return widget;
    }

    void expose(std::string_view name, const UIWidgetPtr& widget)
    {
        luavalue_push(widget);
        g_luaInterface.setGlobal(name);
    }

    // Runs the deferred events (geometry, index states, restyles) as the end
    // of a dispatcher pass does.
    static void poll() { g_dispatcher.poll(); }

    // The log table as one text: entries joined by "|".
    std::string logText()
    {
        EXPECT_TRUE(run("logText = table.concat(log, '|')"));
        return global("logText");
    }
    void clearLog() { ASSERT_TRUE(run("log = {}")); }

    static ZAMLNodePtr parseStyle(std::string_view text)
    {
        std::istringstream in{ std::string(text) };
        const ZAMLNodePtr doc = ZAMLDocument::parse(in, "test.zaui");
        return doc->children().front();
    }

    testsupport::ManualClock clock;
};

} // namespace uitest
