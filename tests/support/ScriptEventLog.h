#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

// The events the scripts' handlers got, kept as lines in the Lua global list
// `events`, in order. Tests that use it link zantor_lua.
namespace testsupport {

// How one recorded event reads: its name, then its arguments each shown by
// the show function and joined by the separator, between open and close. An
// event without arguments is its name alone unless markEmpty is set.
struct EventLineForm
{
    std::string_view open = ":";
    std::string_view separator = ",";
    std::string_view close = "";
    bool markEmpty = false;
};

// Lua code that makes `events` a list (if it is none yet) and defines the
// global function `recorder`(name, ...), which appends the event's line;
// `show` names a Lua function of one value that gives its text.
inline std::string eventRecorderLua(std::string_view recorder = "record", std::string_view show = "tostring",
                                    const EventLineForm& form = {})
{
    const std::string q = "'";
    std::string code = "events = events or {}\n"
                       "function ";
    code += recorder;
    code += "(name, ...)\n"
            "  local parts = {}\n"
            "  for i = 1, select('#', ...) do parts[#parts + 1] = ";
    code += show;
    code += "((select(i, ...))) end\n";
    const std::string line = "name .. " + q + std::string(form.open) + q + " .. table.concat(parts, " + q +
                             std::string(form.separator) + q + ") .. " + q + std::string(form.close) + q;
    if (form.markEmpty)
        code += "  events[#events + 1] = " + line + "\n";
    else
        code += "  events[#events + 1] = #parts > 0 and (" + line + ") or name\n";
    code += "end\n";
    return code;
}

// Lua code that sets each named field of the table to a handler that
// records its call through the recorder; a method handler leaves its first
// argument (the object) out.
inline std::string eventHandlersLua(std::string_view table, std::initializer_list<const char*> names,
                                    std::string_view recorder = "record", bool method = false)
{
    std::string code;
    for (const char* name : names) {
        code += std::string(table) + "." + name + (method ? " = function(self, ...) " : " = function(...) ");
        code += std::string(recorder) + "('" + name + "', ...) end\n";
    }
    return code;
}

// The lines recorded so far.
inline std::vector<std::string> recordedEvents(lua_State* L)
{
    std::vector<std::string> out;
    lua_getglobal(L, "events");
    const int n = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, -1, i);
        out.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
}

// Empties the list.
inline void clearRecordedEvents(lua_State* L)
{
    lua_newtable(L);
    lua_setglobal(L, "events");
}

} // namespace testsupport
