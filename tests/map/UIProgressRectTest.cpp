// The progress widget: its percentage clamped and repainted only on a change,
// its style key, and the triangles that cover what the sweep has not reached.
#include "GameWidgetTestSupport.h"

#include <cmath>
#include <limits>

namespace {

using widgettest::GameWidgetTest;
using Triangle = GameWidgetTest::Triangle;

class ProgressRect : public GameWidgetTest
{
protected:
    // A 100 x 50 widget at (10, 20) with a padding of 2 and a red cover.
    UIProgressRectPtr progress()
    {
        auto w = widget<UIProgressRect>(Rect(10, 20, 100, 50));
        w->setPadding(2);
        w->setBackgroundColor(Color(255, 0, 0));
        return w;
    }

    static int64_t lastRefresh() { return g_drawPool.get(DrawPoolType::FOREGROUND)->getLastRefresh(); }
};

TEST_F(ProgressRect, PercentIsClampedNaNIsZeroAndOnlyAChangeRepaints)
{
    const auto w = progress();
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float given;
        float stored;
        bool repaints;
    } cases[] = {
        { 150.0f, 100.0f, true },  { 100.0f, 100.0f, false }, { -3.0f, 0.0f, true },   { std::nanf(""), 0.0f, false },
        { 50.0f, 50.0f, true },    { 50.0f, 50.0f, false },   { std::nanf(""), 0.0f, true }, { inf, 100.0f, true },
        { -inf, 0.0f, true },      { 12.5f, 12.5f, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        const int64_t before = lastRefresh();
        w->setPercent(c.given);
        EXPECT_EQ(w->getPercent(), c.stored);
        // A repaint request moves the pool's last refresh a second back.
        EXPECT_EQ(lastRefresh(), c.repaints ? before - 1000 : before);
    }
}

TEST_F(ProgressRect, ThePercentStyleKeyGoesThroughTheClamp)
{
    const auto w = progress();
    w->applyStyle(parseStyle("ProgressRect < UIWidget\n  percent: 150\n"));
    EXPECT_EQ(w->getPercent(), 100.0f);
    w->applyStyle(parseStyle("ProgressRect < UIWidget\n  percent: 37.5\n"));
    EXPECT_EQ(w->getPercent(), 37.5f);
}

TEST_F(ProgressRect, TheUnsweptPartIsCoveredByTrianglesFromTheCentre)
{
    // Padding rect: left 12, top 22, right 107, bottom 67; centre (59, 44);
    // half width 107 - 47 - 12 = 48.
    const int L = 12, T = 22, R = 107, B = 67;
    const Point c(59, 44);
    const struct
    {
        float percent;
        std::vector<Triangle> covered;
    } cases[] = {
        { 0.0f,
          { { c, Point(R + 1, T), Point(c.x, T) },
            { c, Point(R + 1, B + 1), Point(R + 1, T) },
            { c, Point(L, B + 1), Point(R + 1, B + 1) },
            { c, Point(L, T), Point(L, B + 1) },
            { c, Point(c.x, T), Point(L, T) } } },
        // 10 %: the hand has gone 48 * 10 * 0.08 = 38.4 px right of the centre.
        { 10.0f,
          { { c, Point(R + 1, T), Point(c.x + 38, T) },
            { c, Point(R + 1, B + 1), Point(R + 1, T) },
            { c, Point(L, B + 1), Point(R + 1, B + 1) },
            { c, Point(L, T), Point(L, B + 1) },
            { c, Point(c.x, T), Point(L, T) } } },
        // 25 %: 12 whole percent past the first corner, 12 * 45 * 0.04 = 21.6 down the right edge.
        { 25.0f,
          { { c, Point(R + 1, B + 1), Point(R + 1, T + 21) },
            { c, Point(L, B + 1), Point(R + 1, B + 1) },
            { c, Point(L, T), Point(L, B + 1) },
            { c, Point(c.x, T), Point(L, T) } } },
        // 50 %: only the last three; the first runs along the bottom from
        // R + 1 - trunc(12 * 95 * 0.04) = 108 - 45, close to the centre, to the
        // left corner, and the left half stays covered.
        { 50.0f,
          { { c, Point(L, B + 1), Point(R + 1 - 45, B + 1) },
            { c, Point(L, T), Point(L, B + 1) },
            { c, Point(c.x, T), Point(L, T) } } },
        // 95 %: 7 percent past the last corner, 7 * 47 * 0.08 = 26.3 right of the left edge.
        { 95.0f, { { c, Point(c.x, T), Point(L + 26, T) } } },
        { 100.0f, {} },
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.percent);
        const auto w = progress();
        w->setPercent(tc.percent);
        const auto drawn = triangles(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
        EXPECT_EQ(drawn, tc.covered);
    }
}

TEST_F(ProgressRect, OtherPoolsDrawNothingAndTheOrdinaryBackgroundIsNotDrawn)
{
    const auto w = progress();
    w->setPercent(100.0f);
    EXPECT_TRUE(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }).empty()) << "at 100 % nothing covers the rect";
    w->setPercent(0.0f);
    EXPECT_TRUE(record([&] { w->drawSelf(DrawPoolType::MAP); }).empty());
}

} // namespace
