#pragma once

#include "assets/AssetTestSupport.h"
#include "bindings/client/ClientBindings.h"
#include "bindings/framework/FrameworkBindings.h"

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
};

} // namespace bindingstest
