// The requests of the session (entering the game, the ping and its answer,
// logout, extended opcodes, fight modes, the aware range, typing) and those that several of the session's actions
// share: the use requests, talk, the outfit change, the VIP edit, the market
// offer, the highscore request and the quick-loot containers. The other
// requests are in ProtocolGameSendWorld.cpp, ProtocolGameSendSocial.cpp and
// ProtocolGameSendWindows.cpp; all are built as protocol/ProtocolGameSupport.h
// says.
#include "protocol/ProtocolGame.h"

#include "game/Item.h"
#include "game/MessageModes.h"
#include "protocol/ProtocolGameSupport.h"

using namespace protocolgame;

namespace {

// The limit counts bytes and is inclusive: sendTalk passes a message of 255 bytes and refuses one
// of 256.
constexpr size_t MaxTalkLength = 255;
// The highest count one byte can hold; 256 groups would be written as 0.
constexpr size_t MaxVipGroups = 255;

// The modes whose talk names its receiver, and those that name a channel.
bool talkNamesReceiver(uint8_t mode) { return mode == 5 || mode == 15 || mode == 48; }
// No mode is in both lists, so a talk carries a receiver, a channel id or neither; mode 1, for
// one, goes out with its text alone.
bool talkNamesChannel(uint8_t mode) { return mode == 6 || mode == 7 || mode == 8 || mode == 13; }

} // namespace

// --- the session

void ProtocolGame::sendEnterGame() { send(request(ClientOpcode::EnterGame)); }

void ProtocolGame::sendPingBack() { send(request(ClientOpcode::PingBack)); }

// Nothing changes on the client here: the request goes out and the connection is left as it is.
void ProtocolGame::sendLogout() { send(request(ClientOpcode::Logout)); }

// The answer arrives in parsePingBack, which extended opcode 2 also leads to.
void ProtocolGame::sendPing() { send(request(ClientOpcode::Ping)); }

void ProtocolGame::sendExtendedOpcode(uint8_t opcode, const std::string& buffer)
{
    // parseExtendedOpcode sets the flag when the server sends extended opcode 0. Until then a call
    // is logged and dropped, not kept for later.
    if (!m_extendedOpcodesEnabled) {
        g_logger.error(stdext::format_string("Unable to send extended opcode %d, extended opcodes are not enabled",
                                             static_cast<int>(opcode)));
        return;
    }
    send(request(ClientOpcode::ExtendedOpcode, opcode, buffer));
}

void ProtocolGame::sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode)
{
    const auto msg = request(ClientOpcode::ChangeFightModes, fightMode, chaseMode, safeFight);
    // The PVP mode comes last, after the safe-fight flag; without the feature it is left out and
    // the argument has no effect.
    if (feature(Zan::GamePVPMode))
        addField(*msg, pvpMode);
    send(msg);
}

void ProtocolGame::sendChangeMapAwareRange(uint8_t xrange, uint8_t yrange)
{
    send(request(ClientOpcode::ChangeMapAwareRange, xrange, yrange));
}

void ProtocolGame::sendTyping(bool typing) { send(request(ClientOpcode::Typing, typing)); }

// Writes into a message the caller has already built and does not send it. The pointer is
// dereferenced, so it must not be null.
void ProtocolGame::addPosition(const OutputMessagePtr& message, const Position& position)
{
    addField(*message, position);
}

// --- the shared writers

void ProtocolGame::sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index)
{
    send(request(ClientOpcode::UseItem, position, itemId, stackPos, index));
}

// The used thing comes first as position, id and stack place, then the target as the same three.
// Both halves have the same types, so swapping them would still compile.
void ProtocolGame::sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos,
                                   const Position& toPos, uint16_t toThingId, uint8_t toStackPos)
{
    send(request(ClientOpcode::UseItemWith, fromPos, itemId, fromStackPos, toPos, toThingId, toStackPos));
}

// The target goes by its creature id, so neither its position nor its stack place is sent.
void ProtocolGame::sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    send(request(ClientOpcode::UseOnCreature, position, itemId, stackPos, creatureId));
}

void ProtocolGame::sendTalk(Zan::MessageMode mode, uint16_t channelId, const std::string& receiver,
                            const std::string& message)
{
    // An empty text is dropped silently, one that is too long with a log entry; both checks come
    // before a message is built.
    if (message.empty())
        return;
    if (message.size() > MaxTalkLength) {
        logError(__PRETTY_FUNCTION__, "message too large");
        return;
    }
    // Only the byte that is sent is translated to the server's numbering. The tests below read the
    // untranslated mode, so the numbers in talkNamesReceiver and talkNamesChannel must be those of
    // the client.
    const auto msg = request(ClientOpcode::Talk, translateMessageModeToServer(mode));
    if (talkNamesReceiver(mode))
        addField(*msg, receiver);
    else if (talkNamesChannel(mode))
        addField(*msg, channelId);
    addField(*msg, message);
    send(msg);
}

void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const bool since1281 = clientVersion() >= 1281;
    // The fields carry no tags, so the reader can tell them apart only by their order and by
    // applying the same version and feature conditions. A condition changed on one side alone
    // shifts the fields after it.
    const auto msg = request(ClientOpcode::ChangeOutfit);
    if (since1281)
        addField(*msg, uint8_t(0));
    // Without the feature the look is one byte, which holds ids up to 255.
    if (feature(Zan::GameLooktypeU16))
        addField(*msg, outfit.getId());
    else
        addField(*msg, static_cast<uint8_t>(outfit.getId()));
    addField(*msg, outfit.getHead());
    addField(*msg, outfit.getBody());
    addField(*msg, outfit.getLegs());
    addField(*msg, outfit.getFeet());
    if (feature(Zan::GamePlayerAddons))
        addField(*msg, outfit.getAddons());
    if (feature(Zan::GamePlayerMounts)) {
        // From 1281 on the mount takes its id and four colour bytes, below that the id alone.
        addField(*msg, outfit.getMount());
        if (since1281) {
            // The mount's colours: the server keeps its own.
            for (int i = 0; i < 4; ++i)
                addField(*msg, uint8_t(0));
        }
    }
    // This flag depends on the version alone, so a 1334 client without the mount feature writes it
    // too.
    if (clientVersion() >= 1334)
        addField(*msg, outfit.getMount() != 0);
    if (feature(Zan::GameFamiliars))
        addField(*msg, outfit.getFamiliar());
    if (since1281)
        addField(*msg, uint8_t(0));
    if (feature(Zan::GameWingsAurasEffectsShaders)) {
        addField(*msg, outfit.getWings());
        addField(*msg, outfit.getAura());
        addField(*msg, outfit.getEffect());
        addField(*msg, outfit.getShader());
    }
    send(msg);
}

void ProtocolGame::sendEditVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                               const std::vector<uint8_t>& groupIds)
{
    // Without the feature the group list is ignored whatever its length, and the request goes out
    // with its four fixed fields.
    const bool withGroups = feature(Zan::GameVipGroups);
    if (withGroups && groupIds.size() > MaxVipGroups) {
        // The count is one byte: a longer list cannot be told to the server
        // and is not cut to a part of it.
        logError(__PRETTY_FUNCTION__, "ProtocolGame::sendEditVip: %d groups do not fit the message",
                 static_cast<int>(groupIds.size()));
        return;
    }
    const auto msg = request(ClientOpcode::EditVip, playerId, description, iconId, notifyLogin);
    if (withGroups) {
        // The count goes ahead of the ids so that the reader knows where they end; an empty list
        // is sent as a single 0.
        addField(*msg, static_cast<uint8_t>(groupIds.size()));
        for (const uint8_t id : groupIds)
            addField(*msg, id);
    }
    send(msg);
}

void ProtocolGame::sendCreateMarketOffer(uint8_t type, uint16_t itemId, uint8_t itemTier, uint16_t amount,
                                         uint64_t price, uint8_t anonymous)
{
    // The tier sits between the item id and the amount, and only for an item with a
    // classification. For others itemTier is ignored, as an extra byte there would shift the
    // amount and the price.
    const auto msg = request(ClientOpcode::CreateMarketOffer, type, itemId);
    // An id without a type makes an item of the null type, classification 0.
    if (Item::create(itemId)->getClassification() > 0)
        addField(*msg, itemTier);
    addField(*msg, amount);
    addField(*msg, price);
    addField(*msg, anonymous);
    send(msg);
}

void ProtocolGame::sendRequestHighscore(uint8_t type, uint8_t category, uint32_t vocation, const std::string& world,
                                        uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages)
{
    send(request(ClientOpcode::RequestHighscore, type, category, vocation, world, worldType, battlEye, page,
                 totalPages));
}

void ProtocolGame::sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position,
                                              uint16_t itemId, uint8_t stackPos, bool useMainAsFallback)
{
    const auto msg = request(ClientOpcode::QuickLootContainer, action);
    // The action decides what follows. 0 and 4 send the category and the item's position, id and
    // stack place; 3 sends the fallback flag alone; 1, 2, 5 and 6 send the category alone. Any
    // other value goes out as the bare action byte.
    switch (action) {
    case 0:
    case 4:
        addField(*msg, category);
        addField(*msg, position);
        addField(*msg, itemId);
        addField(*msg, stackPos);
        break;
    case 3: addField(*msg, useMainAsFallback); break;
    case 1:
    case 2:
    case 5:
    case 6: addField(*msg, category); break;
    default: break;
    }
    send(msg);
}
