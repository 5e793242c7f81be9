#include "protocol/ProtocolGame.h"

#include <string>
#include <vector>

#include "game/GameEventRecords.h"
#include "protocol/ProtocolGameSupport.h"

// One page of the highscores, raised to the scripts as plain values.

using namespace protocolgame;

namespace {

// The fewest bytes of a vocation and of a ranked entry (empty texts).
constexpr int VocationBytes = 1 + 2;
constexpr int EntryBytes = 4 + 2 + 2 + 1 + 2 + 2 + 1 + 8;

} // namespace

void ProtocolGame::parseHighscores(const InputMessagePtr& msg)
{
    // A page the server could not make says so in its first byte alone.
    if (msg->getU8() != 0)
        return;
    skip8(msg); // the byte after the error code
    const std::string first = msg->getString();
    const std::string second = msg->getString();
    const uint8_t firstFlag = msg->getU8();
    const uint8_t secondFlag = msg->getU8();

    // The first pair of the list is not shown and is always there: a count
    // of 0 still has it and gives an empty list, never 255 pairs.
    const uint8_t pairs = msg->getU8();
    skip32(msg); // the pair the list always opens with: its value
    skipString(msg); // and its text
    std::vector<gameevents::HighscoreCategory> firstList;
    for (int i = 1; i < pairs; ++i) {
        const uint32_t id = msg->getU32();
        firstList.emplace_back(id, msg->getString());
    }
    skip32(msg); // the value after the first list

    const uint8_t secondCount = msg->getU8();
    std::vector<gameevents::HighscoreVocation> secondList;
    secondList.reserve(roomFor(msg, secondCount, VocationBytes));
    for (int i = 0; i < secondCount; ++i) {
        const uint8_t id = msg->getU8();
        secondList.emplace_back(id, msg->getString());
    }
    skip8(msg); // the byte after the second list
    const uint16_t page = msg->getU16();
    const uint16_t pages = msg->getU16();

    using Entry = gameevents::HighscoreEntry;
    const uint8_t entryCount = msg->getU8();
    std::vector<Entry> entries;
    entries.reserve(roomFor(msg, entryCount, EntryBytes));
    for (int i = 0; i < entryCount; ++i) {
        Entry entry;
        // Read field by field, in wire order.
        std::get<0>(entry) = msg->getU32();
        std::get<1>(entry) = msg->getString();
        std::get<2>(entry) = msg->getString();
        std::get<3>(entry) = msg->getU8();
        std::get<4>(entry) = msg->getString();
        std::get<5>(entry) = msg->getU16();
        std::get<6>(entry) = msg->getU8();
        std::get<7>(entry) = msg->getU64();
        entries.push_back(std::move(entry));
    }
    skip8(msg, 3); // the three bytes after the entries
    const uint32_t updated = msg->getU32();
    raise("onProcessHighscores", first, second, firstFlag, secondFlag, firstList, secondList, page, pages, entries,
          updated);
}
