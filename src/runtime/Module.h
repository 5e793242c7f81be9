#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lua/LuaObject.h"

class ZAMLNode;

// One module of scripts described by a .zamod file: its scripts, its
// dependencies and load options, and the Lua to run after loading and before
// unloading. Each module has its own Lua table, its sandbox, whose missing
// names fall through to the globals. Lua thread only.
class Module : public LuaObject
{
public:
    struct DeviceEntry
    {
        int32_t deviceType = 0; // 0: any
        int32_t os = 0;         // 0: any
    };

    explicit Module(std::string name);
    ~Module() override;

    bool load();
    void unload();
    bool reload();

    bool canUnload() const { return loaded && reloadable && !isDependent(); }
    bool canReload() const { return reloadable && !isDependent(); }
    // Whether some loaded module depends on this one.
    bool isDependent() const;
    // Whether name is among the dependencies, or (recursive) among theirs;
    // a cycle among the dependencies stops the search.
    bool hasDependency(const std::string& name, bool recursive = false) const;

    bool isLoaded() const { return loaded; }
    bool isReloadble() const { return reloadable; }
    bool isSandboxed() const { return sandboxed; }
    bool isAutoLoad() const { return autoLoad; }
    bool isEnabled() const { return enabled; }
    int getAutoLoadPriority() const { return autoLoadPriority; }
    std::string getName() const { return name; }
    std::string getDescription() const { return description; }
    std::string getAuthor() const { return author; }
    std::string getWebsite() const { return website; }
    std::string getVersion() const { return version; }
    const std::vector<std::string>& getScripts() const { return scripts; }
    const std::vector<std::string>& getDependencies() const { return dependencies; }
    // Pushes the sandbox table.
    int getSandbox(LuaInterface* lua);

    // Reads a description's "Module" node into the module; throws on a value
    // that does not convert.
    void discover(const std::shared_ptr<ZAMLNode>& moduleNode);

private:
    bool hasDependency(const std::string& name, bool recursive, std::vector<const Module*>& visited) const;
    void setPackageLoaded(bool toSandbox);
    void runSnippet(const std::string& code, const std::string& chunkName);
    void addScript(const std::string& entry, const std::string& descriptionPath);

    bool enabled = true;
    bool loaded = false;
    bool autoLoad = false;
    bool reloadable = false;
    bool sandboxed = false;
    int32_t autoLoadPriority = 0;
    int sandboxEnv = -1;
    std::string onLoadChunkName;
    std::string onLoadCode;
    std::string onUnloadChunkName;
    std::string onUnloadCode;
    std::string name;
    std::string description;
    std::string author;
    std::string website;
    std::string version;
    std::vector<std::string> dependencies;
    std::vector<std::string> scripts;
    std::vector<std::string> loadLaterModules;
    std::vector<DeviceEntry> devices;
};

using ModulePtr = std::shared_ptr<Module>;
