/*
 * Decodes server messages about dialogs and lists field by field and passes the values on through
 * raise under an event name. The order of the reads is the wire format, and checks of client
 * version and features decide which fields are present and how wide they are. One read too few or
 * too many would shift the fields after it, so unwanted bytes are consumed too. No parser keeps
 * anything in members between messages.
 */
#include "protocol/ProtocolGame.h"

#include <string>
#include <tuple>
#include <vector>

#include "game/Item.h"
#include "lua/luavaluecasts.h"
#include "protocol/ProtocolGameSupport.h"

// Windows and dialogs whose whole behaviour lives in the scripts: editable
// texts and lists, automap flags, the quest log, item descriptions and
// modal dialogs. Each message is read whole, then handed to g_game.

using namespace protocolgame;

namespace {

using DialogEntry = std::tuple<uint8_t, std::string>;

// n entries of (string text, uint8 id), handed over as {id, text}.
std::vector<DialogEntry> readDialogEntries(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<DialogEntry> entries;
    for (int i = 0; i < count; ++i) {
        // The text is read first, as on the wire, though the tuple starts with the id; separate
        // statements fix that order, which call arguments would not.
        std::string text = msg->getString();
        const uint8_t id = msg->getU8();
        entries.emplace_back(id, std::move(text));
    }
    return entries;
}

} // namespace

void ProtocolGame::parseEditText(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    uint16_t itemId = 0;
    // From 1010 on, or with the feature, a whole item is on the wire: getItem reads all of it
    // although only the id is kept.
    if (clientVersion() >= 1010 || feature(Zan::GameItemShader))
        itemId = static_cast<uint16_t>(getItem(msg)->getId());
    else
        itemId = msg->getU16();
    const uint16_t value = msg->getU16();
    const std::string text = msg->getString();
    const std::string secondText = msg->getString();
    // The comparison is strict: 1280 has no such byte, 1281 does.
    if (clientVersion() > 1280)
        skip8(msg); // the byte after the second text
    // Without the feature nothing is read and an empty string is passed, so the event keeps its
    // six arguments.
    const std::string thirdText = feature(Zan::GameEditTextThirdText) ? msg->getString() : std::string();
    raise("onEditText", id, itemId, value, text, secondText, thirdText);
}

void ProtocolGame::parseEditList(const InputMessagePtr& msg)
{
    const uint8_t value = msg->getU8();
    const uint32_t id = msg->getU32();
    const std::string text = msg->getString();
    raise("onEditList", id, value, text);
}

void ProtocolGame::skipOutfitItemReport(const InputMessagePtr& msg)
{
    skipString(msg); // the text before the outfit
    // Called only to move past the outfit; the result is dropped, as are the items below.
    getOutfit(msg, false);
    const uint8_t count = msg->getU8();
    for (int i = 0; i < count; ++i)
        getItem(msg);
}

void ProtocolGame::parseAutomapFlag(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg, "ProtocolGame::parseAutomapFlag");
    const uint8_t value = msg->getU8();
    const std::string text = msg->getString();
    // The short circuit matters: without the feature the byte is not read, and the message counts
    // as an add.
    const bool remove = feature(Zan::GameAutomapRemove) && msg->getU8() != 0;
    raise(remove ? "onRemoveAutomapFlag" : "onAddAutomapFlag", position, value, text);
}

void ProtocolGame::parseQuestLog(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<uint16_t, std::string, bool>> quests;
    for (int i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        std::string name = msg->getString();
        const bool completed = msg->getU8() != 0;
        quests.emplace_back(id, std::move(name), completed);
    }
    raise("onQuestLog", quests);
}

void ProtocolGame::parseQuestLine(const InputMessagePtr& msg)
{
    const uint16_t questId = msg->getU16();
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<std::string, std::string, uint16_t>> missions;
    for (int i = 0; i < count; ++i) {
        // Below 1200 the wire has no mission id; 0 fills its place, so the tuples keep one shape
        // for the scripts.
        const uint16_t missionId = clientVersion() >= 1200 ? msg->getU16() : 0;
        std::string name = msg->getString();
        std::string description = msg->getString();
        missions.emplace_back(std::move(name), std::move(description), missionId);
    }
    raise("onQuestLine", questId, missions);
}

void ProtocolGame::parseItemInfo(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<ItemPtr, std::string>> entries;
    for (int i = 0; i < count; ++i) {
        const uint16_t itemId = msg->getU16();
        // The feature widens this field on the wire from one byte to two.
        const uint16_t countOrSubType = feature(Zan::GameCountU16) ? msg->getU16() : msg->getU8();
        std::string text = msg->getString();
        // The items live only in the list handed over, never on the map.
        const ItemPtr item = Item::create(itemId);
        item->setCount(countOrSubType);
        entries.emplace_back(item, std::move(text));
    }
    raise("onItemInfo", entries);
}

void ProtocolGame::parseModalDialog(const InputMessagePtr& msg)
{
    const uint32_t dialogId = msg->getU32();
    const std::string title = msg->getString();
    const std::string message = msg->getString();
    const std::vector<DialogEntry> buttons = readDialogEntries(msg);
    const std::vector<DialogEntry> choices = readDialogEntries(msg);
    // With 5 and then 6 on the wire, a 970 client hands over 5, 6 and a 971 client 6, 5.
    uint8_t first = msg->getU8();
    uint8_t second = msg->getU8();
    // The two ids swapped places on the wire after 970.
    if (clientVersion() >= 971)
        std::swap(first, second);
    const bool priority = msg->getU8() != 0;
    raise("onModalDialog", dialogId, title, message, buttons, first, second, choices, priority);
}
