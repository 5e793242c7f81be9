#include "game/Container.h"

#include <algorithm>
#include <limits>

#include "core/Logger.h"
#include "game/Item.h"

Container::Container(uint8_t id, uint8_t capacity, const std::string& name, const ItemPtr& containerItem, bool hasParent,
                     bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex)
    : m_id(id), m_capacity(capacity), m_containerItem(containerItem), m_name(name), m_hasParent(hasParent),
      m_unlocked(isUnlocked), m_hasPages(hasPages), m_size(containerSize), m_firstIndex(firstIndex)
{}

Container::~Container() = default;

// The slot mark is added to the id rather than or-ed into it, and read back
// by subtraction, so every id of 0 to 255 names its own y; below 64 both
// forms are the same.
Position Container::slotPosition(uint8_t containerId, int slot)
{
    return Position(Thing::OffMapX, SlotMark + containerId, static_cast<uint8_t>(slot));
}

int Container::containerIdOf(const Position& position)
{
    if (position.x != Thing::OffMapX || position.y < SlotMark || position.y > SlotMark + 255)
        return -1;
    return position.y - SlotMark;
}

void Container::addItems(const std::vector<ItemPtr>& items)
{
    for (const ItemPtr& item : items)
        if (item)
            m_items.push_back(item);
    updateItemsPositions();
}

void Container::setSize(int size)
{
    // The total never wraps: a server that removes more than it added
    // leaves 0, one that adds past the counter's range leaves its maximum.
    m_size = static_cast<uint16_t>(std::clamp(size, 0, int{ std::numeric_limits<uint16_t>::max() }));
}

ItemPtr Container::getItem(int slot) const
{
    if (slot < 0 || slot >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[static_cast<size_t>(slot)];
}

void Container::onAddItem(const ItemPtr& item, int slot) { addItem(item, slot); }

bool Container::addItem(const ItemPtr& item, int slot)
{
    if (!item)
        return false;
    const int relative = slot - m_firstIndex;
    // A slot before the page, past the end of an unpaged container's items,
    // or of a container without slots names no place.
    if (m_capacity == 0 || relative < 0 || (!m_hasPages && relative > static_cast<int>(m_items.size()))) {
        g_logger.logFunc(Fw::LogError, "slot not found", "Container::onAddItem");
        return false;
    }
    if (m_hasPages && relative >= m_capacity) {
        // The item lies on another page.
        setSize(m_size + 1);
        callLuaField("onSizeChange", m_size);
        return true;
    }

    // A full page pushes its last item out first; that item still belongs to
    // the container, so the size it lost comes back.
    if (static_cast<int>(m_items.size()) >= m_capacity) {
        onRemoveItem(m_firstIndex + m_capacity - 1, nullptr);
        setSize(m_size + 1);
    }
    // A page that is not full ends at its last item.
    const auto at = static_cast<size_t>(std::min(relative, static_cast<int>(m_items.size())));
    m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), item);
    setSize(m_size + 1);
    updateItemsPositions();

    callLuaField("onSizeChange", m_size);
    callLuaField("onAddItem", static_cast<int>(at), item);
    return true;
}

void Container::onUpdateItem(int slot, const ItemPtr& item)
{
    constexpr std::string_view FUNCTION = "Container::onUpdateItem";
    const int relative = slot - m_firstIndex;
    if (!item)
        return;
    if (relative < 0 || relative >= static_cast<int>(m_items.size())) {
        g_logger.logFunc(Fw::LogError, "slot not found", FUNCTION);
        return;
    }
    const auto at = static_cast<size_t>(relative);
    const ItemPtr oldItem = m_items[at];
    m_items[at] = item;
    item->setPosition(getSlotPosition(relative));

    callLuaField("onUpdateItem", relative, item, oldItem);
}

void Container::onRemoveItem(int slot, const ItemPtr& lastItem)
{
    constexpr std::string_view FUNCTION = "Container::onRemoveItem";
    const int relative = slot - m_firstIndex;
    if (m_hasPages && relative >= static_cast<int>(m_items.size())) {
        // The item lay on another page.
        setSize(m_size - 1);
        callLuaField("onSizeChange", m_size);
        return;
    }
    if (relative < 0 || relative >= static_cast<int>(m_items.size())) {
        g_logger.logFunc(Fw::LogError, "slot not found", FUNCTION);
        return;
    }

    const auto at = static_cast<size_t>(relative);
    const ItemPtr item = m_items[at];
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(at));

    // The item that moves up from the next page takes the page's last slot;
    // it was counted already.
    if (lastItem && addItem(lastItem, m_firstIndex + m_capacity - 1))
        setSize(m_size - 1);
    setSize(m_size - 1);
    updateItemsPositions();

    callLuaField("onSizeChange", m_size);
    callLuaField("onRemoveItem", relative, item);
}

void Container::updateItemsPositions()
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Position position = getSlotPosition(static_cast<int>(i));
        if (m_items[i]->getPosition() != position)
            m_items[i]->setPosition(position);
    }
}
