/*
 * Checks the global helper functions that scripts call for text conversion, addresses, word
 * capitals and regular expressions. The tests mostly run Lua snippets that assert their own
 * results; the conversion tests instead loop over expressions, let show() turn each result into
 * text and compare that in C++. Bad input has two outcomes here: text that cannot be read gives a
 * default and a logged line, while a value of the wrong Lua type raises an error.
 */
#include <gtest/gtest.h>

#include "support/FrameworkLuaTest.h"

namespace {

// show(value) writes a result out field by field: rectangles, sizes,
// colours and points as their numbers joined by commas.
class GlobalFunctions : public bindingstest::FrameworkLuaTest
{
protected:
    // The order of the tests in show() matters: a rectangle has both x and width, so it is
    // recognised before a size, which has only a width, and a point is what remains.
    void SetUp() override
    {
        FrameworkLuaTest::SetUp();
        expectRuns(R"lua(
            function show(v)
              if type(v) ~= "table" then return tostring(v) end
              if v.width and v.x then return v.x .. "," .. v.y .. "," .. v.width .. "," .. v.height end
              if v.width then return v.width .. "," .. v.height end
              if v.r then return v.r .. "," .. v.g .. "," .. v.b .. "," .. v.a end
              return v.x .. "," .. v.y
            end
        )lua");
    }
};

} // namespace

// Each case is a Lua expression and the text its result must give.
TEST_F(GlobalFunctions, TextAndValueConversionsFollowTheirTextForms)
{
    const std::pair<const char*, const char*> cases[] = {
        { "torect('10 20 30 40')", "10,20,30,40" },
        { "recttostring(torect('10 20 30 40'))", "10 20 30 40" },
        { "topoint('5 -3')", "5,-3" },
        { "tosize('7 8')", "7,8" },
        { "tocolor('#ff000080')", "255,0,0,128" },
        { "tocolor('red')", "255,0,0,255" },
        { "colortostring({r = 255, g = 0, b = 0, a = 255})", "#ff0000ff" },
        { "colortostring(nil)", "#ffffffff" },
        { "pointtostring(nil)", "0 0" },
        { "sizetostring(nil)", "0 0" },
        { "recttostring(nil)", "0 0 0 0" },
        { "pointtostring({x = -4, y = 9})", "-4 9" },
        { "torect(12)", "0,0,0,0" },
    };
    for (const auto& [expression, expected] : cases) {
        // The result goes into a global, so that global() can read it after the script has ended.
        ASSERT_TRUE(run(std::string("result = show(") + expression + ")")) << expression << ": " << lastError;
        EXPECT_EQ(global("result"), expected) << expression;
    }
}

// The defaults differ by type: zeros for rectangles and points, -1 for both sides of a size, white
// for colours. A blank at the end, a missing number or one beyond 32 bits, such as 99999999999,
// spoils the whole value and not just one field.
TEST_F(GlobalFunctions, TextThatDoesNotConvertGivesTheDefaultAndOneCastErrorLine)
{
    const std::pair<const char*, const char*> cases[] = {
        { "torect('10 20 30 40 ')", "0,0,0,0" },
        { "torect('10 20 30')", "0,0,0,0" },
        { "torect()", "0,0,0,0" },
        { "torect('1 2 3 99999999999')", "0,0,0,0" },
        { "tosize('ab')", "-1,-1" },
        { "topoint('1')", "0,0" },
        { "tocolor('nocolour')", "255,255,255,255" },
    };
    for (const auto& [expression, expected] : cases) {
        testing::internal::CaptureStdout();
        const bool ok = run(std::string("result = show(") + expression + ")");
        // The capture is closed before any check can leave the loop, as GoogleTest allows just one
        // capture of stdout at a time.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << expression << ": " << lastError;
        EXPECT_EQ(global("result"), expected) << expression;
        // rfind with start 0 can only match at the beginning, so this asks whether the output
        // starts with the text; the count of line breaks then rules out a second line.
        EXPECT_EQ(out.rfind("CAST ERROR: failed to cast value of type '", 0), 0u) << expression << ": " << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    EXPECT_FALSE(run("recttostring(true)"));
    EXPECT_TRUE(luatest::contains(lastError, "attempt to cast a 'boolean' lua value to")) << lastError;
}

TEST_F(GlobalFunctions, AddressNumbersCarryTheFirstOctetInTheirLowestByte)
{
    expectRuns(R"lua(
        assert(iptostring(16777343) == "127.0.0.1")
        assert(stringtoip("127.0.0.1") == 16777343)
        assert(stringtoip("192.168.1.10") == 167880896)
        -- unsigned results stay non-negative
        assert(stringtoip("255.255.255.255") == 4294967295)
        assert(iptostring(4294967295) == "255.255.255.255")
        assert(iptostring(nil) == "0.0.0.0")
        ok, err = pcall(stringtoip, "example.com")
        assert(not ok)
        ok2 = pcall(stringtoip, "")
        assert(not ok2)
        ok3 = pcall(iptostring, {})
        assert(not ok3)
    )lua");
    EXPECT_TRUE(luatest::contains(global("err"), "C++ call failed: ")) << global("err");
}

TEST_F(GlobalFunctions, SubnetListingsSkipAddressesEndingInZeroOrAllOnes)
{
    expectRuns(R"lua(
        local a = listSubnetAddresses(stringtoip("192.168.1.77"), 24)
        assert(#a == 254, #a)
        for i = 1, 254 do assert(a[i] == stringtoip("192.168.1." .. i)) end
        local one = listSubnetAddresses(stringtoip("192.168.1.77"), 32)
        assert(#one == 1 and one[1] == stringtoip("192.168.1.77"))
        local zero = listSubnetAddresses(stringtoip("192.168.1.0"), 32)
        assert(#zero == 1 and zero[1] == stringtoip("192.168.1.0"))
        local pair = listSubnetAddresses(stringtoip("10.0.0.0"), 31)
        assert(#pair == 1 and pair[1] == stringtoip("10.0.0.1"))
        local wide = listSubnetAddresses(stringtoip("10.1.0.0"), 16)
        assert(#wide == 256 * 254, #wide)
    )lua");
    // Wider prefixes would list millions of addresses (a /0 never ends).
    luatest::LogCapture log;
    // A /15 is the first prefix that is refused, and a left-out prefix counts as /0. Each refusal
    // returns an empty table and logs one line, hence the three lines expected below.
    expectRuns(R"lua(
        assert(#listSubnetAddresses(stringtoip("10.0.0.0"), 15) == 0)
        assert(#listSubnetAddresses(stringtoip("10.0.0.0")) == 0)
        assert(#listSubnetAddresses(1, 256) == 0)  -- 256 keeps its low 8 bits: /0
    )lua");
    EXPECT_EQ(log.matching("listSubnetAddresses: the prefix /").size(), 3u);
}

// Only first letters change: "wORLD" becomes "WORLD", and double blanks stay. Tabs and line breaks
// also start a word, while a leading digit or a byte outside ASCII is left alone.
TEST_F(GlobalFunctions, UcwordsUpperCasesTheFirstLetterOfEveryWord)
{
    expectRuns(R"lua(
        assert(ucwords("hello  big wORLD") == "Hello  Big WORLD")
        assert(ucwords("") == "")
        assert(ucwords(nil) == "")
        assert(ucwords("a\tb\nc\rd 1e \xe9f") == "A\tB\nC\rD 1e \xe9f")
        assert(ucwords(12) == "12")
    )lua");
}

// Entry 1 of each match is the whole match and the groups follow, with an empty text for a group
// that took no part. Each search starts anew on the rest of the text, so "^a" matches three times
// in "aaa". An empty match does not move forward, and the limit of 10000 matches is what ends
// "x*".
TEST_F(GlobalFunctions, RegexMatchListsSuccessiveMatchesWithTheirGroups)
{
    expectRuns(R"lua(
        local m = regexMatch("a1b22", "([a-z])([0-9]+)")
        assert(#m == 2)
        assert(m[1][1] == "a1" and m[1][2] == "a" and m[1][3] == "1")
        assert(m[2][1] == "b22" and m[2][2] == "b" and m[2][3] == "22")
        local opt = regexMatch("abc", "(x)?b")
        assert(#opt == 1 and opt[1][1] == "b" and opt[1][2] == "")
        local anchored = regexMatch("aaa", "^a")
        assert(#anchored == 3 and anchored[3][1] == "a")
        assert(#regexMatch("abc", "(unclosed") == 0)
        assert(#regexMatch("", "a") == 0)
        assert(#regexMatch("a", "") == 0)
        local empties = regexMatch("abc", "x*")
        assert(#empties == 10000 and empties[10000][1] == "")
        local greedy = regexMatch("aaa", "a*")
        assert(#greedy == 10000 and greedy[1][1] == "aaa" and greedy[2][1] == "")
        local backref = regexMatch("abab xyxy", "(\\w\\w)\\1")
        assert(#backref == 2 and backref[2][2] == "xy")
    )lua");
}

// Long texts do not overflow the stack, whatever the pattern's backtracking.
TEST_F(GlobalFunctions, RegexMatchHandlesLongTexts)
{
    // The first text has 50000 characters and must match whole. For the one of 4000000 any table
    // will do, as the search may give up. The 20000 words stop at the limit of 10000 matches.
    expectRuns(R"lua(
        local text = string.rep("ab", 25000)
        local m = regexMatch(text, "(a|b)*")
        assert(#m >= 1 and #m[1][1] == #text)
        -- beyond the matcher's memory bound the search ends quietly
        local huge = regexMatch(string.rep("ab", 2000000), "(a|b)*")
        assert(type(huge) == "table")
        local words = regexMatch(string.rep("word ", 20000), "(\\w+)\\s")
        assert(#words == 10000)
    )lua");
}
