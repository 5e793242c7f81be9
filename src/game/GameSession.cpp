// The session's life: login and replay, game start, the ping chain and the
// connection watch, logout, disconnection and reset.
#include "game/Game.h"

#include "core/Logger.h"
#include "assets/GameConfig.h"
#include "game/GameLuaEvents.h"
#include "map/Map.h"
#include "net/PacketRecorder.h"
#include "runtime/EventDispatcher.h"
#include "stdext/exception.h"

namespace {

constexpr int32_t ConnectionCheckInterval = 1000;

} // namespace

void Game::checkCanStartSession() const
{
    if (m_protocolGame || m_online)
        throw stdext::exception("Unable to login into a world while already online or logging.");
    if (getProtocolVersion() == 0)
        throw stdext::exception("Must set a valid game protocol version before logging.");
}

void Game::loginWorld(const std::string& /*account*/, const std::string& /*password*/, const std::string& worldName,
                      const std::string& /*worldHost*/, uint16_t /*worldPort*/, const std::string& characterName,
                      const std::string& /*authenticatorToken*/, const std::string& /*sessionKey*/,
                      const std::string& recordTo)
{
    checkCanStartSession();
    if (!recordTo.empty() && !PacketRecorder::isSafeName(recordTo))
        throw stdext::exception("Game::loginWorld: the record name '%s' must name a file inside the records folder",
                                recordTo.c_str());
    resetGameStates();
    m_characterName = characterName;
    m_worldName = worldName;
}

void Game::playRecord(const std::string& file)
{
    checkCanStartSession();
    if (!PacketRecorder::isSafeName(file))
        throw stdext::exception("Game::playRecord: the record name '%s' must name a file inside the records folder",
                                file.c_str());
    resetGameStates();
    m_characterName = "Player";
    m_worldName = "Record";
}

void Game::cancelLogin()
{
    processDisconnect();
}

void Game::forceLogout()
{
    if (!m_online)
        return;
    processDisconnect();
}

void Game::safeLogout()
{
    if (!m_online)
        return;
}

void Game::ping()
{
    if (!m_protocolGame || m_pingsSent != m_pingsReceived)
        return;
}

void Game::changeMapAwareRange(uint8_t /*xrange*/, uint8_t /*yrange*/)
{
    if (!canPerformGameAction() || !getFeature(Zan::GameChangeMapAwareRange))
        return;
}

bool Game::canPerformGameAction() const
{
    return m_online && m_localPlayer && !m_dead && m_protocolGame;
}

bool Game::isConnectionOk() const
{
    return m_protocolGame != nullptr;
}

void Game::processGameStart()
{
    m_online = true;
    raiseGameEvent("onGameStart");
    if (getFeature(Zan::GameClientPing) || getFeature(Zan::GameExtendedClientPing))
        schedulePing();
    m_checkConnectionEvent = g_dispatcher.cycleEvent([this] { checkConnection(); }, ConnectionCheckInterval);
}

void Game::processEnterGame()
{
    raiseGameEvent("onEnterGame");
}

void Game::processPingBack()
{
    ++m_pingsReceived;
    if (m_pingsReceived == m_pingsSent) {
        const int64_t ping = m_pingTimer.elapsedMillis();
        if (ping != m_ping) {
            m_ping = ping;
            raiseGameEvent("onPingBack", m_ping);
        }
    } else {
        g_logger.error("got an invalid ping from server");
    }
    schedulePing();
}

void Game::schedulePing()
{
    if (m_pingEvent)
        m_pingEvent->cancel();
    m_pingEvent = g_dispatcher.scheduleEvent([this] { ping(); }, m_pingDelay);
}

void Game::checkConnection()
{
    const bool failing = !isConnectionOk();
    if (failing && !m_connectionFailWarned) {
        m_connectionFailWarned = true;
        raiseGameEvent("onConnectionFailing", true);
    } else if (!failing && m_connectionFailWarned && m_protocolGame) {
        m_connectionFailWarned = false;
        raiseGameEvent("onConnectionFailing", false);
    }
}

void Game::processDisconnect()
{
    if (m_online) {
        m_online = false;
        raiseGameEvent("onGameEnd");
        if (m_connectionFailWarned) {
            m_connectionFailWarned = false;
            raiseGameEvent("onConnectionFailing", false);
        }
        resetGameStates();
        m_worldName.clear();
        m_characterName.clear();
        g_map.cleanDynamicThings();
    }
    m_protocolGame.reset();
}

void Game::cancelTimers()
{
    for (ScheduledEventPtr* event : {&m_pingEvent, &m_checkConnectionEvent}) {
        if (*event) {
            (*event)->cancel();
            event->reset();
        }
    }
}

void Game::resetGameStates()
{
    m_online = false;
    m_dead = false;
    m_serverBeat = 50;
    m_ping = -1;
    m_actionSequence = 0;
    m_walkLatency = 0;
    m_walkFirstStep = true;
    m_walkTimer.restart();
    m_safeFight = true;
    m_canReportBugs = false;
    m_fightMode = Zan::FightBalanced;
    m_chaseMode = Zan::DontChase;
    m_pvpMode = Zan::WhiteDove;

    m_followingCreature.reset();
    m_attackingCreature.reset();
    m_localPlayer.reset();

    m_unjustifiedPoints = {};
    m_pingsSent = 0;
    m_pingsReceived = 0;

    cancelTimers();

    m_containers.clear();
    m_vips.clear();
    m_gmActions.clear();

    const Size viewport = g_gameConfig.getMapViewPort();
    AwareRange range;
    range.left = static_cast<uint8_t>(viewport.width());
    range.top = static_cast<uint8_t>(viewport.height());
    range.right = static_cast<uint8_t>(viewport.width() + 1);
    range.bottom = static_cast<uint8_t>(viewport.height() + 1);
    g_map.setAwareRange(range);
    g_map.removeUnawareThings();
}
