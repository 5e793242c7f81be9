#include "protocol/ProtocolGame.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/OutfitLua.h"
#include "protocol/ProtocolGameSupport.h"

// The prey window's slot message: one slot's state, raised to the scripts
// with plain values; nothing of it is kept.

using namespace protocolgame;

namespace {

// Every state ends with how long the slot keeps it and, from 1150 on, how
// many rerolls come with it.
struct PreyTrailer
{
    uint32_t time = 0;
    uint8_t count = 0;
};

PreyTrailer readTrailer(const InputMessagePtr& msg)
{
    PreyTrailer trailer;
    if (clientVersion() >= 1150) {
        trailer.time = msg->getU32();
        trailer.count = msg->getU8();
    } else {
        trailer.time = msg->getU16();
    }
    return trailer;
}

std::vector<uint16_t> readIds(const InputMessagePtr& msg)
{
    const uint16_t n = msg->getU16();
    std::vector<uint16_t> ids;
    // Two bytes an id: a count beyond the bytes left reserves only what they hold.
    ids.reserve(std::min<size_t>(n, static_cast<size_t>(msg->getUnreadSize()) / 2));
    for (int i = 0; i < n; ++i)
        ids.push_back(msg->getU16());
    return ids;
}

} // namespace

ProtocolGame::PreyMonster ProtocolGame::getPreyMonster(const InputMessagePtr& msg)
{
    PreyMonster monster;
    monster.name = msg->getString();
    monster.outfit = getOutfit(msg);
    return monster;
}

std::vector<ProtocolGame::PreyMonster> ProtocolGame::getPreyMonsters(const InputMessagePtr& msg)
{
    const uint8_t n = msg->getU8();
    std::vector<PreyMonster> monsters;
    for (int i = 0; i < n; ++i)
        monsters.push_back(getPreyMonster(msg));
    return monsters;
}

void ProtocolGame::parsePreyData(const InputMessagePtr& msg)
{
    // The scripts get a creature list as two lists of one length.
    const auto split = [](const std::vector<PreyMonster>& monsters) {
        std::pair<std::vector<std::string>, std::vector<Outfit>> lists;
        lists.first.reserve(monsters.size());
        lists.second.reserve(monsters.size());
        for (const PreyMonster& monster : monsters) {
            lists.first.push_back(monster.name);
            lists.second.push_back(monster.outfit);
        }
        return lists;
    };

    const uint8_t slot = msg->getU8();
    const uint8_t state = msg->getU8();
    switch (state) {
    case 0: {
        const uint8_t lock = msg->getU8();
        const PreyTrailer trailer = readTrailer(msg);
        raise("onPreyLocked", slot, lock, trailer.time, trailer.count);
        break;
    }
    case 1: {
        const PreyTrailer trailer = readTrailer(msg);
        raise("onPreyInactive", slot, trailer.time, trailer.count);
        break;
    }
    case 2: {
        const PreyMonster monster = getPreyMonster(msg);
        const uint8_t a = msg->getU8();
        const uint16_t b = msg->getU16();
        const uint8_t c = msg->getU8();
        const uint16_t d = msg->getU16();
        const PreyTrailer trailer = readTrailer(msg);
        raise("onPreyActive", slot, monster.name, monster.outfit, a, b, c, d, trailer.time, trailer.count);
        break;
    }
    case 3: {
        const auto [names, outfits] = split(getPreyMonsters(msg));
        const PreyTrailer trailer = readTrailer(msg);
        raise("onPreySelection", slot, names, outfits, trailer.time, trailer.count);
        break;
    }
    case 4: {
        const uint8_t a = msg->getU8();
        const uint16_t b = msg->getU16();
        const uint8_t c = msg->getU8();
        const auto [names, outfits] = split(getPreyMonsters(msg));
        const PreyTrailer trailer = readTrailer(msg);
        raise("onPreySelectionChangeMonster", slot, names, outfits, a, b, c, trailer.time, trailer.count);
        break;
    }
    case 5: {
        const std::vector<uint16_t> ids = readIds(msg);
        const PreyTrailer trailer = readTrailer(msg);
        raise("onPreyListSelection", slot, ids, trailer.time, trailer.count);
        break;
    }
    case 6: {
        skip8(msg); // the state's first byte
        skip16(msg); // its value
        skip8(msg); // and its second byte
        const std::vector<uint16_t> ids = readIds(msg);
        const PreyTrailer trailer = readTrailer(msg);
        raise("onPreyWildcardSelection", slot, ids, trailer.time, trailer.count);
        break;
    }
    default:
        // A state this client does not know ends here, silently.
        break;
    }
}
