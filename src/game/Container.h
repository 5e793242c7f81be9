#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/declarations.h"
#include "lua/LuaObject.h"
#include "stdext/Position.h"

// The client's copy of one open container window (a bag, a depot, a corpse).
// A paged container shows one page of capacity slots out of a larger
// content, starting at the first index, and keeps only that page's items
// plus the total size. The game session makes it when the server opens a
// container and flags it closed when the server closes it; the protocol's
// container messages change its items, raising its Lua events.
//
// Threads: the Lua thread, where the protocol's messages are parsed.
class Container : public LuaObject
{
public:
    // A container slot is named by the position (65535, SlotMark | id, slot).
    static constexpr int32_t SlotMark = 0x40;

    Container(uint8_t id, uint8_t capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent,
              bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex);
    ~Container() override;

    // The position that names a container slot, and its reading: the id of
    // the container a position names, or -1 for any other position. Every
    // id of 0 to 255 reads back.
    static Position slotPosition(uint8_t containerId, int slot);
    static int containerIdOf(const Position& position);

    // The server's items of the open page, appended in order at opening.
    void addItems(const std::vector<ItemPtr>& items);

    // The protocol's changes, with absolute slot numbers.
    void onAddItem(const ItemPtr& item, int slot);
    void onUpdateItem(int slot, const ItemPtr& item);
    // lastItem (possibly empty) moves into the page's last slot from the next page.
    void onRemoveItem(int slot, const ItemPtr& lastItem);

    // The item at a list index (not adjusted by the first index).
    ItemPtr getItem(int slot) const;
    std::deque<ItemPtr> getItems() const { return m_items; }
    int getItemsCount() const { return static_cast<int>(m_items.size()); }
    Position getSlotPosition(int slot) const { return slotPosition(m_id, slot); }
    const std::string& getName() const { return m_name; }
    uint8_t getId() const { return m_id; }
    uint8_t getCapacity() const { return m_capacity; }
    const ItemPtr& getContainerItem() const { return m_containerItem; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    bool isUnlocked() const { return m_unlocked; }
    bool hasPages() const { return m_hasPages; }
    uint16_t getSize() const { return m_size; }
    uint16_t getFirstIndex() const { return m_firstIndex; }

    // Set by the game session before the container's "onClose".
    void setClosed(bool closed) { m_closed = closed; }

private:
    // onAddItem, telling whether the size counted the item.
    bool addItem(const ItemPtr& item, int slot);
    void updateItemsPositions();
    void setSize(int size);

    uint8_t m_id;
    uint8_t m_capacity;
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent;
    bool m_closed = false;
    bool m_unlocked;
    bool m_hasPages;
    uint16_t m_size;
    uint16_t m_firstIndex;
    std::deque<ItemPtr> m_items;
};
