// A tile's selection, its countdown and text, and what the map view asks of
// it while it prepares a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "game/StaticText.h"
#include "graphics/CoordsBuffer.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "graphics/TextureManager.h"
#include "support/LuaTestSupport.h"
#include "map/MapTestSupport.h"
#include "support/ManualClock.h"
#include "support/TestFonts.h"

using maptest::Here;
using maptest::MapWorldTest;
namespace world = testsupport::mapworld;

namespace {

// Held as packed numbers, so the expectations below compare integers instead of Color objects.
const uint32_t Yellow = Color::yellow.rgba();
const uint32_t White = Color::white.rgba();

// Turns the mark into one of two colours without reading a colour from the thing, so a comparison
// with Yellow or White proves only whether the thing is marked.
uint32_t marked(const ThingPtr& thing) { return thing->isMarked() ? Yellow : White; }

// The lowest pixel row of what the pool recorded in a colour; INT_MIN when
// it recorded nothing in it.
int bottomOf(DrawPoolType type, const Color& color)
{
    // Lower than any row a draw can give, so the first matching vertex replaces it and a caller
    // can tell "nothing in this colour" from a text drawn at row 0.
    int bottom = INT_MIN;
    for (const DrawPool::QueuedDraw& draw : g_drawPool.get(type)->getRenderList()) {
        // Entries without coordinates have no vertices to measure. The colour is compared as a
        // whole, alpha included, so a faded text of the same hue would not be found.
        if (!draw.coords || draw.state.color.rgba() != color.rgba())
            continue;
        const VertexArray& vertices = draw.coords->getVertexArray();
        // The floats lie as x, y, x, y, so starting at 1 and stepping by 2 visits the y values
        // alone. Rows grow downwards, which makes the largest y the lowest row.
        for (size_t i = 1; i < vertices.floatCount(); i += 2)
            bottom = std::max(bottom, int(vertices.vertices()[i]));
    }
    return bottom;
}

// Tiles drawing their texts into a recorded pool, with the test font as the
// static texts' font.
class TileTexts : public MapWorldTest
{
protected:
    void SetUp() override
    {
        // The base comes up first and goes down last, so the fonts, the configuration and the pool
        // live entirely inside its lifetime.
        MapWorldTest::SetUp();
        write("data/setup.zaml", "font\n  static-text: plain\n");
        // The font has to be imported before loadFonts runs below, or the name plain from the
        // setup text would have nothing to refer to.
        ASSERT_TRUE(testsupport::importTestFonts(m_dir));
        g_gameConfig.init();
        g_gameConfig.loadFonts();
        g_drawPool.init(32);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the pool, the configuration, the fonts and their textures, then
        // the base. These are globals, so whatever stayed behind would reach the next test.
        g_drawPool.terminate();
        g_gameConfig.terminate();
        g_fonts.clearFonts();
        g_textures.clearCache();
        MapWorldTest::TearDown();
    }

    static void record(const TilePtr& tile, const Point& dest)
    {
        // Clears out the earlier recording, so that bottomOf sees the draws of this call alone.
        // The countdown test records one tile twice and expects no red the second time, which old
        // draws would spoil.
        g_drawPool.takeRecording(DrawPoolType::FOREGROUND);
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { tile->drawTexts(dest); }, nullptr, Rect(), Rect(), Color::alpha, true);
    }

    // A member is built before SetUp and destroyed after TearDown, so the manual time covers the
    // whole test.
    testsupport::ManualClock clock;
};

} // namespace

TEST_F(MapWorldTest, SelectingMarksTheChosenThingYellowAndUnselectingWhite)
{
    const TilePtr tile = g_map.createTile(Here);
    const ItemPtr ground = item(world::Ground);
    tile->addThing(ground, -1);
    EXPECT_FALSE(tile->isSelected());

    tile->select(TileSelectNoFilter);
    EXPECT_TRUE(tile->isSelected());
    EXPECT_EQ(tile->getHighlightIndex(), 0) << "without the filter the top thing";
    EXPECT_TRUE(ground->isMarked());
    tile->unselect();
    EXPECT_FALSE(tile->isSelected());
    EXPECT_FALSE(ground->isMarked());

    // The filtered selection keeps the last choice: the tile chooses again
    // only when its things change.
    tile->select(TileSelectFiltered);
    EXPECT_TRUE(ground->isMarked());
    tile->unselect();

    // Filtered, a ground alone is never chosen.
    const TilePtr fresh = g_map.createTile(Position(101, 100, 7));
    // This needs a tile of its own: the first one still remembers index 0 and would mark its
    // ground again, filter or not.
    const ItemPtr other = item(world::Ground);
    fresh->addThing(other, -1);
    fresh->select(TileSelectFiltered);
    // Being selected and having a highlighted thing are separate states. With index -1 the tile is
    // selected and marks nothing.
    EXPECT_TRUE(fresh->isSelected());
    EXPECT_EQ(fresh->getHighlightIndex(), -1);
    EXPECT_FALSE(other->isMarked());
}

TEST_F(MapWorldTest, TheFilteredSelectionPassesOverWhatTheLookIgnores)
{
    using W = std::vector<uint16_t>;
    // chosen is an index into stack, counted from the bottom, or -1 when the filter leaves nothing
    // to pick.
    const struct
    {
        const char* name;
        W stack;
        int chosen;
    } cases[] = {
        { "a common item", { world::Ground, world::Common }, 1 },
        { "the first common item from the bottom", { world::Ground, world::Common, world::OtherCommon }, 1 },
        { "an ignore-look item", { world::Ground, world::IgnoreLook }, -1 },
        { "an ignore-look item that is usable", { world::Ground, world::Usable }, 1 },
        { "an item with light", { world::Ground, world::Lamp }, 1 },
        { "a lone fluid container", { world::Fluid }, -1 },
        { "an on-bottom item", { world::Ground, world::Bottom }, 1 },
        { "the highest on-bottom item", { world::Ground, world::Bottom, world::Wall }, 2 },
        { "an on-top item with lens help", { world::Ground, world::Top }, 1 },
        { "an on-top item without lens help", { world::Ground, world::TopNoLens }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TilePtr tile = g_map.createTile(Here);
        // Each thing goes in at its own index, so the tile holds the order as listed. Placed by
        // priority, OtherCommon would go below Common, and the case with two common items would no
        // longer test what its name says.
        for (size_t i = 0; i < c.stack.size(); ++i)
            tile->addThing(item(c.stack[i]), int(i));
        // Read before select: the choice already stands once the things are on the tile, and
        // selecting only makes it visible.
        EXPECT_EQ(tile->getHighlightIndex(), c.chosen);
        tile->select(TileSelectFiltered);
        // Looks at the whole stack, so a second marked thing fails as well. With chosen at -1 no
        // index matches and everything has to be white.
        for (int i = 0; i < tile->getThingCount(); ++i)
            EXPECT_EQ(marked(tile->getThing(i)), i == c.chosen ? Yellow : White) << i;
    }
}

TEST_F(MapWorldTest, TheSelectionFollowsAdditionsAndRemovals)
{
    const TilePtr tile = g_map.createTile(Here);
    tile->addThing(item(world::Ground), -1);
    // With a ground alone the filter chooses nothing, so the tile is selected with index -1 when
    // the first common item arrives.
    tile->select(TileSelectFiltered);
    const ItemPtr first = item(world::Common);
    tile->addThing(first, -1);
    EXPECT_TRUE(first->isMarked()) << "a selected tile marks its new choice";

    const ItemPtr newer = item(world::OtherCommon);
    // By priority the newer item takes index 1 and pushes first to index 2. The filter picks the
    // lowest common item, so the mark moves from first to newer.
    tile->addThing(newer, -1);
    EXPECT_TRUE(newer->isMarked());
    EXPECT_FALSE(first->isMarked()) << "the old choice is white again";

    // first slides back from index 2 to 1 and is chosen again. The removed thing has to lose its
    // mark here, since the tile no longer reaches it afterwards.
    tile->removeThing(newer);
    EXPECT_FALSE(newer->isMarked()) << "a thing leaves white";
    EXPECT_TRUE(first->isMarked());
    EXPECT_EQ(newer->getStoredStackPos(), -1);
}

TEST_F(MapWorldTest, TheCountdownIsAtMostFiveMinutesAndNeverNegative)
{
    testsupport::ManualClock clock;
    // Starts away from zero, so that a countdown mixing up its end time with its remaining time
    // would show.
    clock.setMillis(10000);
    const TilePtr tile = g_map.createTile(Here);
    EXPECT_EQ(tile->getTimer(), 0) << "no countdown yet";

    luatest::LogCapture log;
    // One millisecond over the limit. The call is refused as a whole and not cut down to 300000:
    // it logs once, makes no text and leaves the timer at 0.
    tile->setTimer(300001, Color::red);
    EXPECT_EQ(log.matching("Max tile timer value is 300000 (300s)!").size(), 1u);
    EXPECT_FALSE(tile->getTimerText()) << "nothing changed";
    EXPECT_EQ(tile->getTimer(), 0);

    // The limit itself is still accepted.
    tile->setTimer(300000, Color::red);
    EXPECT_EQ(tile->getTimer(), 300000);
    // A second call replaces the running countdown, time and colour alike; nothing is added to the
    // 300000 still left.
    tile->setTimer(5000, Color::green);
    EXPECT_EQ(tile->getTimer(), 5000);
    EXPECT_EQ(tile->getTimerText()->getColor().rgba(), Color::green.rgba());
    // 4999 of the 5000 ms have passed, which leaves 1. The next step goes to 5001, where plain
    // subtraction would give -1 and the timer has to answer 0.
    clock.advanceMillis(4999);
    EXPECT_EQ(tile->getTimer(), 1);
    clock.advanceMillis(2);
    EXPECT_EQ(tile->getTimer(), 0);
    clock.advanceMillis(100000);
    EXPECT_EQ(tile->getTimer(), 0);
}

TEST_F(MapWorldTest, TheTextIsMadeOnceAndKeepsItsColour)
{
    const TilePtr tile = g_map.createTile(Here);
    EXPECT_EQ(tile->getText(), "");
    tile->setText("Depot", Color::blue);
    // Kept to compare identity later: the second setText has to change this same object, so a
    // holder of the pointer sees the new text and colour.
    const StaticTextPtr text = tile->getTextObject();
    ASSERT_TRUE(text);
    EXPECT_EQ(tile->getText(), "Depot");
    tile->setText("Bank", Color::red);
    EXPECT_EQ(tile->getTextObject(), text);
    EXPECT_EQ(tile->getText(), "Bank");
    // The colour follows the latest call, so blue gives way to red.
    EXPECT_EQ(text->getColor().rgba(), Color::red.rgba());

    tile->setFill(Color::green);
    EXPECT_EQ(tile->getFillColor().rgba(), Color::green.rgba());
    tile->clean();
    EXPECT_EQ(tile->getText(), "Bank") << "cleaning keeps the text and the fill";
    EXPECT_EQ(tile->getFillColor().rgba(), Color::green.rgba());
}

TEST_F(MapWorldTest, ALargeLyingCorpseDrawsTheTopOfItsWestAndNorthNeighbours)
{
    const Position corner(200, 200, 7);
    const Position west(199, 200, 7), north(200, 199, 7), northWest(199, 199, 7), east(201, 200, 7), farWest(198, 200, 7);
    // Each of them gets a ground, so every position asked about below has a tile to answer for it.
    for (const Position& pos : { west, north, northWest, east, farWest })
        g_map.addThing(item(world::Ground), pos, -1);
    const TilePtr tile = g_map.createTile(corner);
    tile->addThing(item(world::Ground), -1);

    // The order matters: prepareForView gives a tile its own top back, as the end of this test
    // shows, so marking has to follow preparing.
    const auto prepare = [&tile] {
        tile->prepareForView();
        tile->markCoveredNeighbours();
    };
    tile->addThing(item(world::Corpse), -1);
    prepare();
    EXPECT_TRUE(tile->getCoveredNeighbours().empty()) << "a 1 x 1 corpse takes nothing over";

    // The corpse reaches one tile west and one north of its own, so from (200, 200) it covers x
    // 199 to 200 and y 199 to 200.
    tile->addThing(item(world::Corpse2x2), -1);
    prepare();
    std::vector<Position> covered;
    for (const TilePtr& neighbour : tile->getCoveredNeighbours())
        covered.push_back(neighbour->getPosition());
    // The order is compared too. It runs column by column: x 199 with y 199 and then 200, then x
    // 200 with y 199.
    EXPECT_EQ(covered, (std::vector<Position>{ northWest, west, north }));
    for (const Position& pos : { west, north, northWest })
        EXPECT_FALSE(g_map.getTile(pos)->drawsOwnTop()) << pos;
    // east and farWest lie outside the 2 x 2 area. The corpse's own tile also keeps drawing its
    // top, as it gives the covered ones theirs.
    for (const Position& pos : { east, farWest, corner })
        EXPECT_TRUE(g_map.getTile(pos)->drawsOwnTop()) << pos;

    // The neighbours draw their own tops again once they prepare themselves.
    g_map.getTile(west)->prepareForView();
    EXPECT_TRUE(g_map.getTile(west)->drawsOwnTop());
}

TEST_F(TileTexts, TheCountdownSitsEightPixelsAboveTheTextPointAndTheTextEightBelow)
{
    // The countdown starts at 1000 and runs for 5000 ms. At 3500 half of that is gone, and the
    // remaining 2500 ms read as "2.5".
    clock.setMillis(1000);
    const Point dest(300, 200);
    const TilePtr alone = g_map.createTile(Position(100, 100, 7));
    alone->setTimer(5000, Color::red);
    clock.setMillis(3500);
    record(alone, dest);
    // With no text on the tile the countdown sits at the point itself. Its bottom row is the
    // reference for everything below, so the test needs no font height.
    const int countdownAlone = bottomOf(DrawPoolType::FOREGROUND, Color::red);
    ASSERT_NE(countdownAlone, INT_MIN) << "the countdown was drawn";
    EXPECT_EQ(alone->getTimerText()->getText(), "2.5");

    const TilePtr both = g_map.createTile(Position(101, 100, 7));
    // Set while the clock stands at 3500, so this countdown ends at 8500.
    both->setTimer(5000, Color::red);
    both->setText("Depot", Color::blue);
    record(both, dest);
    const int countdown = bottomOf(DrawPoolType::FOREGROUND, Color::red);
    const int text = bottomOf(DrawPoolType::FOREGROUND, Color::blue);
    ASSERT_NE(text, INT_MIN);
    // With both present they part evenly around the point, 8 rows up and 8 down, so their bottoms
    // are 16 rows apart.
    EXPECT_EQ(countdown, countdownAlone - 8);
    EXPECT_EQ(text, countdownAlone + 8);

    // Once the countdown has run out only the text is drawn, at the point.
    clock.setMillis(8500);
    // The clock now stands exactly at the end, 3500 + 5000, so a remaining time of 0 already
    // counts as run out.
    record(both, dest);
    EXPECT_EQ(bottomOf(DrawPoolType::FOREGROUND, Color::red), INT_MIN);
    EXPECT_EQ(bottomOf(DrawPoolType::FOREGROUND, Color::blue), countdownAlone);
}
