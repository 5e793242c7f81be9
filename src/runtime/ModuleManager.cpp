/*
 * Turns the module descriptions found under the virtual root into Module objects and drives their
 * loading, unloading and reloading. Discovery fills m_modules and the priority map, and
 * autoLoadModules then walks that map. Module state and list order belong together:
 * updateModuleLoadOrder moves a module to the front or back according to whether it is loaded. For
 * live reload a repeating event starts a file scan on a pool worker, and the scan posts any reload
 * back to the dispatcher.
 */
#include "runtime/ModuleManager.h"

#include <algorithm>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "runtime/ScheduledEvent.h"
#include "core/ThreadPool.h"
#include "platform/Platform.h"
#include "stdext/format.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLNode.h"
#include "core/StartupOrder.h"

ModuleManager g_modules ZANTOR_STARTUP(Modules);

void ModuleManager::discoverModules()
{
    // Only the auto-load map is rebuilt; m_modules is kept, so running discovery again refreshes
    // known modules instead of dropping them.
    m_autoLoadModules.clear();
    for (const std::string& dir : g_resources.listDirectoryFiles("/")) {
        for (const std::string& file : g_resources.listDirectoryFiles("/" + dir)) {
            if (!g_resources.isFileType(file, "zamod"))
                continue;
            const ModulePtr module = discoverModule("/" + dir + "/" + file);
            if (module && module->isAutoLoad())
                m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
        }
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& path)
{
    ModulePtr module;
    try {
        const ZAMLDocumentPtr doc = ZAMLDocument::parse(path);
        const ZAMLNodePtr moduleNode = doc->at("Module");
        const std::string name = moduleNode->at("name")->value<std::string>();
        module = getModule(name);
        const bool isNew = !module;
        // A known name gets its existing object refreshed, so pointers held elsewhere still refer
        // to the same module and the list gets no second entry.
        if (isNew)
            module = std::make_shared<Module>(name);
        module->discover(moduleNode);
        if (isNew)
            m_modules.push_back(module);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Unable to discover module from file '%s': %s", path, e.what()));
    }
    return module;
}

void ModuleManager::autoLoadModules(int maxPriority)
{
    // The multimap is sorted by ascending priority, so the first one above the limit ends the
    // walk. With priorities 10, 100 and 500 and a limit of 100, the first two load. A later call
    // starts again from the lowest priority.
    for (const auto& [priority, module] : m_autoLoadModules) {
        if (priority > maxPriority)
            break;
        module->load();
    }
}

void ModuleManager::ensureModuleLoaded(std::string_view name)
{
    const ModulePtr module = getModule(name);
    if (!module || !module->load())
        g_logger.fatal(stdext::format_string("Unable to load '%s' module", name));
}

void ModuleManager::unloadModules()
{
    // Walks a copy, because updateModuleLoadOrder erases and reinserts entries, which would
    // invalidate iterators into m_modules.
    const std::deque<ModulePtr> modules = m_modules;
    for (const ModulePtr& module : modules)
        module->unload();
}

void ModuleManager::reloadModules()
{
    std::deque<ModulePtr> toLoad;
    // Unloading a module can free its dependencies for a later pass.
    for (int pass = 0; pass < 10; ++pass) {
        const std::deque<ModulePtr> modules = m_modules;
        for (const ModulePtr& module : modules) {
            // canReload() is false while a loaded module depends on this one. If A depends on B
            // and B is listed first, pass one unloads only A and pass two unloads B; push_front
            // then gives B, A as load order. The isLoaded() test keeps modules unloaded in an
            // earlier pass from being queued twice.
            if (module->isLoaded() && module->canReload()) {
                module->unload();
                toLoad.push_front(module);
            }
        }
    }
    // The modules unloaded last (the dependencies) load first.
    for (const ModulePtr& module : toLoad)
        module->load();
}

ModulePtr ModuleManager::getModule(std::string_view name) const
{
    for (const ModulePtr& module : m_modules)
        if (module->getName() == name)
            return module;
    return nullptr;
}

void ModuleManager::updateModuleLoadOrder(const ModulePtr& module)
{
    // The module's loaded state must be updated before this call, since it decides the end of the
    // list. Erasing first keeps a single entry per module.
    if (const auto it = std::find(m_modules.begin(), m_modules.end(), module); it != m_modules.end())
        m_modules.erase(it);
    if (module->isLoaded())
        m_modules.push_front(module);
    else
        m_modules.push_back(module);
}

void ModuleManager::clear()
{
    // Canceled before the lists are emptied, so that no new scan starts; a reload already queued
    // finds its module gone and returns.
    if (m_reloadEvent) {
        m_reloadEvent->cancel();
        m_reloadEvent.reset();
    }
    m_modules.clear();
    m_autoLoadModules.clear();
    m_currentModule.reset();
}

void ModuleManager::enableAutoReload()
{
    if (m_autoReloadEnabled)
        return;
    if (m_titleSuffixSetter)
        m_titleSuffixSetter(" (LIVE RELOAD ENABLED)");
    m_autoReloadEnabled = true;

    // Shared by pointer with the scan, so the list outlives this call. It is built once: modules
    // discovered or files added later are not watched.
    auto watched = std::make_shared<std::vector<WatchedModule>>();
    for (const ModulePtr& module : getModules()) {
        if (!module->isReloadble())
            continue;
        WatchedModule entry{ module, {} };
        for (const std::string& file : g_resources.listDirectoryFiles("/" + module->getName(), true, false, true)) {
            const int64_t time = static_cast<int64_t>(g_platform.getFileModificationTime(g_resources.getRealPath(file)));
            if (time > 0)
                entry.files.push_back({ file, time });
        }
        if (entry.files.empty())
            g_logger.warning("ERROR: unable to find any file for module(" + module->getName() + ")");
        else
            watched->push_back(std::move(entry));
    }
    m_watched = watched;
    m_scanning = std::make_shared<std::atomic<bool>>(false);

    // The scan runs on a pool worker over its own list; at most one module is
    // reloaded per scan, back on the Lua thread.
    m_reloadEvent = g_dispatcher.cycleEvent([watched, scanning = m_scanning] {
        // exchange returns the previous value, so a tick that finds a scan still running does
        // nothing. This keeps a single worker at a time on the recorded times, which have no lock.
        if (scanning->exchange(true))
            return;
        g_threadPool.detachBackgroundTask([watched, scanning] {
            for (WatchedModule& entry : *watched) {
                for (FileInfo& file : entry.files) {
                    const int64_t time = static_cast<int64_t>(g_platform.getFileModificationTime(g_resources.getRealPath(file.path)));
                    if (time > file.time) {
                        // Recorded before the reload is posted, or the next scan would report the
                        // same change again.
                        file.time = time;
                        g_dispatcher.addEvent([module = entry.module] {
                            // Forgotten meanwhile (shutdown): nothing to reload.
                            if (g_modules.getModule(module->getName()) != module)
                                return;
                            g_logger.info("Reloading " + module->getName());
                            module->reload();
                        });
                        // Both exits must clear the flag, or every later tick would return early.
                        // Other changed files keep their old times and are found by later scans,
                        // so three changed files take three scans.
                        scanning->store(false);
                        return;
                    }
                }
            }
            scanning->store(false);
        });
    }, 500);
}
