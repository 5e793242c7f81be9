#pragma once

#include <string>
#include <vector>

#include "runtime/Config.h"

// The scripts' settings documents: the one settings document, saved at
// shutdown, and the further documents the scripts opened, saved only when
// the scripts ask.
//
// Threads: the Lua thread, and the main thread at start-up and shutdown.
class ConfigManager
{
public:
    void setSettings(ConfigPtr settings) { m_settings = std::move(settings); }
    ConfigPtr getSettings() const { return m_settings; }

    ConfigPtr get(const std::string& fileName) const;
    ConfigPtr loadSettings(const std::string& fileName);
    ConfigPtr load(const std::string& fileName);
    ConfigPtr create(const std::string& fileName);
    bool unload(const std::string& fileName);

    void terminate();

private:
    ConfigPtr m_settings;
    std::vector<ConfigPtr> m_configs;
};

extern ConfigManager g_configs;
