// The real client on the test's own X server draws a panel styled in ZAML
// (background, border, icon, centred text and a nine-piece framed image) and
// takes a screenshot; the test reads the screenshot back and checks sampled
// pixels of each part.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "image/Image.h"
#include "support/ChildProcess.h"
#include "support/ClientProgram.h"
#include "support/GraphicsFixtures.h"
#include "support/PngBuilder.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;
using testsupport::kClient;

namespace {

// The panel covers (20, 20) to (219, 119) of a 320x200 window, its framed
// image (150, 80) to (209, 109).
constexpr const char* kInitLua = R"(
g_resources.setWriteDir(g_resources.getWorkDir())
g_window.resize({width = 320, height = 200})
g_fonts.importFont('/fonts/test')
local panel = g_ui.loadUIFromString([[
UIWidget
  id: panel
  pos: 20 20
  size: 200 100
  background-color: #2040a0
  border: 4 #ff0000
  border-color-bottom: #ffff00
  icon: /images/icon.png
  icon-rect: 10 40 16 16
  font: test
  color: #ffffff
  text: WWWW
  UIWidget
    id: frame
    pos: 150 80
    size: 60 30
    image-source: /images/frame.png
    image-border: 4
]], g_ui.getRootWidget())
g_logger.info('panel ' .. tostring(panel and panel:getId()))
g_app.onRun = function()
  screenshotLater = function() g_app.doScreenshot('') end
  exitLater = function() g_app.exit() end
  g_dispatcher.scheduleEvent(screenshotLater, 1000)
  g_dispatcher.scheduleEvent(exitLater, 2000)
end
)";

// 0xRRGGBB of a pixel counted from the top-left.
uint32_t rgbAt(const Image& image, int x, int y)
{
    // Pixels are stored row by row with four bytes each. Nothing checks the range here, so the
    // caller must make sure that the image is large enough.
    const uint8_t* p = &image.getPixels()[(size_t(y) * image.getWidth() + x) * 4];
    // The alpha byte is dropped; only the colour is compared.
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// A 12x12 frame for borders of 4: red corners, green edges, a blue centre.
std::string framePng()
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // Counts on how many axes the pixel lies in the outer four: (0, 0) gives 2, a corner;
            // (5, 0) gives 1, an edge; (5, 5) gives 0, the centre.
            const int edges = (x < 4 || x >= 8) + (y < 4 || y >= 8);
            pixels.push_back(edges == 2 ? 0xff0000ff : edges == 1 ? 0x00ff00ff : 0x0000ffff);
        }
    // Eight bits per channel and colour type 6, which is RGBA, match the four bytes per pixel that
    // the row length of 12 * 4 counts on.
    return testsupport::PngBuilder()
        .ihdr(12, 12, 8, 6)
        .idat(testsupport::filterRows(testsupport::rgbaRows(pixels), 12 * 4, 4, 0))
        .iend()
        .bytes();
}

} // namespace

TEST(UIWidgetDraw, APanelShowsItsBackgroundBorderIconCentredTextAndFramedImage)
{
    testsupport::TempDir dir;
    // Everything the script names must exist before the client starts, since it runs with this
    // folder as its own.
    dir.write("init.lua", kInitLua);
    dir.write("images/icon.png", testsupport::solidPng(16, 16, 0x00c000ff));
    dir.write("images/frame.png", framePng());
    dir.write("fonts/test.png", testsupport::testFontPng());
    dir.write("fonts/test.zafont", testsupport::zafontText("test", "test"));
    testsupport::ChildProcess client(kClient, {}, dir.path());
    // The script exits by itself two seconds after it starts running, so the long limit only ends
    // a client that hangs. Its output is attached to each failure because the reason appears
    // nowhere else.
    ASSERT_TRUE(client.wait(30s)) << client.output();
    ASSERT_EQ(client.exitStatus(), 0) << client.output();
    // The script logs "panel " followed by the widget's id; had the style failed to load, it would
    // log "panel nil" and the pixels below would only show the consequence.
    ASSERT_NE(client.output().find("panel panel"), std::string::npos) << client.output();

    // Read only after the client has ended, so the file is complete.
    const std::string bytes = testsupport::readFile(dir / "screenshot.png");
    const auto image = Image::loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(image) << client.output();
    // A larger window is accepted, since all samples count from the top-left; a smaller one would
    // make rgbAt read past the pixels.
    ASSERT_GE(image->getWidth(), 320);
    ASSERT_GE(image->getHeight(), 200);

    struct Sample
    {
        const char* part;
        int x, y;
        uint32_t rgb;
    };
    // Many samples sit on the first or last pixel of a part, or just beside it, so a shift by one
    // shows. The icon rect is relative to the panel, 20 + 10 = 30 and 20 + 40 = 60, while the
    // child's pos is a window position. The text is 4 * 8 = 32 wide, so it covers 104 to 135. The
    // frame's corners end at 153 and begin again at 206, which leaves 154 to 205 for its edges and
    // centre.
    const Sample samples[] = {
        { "outside the panel", 10, 10, 0x000000 },
        { "outside, right of the panel", 220, 60, 0x000000 },
        { "top border, outer row", 100, 20, 0xff0000 },
        { "top border, inner row", 100, 23, 0xff0000 },
        { "left border", 21, 60, 0xff0000 },
        { "right border", 219, 60, 0xff0000 },
        { "bottom border in its own colour", 100, 118, 0xffff00 },
        { "background inside the border", 24, 24, 0x2040a0 },
        { "background", 180, 40, 0x2040a0 },
        { "background below the icon", 35, 80, 0x2040a0 },
        { "icon, top-left pixel", 30, 60, 0x00c000 },
        { "icon, bottom-right pixel", 45, 75, 0x00c000 },
        // four 8-wide glyphs 14 high, centred: (20 + (200 - 32) / 2, 20 + (100 - 14) / 2)
        { "text, top-left pixel", 104, 63, 0xffffff },
        { "text, bottom-right pixel", 135, 76, 0xffffff },
        { "left of the text", 103, 69, 0x2040a0 },
        { "right of the text", 136, 69, 0x2040a0 },
        { "above the text", 119, 62, 0x2040a0 },
        { "below the text", 119, 77, 0x2040a0 },
        // the frame's corners keep 4x4, its edges and centre are tiled between them
        { "frame, top-left corner", 150, 80, 0xff0000 },
        { "frame, inner pixel of the top-left corner", 153, 83, 0xff0000 },
        { "frame, top edge", 154, 80, 0x00ff00 },
        { "frame, top edge far right", 205, 83, 0x00ff00 },
        { "frame, top-right corner", 206, 80, 0xff0000 },
        { "frame, left edge", 150, 95, 0x00ff00 },
        { "frame, right edge", 209, 95, 0x00ff00 },
        { "frame, centre", 180, 95, 0x0000ff },
        { "frame, centre's last pixel", 205, 105, 0x0000ff },
        { "frame, bottom edge", 180, 109, 0x00ff00 },
        { "frame, bottom-left corner", 150, 106, 0xff0000 },
        { "frame, bottom-right corner", 209, 109, 0xff0000 },
        { "background beside the frame", 149, 95, 0x2040a0 },
    };
    // A wrong sample does not end the loop, so one run lists every part that is off with its
    // place.
    for (const Sample& s : samples)
        EXPECT_EQ(rgbAt(*image, s.x, s.y), s.rgb) << s.part << " at (" << s.x << ", " << s.y << ")";
}
