/*
 * Builds one script table from the counters and returns 1 for that single value; the 7 given to
 * begin matches the number of set calls below.
 */
#include "game/UnjustifiedPoints.h"

#include "game/RecordTable.h"

using recordtable::set;

int luavalue_push(const UnjustifiedPoints& points)
{
    recordtable::begin(7);
    set("killsDay", points.killsDay);
    set("killsDayRemaining", points.killsDayRemaining);
    set("killsWeek", points.killsWeek);
    set("killsWeekRemaining", points.killsWeekRemaining);
    set("killsMonth", points.killsMonth);
    set("killsMonthRemaining", points.killsMonthRemaining);
    set("skullTime", points.skullTime);
    return 1;
}
