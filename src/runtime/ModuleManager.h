#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/Module.h"

class ScheduledEvent;

// Discovers the module descriptions one directory below the virtual root,
// keeps the known modules (loaded ones in front, most recently loaded first),
// loads the auto-load modules by priority, unloads and reloads them, and can
// watch their files and reload a module whose file changed (live reload).
// Lua thread only, except the file scan of live reload, which runs on a pool
// worker over its own list and hands the reload back to g_dispatcher.
class ModuleManager
{
public:
    // Shows the live-reload mark in the window title; filled by the
    // application (window title = application name + suffix).
    using TitleSuffixSetter = std::function<void(const std::string& suffix)>;

    void discoverModules();
    void autoLoadModules(int maxPriority);
    ModulePtr discoverModule(const std::string& path);
    void ensureModuleLoaded(std::string_view name);
    void unloadModules();
    void reloadModules();
    ModulePtr getModule(std::string_view name) const;
    std::deque<ModulePtr> getModules() const { return m_modules; }
    ModulePtr getCurrentModule() const { return m_currentModule; }
    void enableAutoReload();
    bool isAutoReloadEnabled() const { return m_autoReloadEnabled; }

    // Native only.
    void updateModuleLoadOrder(const ModulePtr& module);
    void setCurrentModule(const ModulePtr& module) { m_currentModule = module; }
    // Shutdown: forgets every module.
    void clear();
    void setTitleSuffixSetter(TitleSuffixSetter setter) { m_titleSuffixSetter = std::move(setter); }

private:
    struct FileInfo
    {
        std::string path;
        int64_t time = 0;
    };
    struct WatchedModule
    {
        ModulePtr module;
        std::vector<FileInfo> files;
    };

    std::deque<ModulePtr> m_modules;
    std::multimap<int, ModulePtr> m_autoLoadModules;
    ModulePtr m_currentModule;
    bool m_autoReloadEnabled = false;
    TitleSuffixSetter m_titleSuffixSetter;
    std::shared_ptr<std::vector<WatchedModule>> m_watched;
    std::shared_ptr<std::atomic<bool>> m_scanning;
    std::shared_ptr<ScheduledEvent> m_reloadEvent;
};

extern ModuleManager g_modules;
