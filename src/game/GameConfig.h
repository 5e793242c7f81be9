#pragma once

#include <cstdint>

// The game configuration, holding its compiled-in defaults until the client
// reads "/data/setup".
class GameConfig
{
public:
    uint8_t getSpriteSize() const { return m_spriteSize; }
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    uint8_t getMapMaxZ() const { return m_mapMaxZ; }

private:
    uint8_t m_spriteSize = 32;
    uint16_t m_lastSupportedVersion = 1332;
    uint8_t m_mapMaxZ = 15;
};

extern GameConfig g_gameConfig;
