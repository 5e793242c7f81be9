// The game layer's global functions of map positions, called from scripts.
#include "support/ClientLuaTest.h"

#include <string>
#include <utility>
#include <vector>

using bindingstest::ClientLuaTest;

namespace {

class ClientGlobalFunctions : public ClientLuaTest
{
};

} // namespace

TEST_F(ClientGlobalFunctions, AngleAndDirectionFromOnePositionToAnother)
{
    // Y grows downwards, so the tile at y = 99 lies at a quarter turn, pi / 2, and dividing by pi
    // gives the short text 0.5. Equal x and y give angle -1 and direction 1 even when the floors
    // differ. Direction follows the signs of the offsets: 1 and -1 give 4, -1 and 1 give 6. A
    // missing z changes nothing, as the last row shows.
    const std::vector<std::pair<std::string, std::string>> cases{
        { "getAngleFromPos(from, {x = 101, y = 100, z = 7})", "0" },
        { "getAngleFromPos(from, {x = 100, y = 99, z = 7}) / math.pi", "0.5" },
        { "getAngleFromPos(from, {x = 99, y = 100, z = 7}) / math.pi", "1" },
        { "getAngleFromPos(from, {x = 100, y = 101, z = 7}) / math.pi", "1.5" },
        { "getAngleFromPos(from, {x = 100, y = 100, z = 8})", "-1" },
        { "getDirectionFromPos(from, {x = 101, y = 99, z = 7})", "4" },
        { "getDirectionFromPos(from, {x = 100, y = 100, z = 6})", "1" },
        { "getDirectionFromPos(from, {x = 100, y = 90, z = 7})", "0" },
        { "getDirectionFromPos(from, {x = 99, y = 101, z = 7})", "6" },
        // Fields that are no numbers read 0; extra arguments are dropped.
        { "getDirectionFromPos({x = 'abc', y = 5}, {x = 0, y = 5})", "1" },
        { "getAngleFromPos(from, {x = 101, y = 100}, 'extra', 5)", "0" },
    };
    for (const auto& [expression, expected] : cases) {
        ASSERT_TRUE(run("from = {x = 100, y = 100, z = 7} result = tostring(" + expression + ")")) << lastError;
        EXPECT_EQ(global("result"), expected) << expression;
    }

    // A position must be a table: the missing second argument, the number and the text '1 2 3' are
    // all refused rather than read as zeros.
    expectLuaErrors({
        { "getAngleFromPos({x = 1, y = 1})", "lua value to 'Position'" },
        { "getDirectionFromPos(5, {x = 1, y = 1})", "lua value to 'Position'" },
        { "getAngleFromPos('1 2 3', {x = 1, y = 1})", "lua value to 'Position'" },
    });
}
