/*
 * Makes the module system scriptable in two parts: the g_modules table for the global
 * ModuleManager, and the Module class for single modules. Module has no create function here, so
 * scripts work with modules handed to them, not with ones they build.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "runtime/Module.h"
#include "runtime/ModuleManager.h"
#include "bindings/framework/SingletonBinder.h"
#include "lua/luabinder.h"

void registerModuleManagerBindings()
{
    using M = ModuleManager;
    auto bind = singletonBinder("g_modules", &g_modules);

    bind("discoverModules", &M::discoverModules);
    bind("autoLoadModules", &M::autoLoadModules);
    bind("discoverModule", &M::discoverModule);
    bind("ensureModuleLoaded", &M::ensureModuleLoaded);
    bind("unloadModules", &M::unloadModules);
    bind("reloadModules", &M::reloadModules);
    // These lines are registered well before the Module class is declared. That order works
    // because the members are only bound here and not called.
    bind("getModule", &M::getModule);
    bind("getModules", &M::getModules);
    bind("getCurrentModule", &M::getCurrentModule);
    bind("enableAutoReload", &M::enableAutoReload);
}

void registerModuleBindings()
{
    auto& lua = g_luaInterface;
    // Has to come before the functions below are attached to the class.
    lua.declareClass<Module>();
    lua.addClassMemberFunction<Module>("load", &Module::load);
    lua.addClassMemberFunction<Module>("unload", &Module::unload);
    lua.addClassMemberFunction<Module>("reload", &Module::reload);
    lua.addClassMemberFunction<Module>("canReload", &Module::canReload);
    lua.addClassMemberFunction<Module>("canUnload", &Module::canUnload);
    lua.addClassMemberFunction<Module>("isLoaded", &Module::isLoaded);
    // The spelling is the name scripts must use; correcting the string would break their calls. It
    // is bound to a different member than canReload.
    lua.addClassMemberFunction<Module>("isReloadble", &Module::isReloadble);
    lua.addClassMemberFunction<Module>("isSandboxed", &Module::isSandboxed);
    lua.addClassMemberFunction<Module>("getDescription", &Module::getDescription);
    lua.addClassMemberFunction<Module>("getName", &Module::getName);
    lua.addClassMemberFunction<Module>("getAuthor", &Module::getAuthor);
    lua.addClassMemberFunction<Module>("getWebsite", &Module::getWebsite);
    lua.addClassMemberFunction<Module>("getVersion", &Module::getVersion);
    // Works on the stack itself: pushes the module's sandbox table.
    lua.addClassMemberFunction<Module>("getSandbox", &Module::getSandbox);
    lua.addClassMemberFunction<Module>("isAutoLoad", &Module::isAutoLoad);
    lua.addClassMemberFunction<Module>("getAutoLoadPriority", &Module::getAutoLoadPriority);
}
