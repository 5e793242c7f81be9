#pragma once

#include <initializer_list>
#include <string>

#include "ProtocolTestSupport.h"

#include <cstdio>

#include "assets/GameConfig.h"

namespace protocoltest {

// Message tests whose events carry tables: each recorded argument is shown
// in one line. A table shows its array part in order, then its other keys
// sorted, as "{a,b,k=v}"; an object as its class name and id ("Item:101");
// nil as "nil".
class ShownWireTest : public WireTest
{
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        ASSERT_TRUE(run("function show(v)\n"
                        "  local t = type(v)\n"
                        "  if t == 'table' then\n"
                        "    local parts, n = {}, #v\n"
                        "    for i = 1, n do parts[#parts + 1] = show(v[i]) end\n"
                        "    local keys = {}\n"
                        "    for k in pairs(v) do\n"
                        "      if type(k) ~= 'number' or k < 1 or k > n or k % 1 ~= 0 then keys[#keys + 1] = k end\n"
                        "    end\n"
                        "    table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)\n"
                        "    for _, k in ipairs(keys) do\n"
                        "      local name = type(k) == 'number' and ('[' .. k .. ']') or tostring(k)\n"
                        "      parts[#parts + 1] = name .. '=' .. show(v[k])\n"
                        "    end\n"
                        "    return '{' .. table.concat(parts, ',') .. '}'\n"
                        "  elseif t == 'userdata' then\n"
                        "    return v:getClassName() .. (v.getId and (':' .. tostring(v:getId())) or '')\n"
                        "  end\n"
                        "  return tostring(v)\n"
                        "end\n"
                        "function recordShown(name, ...)\n"
                        "  local n = select('#', ...)\n"
                        "  local shown = {}\n"
                        "  for i = 1, n do shown[i] = show((select(i, ...))) end\n"
                        "  record(name, unpack(shown, 1, n))\n"
                        "end\n"))
            << lastError;
    }

    // An item of the fake server's types with its count or sub-type.
    static testsupport::WireItem item(uint16_t id, uint16_t count = 1)
    {
        testsupport::WireItem made;
        made.id = id;
        made.countOrSubType = count;
        return made;
    }

    // Versions above the default last supported one (1332) need it raised.
    void allowVersionsUpTo(int version)
    {
        write("data/setup.zaml", "game\n  last-supported-version: " + std::to_string(version) + "\n");
        g_gameConfig.init();
        ASSERT_EQ(g_gameConfig.getLastSupportedVersion(), version);
    }

    // Each named field of g_game records its calls with shown arguments.
    void recordShownEvents(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            ASSERT_TRUE(run(std::string("g_game.") + name + " = function(...) recordShown('" + name + "', ...) end"))
                << lastError;
    }

    // Parses a body, expecting it read to its end; the events it raised.
    std::vector<std::string> parsedEvents(const std::string& body)
    {
        clearEvents();
        EXPECT_EQ(parse(protocol, body), 0);
        return events();
    }

    // Parses a body that must fail: the error and packet.log lines name the
    // opcode (and the error's text, when one is given), and no event reaches
    // the scripts. A session logs only the first few failures of an opcode in
    // a second, so each body is parsed by a protocol of its own.
    void expectFails(const std::string& body, int opcode, const std::string& error = {})
    {
        InTempCwd cwd;
        testsupport::LogCapture log;
        clearEvents();
        // In a session of its own, the failure is its first: logged whole, and
        // written to a packet.log the session opens in this folder.
        const auto session = std::make_shared<ProtocolGame>();
        parse(session, body);
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", opcode);
        EXPECT_TRUE(log.contains(std::string("last opcode is ") + hex)) << hex;
        EXPECT_TRUE(error.empty() || log.contains(error)) << hex << ": " << error;
        EXPECT_TRUE(std::filesystem::exists(cwd.file("packet.log"))) << hex;
        EXPECT_EQ(events(), std::vector<std::string>{}) << hex;
    }
};

} // namespace protocoltest
