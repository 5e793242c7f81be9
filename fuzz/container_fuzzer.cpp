// A container driven by random additions, updates and removals, as a server
// could send them: nothing crashes, a paged container's page never holds
// more than its capacity, an unpaged one grows by at most one item a step,
// and after every step each item's position names its index.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzReach.h"
#include "core/Logger.h"
#include "game/Container.h"
#include "game/Item.h"

namespace {

// The input, read a byte at a time; 0 past its end.
class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    uint8_t u8() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void check(const Container& container, size_t before)
{
    const auto count = static_cast<size_t>(container.getItemsCount());
    if (container.hasPages() && count > container.getCapacity())
        std::abort();
    if (!container.hasPages() && count > before + 1)
        std::abort();
    for (int i = 0; i < container.getItemsCount(); ++i) {
        const ItemPtr item = container.getItem(i);
        if (!item || item->getPosition() != container.getSlotPosition(i))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
        g_logger.setLevel(Fw::LogFatal);
        return true;
    }();
    (void)quiet;

    Bytes in(data, size);
    const uint8_t id = in.u8();
    const uint8_t capacity = in.u8() % 48;
    const bool pages = in.u8() & 1;
    const uint16_t containerSize = in.u16();
    const uint16_t firstIndex = in.u8();
    // A page holds at most its capacity from the start.
    const size_t initial = pages ? in.u8() % (capacity + 1u) : in.u8() % 64u;
    const auto container = std::make_shared<Container>(id, capacity, "fuzz", Item::create(0), false, true, pages, containerSize,
                                                       firstIndex);
    std::vector<ItemPtr> items;
    for (size_t i = 0; i < initial; ++i)
        items.push_back(Item::create(0));
    container->addItems(items);
    check(*container, container->getItemsCount());

    for (int step = 0; step < 256 && !in.done(); ++step) {
        const uint8_t op = in.u8();
        // Slots near the page mostly, any 16-bit slot sometimes.
        const int slot = (op & 0x80) ? in.u16() : firstIndex + static_cast<int8_t>(in.u8());
        const auto before = static_cast<size_t>(container->getItemsCount());
        switch (op % 3) {
            case 0: container->onAddItem(Item::create(0), slot); break;
            case 1: container->onUpdateItem(slot, Item::create(0)); break;
            default: container->onRemoveItem(slot, (op & 0x40) ? Item::create(0) : nullptr); break;
        }
        check(*container, before);
        fuzzing::reached("a container changed");
    }
    return 0;
}
