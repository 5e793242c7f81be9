/*
 * Hands out shared documents by file name, so that requests for a name already open get the same
 * object. The settings document is held apart from that list, and get() does not search it.
 * create() builds on load(), which builds on get(); terminate() empties both holders.
 */
#include "runtime/ConfigManager.h"

#include "core/Logger.h"

#include <algorithm>
#include "core/StartupOrder.h"

ConfigManager g_configs ZANTOR_STARTUP(Configs);

ConfigPtr ConfigManager::get(const std::string& fileName) const
{
    for(const auto& config : m_configs)
        if(config->getFileName() == fileName)
            return config;
    return nullptr;
}

ConfigPtr ConfigManager::loadSettings(const std::string& fileName)
{
    if(fileName.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    if(!m_settings)
        m_settings = std::make_shared<Config>();
    // Bound to the name either way, so that shutdown saves it there.
    return m_settings->load(fileName) ? m_settings : nullptr;
}

ConfigPtr ConfigManager::load(const std::string& fileName)
{
    if(fileName.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    // An open document is returned as it is, without reading the file again.
    if(ConfigPtr config = get(fileName))
        return config;
    auto config = std::make_shared<Config>();
    if(!config->load(fileName))
        return nullptr;
    m_configs.push_back(config);
    return config;
}

ConfigPtr ConfigManager::create(const std::string& fileName)
{
    if(ConfigPtr config = load(fileName))
        return config;
    auto config = std::make_shared<Config>();
    // load() above dropped its object on failure; loading again binds the name to this one and
    // blocks saving if the file is unreadable.
    config->load(fileName);
    // A file that exists but did not parse keeps its content: the new empty
    // document is written only once the scripts store something.
    if(config->canSave())
        config->save();
    m_configs.push_back(config);
    return config;
}

bool ConfigManager::unload(const std::string& fileName)
{
    const ConfigPtr config = get(fileName);
    if(!config)
        return false;
    // Others may still hold the pointer: this empties the object they share.
    config->unload();
    m_configs.erase(std::remove(m_configs.begin(), m_configs.end(), config), m_configs.end());
    return true;
}

void ConfigManager::terminate()
{
    if(m_settings) {
        // Asking first avoids the warning save() logs for a file it must keep.
        if(m_settings->canSave())
            m_settings->save();
        m_settings->unload();
        m_settings = nullptr;
    }
    for(const auto& config : m_configs)
        config->unload();
    m_configs.clear();
}
