/*
 * Turns a module description into settings and a script list, then runs those scripts in Lua and
 * later undoes the load. discover fills the fields that load reads; load brings in dependencies
 * first, then the scripts, then the onLoad code, and finally the modules named under load-later. A
 * Lua table made in the constructor lasts as long as the object: load publishes it in
 * package.loaded, sandboxed code runs inside it, and unload empties it without replacing it, so a
 * reload uses the same table. The loaded flag decides whether load and unload do anything.
 */
#include "runtime/Module.h"

#include <algorithm>
#include <chrono>

#include <lua.hpp>

#include "core/Logger.h"
#include "runtime/ModuleManager.h"
#include "core/ResourceManager.h"
#include "platform/Platform.h"
#include "stdext/format.h"
#include "stdext/string.h"
#include "zaml/ZAMLNode.h"

namespace {

// The text values of a list node's children, null ones skipped.
std::vector<std::string> listValues(const ZAMLNodePtr& moduleNode, std::string_view key)
{
    // A missing key gives an empty list, so callers need no check of their own.
    std::vector<std::string> values;
    if (const ZAMLNodePtr list = moduleNode->get(key))
        for (const ZAMLNodePtr& child : list->children())
            values.push_back(child->value<std::string>());
    return values;
}

// The path without the extension of its file-name part; "." and ".." stay.
std::string removeExtension(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(path).substr(nameStart);
    if (name == "." || name == "..")
        return path;
    // The dot must lie in the file name, not in a directory: "a.b/init" has its dot at 1 but its
    // name starts at 4, so it stays whole, while "ui/main.lua" becomes "ui/main".
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path;
    return path.substr(0, dot);
}

} // namespace

Module::Module(std::string moduleName) : name(std::move(moduleName))
{
    // The sandbox: its own table, falling through to the globals.
    g_luaInterface.newTable();
    // This second table becomes the metatable of the first. Only reads of missing names reach the
    // globals; plain assignments stay in the module's table.
    g_luaInterface.newTable();
    g_luaInterface.getRef(g_luaInterface.getGlobalEnvironmentRef());
    g_luaInterface.setField("__index");
    g_luaInterface.setMetatable();
    sandboxEnv = g_luaInterface.ref();
}

Module::~Module()
{
    g_luaInterface.unref(sandboxEnv);
}

// Only reads the description and runs no Lua code. Absent values get the defaults given here.
void Module::discover(const ZAMLNodePtr& moduleNode)
{
    description = moduleNode->valueAt<std::string>("description", "none");
    author = moduleNode->valueAt<std::string>("author", "none");
    website = moduleNode->valueAt<std::string>("website", "none");
    version = moduleNode->valueAt<std::string>("version", "none");
    enabled = moduleNode->valueAt<bool>("enabled", true);
    autoLoad = moduleNode->valueAt<bool>("autoload", false);
    reloadable = moduleNode->valueAt<bool>("reloadable", true);
    sandboxed = moduleNode->valueAt<bool>("sandboxed", false);
    autoLoadPriority = moduleNode->valueAt<int>("autoload-priority", 9999);

    // A description read again replaces the lists instead of doubling them.
    devices.clear();
    dependencies.clear();
    scripts.clear();
    loadLaterModules.clear();

    // An entry has the form "type:os", and either part may be missing, which leaves that field at
    // its default. In load, a 0 in a field matches every device.
    for (const std::string& entry : listValues(moduleNode, "devices")) {
        const std::vector<std::string> parts = stdext::split(entry, ":");
        DeviceEntry device;
        if (!parts.empty())
            device.deviceType = g_platform.getDeviceTypeByName(parts[0]);
        if (parts.size() > 1)
            device.os = g_platform.getOsByName(parts[1]);
        devices.push_back(device);
    }
    dependencies = listValues(moduleNode, "dependencies");
    for (const std::string& entry : listValues(moduleNode, "scripts"))
        addScript(entry, moduleNode->source());
    loadLaterModules = listValues(moduleNode, "load-later");

    if (const ZAMLNodePtr node = moduleNode->get("@onLoad")) {
        // The leading "@" tells Lua that the chunk name is a source location, so errors in the
        // snippet point to the description.
        onLoadChunkName = "@" + node->source() + ":[" + node->tag() + "]";
        onLoadCode = node->value<std::string>();
    }
    if (const ZAMLNodePtr node = moduleNode->get("@onUnload")) {
        onUnloadChunkName = "@" + node->source() + ":[" + node->tag() + "]";
        onUnloadCode = node->value<std::string>();
    }
}

void Module::addScript(const std::string& entry, const std::string& descriptionSource)
{
    // The node's source is "path:line"; the path is what entries resolve against.
    std::string descriptionPath = descriptionSource;
    if (const size_t colon = descriptionPath.rfind(':'); colon != std::string::npos)
        descriptionPath.resize(colon);
    std::string path = removeExtension(stdext::resolve_path(entry, descriptionPath));
    if (path.empty() || path.back() != '*') {
        scripts.push_back(path);
        return;
    }
    path.pop_back();
    if (!path.empty() && path.back() == '/')
        path.pop_back();
    for (const std::string& file : g_resources.listDirectoryFiles(path.empty() ? "/" : path, true, false, true)) {
        if (!g_resources.isFileType(file, "lua"))
            continue;
        std::string script = removeExtension(file);
        // A script already listed keeps its earlier place, so a description can name the files
        // that must run first and let a wildcard add the rest.
        if (std::find(scripts.begin(), scripts.end(), script) == scripts.end())
            scripts.push_back(std::move(script));
    }
}

// Looks only at direct dependencies of modules that are loaded at this moment.
bool Module::isDependent() const
{
    for (const ModulePtr& module : g_modules.getModules())
        if (module->isLoaded() && module->hasDependency(name, false))
            return true;
    return false;
}

bool Module::hasDependency(const std::string& dependency, bool recursive) const
{
    std::vector<const Module*> visited;
    return hasDependency(dependency, recursive, visited);
}

// Direct names are compared before any lookup, so a dependency counts even if no such module
// exists. The shared visited list ends the search in cycles: with A and B depending on each other,
// asking A for C goes to B, finds A visited and returns false.
bool Module::hasDependency(const std::string& dependency, bool recursive, std::vector<const Module*>& visited) const
{
    if (std::find(dependencies.begin(), dependencies.end(), dependency) != dependencies.end())
        return true;
    if (!recursive)
        return false;
    visited.push_back(this);
    for (const std::string& depName : dependencies) {
        const ModulePtr dep = g_modules.getModule(depName);
        if (!dep || std::find(visited.begin(), visited.end(), dep.get()) != visited.end())
            continue;
        if (dep->hasDependency(dependency, true, visited))
            return true;
    }
    return false;
}

// Returns the number of values left on the Lua stack, as Lua expects of a bound function.
int Module::getSandbox(LuaInterface* lua)
{
    lua->getRef(sandboxEnv);
    return 1;
}

// With true, require of this module's name yields the sandbox table; with false, the nil removes
// the entry. Each path leaves the Lua stack at the height it had on entry.
void Module::setPackageLoaded(bool toSandbox)
{
    lua_State* L = g_luaInterface.getLuaState();
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "loaded");
    if (lua_istable(L, -1)) {
        if (toSandbox)
            g_luaInterface.getRef(sandboxEnv);
        else
            lua_pushnil(L);
        lua_setfield(L, -2, name.c_str());
    }
    lua_pop(L, 2);
}

// Exceptions pass to the caller; load and unload each catch them and reset the thread environment
// there.
void Module::runSnippet(const std::string& code, const std::string& chunkName)
{
    g_luaInterface.compileFunction(code, chunkName);
    if (sandboxed) {
        g_luaInterface.getRef(sandboxEnv);
        g_luaInterface.setEnv();
    }
    g_luaInterface.protectedCall(0, 0);
}

bool Module::load()
{
    // True means only that nothing failed: a disabled module, or one for other devices, also
    // returns true and stays unloaded.
    if (loaded || !enabled)
        return true;

    if (!devices.empty()) {
        const Platform::Device current = g_platform.getDevice();
        // One matching entry is enough, but within it both type and system must match.
        const bool matches = std::any_of(devices.begin(), devices.end(), [&current](const DeviceEntry& entry) {
            return (entry.deviceType == 0 || entry.deviceType == current.type) && (entry.os == 0 || entry.os == current.os);
        });
        if (!matches)
            return true;
    }

    const auto start = std::chrono::steady_clock::now();
    const ModulePtr self = std::static_pointer_cast<Module>(asLuaObject());
    // A dependency loaded on the way gives the current module back when done.
    const ModulePtr outer = g_modules.getCurrentModule();
    g_modules.setCurrentModule(self);

    try {
        setPackageLoaded(true);
        for (const std::string& depName : dependencies) {
            if (depName == name)
                throw stdext::exception("cannot depend on itself");
            const ModulePtr dep = g_modules.getModule(depName);
            if (!dep)
                throw stdext::exception(stdext::format_string("dependency '%s' was not found", depName));
            // Checked before the dependency loads, since two modules that need each other would
            // otherwise call load in turn without end.
            if (dep->hasDependency(name, true))
                throw stdext::exception(stdext::format_string("dependency '%s' is recursively depending on itself", depName));
            if (!dep->isLoaded() && !dep->load())
                throw stdext::exception(stdext::format_string("dependency '%s' has failed to load", depName));
        }

        // Must come after the dependencies: a sandboxed one resets the thread environment when its
        // own load ends, which would undo this.
        if (sandboxed)
            g_luaInterface.setThreadEnvironment(sandboxEnv);
        for (const std::string& script : scripts) {
            g_luaInterface.loadScriptFile(script);
            g_luaInterface.protectedCall(0, 0);
        }
        // Runs after the scripts, so it can call the functions they define.
        if (!onLoadCode.empty())
            runSnippet(onLoadCode, onLoadChunkName);
        if (sandboxed)
            g_luaInterface.resetThreadEnvironment();
    } catch (const std::exception& e) {
        setPackageLoaded(false);
        if (sandboxed)
            g_luaInterface.resetThreadEnvironment();
        g_logger.error(stdext::format_string("Unable to load module '%s': %s", name, e.what()));
        g_modules.setCurrentModule(outer);
        return false;
    }

    // Set before the load-later modules run, so one of them that depends on this module finds it
    // loaded and does not load it again.
    loaded = true;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_logger.debug(stdext::format_string("Loaded module '%s' (%.2fs)", name, seconds));
    g_modules.updateModuleLoadOrder(self);

    // A missing or failing module here does not change the result, as this one is already loaded.
    for (const std::string& laterName : loadLaterModules) {
        const ModulePtr later = g_modules.getModule(laterName);
        if (!later)
            g_logger.error(stdext::format_string("Unable to find module '%s' required by '%s'", laterName, name));
        else if (!later->isLoaded())
            later->load();
    }

    g_modules.setCurrentModule(outer);
    return true;
}

void Module::unload()
{
    if (!loaded)
        return;

    try {
        if (sandboxed)
            g_luaInterface.setThreadEnvironment(sandboxEnv);
        if (!onUnloadCode.empty())
            runSnippet(onUnloadCode, onUnloadChunkName);
        if (sandboxed)
            g_luaInterface.resetThreadEnvironment();
    } catch (const std::exception& e) {
        // An error in the unload code is logged but does not stop the unload; the cleanup below
        // still runs.
        if (sandboxed)
            g_luaInterface.resetThreadEnvironment();
        g_logger.error(stdext::format_string("Unable to unload module '%s': %s", name, e.what()));
    }

    // Empty the sandbox; clearing fields during the traversal is allowed.
    lua_State* L = g_luaInterface.getLuaState();
    g_luaInterface.getRef(sandboxEnv);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        lua_pop(L, 1);
        // lua_rawset pops a key and a value, so the key is copied first; the original stays on top
        // for the next lua_next. The table then sits at -4, below key, copy and nil.
        lua_pushvalue(L, -1);
        lua_pushnil(L);
        lua_rawset(L, -4);
    }
    // The last lua_next has popped its key and pushed nothing, so only the sandbox table is left
    // to remove.
    lua_pop(L, 1);

    setPackageLoaded(false);
    loaded = false;
    g_modules.updateModuleLoadOrder(std::static_pointer_cast<Module>(asLuaObject()));
}

// On a module that is not loaded, unload does nothing and this is a plain load.
bool Module::reload()
{
    unload();
    return load();
}
