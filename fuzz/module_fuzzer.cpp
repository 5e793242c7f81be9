// A module description (.zamod) discovered by the module manager: its keys,
// device list, script entries (wildcards list the folder) and the Lua
// snippets' chunk names; then the dependency queries over every module
// known so far, cycles included. Errors are logged, never a crash.
#include <sanitizer/lsan_interface.h>

#include "LoaderFuzzing.h"
#include "core/Module.h"
#include "core/ModuleManager.h"
#include "lua/LuaInterface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool luaReady = [] {
        // The bound functions live in userdata of LuaJIT's own allocator,
        // which the leak checker does not scan: they only look lost.
        __lsan_disable();
        g_luaInterface.init();
        __lsan_enable();
        return true;
    }();
    (void)luaReady;
    fuzzing::writeFile("module.zamod", data, size);
    (void)g_modules.discoverModule("/module.zamod");
    for (const ModulePtr& module : g_modules.getModules()) {
        (void)module->isDependent();
        (void)module->canUnload();
        for (const std::string& dependency : module->getDependencies())
            (void)module->hasDependency(dependency, true);
        (void)module->hasDependency("client", true);
    }
    // Modules of earlier inputs stay for a while, so that dependencies
    // between descriptions are followed too.
    if (g_modules.getModules().size() > 64)
        g_modules.clear();
    return 0;
}
