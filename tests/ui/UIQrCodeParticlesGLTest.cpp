// QR-code and particle widgets drawn through the user-interface pool under a
// real GL context (Mesa, surfaceless EGL), checked at sampled pixels.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "support/UIWidgetTestSupport.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "graphics/ParticleManager.h"
#include "graphics/TextureManager.h"
#include "support/GLContext.h"
#include "support/MountedDir.h"
#include "ui/UIParticles.h"
#include "ui/UIQrCode.h"

namespace {

constexpr int kSize = 128;

class WidgetsGL : public uitest::WidgetTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.isValid()) << context.error();
        WidgetTest::SetUp();
        g_luaInterface.declareClass<UIQrCode, UIWidget>();
        g_luaInterface.declareClass<UIParticles, UIWidget>();
        clock.setMillis(1000);
        g_graphics.init();
        g_graphics.setViewportSize(Size(kSize, kSize));
        g_drawPool.init(32);
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(kSize, kSize));
        target = std::make_shared<FrameBuffer>();
        target->resize(Size(kSize, kSize));
        g_ui.init();
        g_ui.getRootWidget()->setRect(Rect(0, 0, kSize, kSize));
    }
    void TearDown() override
    {
        g_ui.terminate();
        g_particles.terminate();
        target.reset();
        g_drawPool.terminate();
        g_textures.terminate();
        g_graphics.terminate();
        WidgetTest::TearDown();
    }

    // One frame: the UI manager records the tree, the pool is replayed into
    // the target and read back.
    void drawFrame()
    {
        poll();
        clock.advanceMillis(200);
        g_ui.render();
        target->bind();
        g_drawPool.drawPool(DrawPoolType::FOREGROUND);
        target->release();
        pixels.assign(size_t(kSize) * kSize * 4, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, target->getId());
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, Painter::getBoundFramebuffer());
    }

    // 0xRRGGBB of the pixel at (x, y) counted from the top.
    uint32_t rgb(int x, int y) const
    {
        const uint8_t* p = &pixels[(size_t(kSize - 1 - y) * kSize + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    testsupport::GLContext context{ kSize, kSize };
    FrameBufferPtr target;
    std::vector<uint8_t> pixels;
};

TEST_F(WidgetsGL, QrCodeDrawsEachModuleAsKPixelsInsideItsQuietZone)
{
    const auto qr = std::make_shared<UIQrCode>();
    g_ui.getRootWidget()->addChild(qr);
    qr->setCode("hi", 4);
    ASSERT_EQ(qr->getSize(), Size(29, 29));
    // Two pixels a module: (21 + 2 * 4) * 2.
    qr->setRect(Rect(10, 10, 58, 58));
    drawFrame();

    const auto module = [&](int mx, int my) { return rgb(10 + mx * 2 + 1, 10 + my * 2 + 1); };
    EXPECT_EQ(rgb(5, 5), 0x000000u) << "outside the widget";
    for (int i = 0; i < 29; ++i) {
        EXPECT_EQ(module(i, 0), 0xFFFFFFu) << i; // quiet zone, top
        EXPECT_EQ(module(3, i), 0xFFFFFFu) << i; // quiet zone, left
    }
    // The finder pattern of the top-left corner: a dark ring, a light ring, a
    // dark centre of 3 x 3 modules.
    EXPECT_EQ(module(4, 4), 0x000000u);
    EXPECT_EQ(module(10, 4), 0x000000u);
    EXPECT_EQ(module(5, 5), 0xFFFFFFu);
    EXPECT_EQ(module(7, 7), 0x000000u);
    EXPECT_EQ(module(11, 11), 0xFFFFFFu) << "the separator after the pattern";
    EXPECT_EQ(rgb(10 + 57, 10 + 57), 0xFFFFFFu) << "the last pixel of the quiet zone";
    EXPECT_EQ(rgb(10 + 58, 10 + 58), 0x000000u);

    // An empty code draws nothing.
    qr->setCode("", 4);
    drawFrame();
    EXPECT_EQ(module(7, 7), 0x000000u);
    EXPECT_EQ(module(0, 0), 0x000000u);
}

TEST_F(WidgetsGL, ParticlesDrawAtTheOriginAndAreClippedToThePadding)
{
    testsupport::MountedDir dir;
    dir.write("fx.zaps", "Particle\n  name: dot\n  duration: 100\n  velocity: 0\n  acceleration: 0\n"
                         "  position-radius: 0\n  size: 8 8\n  colors: red\n\nEffect\n  name: still\n  System\n"
                         "    Emitter\n      burst-count: 1\n      particle-type: dot\n");
    ASSERT_TRUE(g_particles.importParticle("/fx"));

    const auto fx = std::make_shared<UIParticles>();
    g_ui.getRootWidget()->addChild(fx);
    fx->setRect(Rect(20, 20, 40, 40)); // centre (39, 39)
    fx->addEffect("still");
    clock.advanceMillis(20);
    g_particles.poll();
    drawFrame();
    EXPECT_EQ(rgb(39, 39), 0xFF0000u);
    EXPECT_EQ(rgb(39, 50), 0x000000u);

    // At the top-left corner, with a padding of 2 all round: the part of the
    // dot over the padding is cut away.
    fx->setReferencePos(PointF(0.f, 0.f));
    fx->setPadding(2, 2, 2, 2);
    drawFrame();
    EXPECT_EQ(rgb(23, 23), 0xFF0000u);
    EXPECT_EQ(rgb(21, 21), 0x000000u);
    EXPECT_EQ(rgb(17, 17), 0x000000u);
}

} // namespace
