#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "ProtocolTestSupport.h"
#include "assets/GameConfig.h"

namespace protocoltest {

// The dump of a table with string keys: the keys in sorted order, each with
// its value's dump as given.
inline std::string dumpedTable(const std::map<std::string, std::string>& fields)
{
    std::string out = "{";
    for (const auto& [key, value] : fields)
        out += (out.size() > 1 ? "," : "") + key + "=" + value;
    return out + "}";
}

// Message tests whose events carry tables: each recorded event is its name
// and its arguments written out by dump, which sorts a table's keys (numbers
// first), writes the run 1..n of an array as bare values, strings quoted and
// whole numbers in full, so "{3,[5]=\"x\",key=true}" is a table of three
// keys.
class RecordWireTest : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        ASSERT_TRUE(run(R"(
function dump(v)
  if type(v) == 'string' then return '"' .. v .. '"' end
  if type(v) == 'number' and v == math.floor(v) and math.abs(v) < 2^63 then return string.format('%.0f', v) end
  if type(v) ~= 'table' then return tostring(v) end
  local keys = {}
  for k in pairs(v) do keys[#keys + 1] = k end
  table.sort(keys, function(a, b)
    if type(a) == type(b) then return a < b end
    return type(a) == 'number'
  end)
  local parts, next = {}, 1
  for _, k in ipairs(keys) do
    if k == next then
      parts[#parts + 1] = dump(v[k])
      next = next + 1
    elseif type(k) == 'number' then
      parts[#parts + 1] = '[' .. k .. ']=' .. dump(v[k])
    else
      parts[#parts + 1] = k .. '=' .. dump(v[k])
    end
  end
  return '{' .. table.concat(parts, ',') .. '}'
end
)" + testsupport::eventRecorderLua("recordDump", "dump", {":", ";", "", true})))
            << lastError;
        recordEvents({"onLoginError"});
    }
    void TearDown() override
    {
        if (m_raisedVersion) {
            // A message of the test may have started the session.
            g_game.processDisconnect();
            g_game.setClientVersion(0);
            g_game.setProtocolVersion(0);
            setLastSupportedVersion(1332);
        }
        WireTest::TearDown();
    }

    // Each named field of g_game records its calls with dumped arguments,
    // separated by ";".
    void recordDumps(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            ASSERT_TRUE(run(std::string("g_game.") + name + " = function(...) recordDump('" + name + "', ...) end"));
    }

    // Parses the message followed by the sentinel, which must raise its event
    // last: the events before it.
    std::vector<std::string> eventsOf(GameMessageBuilder& message)
    {
        clearEvents();
        EXPECT_EQ(parse(protocol, message.take() + sentinel()), 0);
        std::vector<std::string> got = events();
        EXPECT_FALSE(got.empty());
        if (!got.empty()) {
            EXPECT_EQ(got.back(), "onLoginError:end");
            got.pop_back();
        }
        return got;
    }

    // The game configuration's last supported version, from "/data/setup".
    void setLastSupportedVersion(int version)
    {
        write("data/setup.zaml", "game\n  last-supported-version: " + std::to_string(version) + "\n");
        g_gameConfig.init();
        ASSERT_EQ(g_gameConfig.getLastSupportedVersion(), version);
        m_raisedVersion = version != 1332;
    }

private:
    bool m_raisedVersion = false;
};

} // namespace protocoltest
