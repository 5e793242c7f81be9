#pragma once

#include <initializer_list>
#include <string>

#include "support/ScriptEventLog.h"

// The feature windows' events carry lists, keyed tables and records: their
// recorder shows every argument whole. A number is its exact integer text
// (or its %.17g text when it has a fraction), a string itself, a sequence
// 1..n as {a b c}, any other table as {key=value ...} in sorted key order,
// numbers first. Use with ProtocolTest: run(shownEventsLua) once, then
// showEvents({...}) records "name:arg,arg" like recordEvents.
namespace protocoltest {

inline const std::string shownEventsLua = R"(
function show(v)
  local t = type(v)
  if t == 'number' then
    if v == math.floor(v) and math.abs(v) < 2^63 then return string.format('%.0f', v) end
    return string.format('%.17g', v)
  end
  if t ~= 'table' then return tostring(v) end
  local keys, n = {}, 0
  for k in pairs(v) do keys[#keys + 1] = k; n = n + 1 end
  table.sort(keys, function(a, b)
    if type(a) == type(b) then return a < b end
    return type(a) == 'number'
  end)
  local sequence = true
  for i = 1, n do if v[i] == nil then sequence = false break end end
  local parts = {}
  for _, k in ipairs(keys) do
    parts[#parts + 1] = sequence and show(v[k]) or (tostring(k) .. '=' .. show(v[k]))
  end
  return '{' .. table.concat(parts, ' ') .. '}'
end
)" + testsupport::eventRecorderLua("recordShown", "show");

inline std::string showHandler(const char* name) { return testsupport::eventHandlersLua("g_game", {name}, "recordShown"); }

} // namespace protocoltest
