// The item, effect and missile widgets: the ids and counts they take, the
// events of the item widget, their style keys, and what their drawing
// records: the thing through a frame buffer of the sprite size or of its
// exact size, and the item's count text.
#include "GameWidgetTestSupport.h"

#include "assets/ThingTypeManager.h"
#include "assets/GameConfig.h"
#include "assets/SpriteManager.h"
#include "game/Effect.h"
#include "game/Game.h"
#include "game/Item.h"
#include "game/Missile.h"
#include "graphics/FontManager.h"
#include "map/UIEffect.h"
#include "map/UIItem.h"
#include "map/UIMissile.h"
#include "support/DatWriter.h"
#include "support/SpriteFileWriter.h"
#include "support/TestFonts.h"

namespace {

using testsupport::DatWriter;
using testsupport::SprWriter;
using Quad = widgettest::GameWidgetTest::Quad;

// Items 100 plain, 101 stackable, 102 two by two tiles; effects 1 and 2;
// missile 1 with the nine directions.
constexpr int Plain = 100, Stackable = 101, Large = 102;
// Tells count glyphs from thing sprites among the drawn quads, since both are textured. It must
// equal the colour the item widget gives its count text: otherwise countGlyphs finds nothing, and
// the checks that expect no count would pass without testing anything.
const Color CountColor(231, 231, 231, 255);

// Gives each test its own small set of things, sprites and fonts. The managers behind them are
// globals, so what SetUp loads, TearDown has to take out again before the next test.
class ThingWidgets : public widgettest::GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        g_luaInterface.declareClass<UIItem, UIWidget>();
        g_luaInterface.declareClass<UIEffect, UIWidget>();
        g_luaInterface.declareClass<UIMissile, UIWidget>();
        g_things.init();
        // A failed ASSERT in SetUp makes GoogleTest skip the test body but still run TearDown, so
        // the clean-up also has to cope with a set that is only partly loaded.
        ASSERT_TRUE(testsupport::importTestFonts(m_dir));

        // The ids follow from the order of the calls: the first item becomes 100, the second 101
        // and the third 102, as the constants above expect. A new item belongs after these three.
        DatWriter dat;
        dat.addItem();
        dat.addItem().flag(5);
        auto& large = dat.addItem().group();
        // Two by two tiles of 32 pixels make this thing 64 x 64, the bounds the last test expects.
        large.width = 2;
        large.height = 2;
        dat.addEffect();
        dat.addEffect();
        auto& missile = dat.addMissile().group();
        // Three columns by three rows give one pattern for each direction. South, for example, is
        // column 1, row 2.
        missile.patternX = 3;
        missile.patternY = 3;
        SprWriter spr;
        // One run of 32 * 32 = 1024 pixels fills a whole sprite, so none of these sprites is
        // empty.
        for (int i = 0; i < 16; ++i)
            spr.sprite({ SprWriter::Run{ 0, std::vector<uint32_t>(32 * 32, 0xff0000ffu) } });
        // The file has to exist before loadSpr below reads it by its path.
        write("things.spr", spr.bytes(0x1234, true));
        ASSERT_TRUE(widgettest::loadThingTypes(m_dir, dat));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
        // The handlers set by itemWidget insert into this Lua table, so it has to exist before the
        // first item change.
        ASSERT_TRUE(run("log = {}"));
    }
    void TearDown() override
    {
        // Undone after the test body even when an assertion ended it early. The base class goes
        // last, as it came first in SetUp.
        g_sprites.unload();
        g_things.terminate();
        g_game.setClientVersion(0);
        g_game.resetFeatures();
        // The default font is dropped before the fonts are cleared, so that it does not go on
        // naming one of them.
        g_fonts.setDefaultWidgetFont(nullptr);
        g_fonts.clearFonts();
        GameWidgetTest::TearDown();
    }

    // An item widget whose "onItemChange" logs "change".
    UIItemPtr itemWidget()
    {
        auto w = widget<UIItem>(Rect(10, 10, 64, 64));
        // The global "w" is replaced at each call. The handler asserts that it was called for the
        // current "w", so with two item widgets alive only the newer one could log its changes.
        expose("w", w);
        EXPECT_TRUE(run("w.onItemChange = function(self) assert(self == w) table.insert(log, 'change') end")) << lastError;
        return w;
    }

    // Picks the glyphs of the count out of everything drawn, one quad for each character. Drawing
    // order is kept, so back() is the last character of the text.
    static std::vector<Quad> countGlyphs(const std::vector<DrawPool::QueuedDraw>& draws)
    {
        std::vector<Quad> result;
        for (const Quad& q : quads(draws))
            if (q.texture && q.color == CountColor)
                result.push_back(q);
        return result;
    }
};

TEST_F(ThingWidgets, TheCountReadsInThousandsFromAThousandOn)
{
    // Below two there is no text. From 1000 on the count is rounded to the nearest thousand, not
    // cut: 1499 gives 1k, 1500 gives 2k, and 65535 (65.535 thousand) gives 66k.
    const struct
    {
        int count;
        const char* text;
    } cases[] = { { 0, "" }, { 1, "" }, { 2, "2" }, { 999, "999" }, { 1000, "1k" }, { 1499, "1k" }, { 1500, "2k" }, { 65535, "66k" } };
    for (const auto& c : cases)
        EXPECT_EQ(UIItem::countText(c.count), c.text) << c.count;
}

TEST_F(ThingWidgets, EveryItemChangeRaisesTheEventWhetherOrNotTheItemChanged)
{
    const auto w = itemWidget();
    EXPECT_TRUE(w->isDraggable());
    EXPECT_EQ(w->getItemId(), 0);
    EXPECT_EQ(w->getItemCount(), 0);
    EXPECT_EQ(w->getItemSubType(), 0);
    EXPECT_EQ(w->getItemCountOrSubType(), 0);
    EXPECT_FALSE(w->isVirtual());
    EXPECT_TRUE(w->isItemVisible());

    // The rows share one widget and each starts from the state the row before left, so their order
    // matters. The 7 set on the plain item reads as count 1 but is kept, and shows once the same
    // item becomes stackable. 70000 is stored as 70000 - 65536 = 4464, which even survives the
    // change to an id of no item; only a newly given item brings its own value.
    const struct
    {
        const char* change;
        std::function<void()> apply;
        int id;
        int count;
        int countOrSubType;
        // Rows that leave this out expect exactly one event. A row that makes two changes names
        // both, in the form logText joins them.
        const char* events = "change";
    } cases[] = {
        { "a count without an item", [&] { w->setItemCount(5); }, 0, 0, 0 },
        { "id 0 on an empty widget", [&] { w->setItemId(0); }, 0, 0, 0 },
        { "a plain item", [&] { w->setItemId(Plain); }, Plain, 1, 0 },
        { "a count it does not show", [&] { w->setItemCount(7); }, Plain, 1, 7 },
        { "the same item made stackable", [&] { w->setItemId(Stackable); }, Stackable, 7, 7 },
        { "the low 16 bits", [&] { w->setItemSubType(70000); }, Stackable, 4464, 4464 },
        { "an id of no item", [&] { w->setItemId(9999); }, 0, 1, 4464 },
        { "a given item", [&] { w->setItem(Item::create(Large)); }, Large, 1, 0 },
        { "a clear", [&] { w->clearItem(); }, 0, 0, 0 },
        { "an item, then id 0", [&] { w->setItemId(Plain); w->setItemId(0); }, 0, 0, 0, "change|change" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Without this the events of the earlier rows would count towards this one.
        clearLog();
        c.apply();
        EXPECT_EQ(logText(), c.events);
        EXPECT_EQ(w->getItemId(), c.id);
        EXPECT_EQ(w->getItemCount(), c.count);
        EXPECT_EQ(w->getItemCountOrSubType(), c.countOrSubType);
    }
    EXPECT_FALSE(w->getItem());
    // A null item is accepted, here on a widget that is already empty.
    w->setItem(nullptr);
    EXPECT_FALSE(w->getItem());
}

TEST_F(ThingWidgets, EffectAndMissileIdsOutsideTheirTypes)
{
    const auto effect = std::make_shared<UIEffect>();
    EXPECT_TRUE(effect->isDraggable());
    // Only effects 1 and 2 exist, so 3 is the first id beyond them. The new effect does not take
    // it and reads 0, whereas an effect already shown keeps the id it had.
    effect->setEffectId(3);
    ASSERT_TRUE(effect->getEffect()) << "an id beyond the types still makes an effect";
    EXPECT_EQ(effect->getEffectId(), 0);
    effect->setEffectId(2);
    EXPECT_EQ(effect->getEffectId(), 2);
    effect->setEffectId(3);
    EXPECT_EQ(effect->getEffectId(), 2) << "and leaves a shown effect's id";
    // 65537 is 0x10001, whose low 16 bits are 1.
    effect->setEffectId(65536 + 1);
    EXPECT_EQ(effect->getEffectId(), 1) << "the low 16 bits";
    // Id 0 is not stored in the effect but removes it from the widget.
    effect->setEffectId(0);
    EXPECT_FALSE(effect->getEffect());
    const auto given = std::make_shared<Effect>();
    effect->setEffect(given);
    // The widget holds the very object it was given, so the pointers compare equal.
    EXPECT_EQ(effect->getEffect(), given);
    effect->clearEffect();
    EXPECT_FALSE(effect->getEffect());

    const auto missile = std::make_shared<UIMissile>();
    EXPECT_TRUE(missile->isDraggable());
    EXPECT_EQ(missile->getDirection(), Zan::InvalidDirection);
    // There is no missile yet to hold the direction, so the call has no effect; the missile made
    // below starts out facing south, not north.
    missile->setDirection(Zan::North);
    EXPECT_FALSE(missile->getMissile()) << "a direction makes no missile";
    missile->setMissileId(1);
    EXPECT_EQ(missile->getMissileId(), 1);
    EXPECT_EQ(missile->getDirection(), Zan::South);
    EXPECT_EQ(missile->getMissile()->getPatternX(), 1);
    EXPECT_EQ(missile->getMissile()->getPatternY(), 2);
    missile->setDirection(Zan::West);
    EXPECT_EQ(missile->getDirection(), Zan::West);
    // Setting an id also turns the missile back to south, so the West set above is gone. Code that
    // wants another direction has to set it after the id.
    missile->setMissileId(2);
    EXPECT_EQ(missile->getMissileId(), 0) << "an id beyond the types gives 0";
    EXPECT_EQ(missile->getDirection(), Zan::South);
    missile->clearMissile();
    EXPECT_EQ(missile->getDirection(), Zan::InvalidDirection);
}

TEST_F(ThingWidgets, StyleKeysOfTheThreeWidgets)
{
    const auto item = itemWidget();
    // The id stands before the count because a count set on an empty widget is dropped.
    item->applyStyle(parseStyle("Item < UIWidget\n  item-id: 101\n  item-count: 30\n  item-visible: false\n  virtual: true\n"
                                "  show-id: true\n  always-show-count: true\n"));
    EXPECT_EQ(item->getItemId(), Stackable);
    EXPECT_EQ(item->getItemCount(), 30);
    EXPECT_FALSE(item->isItemVisible());
    EXPECT_TRUE(item->isVirtual());
    EXPECT_TRUE(item->isShowingId());
    EXPECT_TRUE(item->isShowingCount());
    // One event for item-id and one for item-count; the four other keys raise none.
    EXPECT_EQ(logText(), "change|change");

    const auto effect = std::make_shared<UIEffect>();
    effect->applyStyle(parseStyle("Effect < UIWidget\n  effect-id: 2\n  effect-visible: false\n  virtual: true\n  show-id: true\n"));
    EXPECT_EQ(effect->getEffectId(), 2);
    EXPECT_FALSE(effect->isEffectVisible());
    EXPECT_TRUE(effect->isVirtual());
    EXPECT_TRUE(effect->isShowingId());

    const auto missile = std::make_shared<UIMissile>();
    missile->applyStyle(parseStyle("Missile < UIWidget\n  missile-id: 1\n  direction: 3\n  missile-visible: false\n  virtual: true\n"));
    EXPECT_EQ(missile->getMissileId(), 1);
    EXPECT_EQ(missile->getDirection(), Zan::West);
    EXPECT_FALSE(missile->isMissileVisible());
    // The same keys as above in the other order: the direction finds no missile, and the one made
    // afterwards faces south.
    const auto early = std::make_shared<UIMissile>();
    early->applyStyle(parseStyle("Missile < UIWidget\n  direction: 3\n  missile-id: 1\n"));
    EXPECT_EQ(early->getDirection(), Zan::South) << "a direction before the missile is lost";
    EXPECT_TRUE(missile->isVirtual());
}

TEST_F(ThingWidgets, TheCountIsDrawnAtTheBottomRightOnlyForStackablesUnlessAlwaysShown)
{
    const auto w = itemWidget();
    w->setItemId(Stackable);
    w->setItemCount(1500);
    const auto drawn = countGlyphs(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
    ASSERT_EQ(drawn.size(), 2u) << "\"2k\"";
    // The widget spans 10 to 73 both ways, as right and bottom are the last pixels inside. The
    // text therefore ends at 73 - 3 = 70 across and at 73 down.
    EXPECT_EQ(drawn.back().rect.right(), w->getRect().right() - 3);
    EXPECT_EQ(drawn.back().rect.bottom(), w->getRect().bottom());

    // Still a stackable item, but the text for a count of 1 is empty.
    w->setItemCount(1);
    EXPECT_TRUE(countGlyphs(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); })).empty());

    w->setItemId(Plain);
    w->setItemCount(7);
    EXPECT_TRUE(countGlyphs(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); })).empty());
    // Lifts the limit to stackables, so the stored 7 appears as a single glyph.
    w->setShowCount(true);
    EXPECT_EQ(countGlyphs(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); })).size(), 1u);
    // Hiding the item hides its count too, even when the count is set to show always.
    w->setItemVisible(false);
    EXPECT_TRUE(countGlyphs(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); })).empty());
    EXPECT_TRUE(record([&] { w->drawSelf(DrawPoolType::MAP); }).empty());
}

// Both things have to start at (0, 0) in the frame buffer. For the large one that takes an offset
// of 64 - 32 = 32 pixels each way.
TEST_F(ThingWidgets, AThingLargerThanASpriteIsDrawnOffsetByTheDifference)
{
    const struct
    {
        int id;
        Rect sprites; // the bounds of the thing's sprites in the frame buffer
    } cases[] = {
        { Plain, Rect(0, 0, 32, 32) },
        { Large, Rect(0, 0, 64, 64) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto w = itemWidget();
        w->setItemId(c.id);
        w->setColor(Color(255, 255, 255, 128));
        const auto drawn = quads(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
        // Starts out invalid, which marks that no sprite was seen yet. The first sprite quad is
        // taken whole and each later one widens the bounds; count glyphs are left out by their
        // colour.
        Rect bounds;
        for (const Quad& q : drawn)
            if (q.texture && q.color != CountColor)
                bounds = bounds.isValid() ? Rect(Point(std::min(bounds.left(), q.rect.left()), std::min(bounds.top(), q.rect.top())),
                                                 Point(std::max(bounds.right(), q.rect.right()), std::max(bounds.bottom(), q.rect.bottom())))
                                          : q.rect;
        EXPECT_EQ(bounds, c.sprites);
        EXPECT_EQ(w->getItem()->getColor(), Color(255, 255, 255, 128)) << "the item takes the widget's colour";
    }
}

} // namespace
