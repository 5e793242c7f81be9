/*
 * Drives the game's thing classes from Lua against a small generated data file and a clock set by
 * hand. Most of the checking is done by asserts inside the scripts, while the C++ side loads the
 * types, advances the time and polls the dispatcher between script runs. Values needed in a later
 * run are therefore kept in Lua globals, because a script's locals end with it. Attached effects
 * depend on this alternation, since their attach events and timed removal happen only in a poll.
 */
#include "support/ClientLuaTest.h"
#include "game/AttachedEffectManager.h"
#include "game/Game.h"
#include "runtime/EventDispatcher.h"
#include "support/DatWriter.h"
#include "support/ManualClock.h"

namespace {

using testsupport::DatWriter;

// The game state's classes through the scripts: things, items, effects,
// missiles, attached effects and their registry, and static texts.
class ThingBindings : public bindingstest::ClientLuaTest
{
protected:
    void SetUp() override
    {
        ClientLuaTest::SetUp();
        // Items are numbered from 100 in the order they are added, so a new one belongs after the
        // existing ones, or the ids in the scripts shift.
        DatWriter dat({ .enhancedAnimations = false });
        auto& coins = dat.addItem().flag(5).group(); // 100: stackable
        coins.patternX = 4;
        coins.patternY = 2;
        dat.addItem().withU16(0, 120);             // 101: ground
        dat.addEffect().group().phases = 4;        // effect 1
        dat.addMissile();                          // missile 1
        // A fatal failure in SetUp keeps the test body from running, so no script meets missing
        // types.
        ASSERT_TRUE(load(dat));
        // A fixed starting time makes durations exact, whatever the speed of the machine.
        clock.setMillis(100000);
    }
    void TearDown() override
    {
        // The templates can hold Lua fields and functions, so the registry is emptied and pending
        // events are run while the Lua state is still there.
        g_attachedEffects.clear();
        g_dispatcher.poll();
        ClientLuaTest::TearDown();
    }

    testsupport::ManualClock clock;
};

TEST_F(ThingBindings, ItemsAnswerTheirTypeAndKeepTheirValues)
{
    // The tier keeps only eight bits, so 300 reads back as 300 - 256 = 44. An item id without a
    // type, such as 5000 when only 100 and 101 exist, becomes 0. At x = 65535 the stack position
    // comes from z, here 7. Marking with white counts as removing the mark.
    expectRuns(R"(
        local coins = Item.create(100)
        assert(coins:getId() == 100 and coins:isItem() and not coins:isCreature() and coins:isStackable())
        assert(coins:getCountOrSubType() == 0 and coins:getCount() == 0 and coins:getPosition() == nil)
        coins:setCount(7)
        assert(coins:getCount() == 7)
        coins:setTier(300)
        assert(coins:getTier() == 44)
        coins:setTooltip('gold')
        local copy = coins:clone()
        assert(copy ~= coins and copy:getTooltip() == 'gold' and copy:getCount() == 7)
        assert(Item.create(0):getId() == 0 and Item.create():getId() == 0 and Item.create(5000):getId() == 0)
        local ground = Item.create(101)
        assert(ground:isGround() and ground:getStackPriority() == 0 and not ground:isStackable())
        assert(Thing.getId(ground) == 101 and Item.getMeanPrice(ground) == 0)
        ground:setPosition({x = 65535, y = 64, z = 7}, 0, false)
        assert(ground:getStackPos() == 7 and ground:getParentContainer() == nil)
        assert(not ground:isMarked())
        ground:setMarked('red')
        assert(ground:isMarked())
        ground:setMarked('#ffffff')
        assert(not ground:isMarked())
        ground:setScaleFactor(1.5, 0)
        assert(math.abs(ground:getScaleFactor() - 1.5) < 1e-6)
        assert(ground:canAnimate())
    )");
    // An object of the wrong class gives the same error as nil: an effect passed to an Item method
    // does not convert and arrives as a null object.
    expectLuaErrors({
        { "Thing.getId(nil)", "failed to call a member function because the passed object is nil" },
        { "Item.getTooltip(Effect.create())", "failed to call a member function because the passed object is nil" },
    });
}

TEST_F(ThingBindings, EffectsAndMissilesKeepValidIdsAndAMissileFlies)
{
    // The two classes treat an unknown id differently: an effect keeps the one it had, first 0 and
    // later 1, while a missile falls back to 0. The arguments to Effect.create() choose no id. No
    // time passes after setPath(), so the position is still the start of the path.
    expectRuns(R"(
        local effect = Effect.create(1, 2, 3)
        assert(effect:isEffect() and effect:getId() == 0)
        effect:setId(9999)
        assert(effect:getId() == 0)
        effect:setId(1)
        effect:setId(9999)
        assert(effect:getId() == 1)
        local missile = Missile.create()
        missile:setId(1)
        assert(missile:isMissile() and missile:getId() == 1)
        missile:setId(2)
        assert(missile:getId() == 0)
        missile:setId(1)
        missile:setPath({x = 100, y = 100, z = 7}, {x = 100, y = 104, z = 7})
        local p = missile:getPosition()
        assert(p.x == 100 and p.y == 100)
    )");
}

TEST_F(ThingBindings, ATemplatesClonesShareItsFieldsAndRaiseTheirAttachEvents)
{
    // The clones are separate objects but use one field table with the template, so writing power
    // through first changes it for all three. Attaching does not call onAttach at once, which is
    // why events is still empty at the end.
    expectRuns(R"(
        events = {}
        local template = g_attachedEffects.registerByThing(7, 'aura', 1, 2)
        template.power = 3
        template.onAttach = function(effect, owner) table.insert(events, 'attach ' .. effect:getId() .. ' ' .. owner:getId()) end
        template.onDetach = function(effect, owner) table.insert(events, 'detach ' .. owner:getId()) end
        first = g_attachedEffects.getById(7)
        second = g_attachedEffects.getById(7)
        assert(first ~= second and first ~= template)
        assert(first.power == 3 and second.power == 3)
        first.power = 4
        assert(second.power == 4 and template.power == 4)
        first:setDuration(1000)
        item = Item.create(100)
        item:attachEffect(first)
        item:attachEffect(second)
        assert(#item:getAttachedEffects() == 2 and #events == 0)
    )");
    // Runs the two attach events that were put off.
    g_dispatcher.poll();
    // Detaching, unlike attaching, calls its handler within the call, so no poll is needed. A
    // second detach of the same effect gives false and adds no event, and the lookup by id 7 then
    // finds the other clone.
    expectRuns(R"(
        assert(table.concat(events, ', ') == 'attach 7 100, attach 7 100', table.concat(events, ', '))
        events = {}
        assert(item:detachEffect(second))
        assert(not item:detachEffect(second))
        assert(table.concat(events, ', ') == 'detach 100')
        assert(item:getAttachedEffectById(7) == first)
        events = {}
    )");
    // The first clone's duration of 1000 was set at 100000, so moving the clock to 101000 makes
    // its removal due, and the poll carries it out.
    clock.advanceMillis(1000);
    g_dispatcher.poll();
    expectRuns(R"(
        assert(table.concat(events, ', ') == 'detach 100', table.concat(events, ', '))
        assert(#item:getAttachedEffects() == 0)
        assert(AttachedEffect.create(0, 2) == nil)
    )");
}

TEST_F(ThingBindings, TheSharedFieldTableOutlivesTheTemplateAndIsReleasedOnce)
{
    // Plain Lua 5.1 tables have no finalizer, so newproxy(true) supplies a userdata with a
    // metatable of its own whose __gc reports the collection. The sentinel is a local held on only
    // by the shared field table, so it lives exactly as long as that table.
    expectRuns(R"(
        collected = false
        local template = g_attachedEffects.registerByThing(8, 'sparkle', 1, 2)
        local sentinel = newproxy(true)
        getmetatable(sentinel).__gc = function() collected = true end
        template.sentinel = sentinel
        clone = g_attachedEffects.getById(8)
    )");
    // The template goes first: the clone still reads the shared table.
    g_attachedEffects.remove(8);
    // Collection runs twice because the first pass may only finalize the clone; the field table it
    // held can be freed, with the sentinel, in the next. The two new items at the end would show
    // each other's fields if they had been given the same table.
    expectRuns(R"(
        collectgarbage() collectgarbage()
        assert(not collected and clone.sentinel ~= nil)
        clone = nil
        collectgarbage() collectgarbage()
        assert(collected)
        -- The table's reference went back once: new objects get tables of their own.
        local a, b = Item.create(100), Item.create(100)
        a.mine = 1
        assert(b.mine == nil)
    )");
}

TEST_F(ThingBindings, ScriptsFillAStaticText)
{
    // The first message fixes the name and mode of the text, so one with another name or another
    // mode is refused. The accepted message also replaces the color set before it, from 10, 20, 30
    // to 239, 239, 0. The last two calls only have to run without an error.
    expectRuns(R"(
        local text = StaticText.create()
        local c = text:getColor()
        assert(c.r == 255 and c.g == 255 and c.b == 255 and c.a == 255)
        text:setColor({r = 10, g = 20, b = 30, a = 255})
        assert(text:addMessage('Ana', 1, 'hello'))
        assert(not text:addMessage('Bob', 1, 'mine'))
        assert(not text:addMessage('Ana', 2, 'psst'))
        c = text:getColor()
        assert(c.r == 239 and c.g == 239 and c.b == 0)
        text:setText('set directly')
        text:setFont('verdana-11px-rounded')
    )");
}

} // namespace
