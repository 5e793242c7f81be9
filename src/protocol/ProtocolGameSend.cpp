// The request writers the game session's actions share: the use requests,
// talk, the outfit change, the VIP edit, the market offer, the highscore
// request and the quick-loot container settings.
#include "protocol/ProtocolGame.h"

#include "game/Item.h"
#include "protocol/MessageModes.h"
#include "protocol/ProtocolGameSupport.h"

using namespace protocolgame;

namespace {

constexpr uint8_t UseItemOpcode = 0x82;
constexpr uint8_t UseItemWithOpcode = 0x83;
constexpr uint8_t UseOnCreatureOpcode = 0x84;
constexpr uint8_t TalkOpcode = 0x96;
constexpr uint8_t ChangeOutfitOpcode = 0xD3;
constexpr uint8_t EditVipOpcode = 0xDE;
constexpr uint8_t CreateMarketOfferOpcode = 0xF6;
constexpr uint8_t RequestHighscoreOpcode = 0xB1;
constexpr uint8_t OpenContainerQuickLootOpcode = 0x90;

constexpr size_t MaxTalkLength = 255;
constexpr size_t MaxVipGroups = 255;

OutputMessagePtr request(uint8_t opcode)
{
    const auto msg = std::make_shared<OutputMessage>();
    msg->addU8(opcode);
    return msg;
}

// The modes whose talk names its receiver, and those that name a channel.
bool talkNamesReceiver(uint8_t mode) { return mode == 5 || mode == 15 || mode == 48; }
bool talkNamesChannel(uint8_t mode) { return mode == 6 || mode == 7 || mode == 8 || mode == 13; }

} // namespace

void ProtocolGame::sendUseItem(const Position& position, uint16_t itemId, uint8_t stackPos, uint8_t index)
{
    const auto msg = request(UseItemOpcode);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU8(index);
    send(msg);
}

void ProtocolGame::sendUseItemWith(const Position& fromPos, uint16_t itemId, uint8_t fromStackPos,
                                   const Position& toPos, uint16_t toThingId, uint8_t toStackPos)
{
    const auto msg = request(UseItemWithOpcode);
    addPosition(msg, fromPos);
    msg->addU16(itemId);
    msg->addU8(fromStackPos);
    addPosition(msg, toPos);
    msg->addU16(toThingId);
    msg->addU8(toStackPos);
    send(msg);
}

void ProtocolGame::sendUseOnCreature(const Position& position, uint16_t itemId, uint8_t stackPos, uint32_t creatureId)
{
    const auto msg = request(UseOnCreatureOpcode);
    addPosition(msg, position);
    msg->addU16(itemId);
    msg->addU8(stackPos);
    msg->addU32(creatureId);
    send(msg);
}

void ProtocolGame::sendTalk(Zan::MessageMode mode, uint16_t channelId, const std::string& receiver,
                            const std::string& message)
{
    if (message.empty())
        return;
    if (message.size() > MaxTalkLength) {
        logError(__PRETTY_FUNCTION__, "message too large");
        return;
    }
    const auto msg = request(TalkOpcode);
    msg->addU8(translateMessageModeToServer(mode));
    if (talkNamesReceiver(mode))
        msg->addString(receiver);
    else if (talkNamesChannel(mode))
        msg->addU16(channelId);
    msg->addString(message);
    send(msg);
}

void ProtocolGame::sendChangeOutfit(const Outfit& outfit)
{
    const bool since1281 = clientVersion() >= 1281;
    const auto msg = request(ChangeOutfitOpcode);
    if (since1281)
        msg->addU8(0);
    if (feature(Zan::GameLooktypeU16))
        msg->addU16(outfit.getId());
    else
        msg->addU8(static_cast<uint8_t>(outfit.getId()));
    msg->addU8(outfit.getHead());
    msg->addU8(outfit.getBody());
    msg->addU8(outfit.getLegs());
    msg->addU8(outfit.getFeet());
    if (feature(Zan::GamePlayerAddons))
        msg->addU8(outfit.getAddons());
    if (feature(Zan::GamePlayerMounts)) {
        msg->addU16(outfit.getMount());
        if (since1281) {
            // The mount's colours: the server keeps its own.
            for (int i = 0; i < 4; ++i)
                msg->addU8(0);
        }
    }
    if (clientVersion() >= 1334)
        msg->addU8(outfit.getMount() != 0 ? 1 : 0);
    if (feature(Zan::GameFamiliars))
        msg->addU16(outfit.getFamiliar());
    if (since1281)
        msg->addU8(0);
    if (feature(Zan::GameWingsAurasEffectsShaders)) {
        msg->addU16(outfit.getWings());
        msg->addU16(outfit.getAura());
        msg->addU16(outfit.getEffect());
        msg->addString(outfit.getShader());
    }
    send(msg);
}

void ProtocolGame::sendEditVip(uint32_t playerId, const std::string& description, uint32_t iconId, bool notifyLogin,
                               const std::vector<uint8_t>& groupIds)
{
    const bool withGroups = feature(Zan::GameVipGroups);
    if (withGroups && groupIds.size() > MaxVipGroups) {
        // The count is one byte: a longer list cannot be told to the server
        // and is not cut to a part of it.
        logError(__PRETTY_FUNCTION__, "ProtocolGame::sendEditVip: %d groups do not fit the message",
                 static_cast<int>(groupIds.size()));
        return;
    }
    const auto msg = request(EditVipOpcode);
    msg->addU32(playerId);
    msg->addString(description);
    msg->addU32(iconId);
    msg->addU8(notifyLogin ? 1 : 0);
    if (withGroups) {
        msg->addU8(static_cast<uint8_t>(groupIds.size()));
        for (const uint8_t id : groupIds)
            msg->addU8(id);
    }
    send(msg);
}

void ProtocolGame::sendCreateMarketOffer(uint8_t type, uint16_t itemId, uint8_t itemTier, uint16_t amount,
                                         uint64_t price, uint8_t anonymous)
{
    const auto msg = request(CreateMarketOfferOpcode);
    msg->addU8(type);
    msg->addU16(itemId);
    // An id without a type makes an item of the null type, classification 0.
    if (Item::create(itemId)->getClassification() > 0)
        msg->addU8(itemTier);
    msg->addU16(amount);
    msg->addU64(price);
    msg->addU8(anonymous);
    send(msg);
}

void ProtocolGame::sendRequestHighscore(uint8_t type, uint8_t category, uint32_t vocation, const std::string& world,
                                        uint8_t worldType, uint8_t battlEye, uint16_t page, uint8_t totalPages)
{
    const auto msg = request(RequestHighscoreOpcode);
    msg->addU8(type);
    msg->addU8(category);
    msg->addU32(vocation);
    msg->addString(world);
    msg->addU8(worldType);
    msg->addU8(battlEye);
    msg->addU16(page);
    msg->addU8(totalPages);
    send(msg);
}

void ProtocolGame::sendOpenContainerQuickLoot(uint8_t action, uint8_t category, const Position& position,
                                              uint16_t itemId, uint8_t stackPos, bool useMainAsFallback)
{
    const auto msg = request(OpenContainerQuickLootOpcode);
    msg->addU8(action);
    switch (action) {
    case 0:
    case 4:
        msg->addU8(category);
        addPosition(msg, position);
        msg->addU16(itemId);
        msg->addU8(stackPos);
        break;
    case 3:
        msg->addU8(useMainAsFallback ? 1 : 0);
        break;
    case 1:
    case 2:
    case 5:
    case 6:
        msg->addU8(category);
        break;
    default:
        break;
    }
    send(msg);
}
