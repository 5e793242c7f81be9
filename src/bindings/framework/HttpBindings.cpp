/*
 * Gives scripts two ways to the network: LoginHttp objects, which they create themselves, and the
 * single g_http table bound to the global Http object.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "net/Http.h"
#include "net/LoginHttp.h"

void registerLoginHttpBindings()
{
    auto& lua = g_luaInterface;
    lua.declareClass("LoginHttp", "LuaObject");
    // Arguments are dropped: every login object starts empty.
    lua.addClassStaticFunction<LoginHttp>("create", [] { return std::make_shared<LoginHttp>(); });
    lua.addClassMemberFunction<LoginHttp>("httpLogin", &LoginHttp::httpLogin);
}

void registerHttpBindings()
{
    auto bind = singletonBinder("g_http", &g_http);
    bind("setUserAgent", &Http::setUserAgent);
    bind("setEnableTimeOutOnReadWrite", &Http::setEnableTimeOutOnReadWrite);
    bind("addCustomHeader", &Http::addCustomHeader);
    bind("get", &Http::get);
    bind("post", &Http::post);
    bind("download", &Http::download);
    bind("ws", &Http::ws);
    bind("wsSend", &Http::wsSend);
    // wsClose and cancel are two Lua names for one member, so a change to Http::cancel affects
    // both.
    bind("wsClose", &Http::cancel);
    bind("cancel", &Http::cancel);
}
