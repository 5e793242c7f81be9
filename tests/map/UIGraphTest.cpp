// The graph widget: its graphs and values (indexes, capacity, the shared run
// of small values), the polylines and labels rebuilt from them, and what its
// drawing records: line actions, the hover markers and info boxes kept apart,
// and a title cut at the content rect.
#include "GameWidgetTestSupport.h"

#include <cmath>
#include <string>

#include "graphics/BitmapFont.h"
#include "graphics/FontManager.h"
#include "support/TestFonts.h"

namespace {

using Graph = UIGraph::Graph;
using Quad = widgettest::GameWidgetTest::Quad;

// Runs the widget inside a live interface. SetUp imports the test fonts and gives the root widget
// a 400 x 300 rect, so text has real sizes and the pointer can be put over a graph or beside it.
class GraphWidget : public widgettest::GameWidgetTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because m_dir, which the font import reads, is inherited. A
        // failed assertion on the import returns from SetUp at once; googletest then skips the
        // test body but still calls TearDown.
        GameWidgetTest::SetUp();
        ASSERT_TRUE(testsupport::importTestFonts(m_dir));
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, 400, 300));
    }
    void TearDown() override
    {
        // The default is reset before the list is cleared, so it can't go on naming a font that
        // the manager has already let go.
        g_fonts.setDefaultWidgetFont(nullptr);
        g_fonts.clearFonts();
        GameWidgetTest::TearDown();
    }

    // A graph widget with the given rect, under the root widget.
    UIGraphPtr graphWidget(const Rect& rect, const std::string& id = "graph")
    {
        auto w = widget<UIGraph>(rect);
        // The id is printed in the widget's warnings, so the tests that compare whole log lines
        // depend on the default "graph".
        w->setId(id);
        g_ui.getRootWidget()->addChild(w);
        // Delivers the geometry event of the new rect now. Left in the queue, it could ask for a
        // rebuild later and upset a test that checks needsUpdate().
        poll();
        return w;
    }

    static std::vector<int> values(const UIGraphPtr& w, size_t graph)
    {
        // The graph argument counts from zero here, while the widget's own methods count from one:
        // values(w, 0) reads what addValue(1, ...) stored. The result is a copy and stays as it is
        // when more values arrive.
        const auto& v = w->getGraphs()[graph].values;
        return std::vector<int>(v.begin(), v.end());
    }

    // Hovers the widget with the pointer at p, as the UI manager does.
    static void hover(const Point& p)
    {
        setMouse(p);
        g_ui.updateHoveredWidget(true);
    }

    static Size textSize(const std::string& text)
    {
        // The size comes back through the pointer argument. Expected boxes are built from this
        // measurement instead of fixed pixels, which works as long as the widget writes its info
        // text in the "plain" font too.
        Size size;
        g_fonts.getFont("plain")->computeGlyphPositions(text, Fw::AlignTopLeft, &size);
        return size;
    }

    // The textured quads of a recording (glyphs here).
    static std::vector<Quad> glyphs(const std::vector<DrawPool::QueuedDraw>& draws)
    {
        std::vector<Quad> result;
        for (const Quad& q : quads(draws))
            if (q.texture)
                result.push_back(q);
        return result;
    }
};

TEST_F(GraphWidget, AnIndexOutOfRangeLogsItsOperationsWarningAndChangesNothing)
{
    const auto w = graphWidget(Rect(0, 0, 100, 50));
    // Clears the pending request, so that the needsUpdate() check after addValue shows whether the
    // refused call raised one. The rebuild counts as done even though there is no graph yet.
    w->updateGraph();
    luatest::LogCapture log;
    w->addValue(0, 5, false);
    // addValue is the one operation here whose warning goes on with a script example; those in the
    // table below end after "out of bounds."
    const std::string hint = "WARNING: [UIGraph::addValue (graph)] Graph of index 0 out of bounds. Use:\n"
                             "    if graph:getGraphsCount() == 0 then\n"
                             "        graph:createGraph()\n"
                             "        graph:setLineWidth(1, 1)\n"
                             "        graph:setLineColor(1, \"#FF0000\")\n"
                             "    end\n"
                             "    graph:addValue(1,value)";
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], hint);
    EXPECT_FALSE(w->needsUpdate());

    ASSERT_EQ(w->createGraph(), 1u);
    // 2^53 doesn't fit in 32 bits: cut to that width it would become 0. Comparing the printed
    // number therefore shows that the index keeps its full width on the way to the log.
    const uint64_t beyond = uint64_t(1) << 53;
    const struct
    {
        const char* name;
        std::function<void(uint64_t)> call;
    } operations[] = {
        { "setLineWidth", [&](uint64_t i) { w->setLineWidth(i, 3); } },
        { "setLineColor", [&](uint64_t i) { w->setLineColor(i, Color(255, 0, 0)); } },
        { "setInfoText", [&](uint64_t i) { w->setInfoText(i, "x"); } },
        { "setGraphVisible", [&](uint64_t i) { w->setGraphVisible(i, false); } },
        { "setInfoLineColor", [&](uint64_t i) { w->setInfoLineColor(i, Color(255, 0, 0)); } },
        { "setTextBackground", [&](uint64_t i) { w->setTextBackground(i, Color(255, 0, 0)); } },
    };
    for (const auto& op : operations) {
        // With one graph the valid index is 1, so 0 and 2 are its nearest neighbours on either
        // side. The capture is made inside the loop, so its line count belongs to a single call.
        for (const uint64_t index : { uint64_t(0), uint64_t(2), beyond }) {
            SCOPED_TRACE(std::string(op.name) + " " + std::to_string(index));
            luatest::LogCapture capture;
            op.call(index);
            const auto lines = capture.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], "WARNING: [UIGraph::" + std::string(op.name) + " (graph)] Graph of index " + std::to_string(index) +
                                    " out of bounds.");
        }
    }
    // The operations were called with values unlike these defaults (width 3 against 1, red against
    // white, "x" against "Value: ", false against true), so a call that reached the graph in spite
    // of its index would show here.
    const Graph& g = w->getGraphs()[0];
    EXPECT_EQ(g.lineWidth, 1);
    EXPECT_EQ(g.lineColor, Color::white);
    EXPECT_EQ(g.infoText, "Value: ");
    EXPECT_TRUE(g.visible);
    EXPECT_EQ(g.infoLineColor, Color::white);
    EXPECT_EQ(g.textBackground, Color(0, 0, 0, 100));
    // The last rebuild was before createGraph, so this also shows that making a graph raises no
    // request by itself.
    EXPECT_FALSE(w->needsUpdate());
}

TEST_F(GraphWidget, CapacityTrimsTheOldestAtTheNextValue)
{
    const auto w = graphWidget(Rect(0, 0, 100, 50));
    w->createGraph();
    w->createGraph();
    w->setCapacity(3);
    // The values 1, 2 and 3 fill the graph. Adding 4 pushes out 1 and adding 5 pushes out 2, which
    // leaves 3, 4, 5.
    for (int v = 1; v <= 5; ++v)
        w->addValue(1, v, false);
    EXPECT_EQ(values(w, 0), (std::vector<int>{ 3, 4, 5 }));

    // A smaller capacity shortens a graph only at its own next value.
    w->setCapacity(2);
    EXPECT_EQ(values(w, 0).size(), 3u);
    // One call can remove several values: 3, 4, 5 and the new 6 are cut down to the capacity of 2,
    // so both 3 and 4 go.
    w->addValue(1, 6, false);
    EXPECT_EQ(values(w, 0), (std::vector<int>{ 5, 6 }));

    // With no room at all the new value goes too. The first graph loses its 5 and 6 along with the
    // 7, and the second ends up empty although it had nothing stored before the 8.
    w->setCapacity(0);
    w->addValue(1, 7, false);
    w->addValue(2, 8, false);
    EXPECT_TRUE(values(w, 0).empty());
    EXPECT_TRUE(values(w, 1).empty());
}

TEST_F(GraphWidget, ANegativeCapacityLeavesGraphsUntrimmedUpToACeiling)
{
    const auto w = graphWidget(Rect(0, 0, 100, 50));
    w->createGraph();
    w->setCapacity(-1);
    // Five more than the ceiling, counted up from 0, so the values 0 to 4 must be gone and the
    // front must be 5.
    const int total = int(UIGraph::UntrimmedValueLimit) + 5;
    for (int v = 0; v < total; ++v)
        w->addValue(1, v, false);
    const auto kept = values(w, 0);
    ASSERT_EQ(kept.size(), UIGraph::UntrimmedValueLimit);
    EXPECT_EQ(kept.front(), 5) << "the oldest go first";
    EXPECT_EQ(kept.back(), total - 1);
}

TEST_F(GraphWidget, OfARunOfSmallValuesTenAreDroppedAndTheEleventhKeptWithOneCounterForAllGraphs)
{
    const auto w = graphWidget(Rect(0, 0, 100, 50));
    w->createGraph();
    w->createGraph();
    w->addValue(1, 1, true);
    ASSERT_EQ(values(w, 0).size(), 1u) << "a first value is never dropped";
    // Alternates 2 and -7 to show that "small" means 2 or less, negative numbers included, and not
    // close to zero.
    for (int i = 0; i < 10; ++i)
        w->addValue(1, i % 2 == 0 ? 2 : -7, true);
    EXPECT_EQ(values(w, 0).size(), 1u);
    w->addValue(1, 0, true);
    EXPECT_EQ(values(w, 0), (std::vector<int>{ 1, 0 })) << "the eleventh is kept";
    // Ten more drops prove that the kept value reset the counter. Had the count gone on from
    // eleven, the first of these would have been stored.
    for (int i = 0; i < 10; ++i)
        w->addValue(1, 1, true);
    EXPECT_EQ(values(w, 0).size(), 2u) << "the run starts over after the kept one";

    // A value above 2 is always kept and ends the run.
    w->addValue(1, 3, true);
    // This 2 is small and flagged, yet it is stored because it directly follows the large 3.
    // Dropping starts with the small values after it.
    w->addValue(1, 2, true);
    EXPECT_EQ(values(w, 0), (std::vector<int>{ 1, 0, 3, 2 }));

    // The counter is shared: five drops on one graph and five on another
    // make the next small value of either the eleventh.
    w->addValue(2, 1, true);
    // Both graphs now end in a small value, so each call here is dropped: five rounds of two make
    // ten. The call after the loop is the eleventh, although the second graph itself has dropped
    // just five.
    for (int i = 0; i < 5; ++i) {
        w->addValue(1, 1, true);
        w->addValue(2, 1, true);
    }
    EXPECT_EQ(values(w, 0).size(), 4u);
    EXPECT_EQ(values(w, 1).size(), 1u);
    w->addValue(2, 1, true);
    EXPECT_EQ(values(w, 1).size(), 2u);

    // Without the flag nothing is dropped and the counter is left alone.
    for (int i = 0; i < 3; ++i)
        w->addValue(1, 0, false);
    EXPECT_EQ(values(w, 0).size(), 7u);
}

TEST_F(GraphWidget, PolylinesSpanTheContentRectAndTheLabelsComeFromTheirGraphs)
{
    // Content rect: 10..109 x 20..69 (100 x 50 inside a padding of 5).
    const auto w = graphWidget(Rect(5, 15, 110, 60));
    w->setPadding(5);
    w->createGraph();
    w->createGraph();
    w->createGraph();
    w->updateGraph();
    EXPECT_EQ(w->getLastLabel(), "0");
    EXPECT_EQ(w->getMinLabel(), "0");

    // Giving a value to the second graph alone tells the sources of the labels apart: the last
    // label is read from the first graph, the minimum and maximum from the last graph that has
    // values.
    w->addValue(2, 40, false);
    w->updateGraph();
    // A single value lies at the left edge of the content, and flat lies one
    // pixel below its bottom.
    EXPECT_EQ(w->getGraphs()[1].points, (std::vector<Point>{ Point(10, 70) }));
    EXPECT_EQ(w->getLastLabel(), "0") << "the first graph is still empty";
    EXPECT_EQ(w->getMinLabel(), "40");
    EXPECT_EQ(w->getMaxLabel(), "40");

    // The range is 0 to 100, so heights can be followed by hand: 25 gives 20 + 50 - 12.5 = 57.5,
    // cut to 57, and 75 gives 32.5, cut to 32.
    for (const int v : { 0, 50, 100, 25, 75 })
        w->addValue(1, v, false);
    // The third graph has a range of its own, -5 to 5. The first graph's points are still scaled
    // by 0 to 100, while the minimum and maximum labels switch to these numbers.
    w->addValue(3, -5, false);
    w->addValue(3, 5, false);
    EXPECT_TRUE(w->needsUpdate());
    w->updateGraph();
    EXPECT_FALSE(w->needsUpdate());
    // Step 100 / 4; y = 20 + 50 - v / 100 * 50: the last point lies one past
    // the content's right edge, as the lowest lies one below its bottom.
    EXPECT_EQ(w->getGraphs()[0].points,
              (std::vector<Point>{ Point(10, 70), Point(35, 45), Point(60, 20), Point(85, 57), Point(110, 32) }));
    EXPECT_EQ(w->getLastLabel(), "75");
    EXPECT_EQ(w->getMinLabel(), "-5") << "from the last graph with values";
    EXPECT_EQ(w->getMaxLabel(), "5");

    // Cleared and made again, the labels keep their text: nothing asks for a
    // rebuild until a value arrives.
    w->clear();
    EXPECT_EQ(w->createGraph(), 1u);
    (void)record([&] { w->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(w->getMaxLabel(), "5");
    EXPECT_EQ(w->getLastLabel(), "75");
    w->updateGraph();
    EXPECT_EQ(w->getMaxLabel(), "0") << "graphs, none with values";
    EXPECT_EQ(w->getLastLabel(), "0");
    // The 8 is cleared away before the rebuild. A label that changed now would have to come from a
    // graph that no longer exists.
    w->addValue(1, 8, false);
    w->clear();
    w->updateGraph();
    EXPECT_EQ(w->getMaxLabel(), "0") << "with no graphs at all the labels stay";

    // An inverted rect rebuilds nothing and keeps the request.
    w->createGraph();
    w->addValue(1, 9, false);
    // Built from two corner points, with the right edge at 10 and the left at 50. The points stay
    // empty because the 9 was added after the last successful rebuild.
    w->setRect(Rect(Point(50, 50), Point(10, 60)));
    w->updateGraph();
    EXPECT_TRUE(w->needsUpdate());
    EXPECT_TRUE(w->getGraphs()[0].points.empty());
}

TEST_F(GraphWidget, GeometryLayoutAndVisibilityAskForARebuild)
{
    const auto w = graphWidget(Rect(0, 0, 100, 50));
    // The rows run in order on one widget: the line width row changes graph 1, which the colour
    // row creates. The rect row also polls, since the new geometry reaches the widget as a queued
    // event.
    const struct
    {
        const char* change;
        std::function<void()> apply;
        bool needed;
    } cases[] = {
        { "a new rect", [&] { w->setRect(Rect(0, 0, 120, 50)); poll(); }, true },
        { "a layout update", [&] { w->onLayoutUpdate(); }, true },
        { "shown", [&] { w->onVisibilityChange(true); }, true },
        { "hidden", [&] { w->onVisibilityChange(false); }, false },
        { "a title", [&] { w->setTitle("t"); }, false },
        { "a colour", [&] { w->createGraph(); w->setLineColor(1, Color(1, 2, 3)); }, false },
        { "a line width", [&] { w->setLineWidth(1, 2); }, true },
        { "a capacity", [&] { w->setCapacity(5); }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        // Clears the request left by the row before. Without it the "hidden" row, which expects
        // none, would still see the one raised by "shown".
        w->updateGraph();
        c.apply();
        EXPECT_EQ(w->needsUpdate(), c.needed);
    }
}

TEST_F(GraphWidget, WithoutGraphsOnlyTheWidgetsOwnPiecesAreDrawn)
{
    const auto w = graphWidget(Rect(0, 0, 100, 50));
    w->setBackgroundColor(Color(0, 0, 255));
    w->setTitle("title");
    const auto& draws = record([&] { w->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(actions(draws), 0u);
    const auto drawn = quads(draws);
    ASSERT_EQ(drawn.size(), 1u);
    // The single quad is the background over the whole rect. The title adds no glyphs, because
    // without a graph it isn't drawn.
    EXPECT_EQ(drawn[0].rect, w->getRect());

    w->createGraph();
    w->createGraph();
    w->addValue(1, 5, false);
    w->addValue(2, 5, false);
    // Both graphs hold a value, so hiding the second is what brings the count down to one.
    w->setGraphVisible(2, false);
    EXPECT_EQ(actions(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); })), 1u) << "one line action per visible graph";
    EXPECT_TRUE(record([&] { w->drawSelf(DrawPoolType::MAP); }).empty());
}

TEST_F(GraphWidget, HoverPutsTheInfoBoxBesideTheMarkerLineOnTheSideAwayFromTheEdge)
{
    // Content 0..100 x 0..50; five values, step 101 / 4.
    const auto w = graphWidget(Rect(0, 0, 101, 51));
    w->createGraph();
    for (const int v : { 0, 5, 10, 5, 0 })
        w->addValue(1, v, false);
    // There are two spaces because the default info text "Value: " already ends in one and another
    // is put before the number.
    const Size text = textSize("Value:  5");
    const struct
    {
        int mouseX;
        int lineX;
        bool boxOnTheLeft;
        int boxEdge;
        int markerX;
    } cases[] = {
        { 80, 75, true, 65, 72 },  // index 3 at x 75.75, right of the middle (50): the box ends at trunc(x - 10)
        { 20, 25, false, 35, 22 }, // index 1 at x 25.25: the box starts at trunc(x + 10)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mouseX);
        // The nearest point is picked, not the one to the left: 20 / 25.25 is 0.79 and gives index
        // 1, while 80 / 25.25 is 3.17 and gives index 3.
        hover(Point(c.mouseX, 30));
        ASSERT_TRUE(w->isHovered());
        const auto& draws = record([&] { w->drawSelf(DrawPoolType::FOREGROUND); });
        EXPECT_EQ(actions(draws), 2u) << "the polyline and the marker line";
        const Graph& g = w->getGraphs()[0];
        EXPECT_EQ(g.infoValueText, "Value:  5");
        EXPECT_EQ(g.infoLineStart, Point(c.lineX, 0));
        EXPECT_EQ(g.infoLineEnd, Point(c.lineX, 50));
        // y = 51 - 5 / 10 * 51 = 25.5
        const Rect& box = g.infoRect;
        EXPECT_EQ(c.boxOnTheLeft ? box.right() : box.left(), c.boxEdge);
        // The 24 extra pixels hold the legend square, 10 wide, and the gaps around it and the
        // text; 4 of them lie to the right of the text, as checked below.
        EXPECT_EQ(box.width(), text.width() + 24);
        EXPECT_EQ(box.height(), text.height() + 8);
        EXPECT_EQ(box.top(), int(25.5 - (text.height() + 8) * 0.5));
        EXPECT_EQ(g.infoTextRect.right(), box.right() - 4);
        EXPECT_EQ(g.infoTextRect.size(), text);
        EXPECT_EQ(g.legendRect.size(), Size(10, 10));
        // The marker starts three pixels left of and above its point, and the fraction is cut
        // last: 75.75 - 3 gives 72, 25.25 - 3 gives 22, and 25.5 - 3 gives 22 for the top.
        EXPECT_EQ(g.markerRect.topLeft(), Point(c.markerX, 22));
        EXPECT_EQ(g.markerOuterRect.center(), g.markerRect.center());

        // Drawn: outer marker white, inner marker, box, legend in the line colour.
        const auto drawn = quads(draws);
        // Matches a quad by rect and colour wherever it stands in the recording, so the order of
        // drawing isn't checked. Outer marker and legend are both white because the line colour
        // was left at its default.
        const auto has = [&](const Rect& r, const Color& colour) {
            return std::any_of(drawn.begin(), drawn.end(), [&](const Quad& q) { return q.rect == r && q.color == colour; });
        };
        EXPECT_TRUE(has(g.markerOuterRect, Color::white));
        EXPECT_TRUE(has(g.infoRect, Color(0, 0, 0, 100)));
        EXPECT_TRUE(has(g.legendRect, Color::white));
    }

    // New values under an unchanged index keep the old text: index 1 now
    // holds 10.
    w->setCapacity(5);
    // The values go from 0, 5, 10, 5, 0 to 5, 10, 5, 0, 9. The text follows a change of the
    // hovered index, not of the value stored there.
    w->addValue(1, 9, false);
    hover(Point(20, 30));
    (void)record([&] { w->drawSelf(DrawPoolType::FOREGROUND); });
    EXPECT_EQ(w->getGraphs()[0].infoValueText, "Value:  5");

    // Hidden info, or the pointer elsewhere: no marker line and no boxes.
    w->setShowInfo(false);
    EXPECT_EQ(actions(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); })), 1u);
    w->setShowInfo(true);
    // Inside the 400 x 300 root but outside the graph's rect. The one action left is the polyline.
    hover(Point(300, 200));
    ASSERT_FALSE(w->isHovered());
    EXPECT_EQ(actions(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); })), 1u);
}

TEST_F(GraphWidget, OverlappingInfoBoxesAreMovedTwoPixelsApartInsideTheContentRect)
{
    const struct
    {
        const char* where;
        int height;
        // True where the second graph's box lands above the first one's, false where it lands
        // below. The first box stays put in both rows.
        bool firstMovesUp;
        const char* text;
    } cases[] = {
        { "room above", 201, true, "Value:  5" },
        { "at the top", 51, false, "Value:  10" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const auto w = graphWidget(Rect(0, 0, 101, c.height), c.where);
        w->createGraph();
        w->createGraph();
        w->setLineColor(2, Color(255, 0, 0));
        // The hovered value lies mid-height in the first case, at the top in the second.
        const std::vector<int> series = c.firstMovesUp ? std::vector<int>{ 0, 5, 10 } : std::vector<int>{ 0, 10, 0 };
        // Both graphs get the same values, so their boxes want the same place and must collide.
        // The pointer at 50 picks index 1 (step 101 / 2), which holds 5 of 10 in the tall widget
        // and 10 of 10 in the low one.
        for (const int v : series) {
            w->addValue(1, v, false);
            w->addValue(2, v, false);
        }
        hover(Point(50, 10));
        (void)record([&] { w->drawSelf(DrawPoolType::FOREGROUND); });
        const Rect& first = w->getGraphs()[0].infoRect;
        const Rect& second = w->getGraphs()[1].infoRect;
        EXPECT_EQ(first, w->getGraphs()[0].savedInfoRect) << "the first graph keeps its place";
        const Size text = textSize(c.text);
        EXPECT_EQ(w->getGraphs()[1].infoValueText, c.text);
        EXPECT_EQ(second.size(), Size(text.width() + 24, text.height() + 8));
        if (c.firstMovesUp)
            EXPECT_EQ(second.bottom(), first.top() - 2);
        else
            EXPECT_EQ(second.top(), first.bottom() + 2);
        EXPECT_GE(second.top(), 0);
        // The bottom edge is inclusive, so a content rect of height 51 from 0 ends at 50.
        EXPECT_LE(second.bottom(), c.height - 1);
        EXPECT_EQ(w->getGraphs()[1].infoTextRect.top() - second.top(), w->getGraphs()[0].infoTextRect.top() - first.top())
            << "the text moves with its box";
        // Removes this row's widget, so that the next one, at the same corner of the root, doesn't
        // share the pointer with it.
        w->destroy();
    }
}

TEST_F(GraphWidget, TheTitleAndTheLabelsAreCutAtTheContentRect)
{
    // Content 20..119 x 20..69.
    const auto w = graphWidget(Rect(10, 10, 120, 70));
    w->setPadding(10);
    w->createGraph();
    w->addValue(1, 123456, false);
    w->addValue(1, -123456, false);
    // Far wider than the 100 pixels of content, so the line must run over both sides. Labels are
    // switched off first so that the glyphs counted belong to the title alone.
    w->setTitle(std::string(100 * 1024, 'W'));
    w->setShowLabels(false);
    const Rect content(20, 20, 100, 50);
    const auto titleOnly = glyphs(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
    ASSERT_FALSE(titleOnly.empty());
    bool touchesLeft = false, touchesRight = false;
    for (const Quad& q : titleOnly) {
        EXPECT_TRUE(content.contains(q.rect)) << q.rect.left() << "," << q.rect.top() << " " << q.rect.width();
        // A glyph ending exactly on an edge of the content is what cutting leaves behind. If whole
        // glyphs were dropped instead, a gap could remain at either side.
        touchesLeft |= q.rect.left() == content.left();
        touchesRight |= q.rect.right() == content.right();
    }
    EXPECT_TRUE(touchesLeft && touchesRight) << "the glyphs across the edges are cut, not dropped";

    w->setShowLabels(true);
    const auto withLabels = glyphs(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
    EXPECT_GT(withLabels.size(), titleOnly.size());
    for (const Quad& q : withLabels)
        EXPECT_TRUE(content.contains(q.rect));
    // With neither title nor labels no textured quad is left, which confirms that the earlier
    // counts held nothing but text.
    w->setTitle("");
    w->setShowLabels(false);
    EXPECT_TRUE(glyphs(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); })).empty());
}

} // namespace
