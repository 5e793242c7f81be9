// A creature drawn through the draw pools into a real GL context (on an Xvfb
// display of its own), checked at sampled pixels: the outfit's four colours
// over the template's mask regions, the bare template, the marked
// silhouette's program, and the creature drawn into a widget's rectangle.
#include "game/CreatureTestSupport.h"

#include "graphics/DrawPoolManager.h"
#include "support/PoolCanvas.h"
#include "support/RecordedDraws.h"

#include <cstdlib>
#include <optional>

using namespace creaturetest;

namespace {

class CreatureDrawGL : public CreatureWorld
{
protected:
    static constexpr int Width = 256;
    static constexpr int Height = 128;

    void SetUp() override
    {
        CreatureWorld::SetUp();
        ASSERT_TRUE(loadSprites());
        canvas.emplace(Width, Height);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(Width, Height));
    }
    void TearDown() override
    {
        canvas.reset();
        CreatureWorld::TearDown();
    }

    // Whether the pixel at (x, y), counted from the top, shows the colour.
    ::testing::AssertionResult shows(const std::vector<uint8_t>& pixels, int x, int y, const Color& color) const
    {
        const uint8_t* p = canvas->at(pixels, x, y);
        const int expected[3] = { color.r(), color.g(), color.b() };
        for (int i = 0; i < 3; ++i)
            if (std::abs(int(p[i]) - expected[i]) > 2)
                return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << int(p[0]) << " " << int(p[1]) << " "
                                                     << int(p[2]) << ", not " << expected[0] << " " << expected[1] << " "
                                                     << expected[2];
        return ::testing::AssertionSuccess();
    }

    static Outfit farApartColours()
    {
        Outfit outfit = creatureOutfit(types::Outfit);
        outfit.setHead(94); // red
        outfit.setBody(83); // green
        outfit.setLegs(89); // violet
        outfit.setFeet(19); // light grey
        return outfit;
    }

    std::optional<testsupport::PoolCanvas> canvas;
};

} // namespace

TEST_F(CreatureDrawGL, TheOutfitsColoursFillTheTemplatesMaskRegions)
{
    const CreaturePtr creature = make(farApartColours());
    const Outfit& outfit = creature->getOutfit();
    g_drawPool.preDraw(DrawPoolType::MAP, [&] { creature->draw(Point(64, 64), true, nullptr); });
    std::vector<uint8_t> pixels = canvas->compose(DrawPoolType::MAP);
    // The quarters of the sprite at (64, 64): yellow head, red body, green
    // legs, blue feet.
    EXPECT_TRUE(shows(pixels, 70, 70, outfit.getHeadColor()));
    EXPECT_TRUE(shows(pixels, 90, 70, outfit.getBodyColor()));
    EXPECT_TRUE(shows(pixels, 70, 90, outfit.getLegsColor()));
    EXPECT_TRUE(shows(pixels, 90, 90, outfit.getFeetColor()));
    EXPECT_TRUE(shows(pixels, 50, 50, Color::alpha)) << "outside the sprite";

    creature->setDrawOutfitColor(false);
    clock.advanceMillis(100);
    g_drawPool.preDraw(DrawPoolType::MAP, [&] { creature->draw(Point(64, 64), true, nullptr); });
    pixels = canvas->compose(DrawPoolType::MAP);
    const Color grey(0x80, 0x80, 0x80);
    for (const Point& p : { Point(70, 70), Point(90, 70), Point(70, 90), Point(90, 90) })
        EXPECT_TRUE(shows(pixels, p.x, p.y, grey));
}

TEST_F(CreatureDrawGL, TheMarkedPassUsesTheReplaceColourProgram)
{
    ASSERT_NE(g_painter, nullptr);
    const CreaturePtr creature = make(farApartColours());
    creature->setMarked("#0000ff");
    g_drawPool.preDraw(DrawPoolType::MAP, [&] { creature->draw(Point(64, 64), true, nullptr); });
    const std::vector<testsupport::RecordedRect> rects = testsupport::recordedRects(DrawPoolType::MAP);
    ASSERT_EQ(rects.size(), 6u);
    EXPECT_EQ(rects.back().program, g_painter->replaceColorProgram());
    for (size_t i = 0; i + 1 < rects.size(); ++i)
        EXPECT_NE(rects[i].program, g_painter->replaceColorProgram()) << i;

    // The silhouette covers the whole sprite in the colour, at the blink's
    // alpha over the picture.
    const std::vector<uint8_t> pixels = canvas->compose(DrawPoolType::MAP);
    const float alpha = rects.back().color.aF();
    const Color head = creature->getOutfit().getHeadColor();
    const Color blended(int(head.r() * (1.f - alpha)), int(head.g() * (1.f - alpha)), int(head.b() * (1.f - alpha) + 255 * alpha));
    EXPECT_TRUE(shows(pixels, 70, 70, blended));
}

TEST_F(CreatureDrawGL, DrawnIntoAWidgetsRectangleTheOutfitFillsIt)
{
    const CreaturePtr creature = make(farApartColours());
    const Outfit& outfit = creature->getOutfit();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { creature->drawOutfit(Rect(128, 0, 64, 64)); });
    const std::vector<uint8_t> pixels = canvas->compose(DrawPoolType::FOREGROUND);
    // The 32-pixel picture stretched over 64 pixels.
    EXPECT_TRUE(shows(pixels, 140, 12, outfit.getHeadColor()));
    EXPECT_TRUE(shows(pixels, 180, 12, outfit.getBodyColor()));
    EXPECT_TRUE(shows(pixels, 140, 52, outfit.getLegsColor()));
    EXPECT_TRUE(shows(pixels, 180, 52, outfit.getFeetColor()));
}
