#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/declarations.h"

// The imbuement windows as the protocol reads them from the server's
// messages: plain records that reach the scripts as tables.

// An item an imbuement takes (an empty pointer for none), with its text.
struct ImbuementSource
{
    ItemPtr item;
    std::string description;
};

struct Imbuement
{
    int32_t id = 0;
    std::string name;
    std::string description;
    std::string group;
    uint16_t imageId = 0;
    int32_t duration = 0;
    bool premiumOnly = false;
    std::vector<ImbuementSource> sources;
    int32_t cost = 0;
    uint8_t successRate = 0;
    int32_t protectionCost = 0;
};

// One imbuement at work in a slot of an item.
struct ActiveImbuement
{
    std::string name;
    uint16_t iconId = 0;
    int32_t duration = 0;
    bool state = false;
};

// An item of the imbuement tracker with its active imbuements by slot id.
struct ImbuementTrackerItem
{
    uint8_t slot = 0;
    ItemPtr item;
    std::map<uint8_t, ActiveImbuement> slots;
};

// The scripts' table forms (game/RecordTable.h), found by argument lookup
// from the script events: {item, description} for a source; {id, name,
// description, group, imageId, duration, premiumOnly, sources, cost,
// successRate, protectionCost} for an imbuement; {slot, item, slots} for a
// tracker item, whose "slots" holds each active imbuement as {id, name,
// iconId, duration, state} at its slot id + 1.
int luavalue_push(const ImbuementSource& source);
int luavalue_push(const Imbuement& imbuement);
int luavalue_push(const ImbuementTrackerItem& item);
