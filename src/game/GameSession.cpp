// The session's life: login and replay, game start, the ping chain and the
// connection watch, logout, disconnection and reset.
#include "game/Game.h"

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "core/Clock.h"
#include "core/Logger.h"
#include "game/Container.h"
#include "game/GameLuaEvents.h"
#include "game/LocalPlayer.h"
#include "map/Map.h"
#include "net/PacketPlayer.h"
#include "net/PacketRecorder.h"
#include "runtime/EventDispatcher.h"
#include "stdext/exception.h"

namespace {

constexpr int32_t ConnectionCheckInterval = 1000;
// A connected peer silent this long is failing.
constexpr int64_t ConnectionSilenceLimit = 5000;
constexpr uint16_t GameEndFps = 60;

void checkRecordName(const char* origin, const std::string& name)
{
    // The record folder is the only place a record is read from or written
    // to: a name that could leave it is refused before anything changes.
    if (!PacketRecorder::isSafeName(name))
        throw stdext::exception("%s: the record name '%s' must name a file inside the records folder", origin,
                                name.c_str());
}

} // namespace

void Game::checkCanStartSession() const
{
    if (m_session || m_online)
        throw stdext::exception("Unable to login into a world while already online or logging.");
    if (getProtocolVersion() == 0)
        throw stdext::exception("Must set a valid game protocol version before logging.");
    if (!m_sessionMaker)
        throw stdext::exception("Unable to login into a world: no game protocol was installed.");
}

void Game::loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
                      const std::string& worldHost, uint16_t worldPort, const std::string& characterName,
                      const std::string& authenticatorToken, const std::string& sessionKey,
                      const std::string& recordTo)
{
    checkCanStartSession();
    if (!recordTo.empty())
        checkRecordName("Game::loginWorld", recordTo);

    resetGameStates();

    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->onCreate();
    m_localPlayer->setName(characterName);

    m_session = m_sessionMaker();
    if (!recordTo.empty())
        m_session->setRecorder(std::make_shared<PacketRecorder>(recordTo));
    // The protocol keeps the credentials only until its login packet is
    // written; the game session keeps none of them.
    const ServerSessionPtr session = m_session;
    session->login(account, password, worldHost, worldPort, characterName, authenticatorToken, sessionKey);

    m_characterName = characterName;
    m_worldName = worldName;
}

void Game::playRecord(const std::string& file)
{
    checkCanStartSession();
    checkRecordName("Game::playRecord", file);

    const auto player = std::make_shared<PacketPlayer>(file);

    resetGameStates();

    // A replayed player is nobody's new character: it raises no creation.
    m_localPlayer = std::make_shared<LocalPlayer>();
    m_localPlayer->setName("Player");

    m_session = m_sessionMaker();
    const ServerSessionPtr session = m_session;
    session->playRecord(player);

    m_characterName = "Player";
    m_worldName = "Record";
}

// A send may end the session from inside (a replay ends at the logout; a
// failing write reports its error): the session is held by a reference of
// the caller's own while it runs.

void Game::cancelLogin()
{
    if (const ServerSessionPtr session = m_session)
        session->sendLogout();
    processDisconnect();
}

void Game::forceLogout()
{
    if (!m_online)
        return;
    if (const ServerSessionPtr session = m_session)
        session->sendLogout();
    processDisconnect();
}

void Game::safeLogout()
{
    if (!m_online)
        return;
    if (const ServerSessionPtr session = m_session)
        session->sendLogout();
}

void Game::ping()
{
    const ServerSessionPtr session = m_session;
    if (!session || !session->isConnected() || m_pingsSent != m_pingsReceived)
        return;
    if (getFeature(Zan::GameExtendedClientPing))
        session->sendExtendedOpcode(2, "");
    else
        session->sendPing();
    ++m_pingsSent;
    m_pingTimer.restart();
}

void Game::changeMapAwareRange(uint8_t xrange, uint8_t yrange)
{
    if (!canPerformGameAction() || !getFeature(Zan::GameChangeMapAwareRange))
        return;
    const ServerSessionPtr session = m_session;
    session->sendChangeMapAwareRange(xrange, yrange);
}

bool Game::canPerformGameAction() const
{
    return m_online && m_localPlayer && !m_dead && m_session && m_session->isConnected();
}

bool Game::isConnectionOk() const
{
    if (!m_session)
        return false;
    const ConnectionPtr& connection = m_session->getConnection();
    if (!connection || !connection->isConnected())
        return true;
    return connection->getActivityTimer().elapsedMillis() < ConnectionSilenceLimit;
}

void Game::processGameStart()
{
    m_online = true;
    g_app.resetTargetFps();
    if (const ServerSessionPtr session = m_session)
        session->sendChangeFightModes(m_fightMode, m_chaseMode, m_safeFight, m_pvpMode);
    raiseGameEvent("onGameStart");

    if (getFeature(Zan::GameClientPing) || getFeature(Zan::GameExtendedClientPing))
        schedulePing();
    if (m_checkConnectionEvent)
        m_checkConnectionEvent->cancel();
    m_checkConnectionEvent = g_dispatcher.cycleEvent([this] { checkConnection(); }, ConnectionCheckInterval);
}

void Game::processEnterGame()
{
    // Texture loading still sees the player pending until the rest of this
    // message has been parsed: the flag goes on the next dispatcher pass.
    if (const LocalPlayerPtr player = m_localPlayer)
        g_dispatcher.addEvent([player] { player->setPendingGame(false); });
    raiseGameEvent("onEnterGame");
}

void Game::processPingBack()
{
    if (m_pingsReceived >= m_pingsSent) {
        // An answer beyond the pings sent is not counted, so the next ping
        // still goes out.
        g_logger.error("got an invalid ping from server");
    } else {
        ++m_pingsReceived;
        const int64_t ping = m_pingTimer.elapsedMillis();
        if (ping != m_ping) {
            m_ping = ping;
            raiseGameEvent("onPingBack", m_ping);
        }
    }
    schedulePing();
}

void Game::schedulePing()
{
    // Each answer, asked for or not, moves the question to a delay after it.
    // A server can send answers by the hundred thousand: the one pending
    // event waits out what is left when it comes, where a cancelled event
    // for each answer would be left in the dispatcher's queue.
    m_pingDue = g_clock.millis() + m_pingDelay;
    if (m_pingEvent && !m_pingEvent->isCanceled() && !m_pingEvent->isExecuted())
        return;
    armPing(m_pingDelay);
}

void Game::armPing(int32_t delay)
{
    m_pingEvent = g_dispatcher.scheduleEvent(
        [this] {
            const int64_t left = m_pingDue - g_clock.millis();
            if (left > 0)
                armPing(int32_t(left));
            else
                ping();
        },
        delay);
}

void Game::checkConnection()
{
    const bool failing = !isConnectionOk();
    if (failing && !m_connectionFailWarned) {
        m_connectionFailWarned = true;
        raiseGameEvent("onConnectionFailing", true);
    } else if (!failing && m_connectionFailWarned && m_session) {
        m_connectionFailWarned = false;
        raiseGameEvent("onConnectionFailing", false);
    }
}

void Game::processDisconnect()
{
    if (m_online) {
        if (g_app.getTargetFps() != GameEndFps)
            g_app.setTargetFps(GameEndFps);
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
    if (m_session) {
        // Dropped first: a protocol reporting its error from inside
        // disconnect finds the session already ended.
        const ServerSessionPtr session = std::move(m_session);
        m_session.reset();
        session->disconnect();
    }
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
    m_walk.latency = 0;
    m_walk.firstStep = true;
    m_walk.timer.restart();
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

    // The handlers of "onClose" may change the table: they are called from
    // a copy, in id order.
    const ContainerMap open = m_containers;
    for (const auto& [id, container] : open) {
        if (!container)
            continue;
        container->setClosed(true);
        container->callLuaField("onClose");
    }

    cancelTimers();

    m_containers.clear();
    m_vips.clear();
    m_vipTextBytes = 0;
    m_vipLimitWarned = false;
    m_unknownVipWarned = false;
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
