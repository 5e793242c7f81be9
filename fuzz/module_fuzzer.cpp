// A module description (.zamod) discovered by the module manager: its keys,
// device list, script entries (wildcards list the folder) and the Lua
// snippets' chunk names; then the dependency queries over every module
// known so far, cycles included. Errors are logged, never a crash.
#include "LoaderFuzzing.h"
#include "runtime/Module.h"
#include "runtime/ModuleManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool luaReady = (fuzzing::startLua(), true);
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
