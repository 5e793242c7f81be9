// The creatures' classes and the outfit palette as the scripts reach them:
// getOutfitColor, Creature.create() and its defaults, the classes the
// protocol makes, the outfit table by game features, and the local player's
// getters and walk test on a native player handed to a script.
#include "support/ClientLuaTest.h"

#include "game/Game.h"
#include "game/LocalPlayer.h"
#include "game/Monster.h"
#include "game/Npc.h"
#include "support/ManualClock.h"

#include <string>
#include <utility>
#include <vector>

using bindingstest::ClientLuaTest;

namespace {

// Runs script expressions against the client bindings and puts back the game settings a test may
// have changed. The tests build a native or script-made creature, store it as a Lua global, and
// compare what its getters return with expected texts. A hand-driven clock makes the timed answers
// exact.
class CreatureBindings : public ClientLuaTest
{
protected:
    void TearDown() override
    {
        // g_game outlives a single test, so features or a step limit left behind would change the
        // next one. They go back before the base class tears down what it set up.
        g_game.resetFeatures();
        g_game.setWalkMaxSteps(1);
        ClientLuaTest::TearDown();
    }

    // Each expression gives the text.
    void expectResults(const std::vector<std::pair<std::string, std::string>>& cases)
    {
        // The cases run in order on one Lua state, so an expression with a side effect, such as a
        // walk lock, is seen by those after it. tostring() makes nil and booleans comparable as
        // "nil", "true" and "false".
        for (const auto& [expression, expected] : cases) {
            // A script error ends the list, because the ASSERT returns from this helper; the
            // calling test itself goes on. A wrong value is an EXPECT, so the remaining
            // expressions still run.
            ASSERT_TRUE(run("result = tostring(" + expression + ")")) << expression << ": " << lastError;
            EXPECT_EQ(global("result"), expected) << expression;
        }
    }

    // As a fixture member it is built before SetUp and destroyed after TearDown, so it covers the
    // whole test.
    testsupport::ManualClock clock;
};

} // namespace

TEST_F(CreatureBindings, OutfitColoursComeFromThePaletteAsColourTables)
{
    // hex has to be a global function: each expression runs as a chunk of its own, and a local
    // would be gone by then. The colour comes out as hex digits and the alpha as a decimal number
    // after the slash.
    ASSERT_TRUE(run(R"(
        function hex(c) return string.format('#%02X%02X%02X/%d', c.r, c.g, c.b, c.a) end
    )"));
    // The indexes 18, 94 and 132 fit rows of 19: 0 * 19 + 18, 4 * 19 + 18 and 6 * 19 + 18 are the
    // same column, a red that goes from pale to dark. 19 starts the second row with a grey. 133
    // lies past the seven rows (7 * 19) and gives white, as nil does, while the text '94' is read
    // as the number.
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
    // A table is neither a number nor nil, so it raises an error instead of falling back to white.
    expectLuaErrors({ { "getOutfitColor({})", "lua value to" } });
}

TEST_F(CreatureBindings, ALocalPlayerBeforeAnyServerDataAnswersNothing)
{
    setGlobalObject("player", std::make_shared<LocalPlayer>());
    // Mismatches are gathered in a table instead of raised, so one run reports each getter that is
    // off. The skill loop adds level, base level and percent, and expects the sum to be 0. An
    // error thrown by a getter still ends the script and fails this ASSERT.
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
    // A mismatch shows up here as name=value, for instance getLevel=3, so the failure message
    // tells which getters differ.
    EXPECT_EQ(global("result"), "");
}

TEST_F(CreatureBindings, TheLocalPlayersWalkLockAndWalkTest)
{
    // The test keeps the native pointer to the object the script uses, so it can change the health
    // between script runs.
    const LocalPlayerPtr player = std::make_shared<LocalPlayer>();
    // The walk test also depends on health, as the last step shows with 0; at 100 the lock alone
    // decides the rows before it.
    player->setHealthPercent(100);
    setGlobalObject("player", player);
    clock.setMillis(10000);
    // The two locks would end at 10500 and 10100. The later end wins, so the shorter second call
    // doesn't cut the first one short. canWalk(true) passes over the lock that makes
    // canWalk(false) fail.
    expectResults({
        { "player:canWalk(false)", "true" },
        { "(function() player:lockWalk(500) player:lockWalk(100) return player:isWalkLocked() end)()", "true" },
        { "player:canWalk(false)", "false" },
        { "player:canWalk(true)", "true" },
    });
    // At 10499 the lock still holds; had the second call replaced the first, it would have ended
    // at 10100.
    clock.advanceMillis(499);
    expectResults({ { "player:isWalkLocked()", "true" } });
    // At 10500 exactly the lock is over: its end is not part of it.
    clock.advanceMillis(1);
    // lockWalk() without a duration leaves the player unlocked here. The autoWalk to this position
    // answers true, yet it starts no auto walk and leaves no lock.
    expectResults({
        { "player:isWalkLocked()", "false" },
        { "(function() player:lockWalk(500) player:unlockWalk() return player:isWalkLocked() end)()", "false" },
        { "(function() player:lockWalk() return player:isWalkLocked() end)()", "false" },
        { "player:autoWalk({ x = 65535, y = 65535, z = 255 }, false)", "true" },
        { "player:isAutoWalking()", "false" },
        { "player:isWalkLocked()", "false" },
    });
    // With no health left even canWalk(true) fails, so its argument lifts the lock but not this
    // condition.
    player->setHealthPercent(0);
    expectResults({ { "player:canWalk(true)", "false" } });
}

TEST_F(CreatureBindings, TheLocalPlayersSettersFromScripts)
{
    const LocalPlayerPtr player = std::make_shared<LocalPlayer>();
    setGlobalObject("player", player);
    // The arguments are the resource type and then its amount. The handler counts its calls, which
    // shows which of the four changes raised an event.
    ASSERT_TRUE(run(R"(
        g_game.onResourcesBalanceChange = function(...) balanceEvents = (balanceEvents or 0) + 1 end
        player:setResourceBalance(5, 0)
        player:setResourceBalance(0, 7)
        player:setResourceBalance(1, 3)
        player:setResourceBalance(2, 100)
        player:setSkill(0, 10, 50)
    )")) << lastError;
    // Setting type 5 to 0 changes nothing, so four calls raise 3 events. The total money is 7 + 3
    // from the types 0 and 1, without the 100 of type 2. Type 256 wraps to 0 in a byte and reads
    // 7. Setting a skill leaves its base level at 0.
    expectResults({
        { "balanceEvents", "3" },
        { "player:getTotalMoney()", "10" },
        { "player:getResourceBalance(256)", "7" },
        { "player:getSkillLevel(0)", "10" },
        { "player:getSkillLevelPercent(0)", "50" },
        { "player:getSkillBaseLevel(0)", "0" },
    });
    // The capture starts just before the bad calls. 17 and 16 are the first indexes past the
    // skills (0 to 16) and the slots (0 to 15); each logs one line and raises no Lua error.
    luatest::LogCapture log;
    ASSERT_TRUE(run("player:setSkill(17, 1, 1) player:setInventoryItem(16, nil)")) << lastError;
    EXPECT_EQ(log.matching("invalid skill").size(), 1u);
    EXPECT_EQ(log.matching("invalid slot").size(), 1u);
}

TEST_F(CreatureBindings, ANewCreatureFromScriptsAnswersItsDefaults)
{
    // The arguments to create() have no effect: the id below is 0. c stays global for the chunks
    // that follow.
    ASSERT_TRUE(run(R"(
        function hex(c) return string.format('#%02X%02X%02X/%d', c.r, c.g, c.b, c.a) end
        c = Creature.create(1, 2)
    )")) << lastError;
    // The starting health of 101 counts as neither dead nor full. The creature was never put on a
    // map, so it reports itself removed. The last row shows that each create() makes a new object.
    expectResults({
        { "c:getClassName()", "Creature" },
        { "c:getId()", "0" },
        { "c:getMasterId()", "0" },
        { "c:getName()", "" },
        { "c:getHealthPercent()", "101" },
        { "c:isDead()", "false" },
        { "c:isFullHealth()", "false" },
        { "c:getType()", "255" },
        { "c:getSkull()", "0" },
        { "c:getShield()", "0" },
        { "c:getEmblem()", "0" },
        { "c:getIcon()", "0" },
        { "c:getDirection()", "2" },
        { "c:isWalking()", "false" },
        { "c:isRemoved()", "true" },
        { "c:getSpeed()", "0" },
        { "c:getBaseSpeed()", "0" },
        { "c:getStepDuration(false, 8)", "0" },
        // No step duration yet: no progress, never an infinity or a NaN.
        { "c:getStepProgress()", "0" },
        { "c:isTimedSquareVisible()", "false" },
        { "hex(c:getTimedSquareColor())", "#FFFFFF/255" },
        { "c:isStaticSquareVisible()", "false" },
        { "c:getWidgetInformation()", "nil" },
        { "c:getText()", "" },
        { "c:isDisabledWalkAnimation()", "false" },
        { "c:getTyping()", "false" },
        { "c:isCovered()", "false" },
        { "c:isInvisible()", "false" },
        { "c:canBeSeen()", "true" },
        { "c:getOutfit().type", "0" },
        { "Creature.create() ~= c", "true" },
    });
    // An object that isn't of the class a method belongs to arrives as nil, so a plain creature
    // given to a LocalPlayer method gets the same error as a real nil.
    expectLuaErrors({
        { "Creature.getId(nil)", "passed object is nil" },
        // A creature is not the local player.
        { "LocalPlayer.getHealth(c)", "passed object is nil" },
        { "c:setOutfit(5)", "lua value to" },
    });
}

TEST_F(CreatureBindings, ScriptsChangeCreaturesOfEveryClass)
{
    // The switch for the walk animation counts its calls: on, on, off leaves 1, so the animation
    // is still blocked. Two more offs bring it to 0, where it stays instead of dropping below.
    // From there 256 calls wrap the 8-bit count back to 0, which reads as not blocked.
    ASSERT_TRUE(run(R"(
        function hex(c) return string.format('#%02X%02X%02X/%d', c.r, c.g, c.b, c.a) end
        c = Creature.create()
        outfitChanges = {}
        c.onOutfitChange = function(self, new, old) outfitChanges[#outfitChanges + 1] = new.type .. '<' .. old.type end
        c:setOutfit({ type = 1, head = 94 })
        c:setOutfit({ type = 1, head = 94 })

        c:setDisableWalkAnimation(true) c:setDisableWalkAnimation(true) c:setDisableWalkAnimation(false)
        blockedOnce = c:isDisabledWalkAnimation()
        c:setDisableWalkAnimation(false) c:setDisableWalkAnimation(false)
        blockedNever = c:isDisabledWalkAnimation()
        for i = 1, 256 do c:setDisableWalkAnimation(true) end
        blockedWrapped = c:isDisabledWalkAnimation()

        c:showStaticSquare({ r = 10, g = 20, b = 30, a = 255 })
        squareShown = c:isStaticSquareVisible()
        c:hideStaticSquare()

        c:setText('hello', { r = 255, g = 0, b = 0, a = 255 })
        text = c:getText()
        c:clearText()
        c:setTyping(true)
        c:setDirection(1)
        c:setDirection(8)
        c:jump(0, 1000)
    )")) << lastError;
    // Setting an equal outfit again raises no second event, hence a single "1<0". Hiding the
    // square keeps its colour, 10, 20, 30 being 0A141E. Direction 8 is refused and 1 stays.
    expectResults({
        { "table.concat(outfitChanges, ' ')", "1<0" },
        { "c:getOutfit().head", "94" },
        { "blockedOnce", "true" },
        { "blockedNever", "false" },
        { "blockedWrapped", "false" },
        { "squareShown", "true" },
        { "c:isStaticSquareVisible()", "false" },
        { "hex(c:getStaticSquareColor())", "#0A141E/255" },
        { "text", "hello" },
        { "c:getText()", "" },
        { "c:getTyping()", "true" },
        { "c:getDirection()", "1" },
    });

    // The classes the protocol makes, each wearing the look that hides
    // everyone but players.
    Outfit invisible;
    invisible.setCategory(ThingCategoryEffect);
    invisible.setAuxId(Outfit::InvisibleAuxId);
    // The pointers are typed as the base class, so the class names expected below must come from
    // the objects themselves.
    const std::pair<const char*, CreaturePtr> creatures[] = {
        { "player", std::make_shared<Player>() },
        { "npc", std::make_shared<Npc>() },
        { "monster", std::make_shared<Monster>() },
        { "localPlayer", std::make_shared<LocalPlayer>() },
    };
    for (const auto& [name, creature] : creatures) {
        creature->setOutfit(invisible);
        setGlobalObject(name, creature);
    }
    // setDrawOutfitColor is called on each creature to show that the derived classes answer to a
    // Creature method too.
    ASSERT_TRUE(run(R"(
        seen = {}
        for _, name in ipairs({ 'player', 'npc', 'monster', 'localPlayer' }) do
            local creature = _G[name]
            creature:setDrawOutfitColor(false)
            seen[#seen + 1] = creature:getClassName() .. ':' .. tostring(creature:isInvisible()) .. ':' ..
                tostring(creature:canBeSeen()) .. ':' .. creature:getHealthPercent()
        end
    )")) << lastError;
    // The four share one outfit and so are all invisible, but the two player classes can still be
    // seen. Each starts at 101 percent health, as a script-made creature does.
    expectResults({ { "table.concat(seen, ' ')",
                      "Player:true:true:101 Npc:true:false:101 Monster:true:false:101 LocalPlayer:true:true:101" } });
}
