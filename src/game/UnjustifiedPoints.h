#pragma once

#include <cstdint>

// The player's unjustified kills as the server reports them: counts of the
// day, week and month with what remains of each before a skull, and the
// skull's remaining time.
struct UnjustifiedPoints
{
    uint8_t killsDay = 0;
    uint8_t killsDayRemaining = 0;
    uint8_t killsWeek = 0;
    uint8_t killsWeekRemaining = 0;
    uint8_t killsMonth = 0;
    uint8_t killsMonthRemaining = 0;
    uint8_t skullTime = 0;

    bool operator==(const UnjustifiedPoints&) const = default;
};

// The scripts' table form: {killsDay, killsDayRemaining, killsWeek,
// killsWeekRemaining, killsMonth, killsMonthRemaining, skullTime}. Found by
// argument lookup from the binder's templates and the script events.
int luavalue_push(const UnjustifiedPoints& points);
