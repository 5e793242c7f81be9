// The requests of chat channels, the party, the outfit, the VIP list,
// reports, text windows, dialogs and the quest log.
#include "protocol/ProtocolGame.h"

#include "protocol/ProtocolGameSupport.h"

using namespace protocolgame;

// --- channels

void ProtocolGame::sendOpenPrivateChannel(const std::string& receiver)
{
    // The receiver goes by name; no id is looked up first.
    send(request(ClientOpcode::OpenPrivateChannel, receiver));
}

void ProtocolGame::sendRequestChannels() { send(request(ClientOpcode::RequestChannels)); }

void ProtocolGame::sendJoinChannel(uint16_t channelId) { send(request(ClientOpcode::JoinChannel, channelId)); }

void ProtocolGame::sendLeaveChannel(uint16_t channelId) { send(request(ClientOpcode::LeaveChannel, channelId)); }

void ProtocolGame::sendCloseNpcChannel() { send(request(ClientOpcode::CloseNpcChannel)); }

void ProtocolGame::sendOpenOwnChannel() { send(request(ClientOpcode::OpenOwnChannel)); }

// Only the player is named: the message carries no channel id, unlike those that join or leave a
// channel.
void ProtocolGame::sendInviteToOwnChannel(const std::string& name)
{
    send(request(ClientOpcode::InviteToOwnChannel, name));
}

void ProtocolGame::sendExcludeFromOwnChannel(const std::string& name)
{
    send(request(ClientOpcode::ExcludeFromOwnChannel, name));
}

// --- party

void ProtocolGame::sendPartyInvite(uint32_t creatureId) { send(request(ClientOpcode::PartyInvite, creatureId)); }

void ProtocolGame::sendPartyJoin(uint32_t creatureId) { send(request(ClientOpcode::PartyJoin, creatureId)); }

void ProtocolGame::sendPartyRevokeInvitation(uint32_t creatureId)
{
    send(request(ClientOpcode::PartyRevokeInvitation, creatureId));
}

void ProtocolGame::sendPartyPassLeadership(uint32_t creatureId)
{
    send(request(ClientOpcode::PartyPassLeadership, creatureId));
}

void ProtocolGame::sendPartyLeave() { send(request(ClientOpcode::PartyLeave)); }

void ProtocolGame::sendPartyShareExperience(bool active)
{
    const auto msg = request(ClientOpcode::PartyShareExperience, active);
    // Versions below 910 take one more byte after the flag: 909 sends it, 910 does not.
    if (clientVersion() < 910)
        addField(*msg, uint8_t(0));
    send(msg);
}

// --- outfit and VIP list

void ProtocolGame::sendRequestOutfit() { send(request(ClientOpcode::RequestOutfit)); }

void ProtocolGame::sendAddVip(const std::string& name) { send(request(ClientOpcode::AddVip, name)); }

// Removal goes by the player's id, while sendAddVip has only a name to give.
void ProtocolGame::sendRemoveVip(uint32_t playerId) { send(request(ClientOpcode::RemoveVip, playerId)); }

void ProtocolGame::sendEditVipGroups(Zan::GroupsEditInfoType_t action, uint8_t groupId, const std::string& groupName)
{
    // The action byte settles which arguments are used. Adding (1) sends the name and ignores
    // groupId, renaming (2) sends the id and then the new name, removing (3) sends the id and
    // ignores groupName. Another value would go out as the action byte alone.
    const auto msg = request(ClientOpcode::EditVipGroups, static_cast<uint8_t>(action));
    // 1 adds a group by name, 2 renames one, 3 removes one.
    if (action == 2 || action == 3)
        addField(*msg, groupId);
    if (action == 1 || action == 2)
        addField(*msg, groupName);
    send(msg);
}

// --- rule violations, reports, windows and quests

void ProtocolGame::sendOpenRuleViolation(const std::string& reporter)
{
    send(request(ClientOpcode::OpenRuleViolation, reporter));
}

void ProtocolGame::sendCloseRuleViolation(const std::string& reporter)
{
    send(request(ClientOpcode::CloseRuleViolation, reporter));
}

// Carries no reporter, unlike the open and close requests above.
void ProtocolGame::sendCancelRuleViolation() { send(request(ClientOpcode::CancelRuleViolation)); }

void ProtocolGame::sendBugReport(const std::string& comment)
{
    const auto msg = request(ClientOpcode::BugReport);
    // The test is on the protocol version, not on clientVersion() as elsewhere. Protocol 1000
    // still sends the comment alone; 1001 puts the byte 3 before it.
    if (g_game.getProtocolVersion() > 1000)
        addField(*msg, uint8_t(3)); // the category the client reports under
    addField(*msg, comment);
    send(msg);
}

void ProtocolGame::sendRuleViolation(const std::string& target, uint8_t reason, uint8_t action,
                                     const std::string& comment, const std::string& statement, uint16_t statementId,
                                     bool ipBanishment)
{
    // The statement's text goes ahead of its id, and the flag closes the message. Target, comment
    // and statement are all strings, so the compiler would not notice two of them swapped.
    send(request(ClientOpcode::RuleViolationReport, target, reason, action, comment, statement, statementId,
                 ipBanishment));
}

// The four texts are sent in the caller's order, unnamed, so their meaning rests on that order
// alone.
void ProtocolGame::sendDebugReport(const std::string& a, const std::string& b, const std::string& c,
                                   const std::string& d)
{
    send(request(ClientOpcode::DebugReport, a, b, c, d));
}

void ProtocolGame::sendEditText(uint32_t id, const std::string& text)
{
    // The id says which text window is answered, so it must be the one the server gave.
    send(request(ClientOpcode::EditText, id, text));
}

void ProtocolGame::sendEditList(uint32_t id, uint8_t doorId, const std::string& text)
{
    // The door id goes ahead of the list's id, the reverse of the parameter order. The two differ
    // in width, one byte and four, so swapping them would misplace the text as well.
    send(request(ClientOpcode::EditList, doorId, id, text));
}

void ProtocolGame::sendAnswerModalDialog(uint32_t dialog, uint8_t button, uint8_t choice)
{
    // Button and choice are both sent whatever was picked, one byte each after the four-byte
    // dialog id.
    send(request(ClientOpcode::AnswerModalDialog, dialog, button, choice));
}

void ProtocolGame::sendRequestQuestLog() { send(request(ClientOpcode::QuestLog)); }

// Asks for one quest by its id; sendRequestQuestLog asks for the log and needs no argument.
void ProtocolGame::sendRequestQuestLine(uint16_t questId) { send(request(ClientOpcode::QuestLine, questId)); }
