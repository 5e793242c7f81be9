#pragma once

#include "support/AssetTestSupport.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"

#include <string>
#include <utility>
#include <vector>

namespace bindingstest {

// A fresh Lua state with the framework's and the game layer's API registered
// in the start-up order, g_things started over a mounted temporary folder.
class ClientLuaTest : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        registerFrameworkLuaFunctions();
        registerClientLuaFunctions();
    }

    // Makes a native object a global of the scripts.
    static void setGlobalObject(const char* name, const LuaObjectPtr& object)
    {
        g_luaInterface.pushLuaObject(object);
        g_luaInterface.setGlobal(name);
    }

    void expectRuns(std::string_view code) { EXPECT_TRUE(run(code)) << lastError; }

    // Each chunk raises a Lua error whose text holds the part paired with it.
    void expectLuaErrors(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        for (const auto& [code, error] : cases) {
            EXPECT_FALSE(run(code)) << code;
            EXPECT_TRUE(luatest::contains(lastError, error)) << code << ": " << lastError;
        }
    }
};

} // namespace bindingstest
