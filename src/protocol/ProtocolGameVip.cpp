/*
 * Reads the VIP messages, passing entry changes to g_game and the group list to the scripts, with
 * the groups feature adding ids to an entry and replacing the whole body of the second message.
 */
#include "protocol/ProtocolGame.h"

#include <string>
#include <tuple>
#include <vector>

#include "protocol/ProtocolGameSupport.h"

// The VIP list: entries the server adds, an entry's logout, and the groups
// of the list.

using namespace protocolgame;

void ProtocolGame::parseVipAdd(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string name = g_game.formatCreatureName(msg->getString());
    std::string text;
    uint32_t value = 0;
    bool flag = false;
    // Without this feature the entry is passed on with an empty text, 0 and false.
    if (feature(Zan::GameVipInfo)) {
        text = msg->getString();
        value = msg->getU32();
        flag = msg->getU8() != 0;
    }
    const uint8_t status = msg->getU8();
    std::vector<uint8_t> groupIds;
    if (feature(Zan::GameVipGroups)) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i)
            groupIds.push_back(msg->getU8());
    }
    g_game.processVipAdd(id, name, status, text, value, flag, groupIds);
}

void ProtocolGame::parseVipLogoutOrGroups(const InputMessagePtr& msg)
{
    if (!feature(Zan::GameVipGroups)) {
        // Without groups the body is a single id, and the new state is fixed at 0 here.
        g_game.processVipStateChange(msg->getU32(), 0);
        return;
    }
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<uint8_t, std::string, bool>> groups;
    for (int i = 0; i < count; ++i) {
        const uint8_t groupId = msg->getU8();
        std::string name = msg->getString();
        const bool flag = msg->getU8() != 0;
        groups.emplace_back(groupId, std::move(name), flag);
    }
    // One byte follows the groups, even when the count is 0, and goes to the scripts unchanged.
    const uint8_t last = msg->getU8();
    raise("onVipGroupChange", groups, last);
}
