#pragma once

#include "bindings/framework/FrameworkBindings.h"
#include "support/LuaTestSupport.h"

namespace bindingstest {

// A fresh Lua state with the whole framework registered, as the application
// does at start-up.
class FrameworkLuaTest : public luatest::LuaTest
{
protected:
    void SetUp() override
    {
        LuaTest::SetUp();
        registerFrameworkLuaFunctions();
    }

    // Runs the chunk and fails the test with the Lua error when it raises.
    void expectRuns(std::string_view code)
    {
        EXPECT_TRUE(run(code)) << lastError;
    }
};

} // namespace bindingstest
