// The player's talk, chat channels, party, outfit, VIP list, reports, text
// windows and quest log requests.
#include "game/Game.h"

#include "core/Logger.h"
#include "game/GameLuaEvents.h"
#include "net/OutputMessage.h"
#include "protocol/ProtocolGame.h"
#include "stdext/format.h"

namespace {

constexpr Zan::MessageMode SayMode = Zan::MessageMode(1);
constexpr size_t MaxVipGroups = 255;

} // namespace

// --- talk and channels

void Game::talk(const std::string& message)
{
    if (message.empty())
        return;
    if (const ProtocolGamePtr protocol = actionProtocol())
        protocol->sendTalk(SayMode, 0, "", message);
}

void Game::talkChannel(Zan::MessageMode mode, uint16_t channelId, const std::string& message)
{
    if (message.empty())
        return;
    if (const ProtocolGamePtr protocol = actionProtocol())
        protocol->sendTalk(mode, channelId, "", message);
}

void Game::talkPrivate(Zan::MessageMode mode, const std::string& receiver, const std::string& message)
{
    if (receiver.empty() || message.empty())
        return;
    if (const ProtocolGamePtr protocol = actionProtocol())
        protocol->sendTalk(mode, 0, receiver, message);
}

void Game::openPrivateChannel(const std::string& receiver)
{
    if (!receiver.empty())
        sendGuarded(0x9A, [&](OutputMessage& msg) { msg.addString(receiver); });
}

void Game::requestChannels() { sendGuarded(0x97); }

void Game::joinChannel(uint16_t channelId)
{
    sendGuarded(0x98, [=](OutputMessage& msg) { msg.addU16(channelId); });
}

void Game::leaveChannel(uint16_t channelId)
{
    sendGuarded(0x99, [=](OutputMessage& msg) { msg.addU16(channelId); });
}

void Game::closeNpcChannel() { sendGuarded(0x9E); }

void Game::openOwnChannel() { sendGuarded(0xAA); }

void Game::inviteToOwnChannel(const std::string& name)
{
    if (!name.empty())
        sendGuarded(0xAB, [&](OutputMessage& msg) { msg.addString(name); });
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    if (!name.empty())
        sendGuarded(0xAC, [&](OutputMessage& msg) { msg.addString(name); });
}

// --- party

void Game::partyInvite(uint32_t creatureId)
{
    sendGuarded(0xA3, [=](OutputMessage& msg) { msg.addU32(creatureId); });
}

void Game::partyJoin(uint32_t creatureId)
{
    sendGuarded(0xA4, [=](OutputMessage& msg) { msg.addU32(creatureId); });
}

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    sendGuarded(0xA5, [=](OutputMessage& msg) { msg.addU32(creatureId); });
}

void Game::partyPassLeadership(uint32_t creatureId)
{
    sendGuarded(0xA6, [=](OutputMessage& msg) { msg.addU32(creatureId); });
}

void Game::partyLeave() { sendGuarded(0xA7); }

void Game::partyShareExperience(bool active)
{
    sendGuarded(0xA8, [=, this](OutputMessage& msg) {
        msg.addU8(active ? 1 : 0);
        if (getClientVersion() < 910)
            msg.addU8(0);
    });
}

// --- outfit

void Game::requestOutfit() { sendGuarded(0xD2); }

void Game::changeOutfit(const Outfit& outfit)
{
    if (const ProtocolGamePtr protocol = actionProtocol())
        protocol->sendChangeOutfit(outfit);
}

// --- VIP list

void Game::addVip(const std::string& name)
{
    if (!name.empty())
        sendGuarded(0xDC, [&](OutputMessage& msg) { msg.addString(name); });
}

void Game::removeVip(uint32_t playerId)
{
    const ProtocolGamePtr protocol = actionProtocol();
    if (!protocol)
        return;
    const auto it = m_vips.find(playerId);
    if (it == m_vips.end())
        return;
    m_vips.erase(it);
    sendRequest(protocol, 0xDD, [=](OutputMessage& msg) { msg.addU32(playerId); });
}

void Game::editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                   const std::vector<uint8_t>& groupIds)
{
    const ProtocolGamePtr protocol = actionProtocol();
    if (!protocol)
        return;
    const auto it = m_vips.find(playerId);
    if (it == m_vips.end())
        return;
    if (groupIds.size() > MaxVipGroups) {
        // The server is told the count in one byte: the edit is refused
        // whole rather than kept here and told in part.
        g_logger.error(stdext::format_string("Game::editVip(%u): %d groups are more than a VIP entry can hold",
                                             playerId, static_cast<int>(groupIds.size())));
        return;
    }
    Vip& vip = it->second;
    std::get<2>(vip) = description;
    std::get<3>(vip) = iconId;
    std::get<4>(vip) = notifyLogin;
    std::get<5>(vip) = groupIds;
    if (getFeature(Zan::GameVipInfo))
        protocol->sendEditVip(playerId, description, iconId, notifyLogin,
                              getFeature(Zan::GameVipGroups) ? groupIds : std::vector<uint8_t>{});
}

void Game::editVipGroups(Zan::GroupsEditInfoType_t action, uint8_t groupId, const std::string& groupName)
{
    // Only the three known actions make a request.
    if (action < 1 || action > 3)
        return;
    sendGuarded(0xDF, [&](OutputMessage& msg) {
        msg.addU8(action);
        if (action == 2 || action == 3)
            msg.addU8(groupId);
        if (action == 1 || action == 2)
            msg.addString(groupName);
    });
}

// --- rule violations, reports, windows and quests

void Game::openRuleViolation(const std::string& reporter)
{
    sendGuarded(0x9B, [&](OutputMessage& msg) { msg.addString(reporter); });
}

void Game::closeRuleViolation(const std::string& reporter)
{
    sendGuarded(0x9C, [&](OutputMessage& msg) { msg.addString(reporter); });
}

void Game::cancelRuleViolation() { sendGuarded(0x9D); }

void Game::reportBug(const std::string& comment)
{
    sendGuarded(0xE6, [&](OutputMessage& msg) {
        if (getProtocolVersion() > 1000)
            msg.addU8(3); // the category the client reports under
        msg.addString(comment);
    });
}

void Game::reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                               const std::string& statement, uint16_t statementId, bool ipBanishment)
{
    sendGuarded(0xE7, [&](OutputMessage& msg) {
        msg.addString(target);
        msg.addU8(reason);
        msg.addU8(action);
        msg.addString(comment);
        msg.addString(statement);
        msg.addU16(statementId);
        msg.addU8(ipBanishment ? 1 : 0);
    });
}

void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    sendRequest(m_protocolGame, 0xE8, [&](OutputMessage& msg) {
        msg.addString(a);
        msg.addString(b);
        msg.addString(c);
        msg.addString(d);
    });
}

void Game::editText(uint32_t id, const std::string& text)
{
    sendGuarded(0x89, [&](OutputMessage& msg) {
        msg.addU32(id);
        msg.addString(text);
    });
}

void Game::editList(uint32_t id, uint8_t doorId, const std::string& text)
{
    sendGuarded(0x8A, [&](OutputMessage& msg) {
        msg.addU8(doorId);
        msg.addU32(id);
        msg.addString(text);
    });
}

void Game::answerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice)
{
    sendGuarded(0xF9, [=](OutputMessage& msg) {
        msg.addU32(dialog);
        msg.addU8(button);
        msg.addU8(choice);
    });
}

void Game::requestQuestLog() { sendGuarded(0xF0); }

void Game::requestQuestLine(uint16_t questId)
{
    sendGuarded(0xF1, [=](OutputMessage& msg) { msg.addU16(questId); });
}
