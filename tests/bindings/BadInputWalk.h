#pragma once

namespace bindingstest {

// The walk's Lua side. argumentSets are the argument lists every function is
// called with; a member of a class in objects is called with each value of
// selves(class) in its object's place. A call answers or raises the error of
// a failed native call; anything else is a failure.
inline constexpr const char* WalkScript = R"lua(
    huge = string.rep("x", 65536)
    local f = function() end
    local cycle = {} cycle.self = cycle cycle[1] = cycle
    local deep = { x = cycle, y = cycle, z = cycle, type = cycle, color = cycle, [1] = { cycle } }
    argumentSets = {
      { n = 0 },
      { n = 4 },
      { n = 4, -1, -1, -1, -1 },
      { n = 4, 1e300, 1e300, 1e300, 1e300 },
      { n = 4, -1e300, -1e300, -1e300, -1e300 },
      { n = 4, 0/0, 0/0, 0/0, 0/0 },
      { n = 4, 1/0, -1/0, 1/0, -1/0 },
      { n = 4, 2^53, 2^63, 2^64, -2^63 },
      { n = 4, huge, huge, huge, huge },
      { n = 4, "-1", "", "../..", "/" },
      { n = 4, true, false, true, false },
      { n = 4, {}, { 1, 2 }, { a = {} }, {} },
      { n = 4, cycle, deep, cycle, deep },
      { n = 4, { x = 0/0, y = 1/0, z = 2^63 }, { 0/0, 1/0, -1/0, huge }, { x = huge, y = huge, z = huge }, { huge } },
      { n = 4, f, f, f, f },
      { n = 4, io.stdout, io.stdout, io.stdout, io.stdout },
    }
    failures = {}
    function selves(className)
      if not everyObjectAsSelf then return { objects[className], nil, n = 2 } end
      local list = { nil, io.stdout, 5, "x", n = 4 }
      for _, object in pairs(objects) do list.n = list.n + 1 list[list.n] = object end
      return list
    end
    function addObjectArguments()
      for _, object in pairs(objects) do
        table.insert(argumentSets, { n = 4, object, object, object, object })
      end
    end
    function walk(tableName, name)
      local t = _G[tableName]
      local fn = tableName == "global" and _G[name] or t[name]
      for i, args in ipairs(argumentSets) do
        local calls = {}
        if objects[tableName] then
          local list = selves(tableName)
          for k = 1, list.n do
            local self = list[k]
            table.insert(calls, function() return fn(self, unpack(args, 1, args.n)) end)
          end
        else
          table.insert(calls, function() return fn(unpack(args, 1, args.n)) end)
        end
        for _, call in ipairs(calls) do
          local ok, err = pcall(call)
          if not ok and (type(err) ~= "string" or not err:find("C++ call failed: ", 1, true)) then
            table.insert(failures, tableName .. "." .. name .. " with set " .. i .. ": " .. tostring(err))
          end
        end
      end
    end
)lua";

} // namespace bindingstest
