// The player's talk, chat channels, party, outfit, VIP list, reports, text
// windows and quest log requests. Each checks the action gate and keeps the
// session's state; the request itself is the server session's writer.
#include "game/Game.h"

#include "core/Logger.h"
#include "game/GameLuaEvents.h"
#include "stdext/format.h"

namespace {

// The mode that talk always uses; talkChannel and talkPrivate take theirs from the caller.
constexpr Zan::MessageMode SayMode = Zan::MessageMode(1);
// The highest count that fits in one byte: 255 groups can be told, while 256 would wrap to 0.
constexpr size_t MaxVipGroups = 255;

} // namespace

// --- talk and channels

void Game::talk(const std::string& message)
{
    if (message.empty())
        return;
    // All three kinds of talk go through the same writer. This one has no channel to name, so it
    // passes 0 for it.
    sendGuarded(&ServerSession::sendTalk, SayMode, 0, "", message);
}

void Game::talkChannel(Zan::MessageMode mode, uint16_t channelId, const std::string& message)
{
    if (message.empty())
        return;
    sendGuarded(&ServerSession::sendTalk, mode, channelId, "", message);
}

void Game::talkPrivate(Zan::MessageMode mode, const std::string& receiver, const std::string& message)
{
    // Both parts are needed here: a private message without a receiver or without a text makes no
    // request.
    if (receiver.empty() || message.empty())
        return;
    sendGuarded(&ServerSession::sendTalk, mode, 0, receiver, message);
}

void Game::openPrivateChannel(const std::string& receiver)
{
    if (receiver.empty())
        return;
    sendGuarded(&ServerSession::sendOpenPrivateChannel, receiver);
}

void Game::requestChannels() { sendGuarded(&ServerSession::sendRequestChannels); }

void Game::joinChannel(uint16_t channelId) { sendGuarded(&ServerSession::sendJoinChannel, channelId); }

void Game::leaveChannel(uint16_t channelId) { sendGuarded(&ServerSession::sendLeaveChannel, channelId); }

void Game::closeNpcChannel() { sendGuarded(&ServerSession::sendCloseNpcChannel); }

void Game::openOwnChannel() { sendGuarded(&ServerSession::sendOpenOwnChannel); }

void Game::inviteToOwnChannel(const std::string& name)
{
    if (name.empty())
        return;
    sendGuarded(&ServerSession::sendInviteToOwnChannel, name);
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    if (name.empty())
        return;
    sendGuarded(&ServerSession::sendExcludeFromOwnChannel, name);
}

// --- party

void Game::partyInvite(uint32_t creatureId) { sendGuarded(&ServerSession::sendPartyInvite, creatureId); }

void Game::partyJoin(uint32_t creatureId) { sendGuarded(&ServerSession::sendPartyJoin, creatureId); }

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    sendGuarded(&ServerSession::sendPartyRevokeInvitation, creatureId);
}

void Game::partyPassLeadership(uint32_t creatureId) { sendGuarded(&ServerSession::sendPartyPassLeadership, creatureId); }

void Game::partyLeave() { sendGuarded(&ServerSession::sendPartyLeave); }

void Game::partyShareExperience(bool active) { sendGuarded(&ServerSession::sendPartyShareExperience, active); }

// --- outfit

void Game::requestOutfit() { sendGuarded(&ServerSession::sendRequestOutfit); }

// Only asks for the change: nothing is set on the local player here, so the new look does not show
// because of this call alone.
void Game::changeOutfit(const Outfit& outfit) { sendGuarded(&ServerSession::sendChangeOutfit, outfit); }

// --- VIP list

void Game::addVip(const std::string& name)
{
    // A name makes only a request. Unlike removeVip, this leaves m_vips as it is, since there is
    // no player id yet to file an entry under.
    if (name.empty())
        return;
    sendGuarded(&ServerSession::sendAddVip, name);
}

// Changes the local list first and tells the server afterwards, so the entry is gone here without
// waiting for an answer.
void Game::removeVip(uint32_t playerId)
{
    // The session is taken before the list is touched: without one the call ends and the entry
    // stays. sendGuarded would not do here, as the local change has to depend on the same check.
    const ServerSessionPtr session = actionSession();
    if (!session)
        return;
    const auto it = m_vips.find(playerId);
    if (it == m_vips.end())
        return;
    // The byte total must follow the list. The entry's share is taken off while the iterator is
    // still valid, because the erase destroys the texts that are being measured.
    m_vipTextBytes -= vipTextBytes(it->second);
    m_vips.erase(it);
    // Comes last because a send may end the session from inside, and the reset that follows clears
    // m_vips. No iterator is used after this point, and the local session pointer keeps the
    // session alive during the call.
    session->sendRemoveVip(playerId);
}

void Game::editVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                   const std::vector<uint8_t>& groupIds)
{
    const ServerSessionPtr session = actionSession();
    if (!session)
        return;
    // Only an entry already in the list can be edited; an unknown id neither creates one nor
    // reaches the server.
    const auto it = m_vips.find(playerId);
    if (it == m_vips.end())
        return;
    // Tested before the first write to the entry, so a refused edit leaves the texts, the icon and
    // the byte total as they were. Exactly 255 groups still pass.
    if (groupIds.size() > MaxVipGroups) {
        // The server is told the count in one byte: the edit is refused
        // whole rather than kept here and told in part.
        g_logger.error(stdext::format_string("Game::editVip(%u): %d groups are more than a VIP entry can hold",
                                             playerId, static_cast<int>(groupIds.size())));
        return;
    }
    Vip& vip = it->second;
    // Swaps the old description's bytes for the new one's, so it must run before the description
    // is overwritten. With a total of 100, an old text of 10 bytes and a new one of 4, the total
    // becomes 94. The name does not change and needs no correction.
    m_vipTextBytes = m_vipTextBytes - std::get<2>(vip).size() + description.size();
    std::get<2>(vip) = description;
    std::get<3>(vip) = iconId;
    std::get<4>(vip) = notifyLogin;
    std::get<5>(vip) = groupIds;
    // Without GameVipInfo the edit stays local and no request is made. With it but without
    // GameVipGroups, the server gets an empty group list, although the entry above has stored the
    // given groups.
    if (getFeature(Zan::GameVipInfo))
        session->sendEditVip(playerId, description, iconId, notifyLogin,
                              getFeature(Zan::GameVipGroups) ? groupIds : std::vector<uint8_t> {});
}

// Works on the groups themselves, not on their members: the group ids stored in the entries of
// m_vips are not changed here.
void Game::editVipGroups(Zan::GroupsEditInfoType_t action, uint8_t groupId, const std::string& groupName)
{
    // Only the three known actions make a request.
    if (action < 1 || action > 3)
        return;
    sendGuarded(&ServerSession::sendEditVipGroups, action, groupId, groupName);
}

// --- rule violations, reports, windows and quests

void Game::openRuleViolation(const std::string& reporter)
{
    sendGuarded(&ServerSession::sendOpenRuleViolation, reporter);
}

void Game::closeRuleViolation(const std::string& reporter)
{
    sendGuarded(&ServerSession::sendCloseRuleViolation, reporter);
}

void Game::cancelRuleViolation() { sendGuarded(&ServerSession::sendCancelRuleViolation); }

void Game::reportBug(const std::string& comment) { sendGuarded(&ServerSession::sendBugReport, comment); }

void Game::reportRuleViolation(const std::string& target, uint8_t reason, uint8_t action, const std::string& comment,
                               const std::string& statement, uint16_t statementId, bool ipBanishment)
{
    sendGuarded(&ServerSession::sendRuleViolation, target, reason, action, comment, statement, statementId,
                ipBanishment);
}

// Needs only a session, not the full action gate, so it can also go out before the game has
// started or while the player is dead. The local copy of the pointer keeps the session alive if
// the send ends it.
void Game::debugReport(const std::string& a, const std::string& b, const std::string& c, const std::string& d)
{
    if (const ServerSessionPtr session = m_session)
        session->sendDebugReport(a, b, c, d);
}

// The text is not tested for being empty, unlike in talk: an empty text is passed on like any
// other.
void Game::editText(uint32_t id, const std::string& text) { sendGuarded(&ServerSession::sendEditText, id, text); }

void Game::editList(uint32_t id, uint8_t doorId, const std::string& text)
{
    sendGuarded(&ServerSession::sendEditList, id, doorId, text);
}

void Game::answerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice)
{
    sendGuarded(&ServerSession::sendAnswerModalDialog, dialog, button, choice);
}

void Game::requestQuestLog() { sendGuarded(&ServerSession::sendRequestQuestLog); }

void Game::requestQuestLine(uint16_t questId) { sendGuarded(&ServerSession::sendRequestQuestLine, questId); }
