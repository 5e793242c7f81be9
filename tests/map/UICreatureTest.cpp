// The creature widget: the creature it shares or makes, turned south by
// every outfit it is given, its style keys (an outfit part on an empty
// widget first dresses the default creature), and its drawing.
#include "GameWidgetTestSupport.h"

#include "assets/SpriteManager.h"
#include "game/Creature.h"
#include "map/UICreature.h"
#include "support/CreatureWorld.h"

namespace {

namespace types = testsupport::creatureworld;
using Quad = widgettest::GameWidgetTest::Quad;

// Returns a new value at each call. Two outfits made for the same type compare equal, which lets a
// test hold a widget's outfit against a freshly made one.
Outfit creatureOutfit(uint16_t type)
{
    Outfit outfit;
    outfit.setCategory(ThingCategoryCreature);
    outfit.setId(type);
    return outfit;
}

class CreatureWidget : public widgettest::GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        // A creature raises its events on its own table.
        g_luaInterface.declareClass("AttachableObject", "LuaObject");
        // Each class names its parent, so the chain is declared from the top down, with the parent
        // in place before its child.
        g_luaInterface.declareClass("Thing", "AttachableObject");
        g_luaInterface.declareClass("Creature", "Thing");
        g_luaInterface.declareClass<UICreature, UIWidget>();
        g_things.init();
        ASSERT_TRUE(widgettest::loadThingTypes(m_dir, testsupport::creatureWorldDat()));
        write("things.spr", testsupport::creatureWorldSprites().bytes(0x1234, true));
        // The path leaves out the .spr ending of the file just written. Without the sprites the
        // drawing test would have nothing to find over the background.
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }
    void TearDown() override
    {
        g_sprites.unload();
        g_things.terminate();
        // The version and the features live in the global game, so they are put back for the tests
        // that follow.
        g_game.setClientVersion(0);
        g_game.resetFeatures();
        GameWidgetTest::TearDown();
    }
};

TEST_F(CreatureWidget, AnOutfitDressesTheWidgetsOwnCreatureOrTheSharedOneAndTurnsItSouth)
{
    const auto w = std::make_shared<UICreature>();
    // Without a creature the widget still answers each question: size 0, not centred, and an
    // invalid direction instead of a default one.
    EXPECT_FALSE(w->getCreature());
    EXPECT_EQ(w->getCreatureSize(), 0);
    EXPECT_FALSE(w->isCentered());
    EXPECT_EQ(w->getDirection(), Zan::InvalidDirection);
    EXPECT_FALSE(w->isDraggable());

    w->setOutfit(creatureOutfit(types::Still));
    ASSERT_TRUE(w->getCreature());
    EXPECT_EQ(w->getDirection(), Zan::South);
    EXPECT_EQ(w->getCreature()->getOutfit(), creatureOutfit(types::Still));

    // A creature of the game, facing west, is shared and turned too.
    const auto shared = std::make_shared<Creature>();
    // West is chosen because it differs from south; otherwise the turn made by setOutfit could not
    // be seen.
    shared->setDirection(Zan::West);
    w->setCreature(shared);
    EXPECT_EQ(w->getDirection(), Zan::West) << "sharing turns nothing";
    // The outfit goes through to the shared creature. The widget makes no copy, so every other
    // holder of that creature sees the new outfit and the new direction.
    w->setOutfit(creatureOutfit(types::Outfit));
    EXPECT_EQ(shared->getDirection(), Zan::South);
    EXPECT_EQ(shared->getOutfit().getId(), types::Outfit);

    // Null lets go of the shared creature, and the widget has no creature until the next outfit
    // makes one.
    w->setCreature(nullptr);
    EXPECT_EQ(w->getDirection(), Zan::InvalidDirection);
    w->setOutfit(creatureOutfit(types::Still));
    // The test still holds shared, so its address cannot have been reused and the comparison
    // really tells two creatures apart.
    EXPECT_NE(w->getCreature(), shared) << "a fresh creature of the widget's own";
}

TEST_F(CreatureWidget, StyleKeysOfTheOutfitItsSizeAndItsCentring)
{
    const struct
    {
        const char* keys;
        // Each check gets a widget that has seen the keys of its own case and no others.
        std::function<void(const UICreature&)> check;
    } cases[] = {
        { "  outfit-head: 5\n",
          [](const UICreature& w) {
              // A failed ASSERT leaves this lambda, which keeps the lines below from following a
              // null creature.
              ASSERT_TRUE(w.getCreature()) << "the default creature is made first";
              const Outfit& o = w.getCreature()->getOutfit();
              EXPECT_EQ(o.getHead(), 5);
              EXPECT_EQ(o.getHeadColor(), Outfit::getColor(5));
              EXPECT_EQ(o.getBodyColor(), Color::white) << "the other parts keep the default's white";
              EXPECT_EQ(w.getDirection(), Zan::South);
          } },
        { "  outfit-head: 0\n",
          [](const UICreature& w) {
              ASSERT_TRUE(w.getCreature()) << "made even when the part does not change";
              // Part 0 gives the same white that the default creature already has, so the
              // creature's existence is the visible effect of this key.
              EXPECT_EQ(w.getCreature()->getOutfit().getHeadColor(), Color::white);
          } },
        { "  outfit-id: 4\n  outfit-body: 300\n  outfit-legs: 7\n  outfit-feet: 8\n",
          [](const UICreature& w) {
              const Outfit& o = w.getCreature()->getOutfit();
              EXPECT_EQ(o.getCategory(), ThingCategoryCreature);
              // The 4 in the style text is the number of types::Still, so the two have to change
              // together.
              EXPECT_EQ(o.getId(), types::Still);
              // The value keeps its low 8 bits: 300 - 256 = 44. The creature size below wraps in
              // the same way.
              EXPECT_EQ(o.getBody(), 44) << "8 bits";
              EXPECT_EQ(o.getLegs(), 7);
              EXPECT_EQ(o.getFeet(), 8);
              EXPECT_EQ(o.getFeetColor(), Outfit::getColor(8));
          } },
        { "  creature-size: 300\n  creature-center: true\n",
          [](const UICreature& w) {
              EXPECT_EQ(w.getCreatureSize(), 44);
              EXPECT_TRUE(w.isCentered());
              EXPECT_FALSE(w.getCreature()) << "neither key makes a creature";
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto w = std::make_shared<UICreature>();
        // The keys are indented by two spaces, which places them under the style's header line.
        w->applyStyle(parseStyle(std::string("Creature < UIWidget\n") + c.keys));
        c.check(*w);
    }
}

TEST_F(CreatureWidget, TheCreatureIsDrawnOverTheWidgetsOwnPieces)
{
    const auto w = widget<UICreature>(Rect(10, 10, 64, 64));
    // Gives the widget one piece of its own, so the order against the creature can be seen.
    w->setBackgroundColor(Color(0, 0, 255));
    const auto empty = quads(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
    ASSERT_EQ(empty.size(), 1u) << "the background alone";

    w->setOutfit(creatureOutfit(types::Still));
    const auto drawn = quads(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
    // Stops here if nothing was added, which also keeps begin() + 1 below inside the list.
    ASSERT_GT(drawn.size(), 1u);
    EXPECT_EQ(drawn.front().rect, w->getRect()) << "the background first";
    EXPECT_TRUE(std::any_of(drawn.begin() + 1, drawn.end(), [](const Quad& q) { return q.texture != nullptr; }))
        << "then the outfit's sprites";
    // The widget has both a background and a creature by now, and still records nothing when it is
    // asked to draw for the map pool.
    EXPECT_TRUE(record([&] { w->drawSelf(DrawPoolType::MAP); }).empty());
}

} // namespace
