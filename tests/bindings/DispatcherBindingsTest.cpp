/*
 * Checks that a script can hold, read, cancel and annotate the events it posts: one script posts
 * three of them, two polls let them run, and a second script reads back what happened.
 */
#include <gtest/gtest.h>

#include "support/LuaTestSupport.h"
#include "bindings/framework/FrameworkBindings.h"
#include "runtime/EventDispatcher.h"

namespace {

class DispatcherBindings : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerDispatcherBindings();
        registerEventBindings();
    }
};

} // namespace

// Events reach scripts through the pointer the dispatcher returns; scripts
// read and change them through their class methods and may keep fields on them.
TEST_F(DispatcherBindings, ScriptsKeepInspectAndCancelTheEventsTheyPost)
{
    // ran, later and plainEvent are globals because the second script needs them; the locals end
    // with this chunk.
    ASSERT_TRUE(run(R"(
        ran = {}
        local plain = g_dispatcher.addEvent(function() ran.plain = true end)
        local canceled = g_dispatcher.addEvent(function() ran.canceled = true end)
        canceled:cancel()
        later = g_dispatcher.scheduleEvent(function() ran.later = true end, 0)
        later.note = "kept on the event"
        plainEvent = plain
        wasCanceled = canceled:isCanceled()
        delay = later:delay()
    )")) << lastError;
    // Nothing has run before this point, so the cancel above comes in time and its callback must
    // stay unrun.
    g_dispatcher.poll();
    g_dispatcher.poll();
    ASSERT_TRUE(run(R"(
        plainRan = ran.plain == true and plainEvent:isExecuted()
        canceledRan = ran.canceled == true
        laterRan = ran.later == true and later:isExecuted()
        note = later.note
    )")) << lastError;
    EXPECT_EQ(global("wasCanceled"), "true");
    EXPECT_EQ(global("delay"), "0");
    EXPECT_EQ(global("plainRan"), "true");
    EXPECT_EQ(global("canceledRan"), "false");
    EXPECT_EQ(global("laterRan"), "true");
    EXPECT_EQ(global("note"), "kept on the event");
}
