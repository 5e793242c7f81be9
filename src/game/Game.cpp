/*
 * Holds the version, platform and name-formatting parts of the game session. The two version
 * setters run the same checks, store the value in g_gameGeneration and raise a Lua event last, so
 * script handlers already see the new state. A refused version throws before anything changes.
 */
#include "game/Game.h"

#include "core/StartupOrder.h"
#include "assets/GameConfig.h"
#include "game/GameLuaEvents.h"
#include "game/MessageModes.h"
#include "stdext/exception.h"

Game g_game ZANTOR_STARTUP(Game);

Game::Game() = default;
Game::~Game() = default;

namespace {

bool isSupportedVersion(uint16_t version)
{
    // 0 passes as the unset version, while 739 is refused; the upper bound comes from the
    // configuration at each call.
    return version == 0 || (version >= 740 && version <= g_gameConfig.getLastSupportedVersion());
}

} // namespace

void Game::setProtocolVersion(uint16_t version)
{
    // Tested before the online check, so repeating the current version while online neither throws
    // nor raises an event.
    if (version == getProtocolVersion())
        return;
    if (isOnline())
        throw stdext::exception("Unable to change protocol version while online");
    if (!isSupportedVersion(version))
        throw stdext::exception("Protocol version %d not supported", static_cast<int>(version));
    g_gameGeneration.setProtocolVersion(version);
    buildMessageModesMap(version);
    raiseGameEvent("onProtocolVersionChange", version);
}

void Game::setClientVersion(uint16_t version)
{
    // Choosing the current version again also keeps the enabled features, as the reset below is
    // not reached.
    if (version == getClientVersion())
        return;
    if (isOnline())
        throw stdext::exception("Unable to change client version while online");
    if (!isSupportedVersion(version))
        throw stdext::exception("Client version %d not supported", static_cast<int>(version));
    // The features belong to a generation: the scripts enable them after
    // choosing the client version.
    resetFeatures();
    g_gameGeneration.setClientVersion(version);
    raiseGameEvent("onClientVersionChange", version);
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
        // Only the letters a to z change, and only a space separates words: "black-eyed orc"
        // becomes "Black-eyed Orc".
        if (startsWord && formatted[i] >= 'a' && formatted[i] <= 'z')
            formatted[i] = static_cast<char>(formatted[i] - 'a' + 'A');
    }
    return formatted;
}
