#pragma once

#include <cstdint>
#include <string>

#include "game/GameConst.h"

// The game session g_game. Today it answers for the generation the scripts
// choose before logging in: protocol version, client version and the game
// features, which every generation-dependent part of the client asks. They
// are kept in g_gameGeneration, where the layers below the game read them.
//
// Threads: set on the Lua thread; the versions and features are read without
// a lock from the draw thread and the pool tasks (they change only while
// offline, when no world is drawn).
class Game
{
public:
    Game() = default;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Features: a number of 126 or more raises std::out_of_range
    // "invalid bitset position" and changes nothing.
    bool getFeature(Zan::GameFeature feature) const { return g_gameGeneration.getFeature(feature); }
    void setFeature(Zan::GameFeature feature, bool enabled) { g_gameGeneration.setFeature(feature, enabled); }
    void enableFeature(Zan::GameFeature feature) { setFeature(feature, true); }
    void disableFeature(Zan::GameFeature feature) { setFeature(feature, false); }
    void resetFeatures() { g_gameGeneration.resetFeatures(); }

    // Versions: 0 (unset) or 740 up to the configured last supported version.
    // Raise stdext::exception for a refused change; raise the Lua events
    // "onProtocolVersionChange" and "onClientVersionChange" on g_game.
    void setProtocolVersion(uint16_t version);
    int getProtocolVersion() const { return g_gameGeneration.getProtocolVersion(); }
    void setClientVersion(uint16_t version);
    int getClientVersion() const { return g_gameGeneration.getClientVersion(); }

    // The appearance catalog is used from protocol 1281 on, unless the
    // legacy-assets feature is on.
    bool isUsingProtobuf() const { return g_gameGeneration.isUsingProtobuf(); }

    void setCustomOs(Zan::OperatingSystem_t os) { m_customOs = os; }
    Zan::OperatingSystem_t getOs() const;

    // With the capitalised-names feature: every letter a to z that starts the
    // name or follows a blank becomes upper case.
    std::string formatCreatureName(const std::string& name) const;

    bool isOnline() const { return m_online; }

private:
    bool m_online = false;
    Zan::OperatingSystem_t m_customOs = Zan::OsNone;
};

extern Game g_game;
