/*
 * Checks how effects and widgets are attached to an item and leave it again, by hand, by timer, by
 * a clear or with the owner itself. Lua handlers add a line to the global table "events", and
 * events() returns and empties it, so each check sees only what happened since the last one. An
 * effect's attach event waits for the next pump(), while detach events and both widget events
 * arrive during the call itself.
 */
#include "game/AttachedEffect.h"
#include "game/GameStateTest.h"
#include "game/Item.h"
#include "map/Map.h"
#include "ui/UIWidget.h"

namespace {

using testsupport::DatWriter;

// Attachments of an item, with their scripts' events written down in order.
class AttachableObjectTest : public gametest::GameStateTest
{
protected:
    // The types have to be loaded before the owner is made from them. The tests refer to the one
    // item as 100 and to the one effect as 1.
    void SetUp() override
    {
        GameStateTest::SetUp();
        DatWriter dat({ .enhancedAnimations = false });
        dat.addItem();
        dat.addEffect();
        loadThings(dat);
        owner = Item::create(100);
        expectRuns("events = {}");
    }
    // Undone in the reverse order of SetUp: the owner and the map let go of their objects before
    // the base class takes its state down.
    void TearDown() override
    {
        owner.reset();
        g_map.clean();
        GameStateTest::TearDown();
    }

    // An effect whose "onAttach" and "onDetach" note its name.
    AttachedEffectPtr named(const std::string& name, bool permanent = false)
    {
        // The handlers are set by Lua source text, so the object is passed through a global, which
        // is cleared afterwards to avoid keeping it alive. The name is pasted between single
        // quotes and must not contain one.
        const AttachedEffectPtr effect = AttachedEffect::create(1, ThingCategoryEffect);
        effect->setPermanent(permanent);
        g_luaInterface.pushLuaObject(effect);
        g_luaInterface.setGlobal("effect");
        expectRuns("effect.onAttach = function(e, o) table.insert(events, 'attach " + name + "') end "
                   "effect.onDetach = function(e, o) table.insert(events, 'detach " + name + "') end "
                   "effect = nil");
        return effect;
    }
    UIWidgetPtr widget(const std::string& id)
    {
        const auto made = std::make_shared<UIWidget>();
        made->setId(id);
        g_luaInterface.pushLuaObject(made);
        g_luaInterface.setGlobal("widget");
        expectRuns("widget.onAttached = function(w, o) table.insert(events, 'attached " + id + "') end "
                   "widget.onDetached = function(w, o) table.insert(events, 'detached " + id + "') end "
                   "widget = nil");
        return made;
    }
    // Also called for its side effect alone, to drop the events of a test's preparation.
    std::string events()
    {
        expectRuns("joined = table.concat(events, ', ') events = {}");
        return global("joined");
    }
    // Reports the Lua error but lets the test go on, as it is an EXPECT.
    void expectRuns(const std::string& code) { EXPECT_TRUE(run(code)) << lastError; }

    ItemPtr owner;
};

TEST_F(AttachableObjectTest, ATimedEffectIsListedAtOnceAttachedNextPassAndDetachedWhenItsTimeIsUp)
{
    const AttachedEffectPtr effect = named("timed");
    effect->setDuration(1000);
    owner->attachEffect(effect);
    ASSERT_EQ(owner->getAttachedEffects().size(), 1u);
    EXPECT_EQ(events(), "");
    pump();
    EXPECT_EQ(events(), "attach timed");
    // One millisecond short of the duration nothing may happen; the next one makes it exactly 1000
    // and ends the effect.
    advance(999);
    EXPECT_EQ(owner->getAttachedEffects().size(), 1u);
    EXPECT_EQ(events(), "");
    advance(1);
    EXPECT_TRUE(owner->getAttachedEffects().empty());
    EXPECT_EQ(events(), "detach timed");

    // Detached by hand first, its timed detach finds nothing.
    const AttachedEffectPtr early = named("early");
    early->setDuration(500);
    owner->attachEffect(early);
    pump();
    // The timer set for 500 ms is still pending after this. When it fires, the event list must not
    // gain a second "detach early".
    EXPECT_TRUE(owner->detachEffect(early));
    EXPECT_FALSE(owner->detachEffect(early));
    advance(500);
    EXPECT_EQ(events(), "attach early, detach early");
}

TEST_F(AttachableObjectTest, TwoHidingEffectsHideTheOwnerUntilBothAreGone)
{
    const AttachedEffectPtr first = named("first");
    const AttachedEffectPtr second = named("second");
    first->setHideOwner(true);
    second->setHideOwner(true);
    owner->attachEffect(first);
    owner->attachEffect(second);
    EXPECT_TRUE(owner->isOwnerHidden());
    // Both effects carry id 0, which create() gives, so this must remove a single match; removing
    // both would show the owner too soon.
    owner->detachEffectById(first->getId());
    EXPECT_TRUE(owner->isOwnerHidden());
    owner->detachEffect(second);
    EXPECT_FALSE(owner->isOwnerHidden());
    // Lets the attach events still waiting run while the objects they concern are alive.
    pump();
}

TEST_F(AttachableObjectTest, ClearingTemporariesKeepsThePermanentEffectsInTheirOrder)
{
    // The temporary effect stands between the two permanent ones, so a removal that disturbed the
    // order would show.
    const AttachedEffectPtr a = named("a", true);
    const AttachedEffectPtr b = named("b");
    const AttachedEffectPtr c = named("c", true);
    for (const AttachedEffectPtr& effect : { a, b, c })
        owner->attachEffect(effect);
    pump();
    events();
    owner->clearTemporaryAttachedEffects();
    EXPECT_EQ(owner->getAttachedEffects(), (std::vector<AttachedEffectPtr>{ a, c }));
    EXPECT_EQ(events(), "detach b");

    // Effects are not checked for duplicates: attaching the same one twice lists it twice.
    owner->attachEffect(b);
    owner->attachEffect(b);
    EXPECT_EQ(owner->getAttachedEffects(), (std::vector<AttachedEffectPtr>{ a, c, b, b }));
    // With true the clear is silent, and permanent effects go too. The two attach events already
    // waiting still arrive afterwards.
    owner->clearAttachedEffects(true);
    EXPECT_TRUE(owner->getAttachedEffects().empty());
    pump();
    EXPECT_EQ(events(), "attach b, attach b");
    owner->attachEffect(a);
    owner->attachEffect(c);
    // Without the argument each effect gets its detach event, even though its attach event has not
    // run yet.
    owner->clearAttachedEffects();
    EXPECT_EQ(events(), "detach a, detach c");
    pump();
}

TEST_F(AttachableObjectTest, AWidgetThatAnotherThingCarriesIsRefused)
{
    const ItemPtr other = Item::create(100);
    const UIWidgetPtr label = widget("label");
    owner->attachWidget(label);
    // Repeating the call on the same owner does nothing: one entry and one event. Only a different
    // owner is refused with a log line.
    owner->attachWidget(label);
    EXPECT_EQ(owner->getAttachedWidgets().size(), 1u);
    EXPECT_EQ(events(), "attached label");
    EXPECT_TRUE(g_map.isWidgetAttached(label));

    const luatest::LogCapture log;
    other->attachWidget(label);
    EXPECT_EQ(log.matching("Failed to attach widget label, this widget is already attached to map.").size(), 1u);
    EXPECT_TRUE(other->getAttachedWidgets().empty());
    EXPECT_EQ(owner->getAttachedWidgetById("label"), label);
    EXPECT_EQ(events(), "");
}

TEST_F(AttachableObjectTest, AWidgetDetachedOrDestroyedLeavesItsOwnerAndTheMap)
{
    // One widget for each way out: detached by pointer, detached by id, and destroyed from its own
    // side.
    const UIWidgetPtr first = widget("first");
    const UIWidgetPtr second = widget("second");
    const UIWidgetPtr third = widget("third");
    for (const UIWidgetPtr& w : { first, second, third })
        owner->attachWidget(w);
    events();

    EXPECT_TRUE(owner->detachWidget(first));
    EXPECT_FALSE(owner->detachWidget(first));
    // Detaching a widget also destroys it, so it cannot be attached elsewhere afterwards.
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(first));
    EXPECT_EQ(events(), "detached first");

    EXPECT_FALSE(owner->detachWidgetById("nobody"));
    EXPECT_TRUE(owner->detachWidgetById("second"));
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_EQ(events(), "detached second");

    // Destroying the widget itself has to reach back to the owner and the map, or both would keep
    // listing a dead widget.
    third->destroy();
    EXPECT_TRUE(owner->getAttachedWidgets().empty());
    EXPECT_FALSE(g_map.isWidgetAttached(third));
    EXPECT_EQ(events(), "detached third");
}

TEST_F(AttachableObjectTest, ClearingWidgetsTellsEachBeforeItIsDestroyed)
{
    const UIWidgetPtr first = widget("first");
    const UIWidgetPtr second = widget("second");
    owner->attachWidget(first);
    owner->attachWidget(second);
    events();
    // The argument decides only whether onDetached runs; the widgets are destroyed either way, as
    // the quiet one below shows.
    owner->clearAttachedWidgets(true);
    EXPECT_EQ(events(), "detached first, detached second");
    EXPECT_TRUE(owner->getAttachedWidgets().empty());
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_FALSE(g_map.isWidgetAttached(second));

    const UIWidgetPtr quiet = widget("quiet");
    owner->attachWidget(quiet);
    events();
    owner->clearAttachedWidgets(false);
    EXPECT_EQ(events(), "");
    EXPECT_TRUE(quiet->isDestroyed());
}

TEST_F(AttachableObjectTest, AnOwnerThatGoesLetsItsEffectsGoSilently)
{
    const AttachedEffectPtr aura = named("aura");
    owner->attachEffect(aura);
    pump();
    EXPECT_EQ(events(), "attach aura");
    // Tells whether the item is really gone without keeping it alive.
    const std::weak_ptr<Item> gone = owner;
    owner.reset();
    // The attach handler was given objects that Lua may still refer to. An object with a finalizer
    // needs two collections: the first runs the finalizer, the second frees it.
    expectRuns("collectgarbage() collectgarbage()");
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(events(), "");
}

} // namespace
