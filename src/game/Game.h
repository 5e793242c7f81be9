#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/GameConst.h"

// The game session g_game. Today it holds the generation the scripts choose
// before logging in: protocol version, client version and the game features,
// which every generation-dependent part of the client asks.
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
    bool getFeature(Zan::GameFeature feature) const;
    void setFeature(Zan::GameFeature feature, bool enabled);
    void enableFeature(Zan::GameFeature feature) { setFeature(feature, true); }
    void disableFeature(Zan::GameFeature feature) { setFeature(feature, false); }
    void resetFeatures() { m_features = {}; }

    // Versions: 0 (unset) or 740 up to the configured last supported version.
    // Raise stdext::exception for a refused change; raise the Lua events
    // "onProtocolVersionChange" and "onClientVersionChange" on g_game.
    void setProtocolVersion(uint16_t version);
    int getProtocolVersion() const { return m_protocolVersion; }
    void setClientVersion(uint16_t version);
    int getClientVersion() const { return m_clientVersion; }

    // The appearance catalog is used from protocol 1281 on, unless the
    // legacy-assets feature is on.
    bool isUsingProtobuf() const;

    void setCustomOs(Zan::OperatingSystem_t os) { m_customOs = os; }
    Zan::OperatingSystem_t getOs() const;

    // With the capitalised-names feature: every letter a to z that starts the
    // name or follows a blank becomes upper case.
    std::string formatCreatureName(const std::string& name) const;

    bool isOnline() const { return m_online; }

private:
    static constexpr unsigned FeatureCount = Zan::LastGameFeature;
    static void checkFeature(Zan::GameFeature feature);

    bool m_online = false;
    uint16_t m_protocolVersion = 0;
    uint16_t m_clientVersion = 0;
    Zan::OperatingSystem_t m_customOs = Zan::OsNone;
    // Feature n is bit n mod 64 of word n / 64.
    std::array<uint64_t, 2> m_features{};
};

extern Game g_game;
