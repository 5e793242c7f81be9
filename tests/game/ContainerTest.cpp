/*
 * Checks how a container turns additions, updates and removals into list changes, a running size
 * and Lua events. open() builds a filled container, publishes it to Lua as a global and installs
 * handlers that append a line to a Lua table. A test then calls the container's methods, and
 * events() returns the lines and empties the table, so a comparison covers just the calls since
 * the last one. Slots passed in count from the start of the whole container, while events and
 * getItem use the index within the page. Other tests cover slot positions, the limits of the size
 * and the getters scripts see.
 */
#include "support/ClientLuaTest.h"
#include "game/Container.h"
#include "game/Item.h"
#include "runtime/EventDispatcher.h"
#include "support/DatWriter.h"

namespace {

using testsupport::DatWriter;

// Containers over items of one type, their Lua events written down in order.
class ContainerTest : public bindingstest::ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        // The Item::create(100) calls in the tests rely on the single item type written here. A
        // failed load ends SetUp with a fatal failure, so the test body does not run.
        DatWriter dat;
        dat.addItem();
        ASSERT_TRUE(load(dat));
    }

    // A container of `count` items (ids by slot in their tooltips), its
    // events recorded in the global "events".
    ContainerPtr open(uint8_t capacity, bool pages, uint16_t size, uint16_t firstIndex, int count, uint8_t id = 2)
    {
        // The two fixed flags are read back in ScriptsReadAContainer: false as hasParent, true as
        // isUnlocked. `size` is the total over all pages and may exceed `count`, the items really
        // held.
        const auto container = std::make_shared<Container>(id, capacity, "bag", Item::create(100), false, true, pages, size, firstIndex);
        std::vector<ItemPtr> items;
        for (int i = 0; i < count; ++i)
            items.push_back(named("i" + std::to_string(i)));
        // The items go in before the handlers exist, so the filling leaves no lines in "events".
        container->addItems(items);
        setGlobalObject("container", container);
        // The script needs the global set just above. name() turns a missing item into 'nil', as
        // concatenating a nil value would raise a Lua error inside the handler.
        expectRuns(R"(
            events = {}
            local function name(item) return item and item:getTooltip() or 'nil' end
            container.onSizeChange = function(c, size) table.insert(events, 'size ' .. size) end
            container.onAddItem = function(c, slot, item) table.insert(events, 'add ' .. slot .. ' ' .. name(item)) end
            container.onUpdateItem = function(c, slot, item, old) table.insert(events, 'update ' .. slot .. ' ' .. name(item) .. ' ' .. name(old)) end
            container.onRemoveItem = function(c, slot, item) table.insert(events, 'remove ' .. slot .. ' ' .. name(item)) end
        )");
        return container;
    }
    static ItemPtr named(const std::string& name)
    {
        const ItemPtr item = Item::create(100);
        item->setTooltip(name);
        return item;
    }
    std::string events()
    {
        // Joins and resets in one script, so a second call without a change between returns an
        // empty string.
        expectRuns("joined = table.concat(events, ', ') events = {}");
        return global("joined");
    }
    static std::string tooltips(const ContainerPtr& container)
    {
        std::string text;
        for (const ItemPtr& item : container->getItems())
            text += (text.empty() ? "" : " ") + item->getTooltip();
        return text;
    }
    // Every item's position names its index in the list.
    static void expectSlotPositions(const ContainerPtr& container)
    {
        // For the default id 2, item 0 is at (65535, 66, 0) and item 5 at (65535, 66, 5). The
        // positions must be renewed when an insertion or removal shifts the items behind it.
        for (int i = 0; i < container->getItemsCount(); ++i)
            EXPECT_EQ(container->getItem(i)->getPosition(), Position(65535, 64 + container->getId(), static_cast<uint8_t>(i))) << i;
    }
};

TEST_F(ContainerTest, APagedContainerKeepsItsPageAndCountsTheRest)
{
    struct Case
    {
        const char* what;
        std::function<void(Container&)> change;
        // The joined lines also fix their order: a size line comes before the item line it belongs
        // to.
        std::string events;
        int size;
        int count;
    };
    // The page holds slots 40 to 59 of 100, so slot 45 is index 5 and slot 41 is index 1. A change
    // inside a full page takes two steps: the addition first drops i19 (size 99), then inserts
    // (size 101); the removal first appends "next" (size 101), then removes i1 (size 99). Slots 70
    // and 100 lie on later pages and move the size alone.
    const Case cases[] = {
        { "an addition on a later page", [](Container& c) { c.onAddItem(named("far"), 100); }, "size 101", 101, 20 },
        { "an addition inside the page pushes its last item out",
          [](Container& c) { c.onAddItem(named("new"), 45); },
          "size 99, remove 19 i19, size 101, add 5 new", 101, 20 },
        { "a removal takes the next page's first item into the last slot",
          [](Container& c) { c.onRemoveItem(41, named("next")); },
          "size 101, add 19 next, size 99, remove 1 i1", 99, 20 },
        { "a removal on a later page", [](Container& c) { c.onRemoveItem(70, nullptr); }, "size 99", 99, 20 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh container for each case, since the expected sizes and slots start from the
        // untouched page.
        const ContainerPtr container = open(20, true, 100, 40, 20);
        c.change(*container);
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(container->getSize(), c.size);
        EXPECT_EQ(container->getItemsCount(), c.count);
        expectSlotPositions(container);
    }
    // Both changes on one container: after the insertion at index 5 the old i18 has moved to 19,
    // and the removal at index 1 then makes room for "next" there.
    const ContainerPtr container = open(20, true, 100, 40, 20);
    container->onAddItem(named("new"), 45);
    EXPECT_EQ(container->getItem(5)->getTooltip(), "new");
    EXPECT_EQ(container->getItem(19)->getTooltip(), "i18");
    container->onRemoveItem(41, named("next"));
    EXPECT_EQ(container->getItem(19)->getTooltip(), "next");
}

TEST_F(ContainerTest, AnUnpagedContainerInsertsUpdatesAndRemovesAtItsSlots)
{
    const ContainerPtr container = open(8, false, 3, 0, 3);
    container->onAddItem(named("a"), 1);
    EXPECT_EQ(events(), "size 4, add 1 a");
    // Slot 4 equals the item count at this point, so it appends; one slot further would be
    // refused, as the next test shows.
    container->onAddItem(named("end"), 4);
    EXPECT_EQ(events(), "size 5, add 4 end");
    container->onUpdateItem(0, named("u"));
    EXPECT_EQ(events(), "update 0 u i0");
    // By now the list is u, a, i1, i2, end, so index 2 holds i1. Without pages there is no
    // follow-up item to pass, hence the null.
    container->onRemoveItem(2, nullptr);
    EXPECT_EQ(events(), "size 4, remove 2 i1");
    EXPECT_EQ(tooltips(container), "u a i2 end");
    EXPECT_EQ(container->getSize(), 4);
    expectSlotPositions(container);
    // An index below zero or equal to the count gives null instead of reading outside the list.
    EXPECT_EQ(container->getItem(-1), nullptr);
    EXPECT_EQ(container->getItem(container->getItemsCount()), nullptr);
    EXPECT_EQ(container->getItem(0), container->getItems().front());
}

TEST_F(ContainerTest, ASlotOutsideThePageIsNotFoundAndChangesNothing)
{
    struct Case
    {
        const char* what;
        uint8_t capacity;
        bool pages;
        std::function<void(Container&)> change;
    };
    // With first index 10 and three items, slots 10 to 12 are filled. Slot 9 is before the page,
    // 13 is the first free one, which an addition could take but an update or removal cannot, and
    // 14 would leave a gap. With no capacity even slot 10 is refused, although items are there.
    const Case cases[] = {
        { "an update of an empty container", 8, false, [](Container& c) { c.onUpdateItem(10, named("x")); } },
        { "an addition before the page", 20, true, [](Container& c) { c.onAddItem(named("x"), 9); } },
        { "an update before the page", 20, true, [](Container& c) { c.onUpdateItem(9, named("x")); } },
        { "a removal before the page", 20, true, [](Container& c) { c.onRemoveItem(9, named("x")); } },
        { "an addition past an unpaged container's items", 20, false, [](Container& c) { c.onAddItem(named("x"), 14); } },
        { "an update past the items", 20, false, [](Container& c) { c.onUpdateItem(13, named("x")); } },
        { "a removal past an unpaged container's items", 20, false, [](Container& c) { c.onRemoveItem(13, nullptr); } },
        { "an addition to a container of no slots", 0, false, [](Container& c) { c.onAddItem(named("x"), 10); } },
        { "an addition to a paged container of no slots", 0, true, [](Container& c) { c.onAddItem(named("x"), 10); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The word "empty" in a case's label selects the container without items, so rewording a
        // label can change what is set up.
        const bool empty = std::string(c.what).find("empty") != std::string::npos;
        const ContainerPtr container = open(c.capacity, c.pages, empty ? 0 : 3, 10, empty ? 0 : 3);
        const std::string before = tooltips(container);
        // The capture starts after open(), so the single "slot not found" line must come from the
        // change itself.
        const luatest::LogCapture log;
        c.change(*container);
        EXPECT_EQ(log.matching("slot not found").size(), 1u);
        EXPECT_EQ(events(), "");
        EXPECT_EQ(tooltips(container), before);
        EXPECT_EQ(container->getSize(), empty ? 0 : 3);
    }
}

TEST_F(ContainerTest, TheSizeNeverWraps)
{
    // Slots 30 and 40 lie beyond the first page of 20, so just the size is touched. In 16 bits 0 -
    // 1 would become 65535 and 65535 + 1 would become 0; the size stays at its limit instead.
    const ContainerPtr empty = open(20, true, 0, 0, 0);
    empty->onRemoveItem(30, nullptr);
    EXPECT_EQ(empty->getSize(), 0);
    const ContainerPtr full = open(20, true, 65535, 0, 0);
    full->onAddItem(named("x"), 40);
    EXPECT_EQ(full->getSize(), 65535);
}

TEST_F(ContainerTest, EverySlotPositionReadsBackItsContainerIdAndSlot)
{
    for (int id = 0; id < 256; ++id) {
        // Slot 260 does not fit the 8-bit z and keeps its low byte: 260 - 256 = 4. The id must
        // still read back for all 256 values, also from 64 on, where the bit 0x40 is part of the
        // id itself.
        const Position slot = Container::slotPosition(static_cast<uint8_t>(id), 260);
        EXPECT_EQ(slot.x, 65535);
        EXPECT_EQ(slot.z, 4);
        EXPECT_EQ(Container::containerIdOf(slot), id);
        if (id < 64)
            EXPECT_EQ(slot.y, 0x40 | id) << "ids below 64 keep their form";
    }
    // Rejected are a y below 64, an x other than 65535, a y of 320, which is past the ids' range,
    // and a default position.
    for (const Position& other : { Position(65535, 3, 0), Position(100, 70, 7), Position(65535, 64 + 256, 0), Position() })
        EXPECT_EQ(Container::containerIdOf(other), -1);
}

TEST_F(ContainerTest, ScriptsReadAContainer)
{
    const ContainerPtr container = open(20, true, 45, 20, 2, 3);
    // Lua's table counts from 1 while getItem counts from 0, so items[2] is i1 and getItem(0) is
    // i0. Clearing items[1] leaves the container at two items, since getItems hands out a new
    // table. The position's y is 64 + 3 = 67.
    expectRuns(R"(
        assert(container:getId() == 3 and container:getCapacity() == 20 and container:getName() == 'bag')
        assert(container:getSize() == 45 and container:getFirstIndex() == 20 and container:getItemsCount() == 2)
        assert(container:hasPages() and container:isUnlocked() and not container:hasParent() and not container:isClosed())
        local items = container:getItems()
        assert(#items == 2 and items[2]:getTooltip() == 'i1')
        items[1] = nil
        assert(#container:getItems() == 2)
        assert(container:getItem(0):getTooltip() == 'i0' and container:getItem(2) == nil and container:getItem(-1) == nil)
        local p = container:getSlotPosition(3)
        assert(p.x == 65535 and p.y == 67 and p.z == 3)
        assert(container:getSlotPosition(260).z == 4)
        assert(container:getContainerItem():getId() == 100)
    )");
}

} // namespace
