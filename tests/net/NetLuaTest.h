#pragma once

#include "runtime/EventDispatcher.h"
#include "support/LuaTestSupport.h"
#include "support/Eventually.h"

#include <chrono>
#include <functional>

// A Lua state whose callbacks the network code raises through g_dispatcher:
// the test thread is the Lua thread and polls the dispatcher itself.
class NetLuaTest : public luatest::LuaTest
{
protected:
    // Polls g_dispatcher until the Lua expression is true (bounded).
    bool pumpUntil(const std::string& expression, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return testsupport::eventually(
            [&] { return run("pumpResult = (" + expression + ") and true or false") && global("pumpResult") == "true"; },
            timeout, [] { g_dispatcher.poll(); }, std::chrono::milliseconds(2));
    }
    // Polls g_dispatcher for a while without a condition.
    void pumpFor(std::chrono::milliseconds duration)
    {
        testsupport::stepFor(duration, [] { g_dispatcher.poll(); }, std::chrono::milliseconds(2));
    }
};
