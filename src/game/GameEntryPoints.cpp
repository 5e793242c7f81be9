// What the server reports into the session: opened containers, inventory
// changes, VIP entries; and the targets' state.
#include "game/Game.h"

#include "game/Container.h"
#include "game/GameLuaEvents.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "core/Logger.h"
#include "stdext/format.h"

// Uses find() because operator[] would insert an empty entry, which findEmptyContainerId() would
// count as a taken id.
ContainerPtr Game::getContainer(int id) const
{
    const auto it = m_containers.find(id);
    return it != m_containers.end() ? it->second : nullptr;
}

// A target the map has removed is no longer attacked or followed, though it
// stays the target until the next attack or follow decides another.
bool Game::isAttacking() const
{
    return m_attackingCreature && !m_attackingCreature->isRemoved();
}

bool Game::isFollowing() const
{
    return m_followingCreature && !m_followingCreature->isRemoved();
}

void Game::processOpenContainer(uint8_t containerId, const ItemPtr& containerItem, const std::string& name,
                                uint8_t capacity, bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked,
                                bool hasPages, uint16_t containerSize, uint16_t firstIndex)
{
    const auto container = std::make_shared<Container>(containerId, capacity, name, containerItem, hasParent,
                                                       isUnlocked, hasPages, containerSize, firstIndex);
    // For a new id this creates an empty slot, so previous ends up null. The reference is not used
    // once the handlers run, since they could change the map.
    ContainerPtr& slot = m_containers[containerId];
    const ContainerPtr previous = std::move(slot);
    slot = container;
    container->addItems(items);
    // The new container is registered and filled before its onOpen, which receives the one it
    // replaces. The old one is marked closed and gets onClose only afterwards, so a script can
    // carry its window over.
    container->callLuaField("onOpen", previous);
    if (previous) {
        previous->setClosed(true);
        previous->callLuaField("onClose");
    }
}

void Game::processCloseContainer(uint8_t containerId)
{
    const auto it = m_containers.find(containerId);
    if (it == m_containers.end())
        return;
    // The entry goes with the container: its id is free for the next open.
    const ContainerPtr container = std::move(it->second);
    m_containers.erase(it);
    // The entry is already erased, so an onClose handler that opens something can be given this
    // same id. The local pointer keeps the container alive until the handler returns.
    container->setClosed(true);
    container->callLuaField("onClose");
}

void Game::processInventoryChange(uint8_t slot, const ItemPtr& item)
{
    // Thing::setPosition runs the item's position hook when it moved.
    if (item)
        item->setPosition(Position(65535, slot, 0));
    // A null item is passed on as well, which empties the slot. An item in slot 3 has been placed
    // at (65535, 3, 0) by now.
    if (m_localPlayer)
        m_localPlayer->setInventoryItem(static_cast<Zan::InventorySlot>(slot), item);
}

void Game::processVipAdd(uint32_t id, const std::string& name, uint32_t state, const std::string& text, uint32_t value,
                         bool flag, const std::vector<uint8_t>& groupIds)
{
    const auto it = m_vips.find(id);
    // An entry sent again for a known id replaces the old one, so its text bytes are taken off
    // first and the count does not grow. With 100 bytes in total, an old entry of 20 and a new one
    // of 15, the result is 95.
    const size_t replaced = it == m_vips.end() ? 0 : vipTextBytes(it->second);
    const size_t count = m_vips.size() + (it == m_vips.end() ? 1 : 0);
    const size_t bytes = m_vipTextBytes - replaced + name.size() + text.size();
    // Tested before anything changes: a refused update leaves the older entry and the byte total
    // as they were. Reaching a limit exactly is allowed.
    if (count > VipLimit || bytes > VipTextLimit) {
        if (!m_vipLimitWarned) {
            m_vipLimitWarned = true;
            g_logger.warning(stdext::format_string("Game::processVipAdd: the VIP list is full (%d entries with %d bytes "
                                                   "of names and texts; it keeps at most %d entries and %d bytes); "
                                                   "further entries are dropped this session",
                                                   int(m_vips.size()), int(m_vipTextBytes), int(VipLimit),
                                                   int(VipTextLimit)));
        }
        return;
    }
    m_vips[id] = Vip(name, state, text, value, flag, groupIds);
    // Has to change together with the entry, because the next call computes its total from this
    // number.
    m_vipTextBytes = bytes;
    raiseGameEvent("onAddVip", id, name, state, text, value, flag, groupIds);
}

void Game::processVipStateChange(uint32_t id, uint32_t state)
{
    const auto it = m_vips.find(id);
    // An unknown id is dropped rather than created, so entries and their byte total come only
    // through processVipAdd(). The warning is logged once, however many follow.
    if (it == m_vips.end()) {
        if (!m_unknownVipWarned) {
            m_unknownVipWarned = true;
            g_logger.warning(stdext::format_string("Game::processVipStateChange: VIP %u was never added; changes of the "
                                                   "state of such entries are dropped this session",
                                                   id));
        }
        return;
    }
    Vip& vip = it->second;
    // The indexes follow the order in which processVipAdd() builds the entry: 0 is the name, 1 the
    // state and 5 the group ids. The state is no text, so m_vipTextBytes stays valid.
    std::get<1>(vip) = state;
    raiseGameEvent("onVipStateChange", id, state, std::get<5>(vip));
}
