#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/EventDispatcher.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/TextureManager.h"
#include "support/LuaTestSupport.h"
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

// Widgets that draw into the real user-interface pool, with an empty
// texture cache on either side of each test.
class PooledWidgetTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        g_textures.clearCache();
        g_drawPool.init(32);
    }

    void TearDown() override
    {
        g_drawPool.terminate();
        g_textures.clearCache();
        WidgetTest::TearDown();
    }

    // One frame of the user-interface pool, recorded whatever its refresh
    // timing after the (absent) main thread has taken the previous one.
    static const std::vector<DrawPool::QueuedDraw>& record(const std::function<void()>& fill)
    {
        g_drawPool.takeRecording(DrawPoolType::FOREGROUND);
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, fill, nullptr, Rect(), Rect(), Color::alpha, true);
        return g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    }
};

} // namespace uitest
