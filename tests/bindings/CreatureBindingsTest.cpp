// The creatures' classes and the outfit palette as the scripts reach them:
// getOutfitColor, Creature.create() and its defaults, the classes the
// protocol makes, the outfit table by game features, and the local player's
// getters and walk test on a native player handed to a script.
#include "bindings/ClientLuaTest.h"

#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "game/Npc.h"
#include "support/ManualClock.h"

#include <string>
#include <utility>
#include <vector>

using bindingstest::ClientLuaTest;

namespace {

class CreatureBindings : public ClientLuaTest
{
protected:
    void TearDown() override
    {
        g_game.resetFeatures();
        g_game.setWalkMaxSteps(1);
        ClientLuaTest::TearDown();
    }

    // Each expression gives the text.
    void expectResults(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        for (const auto& [expression, expected] : cases) {
            ASSERT_TRUE(run("result = tostring(" + expression + ")")) << expression << ": " << lastError;
            EXPECT_EQ(global("result"), expected) << expression;
        }
    }

    testsupport::ManualClock clock;
};

} // namespace

TEST_F(CreatureBindings, OutfitColoursComeFromThePaletteAsColourTables)
{
    ASSERT_TRUE(run(R"(
        function hex(c) return string.format('#%02X%02X%02X/%d', c.r, c.g, c.b, c.a) end
    )"));
    expectResults({
        { "hex(getOutfitColor(0))", "#FFFFFF/255" },
        { "hex(getOutfitColor(1))", "#FFD4BF/255" },
        { "hex(getOutfitColor(18))", "#FFBFBF/255" },
        { "hex(getOutfitColor(19))", "#DADADA/255" },
        { "hex(getOutfitColor(94))", "#FF0000/255" },
        { "hex(getOutfitColor(132))", "#7F0000/255" },
        { "hex(getOutfitColor(133))", "#FFFFFF/255" },
        { "hex(getOutfitColor(nil))", "#FFFFFF/255" },
        { "hex(getOutfitColor('94'))", "#FF0000/255" },
    });
    expectLuaErrors({ { "getOutfitColor({})", "lua value to" } });
}

TEST_F(CreatureBindings, ALocalPlayerBeforeAnyServerDataAnswersNothing)
{
    setGlobalObject("player", std::make_shared<LocalPlayer>());
    ASSERT_TRUE(run(R"(
        failures = {}
        local function expect(what, got, want) if got ~= want then failures[#failures + 1] = what .. '=' .. tostring(got) end end
        for _, name in ipairs({ 'getStates', 'getHealth', 'getMaxHealth', 'getFreeCapacity', 'getTotalCapacity', 'getMana',
                'getMaxMana', 'getExperience', 'getLevel', 'getLevelPercent', 'getMagicLevel', 'getMagicLevelPercent',
                'getBaseMagicLevel', 'getSoul', 'getStamina', 'getOfflineTrainingTime', 'getRegenerationTime', 'getVocation',
                'getBlessings', 'getTotalMoney' }) do
            expect(name, player[name](player), 0)
        end
        for slot = 0, 15 do expect('slot' .. slot, player:getInventoryItem(slot), nil) end
        for skill = 0, 16 do
            expect('skill' .. skill, player:getSkillLevel(skill) + player:getSkillBaseLevel(skill) + player:getSkillLevelPercent(skill), 0)
        end
        -- Past the tables: nothing, never a read outside them.
        expect('skill17', player:getSkillLevel(17), 0)
        expect('slot16', player:getInventoryItem(16), nil)
        expect('slot-1', player:getInventoryItem(-1), nil)
        expect('balance', player:getResourceBalance(3), 0)
        for _, name in ipairs({ 'isWalkLocked', 'isPreWalking', 'isAutoWalking', 'isServerWalking', 'isKnown', 'isPremium' }) do
            expect(name, player[name](player), false)
        end
        expect('class', player:getClassName(), 'LocalPlayer')
        result = table.concat(failures, ' ')
    )")) << lastError;
    EXPECT_EQ(global("result"), "");
}

TEST_F(CreatureBindings, TheLocalPlayersWalkLockAndWalkTest)
{
    const LocalPlayerPtr player = std::make_shared<LocalPlayer>();
    player->setHealthPercent(100);
    setGlobalObject("player", player);
    clock.setMillis(10000);
    expectResults({
        { "player:canWalk(false)", "true" },
        { "(function() player:lockWalk(500) player:lockWalk(100) return player:isWalkLocked() end)()", "true" },
        { "player:canWalk(false)", "false" },
        { "player:canWalk(true)", "true" },
    });
    clock.advanceMillis(499);
    expectResults({ { "player:isWalkLocked()", "true" } });
    clock.advanceMillis(1);
    expectResults({
        { "player:isWalkLocked()", "false" },
        { "(function() player:lockWalk(500) player:unlockWalk() return player:isWalkLocked() end)()", "false" },
        { "(function() player:lockWalk() return player:isWalkLocked() end)()", "false" },
        { "player:autoWalk({ x = 65535, y = 65535, z = 255 }, false)", "true" },
        { "player:isAutoWalking()", "false" },
        { "player:isWalkLocked()", "false" },
    });
    player->setHealthPercent(0);
    expectResults({ { "player:canWalk(true)", "false" } });
}

TEST_F(CreatureBindings, TheLocalPlayersSettersFromScripts)
{
    const LocalPlayerPtr player = std::make_shared<LocalPlayer>();
    setGlobalObject("player", player);
    ASSERT_TRUE(run(R"(
        g_game.onResourcesBalanceChange = function(...) balanceEvents = (balanceEvents or 0) + 1 end
        player:setResourceBalance(5, 0)
        player:setResourceBalance(0, 7)
        player:setResourceBalance(1, 3)
        player:setResourceBalance(2, 100)
        player:setSkill(0, 10, 50)
    )")) << lastError;
    expectResults({
        { "balanceEvents", "3" },
        { "player:getTotalMoney()", "10" },
        { "player:getResourceBalance(256)", "7" },
        { "player:getSkillLevel(0)", "10" },
        { "player:getSkillLevelPercent(0)", "50" },
        { "player:getSkillBaseLevel(0)", "0" },
    });
    luatest::LogCapture log;
    ASSERT_TRUE(run("player:setSkill(17, 1, 1) player:setInventoryItem(16, nil)")) << lastError;
    EXPECT_EQ(log.matching("invalid skill").size(), 1u);
    EXPECT_EQ(log.matching("invalid slot").size(), 1u);
}
