// Things placed on the map and taken off it, the missiles of each floor, the
// minimap that mirrors the items, the texts over the map, colours and the
// item search.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/AnimatedText.h"
#include "game/Missile.h"
#include "game/StaticText.h"
#include "map/MapTestSupport.h"
#include "map/MapView.h"
#include "runtime/EventDispatcher.h"
#include "support/ManualClock.h"

using maptest::Here;
using maptest::MapWorldTest;
namespace world = testsupport::mapworld;

namespace {

// Puts things on the global map through g_map and reads back what the tiles, the floors' missile
// lists, the minimap and the text lists hold afterwards. The fixture empties the map before and
// after a case, so cases can share positions such as Here without meeting each other's things.
// Changes to tiles and missiles show at once, while added texts wait in g_textDispatcher, so a
// case polls it before it looks at the text lists. Cases that depend on time hold a ManualClock
// and advance it by hand, which makes the offsets they expect exact.
MissilePtr missile()
{
    auto made = std::make_shared<Missile>();
    made->setId(world::Arrow);
    return made;
}

} // namespace

TEST_F(MapWorldTest, ItemsOfNoTypeAreNotPlacedAndOthersGoThroughTheTile)
{
    // Id 0 and null are tried before any real item, because the proof is that no tile exists at
    // Here, which stops being true after the first valid add.
    g_map.addThing(item(0), Here, -1);
    EXPECT_FALSE(g_map.getTile(Here)) << "no tile is made for it";
    g_map.addThing(nullptr, Here, -1);
    EXPECT_FALSE(g_map.getTile(Here));

    const ItemPtr ground = item(world::Ground), common = item(world::Common);
    // The common item goes on first and the ground second, yet the ground ends at index 0. With -1
    // the tile picks the place by the kind of thing, not by the order of arrival.
    g_map.addThing(common, Here, -1);
    g_map.addThing(ground, Here, -1);
    ASSERT_TRUE(g_map.getTile(Here));
    EXPECT_EQ(ids(g_map.getTile(Here)), (std::vector<uint32_t>{ world::Ground, world::Common }));
    EXPECT_EQ(common->getPosition(), Here);
    EXPECT_EQ(g_map.getThing(Here, 1), common);
    EXPECT_FALSE(g_map.getThing(Here, 2));

    // Two things give the indexes 0 and 1, so -1 and 2 miss on either side and nothing is removed.
    EXPECT_FALSE(g_map.removeThingByPos(Here, -1));
    EXPECT_FALSE(g_map.removeThingByPos(Here, 2));
    EXPECT_TRUE(g_map.removeThingByPos(Here, 1));
    EXPECT_FALSE(g_map.removeThing(common)) << "already off the map";
    EXPECT_TRUE(g_map.removeThing(ground));
    // Taking off the last thing leaves an empty tile on the map, which is the one tile counted
    // below.
    EXPECT_TRUE(g_map.getTile(Here)->isEmpty());
    // Off the map nothing is placed.
    g_map.addThing(item(world::Common), Position(65535, 100, 7), -1);
    // A tile made for x 65535 would raise the count to 2.
    EXPECT_TRUE(g_map.getTiles(-1).size() == 1u);
}

TEST_F(MapWorldTest, MissilesLiveOnTheirFloorsListAndOnNoTile)
{
    const MissilePtr first = missile(), second = missile(), lost = missile();
    g_map.addThing(first, Here, -1);
    g_map.addThing(second, Here, -1);
    // One floor past the last. The missile must be dropped before its position is set, which is
    // how the check below can tell.
    g_map.addThing(lost, Position(100, 100, uint8_t(g_gameConfig.getMapMaxZ() + 1)), -1);
    EXPECT_FALSE(g_map.getTile(Here));
    // Both fly at the same position and both are kept, in the order they were added.
    EXPECT_EQ(g_map.getFloorMissiles(7), (std::vector<MissilePtr>{ first, second }));
    EXPECT_EQ(first->getPosition(), Here);
    EXPECT_FALSE(lost->getPosition().isValid()) << "a missile for no floor is ignored";

    EXPECT_TRUE(g_map.removeThing(first));
    // The first removal took it out of the list, so a second finds nothing and returns false. The
    // one for no floor was never in a list.
    EXPECT_FALSE(g_map.removeThing(first));
    EXPECT_FALSE(g_map.removeThing(lost));
    EXPECT_EQ(g_map.getFloorMissiles(7), (std::vector<MissilePtr>{ second }));
    // One missile is still flying here, so the empty list that follows is the work of this call.
    g_map.cleanDynamicThings();
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
}

TEST_F(MapWorldTest, WithoutFloatingEffectsAnEffectNeedsAGround)
{
    // Time moves only when the clock is advanced, so the effects are counted at the moment they
    // were added.
    testsupport::ManualClock clock;
    const Position bare(200, 200, 7), grounded(201, 200, 7);
    g_map.addThing(item(world::Ground), grounded, -1);

    // The two adds that follow differ only in whether a ground lies beneath, so the ground alone
    // decides which effect stays.
    g_map.setFloatingEffect(false);
    g_map.addThing(effect(world::Spark), bare, -1);
    g_map.addThing(effect(world::Spark), grounded, -1);
    ASSERT_TRUE(g_map.getTile(bare)) << "the tile is made before the ground is asked";
    EXPECT_TRUE(g_map.getTile(bare)->getEffects().empty());
    EXPECT_EQ(g_map.getTile(grounded)->getEffects().size(), 1u);

    g_map.setFloatingEffect(true);
    EXPECT_TRUE(g_map.isDrawingFloatingEffects());
    // Same tile and same kind of effect as the one refused above; only the setting has changed.
    g_map.addThing(effect(world::Spark), bare, -1);
    EXPECT_EQ(g_map.getTile(bare)->getEffects().size(), 1u);
}

TEST_F(MapWorldTest, TheMinimapMirrorsTheItemsOfATile)
{
    // A row gives the items in the order they are placed and the flags, colour and last value the
    // minimap must then hold. That last value follows the ground: 15 for Ground, 11 for
    // SlowGround, 10 without one. A tile without a ground blocks walking, as the row with Common
    // alone shows. With Ground and Bottom the colour is 124 and not the ground's 120, and a Common
    // on top leaves it so.
    const struct
    {
        std::vector<uint16_t> items;
        MinimapTile expected;
    } cases[] = {
        { { world::Ground }, { MinimapTileSeen, 120, 15 } },
        { { world::SlowGround }, { MinimapTileSeen, 121, 11 } },
        { { world::Common }, { MinimapTileSeen | MinimapTileBlocksWalk, 255, 10 } },
        { { world::Ground, world::Wall }, { MinimapTileSeen | MinimapTileBlocksWalk | MinimapTileBlocksPath, 120, 15 } },
        { { world::Ground, world::Bottom, world::Common }, { MinimapTileSeen, 124, 15 } },
    };
    int x = 300;
    for (const auto& c : cases) {
        // The increment comes first, so the rows use x 301 to 305 and the number printed by a
        // failure names the row.
        const Position pos(++x, 300, 7);
        for (uint16_t id : c.items)
            g_map.addThing(item(id), pos, -1);
        // No dispatcher is polled: the minimap is up to date as soon as addThing returns.
        EXPECT_EQ(g_minimap.getTile(pos), c.expected) << x;
        EXPECT_EQ(g_map.getMinimapColor(pos), c.expected.color) << x;
    }

    // An effect tells the minimap nothing; a removal of an item does.
    const Position pos(400, 300, 7);
    g_map.addThing(effect(world::Spark), pos, -1);
    // The effect made a tile here, yet the minimap still holds its default entry.
    EXPECT_EQ(g_minimap.getTile(pos), MinimapTile());
    const ItemPtr ground = item(world::Ground);
    g_map.addThing(ground, pos, -1);
    g_map.removeThing(ground);
    // The entry does not go back to the default. The tile still exists without a ground, so it
    // reads as seen and not walkable, the same as the row with Common alone.
    EXPECT_EQ(g_minimap.getTile(pos), (MinimapTile{ MinimapTileSeen | MinimapTileBlocksWalk, 255, 10 }));
    // Without a tile, the map's colour is the minimap's.
    EXPECT_EQ(g_map.getMinimapColor(Position(5000, 5000, 7)), 255);
}

TEST_F(MapWorldTest, CleaningATileLetsItGoAndKeepsTextsThatExpireByThemselves)
{
    const Position pos(500, 500, 7), empty(501, 500, 7);
    g_map.addThing(item(world::Ground), pos, -1);
    g_map.addThing(item(world::Common), pos, -1);
    g_map.createTile(empty);
    // Put straight on the tile, because g_map.addThing asks for a ground when floating effects are
    // off and this tile has none.
    g_map.getTile(empty)->addThing(effect(world::Spark), -1);

    // The two texts differ in how they got their words: addMessage for the spoken one, setText for
    // the sign. Cleaning the tile takes the sign and leaves the spoken one.
    const auto spoken = std::make_shared<StaticText>();
    ASSERT_TRUE(spoken->addMessage("Ann", Zan::MessageMode(1), "hello"));
    const auto set = std::make_shared<StaticText>();
    set->setText("a sign");
    g_map.addStaticText(spoken, pos);
    g_map.addStaticText(set, pos);
    g_textDispatcher.poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 2u);

    // The view is here because it remembers the highlighted tile; cleaning must make it forget a
    // tile that the map has let go.
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    view->setDrawHighlightTarget(true);
    view->updateHighlightTile(pos);
    // This pointer keeps the tile alive after the map drops it, so its state can still be looked
    // at.
    const TilePtr tile = g_map.getTile(pos);
    ASSERT_EQ(view->getLastHighlightTile(), tile);

    g_map.cleanTile(pos);
    EXPECT_FALSE(g_map.getTile(pos)) << "a tile with only things goes";
    EXPECT_TRUE(tile->isEmpty());
    EXPECT_FALSE(view->getLastHighlightTile());
    EXPECT_TRUE(tile->isSelected()) << "forgotten, not unselected";

    g_map.cleanTile(empty);
    EXPECT_TRUE(g_map.getTile(empty)) << "its effect keeps it";

    // The sign leaves the list in the dispatcher's pass, just as it came in.
    g_textDispatcher.poll();
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{ spoken }));

    // An empty slot in an existing block tells the minimap there is no tile.
    g_map.cleanTile(pos);
    // Unlike a tile emptied by hand, the entry has lost its seen flag and blocks both walking and
    // path finding.
    EXPECT_EQ(g_minimap.getTile(pos), (MinimapTile{ MinimapTileBlocksPath | MinimapTileBlocksWalk, 255, 10 }));
    g_map.removeMapView(view);
}

// A run of positions down a column, as a description skips it: across
// blocks of tiles, past the map's edges, the same as cleaning each position.
TEST_F(MapWorldTest, CleaningARunOfAColumnCleansEachOfItsPositions)
{
    struct Case
    {
        int firstY, count;
        int from, to; // the positions of the map it cleans
    };
    // The run ends at firstY + count - 1, cut to 0 and 65534: 62 + 70 - 1 = 131, while -5 with 10
    // reaches 4 and 65530 with 100 stops at 65534. For a count of 0, from is greater than to, so
    // no position counts as cleaned.
    const Case cases[] = {
        {62, 70, 62, 131}, // over the block edges at 64, 96 and 128
        {-5, 10, 0, 4},
        {65530, 100, 65530, 65534},
        {90, 0, 1, 0},
    };
    const int x = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstY);
        g_map.clean();
        std::vector<int> ys;
        // Every third position from 3 before the run to just past it, cut to the map. For the
        // first case that is 59, 62 and on to 131 and 134, so both ends of the run are hit and a
        // neighbour on either side must survive.
        for (int y = std::max(0, c.firstY - 3); y <= std::min(65534, c.firstY + c.count + 2); y += 3)
            ys.push_back(y);
        for (const int y : ys) {
            g_map.addThing(item(world::Ground), Position(x, y, 7), -1);
            const auto sign = std::make_shared<StaticText>();
            sign->setText("a sign");
            g_map.addStaticText(sign, Position(x, y, 7));
        }
        g_textDispatcher.poll();

        g_map.cleanTiles(Position(x, c.firstY, 7), c.count);
        g_textDispatcher.poll();
        // What is left is gathered by y, so a missing sign can be matched to its position.
        std::vector<int> texts;
        for (const StaticTextPtr& text : g_map.getStaticTexts())
            texts.push_back(text->getPosition().y);
        for (const int y : ys) {
            // Tile and sign must share one fate: both gone inside the run, both kept outside it.
            const bool cleaned = y >= c.from && y <= c.to;
            EXPECT_EQ(!g_map.getTile(Position(x, y, 7)), cleaned) << y;
            EXPECT_EQ(std::find(texts.begin(), texts.end(), y) == texts.end(), cleaned) << y;
        }
    }
}

TEST_F(MapWorldTest, StaticTextsOfOneSpeakerAndModeMergeAtAPosition)
{
    const auto said = [](const char* name, int mode, const char* text) {
        auto made = std::make_shared<StaticText>();
        made->addMessage(name, Zan::MessageMode(mode), text);
        return made;
    };
    const auto first = said("Ann", 1, "hello"), again = said("Ann", 1, "again"), other = said("Bob", 1, "hi"),
               yelled = said("Ann", 3, "HEY"), elsewhere = said("Ann", 1, "there");
    g_map.addStaticText(first, Here);
    g_map.addStaticText(again, Here);
    g_map.addStaticText(other, Here);
    g_map.addStaticText(yelled, Here);
    g_map.addStaticText(elsewhere, Position(101, 100, 7));
    EXPECT_TRUE(g_map.getStaticTexts().empty()) << "the lists change only in the text dispatcher's pass";
    g_textDispatcher.poll();
    // Only the second text of Ann in mode 1 is missing, as its message went into the first.
    // Another name, another mode or another position keeps a text apart.
    EXPECT_EQ(g_map.getStaticTexts(), (std::vector<StaticTextPtr>{ first, other, yelled, elsewhere }));
    EXPECT_EQ(first->getMessagesCount(), 2u);
    EXPECT_EQ(first->getPosition(), Here);

    // The poll runs while drawing is still off, so neither text can be waiting in the queue when
    // it is switched on again. The setting is global and must be put back for later cases.
    g_app.setDrawTexts(false);
    g_map.addStaticText(said("Cid", 1, "unseen"), Here);
    g_map.addAnimatedText(std::make_shared<AnimatedText>("5", 180), Here);
    g_textDispatcher.poll();
    g_app.setDrawTexts(true);
    EXPECT_EQ(g_map.getStaticTexts().size(), 4u);
    EXPECT_TRUE(g_map.getAnimatedTexts().empty());

    // No poll follows, because this empties the lists at once.
    g_map.cleanTexts();
    EXPECT_TRUE(g_map.getStaticTexts().empty());
}

TEST_F(MapWorldTest, AnimatedTextsStackOnTheLatestAtTheirPosition)
{
    testsupport::ManualClock clock;
    // The offsets worked out below divide by this duration, so another value would make them all
    // wrong.
    ASSERT_EQ(g_gameConfig.getAnimatedTextDuration(), 1000);
    // The stacking cases use words, because numbers of one colour would merge instead of stacking.
    const auto text = [](const char* value) { return std::make_shared<AnimatedText>(value, 180); };

    const auto first = text("miss"), second = text("block");
    g_map.addAnimatedText(first, Here);
    g_textDispatcher.poll();
    g_map.addAnimatedText(second, Here);
    g_textDispatcher.poll();
    EXPECT_EQ(first->getOffset(), Point(0, 0));
    EXPECT_EQ(second->getOffset(), Point(0, 12)) << "on a text that started 0 ms ago";

    // 100 ms after the latest: 12 + 12 - 100 * 48 / 1000 (truncated) = 19,
    // limited to 12.
    clock.advanceMillis(100);
    const auto third = text("dodge");
    g_map.addAnimatedText(third, Here);
    g_textDispatcher.poll();
    EXPECT_EQ(third->getOffset(), Point(0, 12));

    // On a text without offset: 200 ms later 12 - 9.6 gives 2; from a quarter
    // of the duration on the latest's offset stays.
    const Position there(102, 100, 7);
    const auto lone = text("lone"), near = text("near"), late = text("late");
    g_map.addAnimatedText(lone, there);
    g_textDispatcher.poll();
    clock.advanceMillis(200);
    g_map.addAnimatedText(near, Position(103, 100, 7));
    g_textDispatcher.poll();
    g_map.addAnimatedText(late, there);
    g_textDispatcher.poll();
    EXPECT_EQ(late->getOffset(), Point(0, 2));
    // 250 ms is exactly a quarter of 1000, the first moment at which the latest text's offset is
    // taken over. That offset is 0 here, and the formula would give the same: 12 - 250 * 48 / 1000
    // = 0.
    clock.advanceMillis(250);
    const auto later = text("later");
    g_map.addAnimatedText(later, Position(103, 100, 7));
    g_textDispatcher.poll();
    EXPECT_EQ(later->getOffset(), Point(0, 0));

    // Numbers of the same colour merge into the text that takes them.
    const auto hit = text("20"), more = text("30");
    g_map.addAnimatedText(hit, Position(101, 100, 7));
    g_map.addAnimatedText(more, Position(101, 100, 7));
    g_textDispatcher.poll();
    EXPECT_EQ(hit->getText(), "50");
    // 550 ms have passed in all, so no text has reached its 1000 ms. The merged "30" has no entry
    // of its own.
    EXPECT_EQ(g_map.getAnimatedTexts(), (std::vector<AnimatedTextPtr>{ first, second, third, lone, near, late, later, hit }));
}

TEST_F(MapWorldTest, ItemsAreFoundByIdOnePerPositionUpToTheLimit)
{
    // Two positions far apart on one floor and one on another floor, so the search has to cross
    // both. Each tile holds two matching items, yet a limit of 10 gives 3 results, one for each
    // position.
    for (const Position& pos : { Position(10, 10, 7), Position(2000, 10, 7), Position(10, 10, 3) }) {
        g_map.addThing(item(world::Ground), pos, -1);
        g_map.addThing(item(world::Common), pos, -1);
        g_map.addThing(item(world::Common), pos, -1);
    }
    const struct
    {
        uint32_t max;
        size_t found;
    } cases[] = { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 2 }, { 10, 3 } };
    for (const auto& c : cases)
        EXPECT_EQ(g_map.findItemsById(world::Common, c.max).size(), c.found) << c.max;
    // The first matching item of each tile is the one given.
    for (const auto& [pos, found] : g_map.findItemsById(world::Common, 10))
        EXPECT_EQ(found, g_map.getTile(pos)->getThing(1)) << pos;
    // A type that was never placed gives an empty result.
    EXPECT_TRUE(g_map.findItemsById(world::Wall, 10).empty());
}

TEST_F(MapWorldTest, ColouringAnItemTintsItAndRemovingTheColourHidesIt)
{
    const ItemPtr common = item(world::Common);
    g_map.addThing(item(world::Ground), Here, -1);
    g_map.addThing(common, Here, -1);
    g_map.colorizeThing(common, Color::red);
    EXPECT_EQ(common->getColor().rgba(), Color::red.rgba());
    g_map.removeThingColor(common);
    EXPECT_EQ(common->getColor().rgba(), 0u) << "transparent black, not white";
    EXPECT_FALSE(common->isDrawable());
    // Nothing is checked after these two calls; they have to return without harm for null and for
    // a thing that is not an item and lies on no tile.
    g_map.colorizeThing(nullptr, Color::red);
    g_map.colorizeThing(effect(world::Spark), Color::red);
}

TEST_F(MapWorldTest, CleaningTheMapKeepsItsCentreRangeAndViews)
{
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    // This must still be set after the clean; TearDown resets it for the next case.
    g_map.setCentralPosition(Position(100, 100, 7));
    g_map.addThing(item(world::Ground), Here, -1);
    g_map.addThing(missile(), Here, -1);
    g_map.addStaticText(std::make_shared<StaticText>(), Here);
    g_textDispatcher.poll();

    g_map.clean();
    EXPECT_TRUE(g_map.getTiles(-1).empty());
    EXPECT_TRUE(g_map.getFloorMissiles(7).empty());
    EXPECT_TRUE(g_map.getStaticTexts().empty());
    EXPECT_EQ(g_map.getCentralPosition(), Position(100, 100, 7));
    // No line of this case sets the range, so these are the values the map had before it was
    // cleaned.
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{ 8, 6, 9, 7 }));
    EXPECT_EQ(g_map.getMapViews(), (std::vector<MapViewPtr>{ view }));
    // The map outlives the case and clean() keeps views, so TearDown would not let go of this one.
    g_map.removeMapView(view);
    EXPECT_TRUE(g_map.getMapViews().empty());
}
