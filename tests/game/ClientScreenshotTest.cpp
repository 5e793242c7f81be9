// The client object's map screenshot: the map pool's frame buffer written as
// a PNG with a margin of three sprites left out, only while a map widget is
// known.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <filesystem>
#include <vector>

#include "core/ResourceManager.h"
#include "core/ThreadPool.h"
#include "game/Client.h"
#include "game/Game.h"
#include "graphics/DrawPool.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "graphics/Texture.h"
#include "graphics/TextureManager.h"
#include "image/Image.h"
#include "StandInMapWidget.h"
#include "support/GLContext.h"
#include "support/TempDir.h"
#include "ui/UIManager.h"
#include "support/UIWidgetTestSupport.h"

using gametest::StandInMapWidget;

namespace {

class ClientScreenshot : public uitest::WidgetTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.isValid()) << context.error();
        WidgetTest::SetUp();
        g_luaInterface.declareClass<StandInMapWidget, UIWidget>();
        g_graphics.init();
        ASSERT_TRUE(g_resources.setWriteDir(dir.path().string() + "/"));
        ASSERT_TRUE(g_resources.addSearchPath(dir.path().string() + "/"));
        g_drawPool.init(32);
        g_ui.init();
    }
    void TearDown() override
    {
        g_game.processDisconnect();
        g_client.draw(DrawPoolType::MAP);
        g_threadPool.wait();
        WidgetTest::TearDown();
        g_drawPool.terminate();
        g_textures.terminate();
        g_graphics.terminate();
        g_resources.removeSearchPath(dir.path().string() + "/");
    }

    // The map pool's frame buffer, 200 x 150, holding x in red and y in green.
    static void fillMapFrameBuffer()
    {
        const FrameBufferPtr& frameBuffer = g_drawPool.get(DrawPoolType::MAP)->getFrameBuffer();
        ASSERT_TRUE(frameBuffer);
        frameBuffer->resize(Size(200, 150));
        std::vector<uint8_t> pattern(200 * 150 * 4);
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) {
                uint8_t* p = &pattern[(size_t(y) * 200 + x) * 4];
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 9;
                p[3] = 255;
            }
        glBindTexture(GL_TEXTURE_2D, frameBuffer->getTexture()->getId());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 200, 150, GL_RGBA, GL_UNSIGNED_BYTE, pattern.data());
    }

    testsupport::GLContext context;
    testsupport::TempDir dir;
};

} // namespace

TEST_F(ClientScreenshot, AnEmptyNameWritesScreenshotMapPngOnlyOnceTheMapWidgetIsKnown)
{
    fillMapFrameBuffer();
    // Offline, and online before the map pool has found the widget.
    g_client.doMapScreenshot("offline.png");
    g_game.processGameStart();
    auto widget = std::make_shared<StandInMapWidget>();
    widget->setId(Client::MapWidgetId);
    g_ui.getRootWidget()->addChild(widget);
    g_client.doMapScreenshot("early.png");

    g_client.draw(DrawPoolType::MAP);
    // Asked on the test's thread, which is the main thread here: the capture
    // runs at once and the encoding goes to the thread pool.
    g_client.doMapScreenshot("");
    ASSERT_TRUE(testsupport::waitForFile(dir / "screenshot_map.png", std::chrono::seconds(10)));
    g_threadPool.wait();
    EXPECT_FALSE(std::filesystem::exists(dir / "offline.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "early.png"));

    auto image = Image::load("/screenshot_map.png");
    ASSERT_TRUE(image);
    // Three sprites of 32 pixels left out across and down.
    ASSERT_EQ(image->getSize(), Size(104, 54));
    for (int j : {0, 53})
        for (int i : {0, 103}) {
            const uint8_t* p = &image->getPixels()[(size_t(j) * 104 + i) * 4];
            EXPECT_EQ(p[0], 32 + i) << i << "," << j;
            EXPECT_EQ(p[1], 64 + 53 - j) << i << "," << j;
        }
}
