// The QR-code widget's picture and size, and where the particles widget puts
// its effects' origin and clip.
#include "support/UIWidgetTestSupport.h"

#include "graphics/ParticleManager.h"
#include "graphics/Texture.h"
#include "support/MountedDir.h"
#include "ui/UIParticles.h"
#include "ui/UIQrCode.h"

namespace {

using uitest::WidgetTest;

// Reads the picture the widget draws through its image drawing.
class QrProbe : public UIQrCode
{
public:
    // Gives the protected image texture by reference; it is null while the widget has no picture,
    // which the tests check directly.
    const TexturePtr& picture() const { return m_imageTexture; }
    // Sets the property bit alone. The widget is not resized here but at the next setCode.
    void setAutoResize(bool on) { setProp(PropImageAutoResize, on); }
};

// Needs neither a GL context nor a draw pool, because these tests look at the texture's size and
// never draw.
class QrCodeWidget : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        g_luaInterface.declareClass<UIQrCode, UIWidget>();
        g_luaInterface.declareClass<QrProbe, UIQrCode>();
    }
};

TEST_F(QrCodeWidget, CodeImageHasOnePixelPerModuleAndSizesAnEmptyWidget)
{
    const auto qr = std::make_shared<QrProbe>();
    EXPECT_EQ(qr->getCodeBorder(), 1);
    EXPECT_FALSE(qr->picture());

    // The second argument is the border for this one picture: 21 + 2 * 4 = 29. The stored border
    // stays 1.
    qr->setCode("hi", 4);
    ASSERT_TRUE(qr->picture());
    EXPECT_EQ(qr->picture()->getSize(), Size(29, 29)); // 21 modules and 4 on each side
    EXPECT_EQ(qr->getSize(), Size(29, 29));
    EXPECT_EQ(qr->getCodeBorder(), 1) << "the border of one picture is not stored";
    EXPECT_EQ(qr->getCode(), "hi");

    // A widget that already has a size keeps it; auto-resize follows the code.
    qr->setRect(Rect(5, 6, 100, 50));
    // A new border rebuilds the picture from the text already held, here 21 + 2 * 0 = 21. The
    // widget has a size by now, so its rectangle does not follow.
    qr->setCodeBorder(0);
    EXPECT_EQ(qr->getCodeBorder(), 0);
    EXPECT_EQ(qr->picture()->getSize(), Size(21, 21));
    EXPECT_EQ(qr->getRect(), Rect(5, 6, 100, 50));
    qr->setAutoResize(true);
    // The border passed in wins over the stored 0, giving 21 + 2 * 1 = 23. Auto-resize then
    // replaces 100 x 50 but leaves the position at (5, 6).
    qr->setCode("hi", 1);
    EXPECT_EQ(qr->getRect(), Rect(5, 6, 23, 23));

    // A widget with a width but no height takes only the height.
    const auto tall = std::make_shared<QrProbe>();
    tall->setRect(Rect(0, 0, 40, 0));
    tall->setCode("hi", 1);
    EXPECT_EQ(tall->getSize(), Size(40, 23));

    qr->setCode("", 1);
    EXPECT_FALSE(qr->picture());
    EXPECT_EQ(qr->getCode(), "");
}

TEST_F(QrCodeWidget, StyleKeysSetCodeAndBorderInOrder)
{
    const auto qr = std::make_shared<QrProbe>();
    // Order matters: the code is applied first with the default border, so the empty widget
    // becomes 23 wide. The border of 0 then shrinks only the picture to 21.
    qr->setStyleFromNode(parseStyle("QrCode < UIWidget\n  code: \"hello\"\n  code-border: 0\n"));
    EXPECT_EQ(qr->getCode(), "hello");
    EXPECT_EQ(qr->getCodeBorder(), 0);
    ASSERT_TRUE(qr->picture());
    EXPECT_EQ(qr->picture()->getSize(), Size(21, 21));
    EXPECT_EQ(qr->getSize(), Size(23, 23)) << "the first code sized the widget with the border of 1";

    // Without a code, a border alone shows nothing.
    const auto empty = std::make_shared<QrProbe>();
    empty->setCodeBorder(2);
    EXPECT_EQ(empty->getCodeBorder(), 2);
    EXPECT_FALSE(empty->picture());
}

TEST_F(QrCodeWidget, TextOrBorderTooLargeToEncodeLeavesNoPictureButKeepsTheText)
{
    const auto qr = std::make_shared<QrProbe>();
    qr->setCode("hi", 1);
    // The capture starts before the failing call, or the message would be missed.
    luatest::LogCapture log;
    const std::string tooLong(2400, 'x');
    qr->setCode(tooLong, 1);
    EXPECT_FALSE(qr->picture());
    EXPECT_EQ(qr->getCode(), tooLong);
    g_dispatcher.poll();
    EXPECT_FALSE(log.matching("Failed to encode qr-code").empty());

    // So does a border that would make the picture gigantic.
    qr->setCode("hi", 1);
    // Two borders of 2^30 are already 2^31, one more than a signed 32-bit int can hold, before the
    // 21 modules are added.
    qr->setCodeBorder(1 << 30);
    EXPECT_FALSE(qr->picture());
    EXPECT_EQ(qr->getCode(), "hi");
}

class ParticlesWidget : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        g_luaInterface.declareClass<UIParticles, UIWidget>();
        // One particle with no velocity, acceleration or position radius stays exactly on the
        // effect's origin, so the transform alone decides where it appears.
        dir.write("fx.zaps", "Particle\n  name: dot\n  duration: 100\n  velocity: 0\n  acceleration: 0\n"
                             "  position-radius: 0\n  size: 4 4\n\nEffect\n  name: still\n  System\n    Emitter\n"
                             "      burst-count: 1\n      particle-type: dot\n");
        ASSERT_TRUE(g_particles.importParticle("/fx"));
        g_drawPool.init(32);
    }
    void TearDown() override
    {
        g_drawPool.terminate();
        g_particles.terminate();
        WidgetTest::TearDown();
    }

    // Draws the widget into the user-interface pool and answers the origin
    // and clip of the particles' draw.
    std::pair<PointF, Rect> drawnOrigin(const std::shared_ptr<UIParticles>& widget)
    {
        // The emitter needs time to pass and a poll before its particle exists; without them the
        // render list would be empty.
        clock.advanceMillis(20);
        g_particles.poll();
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { widget->drawSelf(DrawPoolType::FOREGROUND); });
        const auto& list = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
        EXPECT_FALSE(list.empty());
        // EXPECT_FALSE does not stop the function, and ASSERT cannot be used where a value is
        // returned, so this return keeps back() off an empty list.
        if (list.empty())
            return {};
        const auto& state = list.back().state;
        const float* m = state.transformMatrix.data();
        // Elements 6 and 7 of the 3 x 3 matrix hold the translation. The result is copied out
        // before the replay, since the list still belongs to the pool.
        const std::pair<PointF, Rect> result{ PointF(m[6], m[7]), state.clipRect };
        g_drawPool.drawPool(DrawPoolType::FOREGROUND); // the replay that lets the pool record again
        return result;
    }

    testsupport::MountedDir dir;
};

TEST_F(ParticlesWidget, ReferencePositionPlacesTheOriginAndPaddingClips)
{
    const auto widget = std::make_shared<UIParticles>();
    widget->setRect(Rect(10, 20, 100, 50)); // (10, 20) to (109, 69)
    widget->setPadding(1, 2, 3, 4);
    widget->addEffect("still");
    ASSERT_EQ(widget->getEffects().size(), 1u);

    struct Case
    {
        PointF reference;
        PointF origin;
    };
    // The pair (-1, -1) means the centre: 10 + 99 / 2 = 59 and 20 + 49 / 2 = 44 in whole pixels.
    // Otherwise each part is a fraction of the size, even when one is negative: (-1, 0) gives 10 -
    // 100 = -90 and 20, and (0.25, -1) gives 10 + 25 = 35 and 20 - 50 = -30.
    for (const Case& c : { Case{ { -1.f, -1.f }, { 59.f, 44.f } }, Case{ { 0.5f, 1.0f }, { 60.f, 70.f } },
                           Case{ { -1.f, 0.f }, { -90.f, 20.f } }, Case{ { 0.25f, -1.f }, { 35.f, -30.f } } }) {
        widget->setReferencePos(c.reference);
        const auto [origin, clip] = drawnOrigin(widget);
        EXPECT_FLOAT_EQ(origin.x, c.origin.x) << c.reference.x << "," << c.reference.y;
        EXPECT_FLOAT_EQ(origin.y, c.origin.y) << c.reference.x << "," << c.reference.y;
        EXPECT_EQ(clip, widget->getPaddingRect());
    }

    // The transform and clip are restored after the effects.
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        widget->drawSelf(DrawPoolType::FOREGROUND);
        g_drawPool.addFilledRect(Rect(0, 0, 2, 2));
    });
    // The filled rectangle was recorded last, so back() is its draw. A transform left over from
    // the last case would show here as 35.
    const auto& after = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList().back().state;
    EXPECT_EQ(after.transformMatrix.data()[6], 0.f);
    EXPECT_FALSE(after.clipRect.isValid());
}

TEST_F(ParticlesWidget, StyleAddsOneEffectPerApplicationAndUnknownNamesNone)
{
    const auto widget = std::make_shared<UIParticles>();
    const ZAMLNodePtr style = parseStyle("Fx < UIWidget\n  effect: still\n  reference-pos: 0.5 0.25\n");
    widget->setStyleFromNode(style);
    EXPECT_EQ(widget->getEffects().size(), 1u);
    EXPECT_FLOAT_EQ(widget->getReferencePos().x, 0.5f);
    EXPECT_FLOAT_EQ(widget->getReferencePos().y, 0.25f);
    // Applying the same node again adds a second effect instead of replacing the first.
    widget->setStyleFromNode(style);
    EXPECT_EQ(widget->getEffects().size(), 2u);

    luatest::LogCapture log;
    widget->addEffect("nowhere");
    EXPECT_EQ(widget->getEffects().size(), 2u);
    g_dispatcher.poll();
    EXPECT_FALSE(log.matching("failed to create effect 'nowhere'").empty());

    // Other pools draw nothing.
    g_drawPool.preDraw(DrawPoolType::MAP, [&] { widget->drawSelf(DrawPoolType::MAP); });
    EXPECT_TRUE(g_drawPool.get(DrawPoolType::MAP)->getRenderList().empty());
}

TEST_F(ParticlesWidget, EndlessEffectsEndWithTheirWidget)
{
    auto widget = std::make_shared<UIParticles>();
    widget->addEffect("still");
    widget->addEffect("still");
    const auto other = std::make_shared<UIParticles>();
    other->addEffect("still");
    clock.advanceMillis(20);
    g_particles.poll();
    ASSERT_EQ(g_particles.getEffects().size(), 3u);

    widget->destroy();
    // Drops the test's own reference; the collection below releases the one held by Lua.
    widget.reset();
    g_luaInterface.collectGarbage(); // the scripts' handle from its "onDestroy" call
    for (int pass = 0; pass < 3; ++pass) {
        clock.advanceMillis(20);
        g_particles.poll();
    }
    ASSERT_EQ(g_particles.getEffects().size(), 1u) << "the emitter never ends, so only its widget can end it";
    // Compares the effect itself and not just the count, so ending the wrong widget's effect would
    // fail.
    EXPECT_EQ(g_particles.getEffects().front(), other->getEffects().front());
}

} // namespace
