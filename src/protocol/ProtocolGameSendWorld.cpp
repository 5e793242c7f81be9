// The requests of the player's actions on the map and in containers:
// walking, looking, moving and using things, containers, targets.
#include "protocol/ProtocolGame.h"

#include "game/Item.h"
#include "protocol/ProtocolGameSupport.h"

using namespace protocolgame;

namespace {

// The auto-walk step codes of the wire, by direction.
uint8_t autoWalkCode(Zan::Direction direction)
{
    // Indexed by direction in the order of the steps table in sendWalk. The codes run
    // counter-clockwise from east: east 1, north-east 2, north 3, and so on to south-east 8.
    static constexpr uint8_t codes[] = { 3, 1, 7, 5, 2, 8, 6, 4 };
    // A direction past the eight entries gives 0, which is no step's code, and keeps the table
    // from being read beyond its end.
    return direction < 8 ? codes[direction] : 0;
}

// An attack or a follow: the target's id (0 for none) and, with the feature,
// the request's sequence.
OutputMessagePtr targetRequest(ClientOpcode opcode, uint32_t creatureId, uint32_t sequence)
{
    // Only builds the message, so that sendAttack and sendFollow share one layout and differ in
    // nothing but the opcode.
    const auto msg = request(opcode, creatureId);
    if (feature(Zan::GameAttackSequence))
        addField(*msg, sequence);
    return msg;
}

} // namespace

void ProtocolGame::sendWalk(Zan::Direction direction)
{
    // The order must follow the numbering of Zan::Direction, since the direction is the index: 0
    // is north, 4 north-east.
    static constexpr ClientOpcode steps[] = { ClientOpcode::WalkNorth,     ClientOpcode::WalkEast,
                                              ClientOpcode::WalkSouth,     ClientOpcode::WalkWest,
                                              ClientOpcode::WalkNorthEast, ClientOpcode::WalkSouthEast,
                                              ClientOpcode::WalkSouthWest, ClientOpcode::WalkNorthWest };
    // Another value sends nothing at all, without a log entry; the test also keeps the index
    // inside the table.
    if (direction < 8)
        send(request(steps[direction]));
}

void ProtocolGame::sendAutoWalk(const std::vector<Zan::Direction>& path)
{
    // The step count goes first, as one byte, which covers up to 255 steps. North, north, east is
    // sent as the count 3 and the codes 3, 3, 1.
    const auto msg = request(ClientOpcode::AutoWalk, static_cast<uint8_t>(path.size()));
    for (const Zan::Direction direction : path)
        addField(*msg, autoWalkCode(direction));
    // An empty path is still sent, as a count of 0.
    send(msg);
}

void ProtocolGame::sendTurn(Zan::Direction direction)
{
    static constexpr ClientOpcode turns[] = { ClientOpcode::TurnNorth, ClientOpcode::TurnEast, ClientOpcode::TurnSouth,
                                              ClientOpcode::TurnWest };
    // Turning knows only the four straight directions; a diagonal, 4 to 7, is dropped silently.
    if (direction < 4)
        send(request(turns[direction]));
}

void ProtocolGame::sendStop() { send(request(ClientOpcode::Stop)); }

void ProtocolGame::sendLook(const Position& position, uint16_t thingId, uint8_t stackPos)
{
    send(request(ClientOpcode::Look, position, thingId, stackPos));
}

void ProtocolGame::sendLookInBattleList(uint32_t creatureId)
{
    send(request(ClientOpcode::LookInBattleList, creatureId));
}

void ProtocolGame::sendMove(const Position& fromPos, uint16_t thingId, uint8_t stackPos, const Position& toPos,
                            int count)
{
    // The source position, id and stack place name the thing, and the destination is a bare
    // position with no stack place.
    const auto msg = request(ClientOpcode::Move, fromPos, thingId, stackPos, toPos);
    addCount(*msg, count);
    send(msg);
}

void ProtocolGame::sendRotate(const Position& position, uint16_t itemId, uint8_t stackPos)
{
    send(request(ClientOpcode::Rotate, position, itemId, stackPos));
}

void ProtocolGame::sendWrap(const Position& position, uint16_t itemId, uint8_t stackPos)
{
    send(request(ClientOpcode::Wrap, position, itemId, stackPos));
}

void ProtocolGame::sendUpContainer(uint8_t containerId) { send(request(ClientOpcode::UpContainer, containerId)); }

void ProtocolGame::sendCloseContainer(uint8_t containerId) { send(request(ClientOpcode::CloseContainer, containerId)); }

void ProtocolGame::sendRefreshContainer(uint8_t containerId)
{
    send(request(ClientOpcode::RefreshContainer, containerId));
}

void ProtocolGame::sendSeekInContainer(uint8_t containerId, uint16_t index)
{
    const auto msg = request(ClientOpcode::SeekInContainer, containerId, index);
    // With the feature one zero byte closes the message after the index.
    if (feature(Zan::GameContainerSeekZero))
        addField(*msg, uint8_t(0));
    send(msg);
}

void ProtocolGame::sendBrowseField(const Position& position) { send(request(ClientOpcode::BrowseField, position)); }

void ProtocolGame::sendEquipItem(const ItemPtr& item)
{
    // The item is dereferenced at once, so the caller must not pass null; sendQuickLoot, in
    // contrast, accepts it.
    const auto msg = request(ClientOpcode::EquipItem, static_cast<uint16_t>(item->getId()));
    // An item of tiers is named by its tier, any other by its count.
    if (feature(Zan::GameItemTier) && item->getClassification() > 0)
        addField(*msg, item->getTier());
    else
        addCount(*msg, item->getCountOrSubType());
    // The last field is thus either a tier or a count, never both. With the feature off, an item
    // that has a classification is also sent with its count.
    send(msg);
}

void ProtocolGame::sendGmTeleport(const Position& position) { send(request(ClientOpcode::GmTeleport, position)); }

void ProtocolGame::sendMountStatus(bool mounted) { send(request(ClientOpcode::Mount, mounted)); }

void ProtocolGame::sendRequestItemInfo(uint8_t subType, uint16_t itemId, uint8_t index)
{
    // The sub type goes ahead of the item id here, while the trade requests put it after.
    send(request(ClientOpcode::ItemInfo, subType, itemId, index));
}

// The sequence is passed on as given and has an effect only with GameAttackSequence; numbering the
// requests is up to the caller.
void ProtocolGame::sendAttack(uint32_t creatureId, uint32_t sequence)
{
    send(targetRequest(ClientOpcode::Attack, creatureId, sequence));
}

void ProtocolGame::sendFollow(uint32_t creatureId, uint32_t sequence)
{
    send(targetRequest(ClientOpcode::Follow, creatureId, sequence));
}

// Takes neither id nor sequence: one opcode ends both attack and follow.
void ProtocolGame::sendCancelAttackAndFollow() { send(request(ClientOpcode::CancelAttackAndFollow)); }
