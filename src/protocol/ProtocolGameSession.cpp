/*
 * Reads the server messages that open, keep up and end a game session, and passes what they say to
 * g_game, the local player and the script events. A challenge is answered at once with the login
 * packet, a pending game with the enter-game request. The login message then supplies the player's
 * id and the server's settings, and the enter-game message starts the game. Fields must be read in
 * wire order, with optional bytes taken or skipped by version and feature, or later reads go
 * astray.
 */
#include "protocol/ProtocolGame.h"

#include "game/Creature.h"
#include "game/LocalPlayer.h"
#include "protocol/ProtocolGameSupport.h"

using namespace protocolgame;

// The messages that carry a session from the login answer into the game and
// out again, the server's ping, and the extended-opcode message.

void ProtocolGame::parseChallenge(const InputMessagePtr& msg)
{
    // Both values are read into locals because C++ does not fix the order in which call arguments
    // are evaluated.
    const uint32_t timestamp = msg->getU32();
    const uint8_t random = msg->getU8();
    sendLoginPacket(timestamp, random);
}

void ProtocolGame::parsePendingGame(const InputMessagePtr&)
{
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setPendingGame(true);
    // The pending state is set before the event, so scripts already find it. The session is looked
    // up afterwards, and without one no request is sent.
    raise("onPendingGame");
    // The answers go out through the game session's protocol.
    if (const ServerSessionPtr session = g_game.getSession())
        session->sendEnterGame();
}

void ProtocolGame::parseLogin(const InputMessagePtr& msg)
{
    const uint32_t playerId = msg->getU32();
    const uint16_t serverBeat = msg->getU16();
    if (feature(Zan::GameSpeedFormula)) {
        // Stored as they are read: a cut message keeps those before the cut.
        SpeedFormula formula = g_game.getSpeedFormula();
        formula.first = msg->getDouble();
        g_game.setSpeedFormula(formula);
        formula.second = msg->getDouble();
        g_game.setSpeedFormula(formula);
        formula.third = msg->getDouble();
        g_game.setSpeedFormula(formula);
    }
    bool canReportBugs = false;
    // With the feature the byte is not in the message, so it must not be read, and the permission
    // stays false.
    if (!feature(Zan::GameNoBugReportFlag))
        canReportBugs = msg->getU8() != 0;
    // The version steps add up: 1054 skips one byte here, 1058 and later skip two.
    if (clientVersion() >= 1054)
        skip8(msg); // a byte after the bug-report permission
    if (clientVersion() >= 1058)
        skip8(msg); // and a further one
    if (feature(Zan::GameIngameStore)) {
        const std::string storeText = msg->getString();
        const uint16_t storeValue = msg->getU16();
        // Scripts get this event while the message is still being read, before the player's id,
        // the server beat and the bug-report permission below are set.
        raise("onStoreInit", storeText, storeValue);
    }
    if (clientVersion() >= 1281) {
        skip8(msg); // a byte newer versions add after the store
        if (feature(Zan::GameFourthCoinBalance))
            skip8(msg); // the byte the fourth coin balance adds
    }

    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setId(playerId);
    g_game.setServerBeat(serverBeat);
    g_game.setCanReportBugs(canReportBugs);
    raise("onLogin");
}

void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    // Without the feature the kind counts as 0, so the amount may still be read. A kind other than
    // 0 has no amount byte: kind 1 raises onDeath with 1 and 100.
    const uint8_t kind = feature(Zan::GameDeathKind) ? msg->getU8() : 0;
    const uint8_t amount = feature(Zan::GameDeathAmount) && kind == 0 ? msg->getU8() : 100;
    if (clientVersion() >= 1281)
        skip8(msg); // the byte after the amount

    // The dead state is set and a running walk ended before scripts hear of the death.
    g_game.setDead(true);
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer(); player && player->isWalking())
        player->terminateWalk();
    raise("onDeath", kind, amount);
}

void ProtocolGame::parseEnterGame(const InputMessagePtr&)
{
    // Runs for each such message, while the game start below runs only until m_gameInitialized is
    // set.
    g_game.processEnterGame();
    if (!m_gameInitialized) {
        g_game.processGameStart();
        m_gameInitialized = true;
    }
}

void ProtocolGame::parseUpdateNeeded(const InputMessagePtr& msg)
{
    const std::string text = msg->getString();
    raise("onUpdateNeeded", text);
}

void ProtocolGame::parseLoginError(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    raise("onLoginError", message);
}

void ProtocolGame::parseLoginAdvice(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    raise("onLoginAdvice", message);
}

void ProtocolGame::parseLoginWait(const InputMessagePtr& msg)
{
    const std::string message = msg->getString();
    const uint8_t time = msg->getU8();
    raise("onLoginWait", message, time);
}

void ProtocolGame::parseSessionEnd(const InputMessagePtr& msg)
{
    const uint8_t reason = msg->getU8();
    raise("onSessionEnd", reason);
}

void ProtocolGame::parsePing(const InputMessagePtr&)
{
    raise("onPing");
    if (const ServerSessionPtr session = g_game.getSession())
        session->sendPingBack();
}

void ProtocolGame::parsePingBack(const InputMessagePtr&) { g_game.processPingBack(); }

void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    // Opcode and text are read for every opcode, but 0 and 2 are handled here and do not reach the
    // scripts.
    const uint8_t opcode = msg->getU8();
    const std::string buffer = msg->getString();
    if (opcode == 0) {
        m_extendedOpcodesEnabled = true;
    } else if (opcode == 2) {
        parsePingBack(msg);
    } else if (const int results = luaCallLuaField("onExtendedOpcode", opcode, buffer)) {
        // The handler's results are not used, but they lie on the Lua stack and must be popped to
        // keep it balanced.
        g_luaInterface.pop(results);
    }
}
