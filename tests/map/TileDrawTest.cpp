// A tile's drawing, checked as the rectangles the map pool recorded: the
// fill, the stacking order, the running elevation, walking creatures and the
// edge test of the view.
#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "game/Creature.h"
#include "graphics/DrawPoolManager.h"
#include "map/MapTestSupport.h"
#include "map/MapView.h"
#include "support/RecordedDraws.h"

using maptest::Here;
using maptest::DrawnMapWorldTest;
using maptest::MapWorldTest;
using testsupport::RecordedRect;
namespace world = testsupport::mapworld;

namespace {

// The two coordinates differ, so a mix-up of x and y would show in the recorded rectangles.
const Point Dest(256, 192);

class TileDrawing : public DrawnMapWorldTest
{
protected:

    // Draws the tile within one recorded frame of the map pool. The orders have to be committed
    // inside that frame, or they would not be among the recorded rectangles.
    static std::vector<RecordedRect> record(const TilePtr& tile, const Point& dest = Dest)
    {
        return testsupport::recordFrame(DrawPoolType::MAP, [&] {
            tile->draw(dest, 1);
            g_drawPool.commitOrders();
        });
    }
    // The texture each item type draws with, to tell the recorded rects apart.
    static TexturePtr textureOf(uint16_t id)
    {
        // Draws a fresh item on its own, so the first rectangle can only be its own. A type that
        // draws nothing gives null.
        const ItemPtr alone = Item::create(id);
        const auto rects = testsupport::recordFrame(DrawPoolType::MAP, [&] { alone->draw(Point(0, 0), true, nullptr); });
        return rects.empty() ? nullptr : rects.front().texture;
    }
};

} // namespace

TEST_F(TileDrawing, AFillColourDrawsOnlyItsSquare)
{
    const TilePtr tile = g_map.createTile(Here);
    tile->addThing(item(world::Ground), -1);
    tile->addThing(item(world::Common), -1);
    tile->addThing(dressedCreature(5), -1);
    tile->setFill(Color::red);
    const auto rects = record(tile);
    // Three things are on the tile, yet one rectangle without a texture is all that is drawn: the
    // fill stands in for the whole stack.
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].dest, Rect(Dest, Size(32, 32)));
    EXPECT_EQ(rects[0].texture, nullptr);
    EXPECT_EQ(rects[0].color.rgba(), Color::red.rgba());
    // The draw point is kept up to date on this short path as well.
    EXPECT_EQ(tile->getLastDrawPoint(), Dest);
}

TEST_F(TileDrawing, ThingsDrawFromTheGroundsUpToTheTopItemsAndElevationRaisesWhatLiesAbove)
{
    std::map<Texture*, uint16_t> kinds;
    for (uint16_t id : { world::Ground, world::Border, world::Bottom, world::Common, world::OtherCommon, world::Top, world::Elevated })
        kinds[textureOf(id).get()] = id;
    // Types that shared a texture would fall on one key and could not be told apart below, so the
    // count has to be right before the order means anything.
    ASSERT_EQ(kinds.size(), 7u) << "every type draws with a texture of its own";

    const TilePtr tile = g_map.createTile(Here);
    // Added out of order: the tile keeps them by stack priority, the common
    // items newest first.
    for (uint16_t id : { world::Top, world::Common, world::Ground, world::OtherCommon, world::Bottom, world::Border })
        tile->addThing(item(id), -1);
    std::vector<uint16_t> order;
    // A texture that is not in the map yields 0, which matches no expected id, so an unknown
    // rectangle fails the comparison rather than being skipped.
    for (const RecordedRect& rect : record(tile))
        order.push_back(kinds[rect.texture.get()]);
    // Grounds, borders and bottom items; the common items from the top of the
    // stack down; the top items last.
    EXPECT_EQ(order, (std::vector<uint16_t>{ world::Ground, world::Border, world::Bottom, world::Common, world::OtherCommon, world::Top }));

    // Tables of elevation 8: each raises what follows by 8, up to the
    // configured maximum of 24.
    const struct
    {
        int tables;
        int raise;
    } cases[] = { { 1, 8 }, { 3, 24 }, { 4, 24 } };
    // Three tables reach 3 * 8 = 24 exactly, and a fourth would make 32 but is held at 24.
    for (const auto& c : cases) {
        const TilePtr stack = g_map.createTile(Position(110, 110, 7));
        stack->addThing(item(world::Ground), -1);
        for (int i = 0; i < c.tables; ++i)
            stack->addThing(item(world::Elevated), -1);
        // Added after the tables, so that they are drawn first and their elevation has built up by
        // the time its turn comes.
        stack->addThing(item(world::Common), 255);
        const TilePtr plain = g_map.createTile(Position(111, 111, 7));
        plain->addThing(item(world::Common), -1);
        // Measured on a tile without tables at the same destination, so that whatever offset the
        // item has of its own cancels out.
        const Rect unraised = record(plain).front().dest;
        Rect raised;
        for (const RecordedRect& rect : record(stack))
            if (kinds[rect.texture.get()] == world::Common)
                raised = rect.dest;
        // Elevation moves a thing left as well as up, by the same amount.
        EXPECT_EQ(raised.topLeft(), unraised.topLeft() - Point(c.raise, c.raise)) << c.tables << " tables";
    }
}

TEST_F(TileDrawing, AWalkingCreatureIsDrawnOnceByTheTileThatListsIt)
{
    const Position from(100, 100, 7), to(101, 100, 7);
    for (const Position& pos : { from, to })
        g_map.addThing(item(world::Ground), pos, -1);
    const CreaturePtr walker = dressedCreature(9);
    g_map.addThing(walker, to, -1);
    // The creature is already in the stack of the tile it walks to, but the tile it leaves lists
    // it as walking. Both tiles could draw it, and only the second one may.
    walker->walk(from, to);
    ASSERT_TRUE(walker->isWalking());
    const TilePtr fromTile = g_map.getTile(from), toTile = g_map.getTile(to);
    ASSERT_EQ(fromTile->getWalkingCreatures().size(), 1u) << "at the start of its step it is over the tile it leaves";

    const TexturePtr ground = textureOf(world::Ground);
    // Each of the two tiles holds just a ground besides the creature, so any rectangle with
    // another texture belongs to the creature.
    const auto creatureDraws = [&ground](const std::vector<RecordedRect>& rects) {
        std::vector<Rect> found;
        for (const RecordedRect& rect : rects)
            if (rect.texture != ground)
                found.push_back(rect.dest);
        return found;
    };
    const auto byTheTileLeft = creatureDraws(record(fromTile, Point(64, 64)));
    const auto byItsOwnTile = creatureDraws(record(toTile, Point(96, 64)));
    ASSERT_EQ(byTheTileLeft.size(), 1u);
    EXPECT_TRUE(byItsOwnTile.empty()) << "not drawn again from the stack while it walks";
    // Shifted by its position's distance to the tile, less the walk offset.
    EXPECT_EQ(byTheTileLeft[0].left(), 64 + 32 + walker->getWalkOffset().x);
}

TEST_F(TileDrawing, ATileRightOfTheViewIsDrawnOnlyWhenSomethingOnItReachesIn)
{
    const auto view = std::make_shared<MapView>();
    const AwareRange viewport = view->getViewport();
    const Position camera(100, 100, 7);
    // One tile right of the viewport's right edge, and one inside.
    const Position right(camera.x + viewport.right, 100, 7), inside(camera.x + 1, 100, 7);
    // Elevation works on what lies above the thing that has it. The elevated item alone therefore
    // does not reach into the view, but a common item on top of it does.
    const struct
    {
        const char* what;
        Position pos;
        uint16_t id;
        bool drawn;
    } cases[] = {
        { "a plain tile inside", inside, world::Common, true },
        { "a plain tile at the edge", right, world::Common, false },
        { "a wide thing at the edge", right, world::Wide, true },
        { "a displaced thing at the edge", right, world::Shifted, true },
        { "an elevated thing at the edge", right, world::Elevated, false },
        { "something raised by it at the edge", right, world::Elevated, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Most cases share one position, so what the previous one left there has to go first.
        g_map.cleanTile(c.pos);
        g_map.addThing(item(world::Ground), c.pos, -1);
        g_map.addThing(item(c.id), c.pos, -1);
        // The extra item is chosen by the text of the case, so that wording has to stay in step
        // with this check.
        if (std::string_view(c.what).starts_with("something raised"))
            g_map.addThing(item(world::Common), c.pos, -1);
        // Set again for every case because canRender changes it: it stays 1 when the tile is drawn
        // and becomes 0 when it is not.
        uint32_t flags = 1;
        EXPECT_EQ(g_map.getTile(c.pos)->canRender(flags, camera, viewport), c.drawn);
        EXPECT_EQ(flags, c.drawn ? 1u : 0u);
    }
    // The same column as the edge cases but one row down, so nothing of theirs is on it and only
    // the walking creature can bring it into view.
    const TilePtr walked = g_map.getOrCreateTile(Position(camera.x + viewport.right, 101, 7));
    walked->addThing(item(world::Ground), -1);
    walked->addWalkingCreature(dressedCreature(3));
    uint32_t flags = 1;
    EXPECT_TRUE(walked->canRender(flags, camera, viewport)) << "a walking creature reaches in";
}
