// Runs drawpool-demo in a window on the test's own X server and checks its
// screenshot: the plain text, the coloured runs and the particle cloud show.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "image/Image.h"
#include "stdext/Rect.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

// POSIX leaves it to the program to declare this variable; no header has to.
extern char** environ;

namespace {

// Gives the program's exit code, or a negative number no exit code can equal: -1 when it could not
// be started, -2 when it was not reaped within the timeout, -3 when it did not exit by itself, for
// example on a signal.
int runDemo(const std::vector<std::string>& args, std::chrono::seconds timeout)
{
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which therefore must outlive the spawn. The cast
    // only satisfies the C signature, and the list has to end with a null pointer.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (!testsupport::reapChild(pid, status, timeout))
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

struct Counts
{
    int white = 0, red = 0, green = 0, blue = 0, yellow = 0;
};

// The area includes its bottom and right edges and must lie within the image; the caller checks
// the size first.
Counts countColours(const Image& image, const Rect& area)
{
    Counts c;
    const auto& px = image.getPixels();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const uint8_t* p = &px[(size_t(y) * image.getWidth() + x) * 4];
            // Blended edge pixels have components between 50 and 200 and count for no colour, so
            // only solid parts of glyphs and particles are counted. A true comparison adds 1.
            const bool r = p[0] > 200, g = p[1] > 200, b = p[2] > 200;
            const bool r0 = p[0] < 50, g0 = p[1] < 50, b0 = p[2] < 50;
            c.white += r && g && b;
            c.red += r && g0 && b0;
            c.green += r0 && g && b0;
            c.blue += r0 && g0 && b;
            c.yellow += r && g && b0;
        }
    }
    return c;
}

TEST(DrawPoolDemo, WorkerRecordedTextsAndParticlesShowInTheScreenshot)
{
    testsupport::TempDir dir;
    const std::string shot = (dir.path() / "shot.png").string();
    // Any other result, a negative one included, stops the test before it reads a screenshot that
    // may not exist.
    ASSERT_EQ(runDemo({DRAWPOOL_DEMO, "--frames", "20", "--dir", dir.path().string(), "--screenshot", shot},
                      std::chrono::seconds(60)),
              0);
    const std::string bytes = testsupport::readFile(shot);
    const auto image = Image::loadPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_TRUE(image);
    // The window manager decides the final size; the demo draws in the top-left 320 x 200.
    ASSERT_GE(image->getWidth(), 320);
    ASSERT_GE(image->getHeight(), 200);

    const Counts plain = countColours(*image, Rect(10, 10, 200, 14));
    // The counts are lower bounds, not exact numbers, so small differences in how glyphs are drawn
    // do not matter.
    EXPECT_GT(plain.white, 200) << "the plain text";
    const Counts runs = countColours(*image, Rect(10, 40, 200, 14));
    EXPECT_GT(runs.red, 50) << "the first run";
    EXPECT_GT(runs.green, 100) << "the second run";
    EXPECT_GT(runs.blue, 100) << "the third run";
    // One white pixel is enough to fail: it would mean that part of the text fell back to the
    // plain colour.
    EXPECT_EQ(runs.white, 0) << "no glyph of the coloured text is drawn white";
    const Counts cloud = countColours(*image, Rect(180, 80, 120, 119));
    EXPECT_GT(cloud.yellow, 100) << "the particle effect";
    const Counts empty = countColours(*image, Rect(10, 120, 100, 60));
    EXPECT_EQ(empty.white + empty.yellow + empty.red, 0) << "nothing where nothing was drawn";
}

} // namespace
