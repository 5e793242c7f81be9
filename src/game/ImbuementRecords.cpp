/*
 * Turns the imbuement records into Lua tables field by field, so that scripts read them by name.
 * The overloads build on each other: an imbuement's "sources" holds source records, and a tracker
 * item nests one table for each active imbuement.
 */
#include "game/ImbuementRecords.h"

#include "game/Item.h"
#include "game/RecordTable.h"

using recordtable::set;

int luavalue_push(const ImbuementSource& source)
{
    recordtable::begin(2);
    set("item", source.item);
    set("description", source.description);
    return 1;
}

int luavalue_push(const Imbuement& imbuement)
{
    recordtable::begin(11);
    set("id", imbuement.id);
    set("name", imbuement.name);
    set("description", imbuement.description);
    set("group", imbuement.group);
    set("imageId", imbuement.imageId);
    set("duration", imbuement.duration);
    set("premiumOnly", imbuement.premiumOnly);
    set("sources", imbuement.sources);
    set("cost", imbuement.cost);
    set("successRate", imbuement.successRate);
    set("protectionCost", imbuement.protectionCost);
    return 1;
}

int luavalue_push(const ImbuementTrackerItem& item)
{
    recordtable::begin(3);
    set("slot", item.slot);
    set("item", item.item);
    // The lambda fills the inner table of one map entry. It stores the id as a field too, since
    // the key is shifted by one: slot 0 sits at key 1 with id 0.
    recordtable::setById("slots", static_cast<int>(item.slots.size()), item.slots,
                         [](uint8_t id, const ActiveImbuement& active) {
                             recordtable::begin(5);
                             set("id", id);
                             set("name", active.name);
                             set("iconId", active.iconId);
                             set("duration", active.duration);
                             set("state", active.state);
                         });
    return 1;
}
