#include "game/Game.h"

#include "core/StartupOrder.h"
#include "game/GameConfig.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "stdext/exception.h"

#include <stdexcept>

Game g_game ZANTOR_STARTUP(Game);

namespace {

bool isSupportedVersion(uint16_t version)
{
    return version == 0 || (version >= 740 && version <= g_gameConfig.getLastSupportedVersion());
}

void raiseVersionEvent(const char* event, uint16_t version)
{
    if (g_luaInterface.isInitialized())
        g_luaInterface.callGlobalField("g_game", event, version);
}

} // namespace

void Game::checkFeature(Zan::GameFeature feature)
{
    if (feature >= FeatureCount)
        throw std::out_of_range("invalid bitset position");
}

bool Game::getFeature(Zan::GameFeature feature) const
{
    checkFeature(feature);
    return (m_features[feature / 64] >> (feature % 64)) & 1;
}

void Game::setFeature(Zan::GameFeature feature, bool enabled)
{
    checkFeature(feature);
    const uint64_t bit = uint64_t{1} << (feature % 64);
    if (enabled)
        m_features[feature / 64] |= bit;
    else
        m_features[feature / 64] &= ~bit;
}

void Game::setProtocolVersion(uint16_t version)
{
    if (version == m_protocolVersion)
        return;
    if (isOnline())
        throw stdext::exception("Unable to change protocol version while online");
    if (!isSupportedVersion(version))
        throw stdext::exception("Protocol version %d not supported", static_cast<int>(version));
    m_protocolVersion = version;
    raiseVersionEvent("onProtocolVersionChange", version);
}

void Game::setClientVersion(uint16_t version)
{
    if (version == m_clientVersion)
        return;
    if (isOnline())
        throw stdext::exception("Unable to change client version while online");
    if (!isSupportedVersion(version))
        throw stdext::exception("Client version %d not supported", static_cast<int>(version));
    // The features belong to a generation: the scripts enable them after
    // choosing the client version.
    resetFeatures();
    m_clientVersion = version;
    raiseVersionEvent("onClientVersionChange", version);
}

bool Game::isUsingProtobuf() const
{
    return m_protocolVersion >= 1281 && !getFeature(Zan::GameLegacyAssets);
}

Zan::OperatingSystem_t Game::getOs() const
{
    return m_customOs != Zan::OsNone ? m_customOs : Zan::OsOtherPlatform;
}

std::string Game::formatCreatureName(const std::string& name) const
{
    std::string formatted = name;
    if (formatted.empty() || !getFeature(Zan::GameFormatCreatureName))
        return formatted;
    for (size_t i = 0; i < formatted.size(); ++i) {
        // Judged on the original text, so a converted letter never counts as
        // a blank for the next one.
        const bool startsWord = i == 0 || name[i - 1] == ' ';
        if (startsWord && formatted[i] >= 'a' && formatted[i] <= 'z')
            formatted[i] = static_cast<char>(formatted[i] - 'a' + 'A');
    }
    return formatted;
}
