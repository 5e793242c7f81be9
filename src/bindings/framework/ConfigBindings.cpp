/*
 * Opens configuration to Lua in two parts: a g_configs table over the global ConfigManager, and a
 * Config class whose members work on one configuration object. The manager's functions need no
 * instance, while the Config members are called on an object the script holds.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "runtime/ConfigManager.h"
#include "bindings/framework/SingletonBinder.h"
#include "lua/luabinder.h"

void registerConfigManagerBindings()
{
    using M = ConfigManager;
    auto bind = singletonBinder("g_configs", &g_configs);

    bind("getSettings", &M::getSettings);
    bind("get", &M::get);
    bind("loadSettings", &M::loadSettings);
    bind("load", &M::load);
    bind("unload", &M::unload);
    bind("create", &M::create);
}

void registerConfigBindings()
{
    auto& lua = g_luaInterface;
    // No create function is bound on the class itself; the create that scripts can call belongs to
    // g_configs.
    lua.declareClass<Config>();
    // The binding adds no saving of its own around the setters below, so scripts have save as a
    // separate call.
    lua.addClassMemberFunction<Config>("save", &Config::save);
    lua.addClassMemberFunction<Config>("setValue", &Config::setValue);
    lua.addClassMemberFunction<Config>("setList", &Config::setList);
    lua.addClassMemberFunction<Config>("getValue", &Config::getValue);
    lua.addClassMemberFunction<Config>("getList", &Config::getList);
    lua.addClassMemberFunction<Config>("exists", &Config::exists);
    lua.addClassMemberFunction<Config>("remove", &Config::remove);
    lua.addClassMemberFunction<Config>("setNode", &Config::setNode);
    lua.addClassMemberFunction<Config>("getNode", &Config::getNode);
    lua.addClassMemberFunction<Config>("getNodeSize", &Config::getNodeSize);
    lua.addClassMemberFunction<Config>("getOrCreateNode", &Config::getOrCreateNode);
    lua.addClassMemberFunction<Config>("mergeNode", &Config::mergeNode);
    lua.addClassMemberFunction<Config>("getFileName", &Config::getFileName);
    lua.addClassMemberFunction<Config>("clear", &Config::clear);
}
