/*
 * Fills the g_platform table with process, file and system functions of the global Platform
 * object, and defines how a device record is pushed to Lua.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "platform/Platform.h"
#include "bindings/framework/SingletonBinder.h"

// The device record reaches scripts as a table with the integer fields
// "type" and "os".
int luavalue_push(const Platform::Device& device)
{
    lua_State* L = g_luaInterface.getLuaState();
    // The sizes are hints: no array slots and two named fields.
    lua_createtable(L, 0, 2);
    lua_pushinteger(L, device.type);
    // The table sits at -2 while the value is on top; lua_setfield pops the value, so the table is
    // on top again for the next field.
    lua_setfield(L, -2, "type");
    lua_pushinteger(L, device.os);
    lua_setfield(L, -2, "os");
    // Number of values left on the stack: the table alone.
    return 1;
}

void registerPlatformBindings()
{
    using P = Platform;
    auto bind = singletonBinder("g_platform", &g_platform);

    bind("spawnProcess", &P::spawnProcess);
    bind("getProcessId", &P::getProcessId);
    bind("isProcessRunning", &P::isProcessRunning);
    bind("copyFile", &P::copyFile);
    bind("fileExists", &P::fileExists);
    bind("removeFile", &P::removeFile);
    bind("killProcess", &P::killProcess);
    bind("getTempPath", &P::getTempPath);
    bind("openUrl", &P::openUrl);
    bind("getCPUName", &P::getCPUName);
    bind("getTotalSystemMemory", &P::getTotalSystemMemory);
    bind("getOSName", &P::getOSName);
    bind("getFileModificationTime", [](const std::string& file) -> int64_t {
        // The cast gives the binder a fixed 64-bit integer, whatever type the platform call
        // returns.
        return static_cast<int64_t>(g_platform.getFileModificationTime(file));
    });
    bind("getDevice", &P::getDevice);
    bind("getDeviceShortName", &P::getDeviceShortName);
    bind("getOsShortName", &P::getOsShortName);
    bind("isDesktop", &P::isDesktop);
    bind("isMobile", &P::isMobile);
    bind("isBrowser", &P::isBrowser);
    bind("isConsole", &P::isConsole);
    bind("openDir", &P::openDir);
}
