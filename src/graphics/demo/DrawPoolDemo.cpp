// Records the user-interface pool on a worker thread and replays it on the
// main thread into the window: a plain text and a text with coloured runs in
// a generated bitmap font, and a particle effect from a generated particle
// file. Writes a screenshot of the last frame.
//
//   drawpool-demo [--frames N] [--dir DIR] [--screenshot FILE]
//
// DIR (default: a new folder under /tmp) receives the generated font and
// particle files; FILE defaults to DIR/screenshot.png.
#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "core/ThreadPool.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/FontManager.h"
#include "graphics/Graphics.h"
#include "image/Image.h"
#include "graphics/Painter.h"
#include "graphics/ParticleManager.h"
#include "graphics/TextureManager.h"
#include "platform/PlatformWindow.h"
#include "stdext/time.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

// 16 x 14 cells of 8 x 16 pixels for the glyphs 32..255; each glyph is a
// solid white block 4 + (glyph % 4) pixels wide, the space cell is empty.
std::string glyphAtlas()
{
    Image atlas(Size(16 * 8, 14 * 16));
    auto& pixels = atlas.getPixels();
    for (int glyph = 33; glyph < 256; ++glyph) {
        // Glyph 65 is cell 33, so column 1 of row 2: its block starts at x 8, y 32 and is 4 + 1 =
        // 5 pixels wide. Filling 14 of the 16 rows leaves the lowest two empty.
        const int cell = glyph - 32;
        const int x0 = 8 * (cell % 16);
        const int y0 = 16 * (cell / 16);
        for (int y = y0; y < y0 + 14; ++y)
            for (int x = x0; x < x0 + 4 + glyph % 4; ++x)
                std::memset(&pixels[(size_t(y) * atlas.getWidth() + x) * 4], 0xFF, 4);
    }
    return atlas.encodePNG();
}

const char* kFont = R"(Font
  name: demo
  texture: demo-font
  height: 14
  glyph-size: 8 16
  space-width: 6
  spacing: 1 0
)";

// The emitter refers to the particle by its name, spark, and main() creates the effect by its
// name, sparks. Renaming either means changing both places.
const char* kParticles = R"(Particle
  name: spark
  colors: #ffff00 #ffff00
  colors-stops: 0 1
  size: 6 6
  min-velocity: 0
  max-velocity: 30
  acceleration: 0
  max-position-radius: 20
  duration: 10

Effect
  name: sparks
  description: a yellow cloud
  System
    Emitter
      burst-count: 40
      burst-rate: 2
      particle-type: spark
)";

// Runs inside the preDraw() callback on a pool worker, so it only records; the main thread replays
// the result with drawPool().
void recordInterface(const BitmapFontPtr& font, const ParticleEffectPtr& effect)
{
    font->drawText("Plain text", Rect(10, 10, 300, 20), Color::white, Fw::AlignTopLeft);

    const std::string coloured = "Red Green Blue";
    Size size;
    // The result is bound by reference, so the positions are copied into a vector owned here
    // before the font is used again.
    const auto& positions = font->computeGlyphPositions(coloured, Fw::AlignTopLeft, &size);
    const std::vector<Point> glyphs(positions.begin(), positions.end());
    BitmapFont::ColoredCoords runs;
    // Each pair is the index of the first character of a run and its colour: in "Red Green Blue"
    // the words begin at 0, 4 and 10.
    font->buildColoredTextCoords(runs, coloured, {{0, Color::red}, {4, Color::green}, {10, Color::blue}}, size,
                                 Fw::AlignTopLeft, Rect(10, 40, 300, 20), glyphs);
    // Each colour has its own coordinates, so the text is recorded as one textured buffer per run.
    for (const auto& [color, coords] : runs)
        g_drawPool.addTexturedCoordsBuffer(font->getTexture(), coords, color);

    if (effect) {
        // The push and pop keep the shift to (240, 140) from reaching whatever is recorded after
        // the effect.
        g_drawPool.pushTransformMatrix();
        g_drawPool.translate(240, 140);
        effect->render();
        g_drawPool.popTransformMatrix();
    }
}

std::string screenshotPng(const Size& size)
{
    std::vector<uint8_t> pixels(size_t(size.width()) * size_t(size.height()) * 4);
    // Rows without padding are what the Image constructor expects.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    Image image(size, 4, pixels.data());
    // GL delivers the bottom row first, while a PNG stores the top row first.
    image.flipVertically();
    // Blending can leave alpha below 255 in the framebuffer; forcing it to opaque keeps the saved
    // picture from showing holes.
    for (size_t i = 3; i < image.getPixels().size(); i += 4)
        image.getPixels()[i] = 255;
    return image.encodePNG();
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 30;
    std::filesystem::path dir;
    std::filesystem::path screenshot;
    // Options are read as pairs of key and value. A last key without a value is ignored, and an
    // unknown key is skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        // atoi() gives 0 for text that is not a number, which then becomes one frame.
        if (key == "--frames")
            frames = std::max(1, std::atoi(argv[i + 1]));
        else if (key == "--dir")
            dir = argv[i + 1];
        else if (key == "--screenshot")
            screenshot = argv[i + 1];
    }
    if (dir.empty()) {
        // mkdtemp() writes the chosen name over the six X characters, so this has to be a writable
        // array and not a string literal.
        char pattern[] = "/tmp/drawpool-demo-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("drawpool-demo: mkdtemp");
            return 1;
        }
        dir = pattern;
    }
    if (screenshot.empty())
        screenshot = dir / "screenshot.png";

    // Needed when --dir names a folder that does not exist yet; an existing one is no error.
    std::filesystem::create_directories(dir);
    if (!writeFile(dir / "demo-font.png", glyphAtlas()) || !writeFile(dir / "demo.zafont", kFont) ||
        !writeFile(dir / "demo.zaps", kParticles)) {
        std::fprintf(stderr, "drawpool-demo: cannot write the fixtures into %s\n", dir.c_str());
        return 1;
    }

    g_clock.update();
    g_resources.init(argv[0]);
    // The imports below name their files as "/demo", so the folder has to be on the search path
    // before them.
    g_resources.addSearchPath(dir.string());

    bool running = true;
    // Closing the window only clears the flag: the current frame is finished, the loop ends, and
    // the shutdown at the end of main() still runs.
    g_window.setOnClose([&running] { running = false; });
    g_window.init();
    g_window.resize(Size(kWidth, kHeight));
    g_window.setTitle("draw pool demo");
    g_window.show();

    g_graphics.init();
    g_drawPool.init(32);

    int status = 0;
    try {
        g_fonts.importFont("/demo");
        if (!g_particles.importParticle("/demo"))
            throw std::runtime_error("the particle file did not load");
        // The font and the effect are held inside the try block, so these references are released
        // before the terminate calls below, also after an exception.
        const BitmapFontPtr font = g_fonts.getFont("demo");
        const ParticleEffectPtr effect = g_particles.createEffect("sparks");

        Size size;
        for (int frame = 0; running && frame < frames; ++frame) {
            g_clock.update();
            g_mainDispatcher.poll();
            g_window.poll();
            // Viewport, painter resolution and pool size change together, and before recording, so
            // that a frame is recorded and replayed at the same size.
            if (g_window.getSize() != size) {
                size = g_window.getSize();
                g_graphics.setViewportSize(size);
                g_painter->setResolution(size);
                g_drawPool.get(DrawPoolType::FOREGROUND)->resize(size);
            }

            // The draw thread's part, on a pool worker: advance and record.
            g_threadPool
                .submitTask([&] {
                    // The main thread blocks in get() until this task is done. That keeps
                    // recording and replay from overlapping and makes it valid to capture the
                    // locals by reference.
                    g_particles.poll();
                    // When the pool declines a repaint nothing new is recorded in this frame, yet
                    // the loop below still calls drawPool() for it.
                    if (g_drawPool.canRepaint(DrawPoolType::FOREGROUND))
                        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { recordInterface(font, effect); });
                })
                .get();

            // The main thread's part: replay and composite in order 0 to 4.
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            for (int t = 0; t < int(DrawPoolType::LAST); ++t)
                g_drawPool.drawPool(DrawPoolType(t));
            // The pixels have to be read before swapBuffers(), because the back buffer's contents
            // are not guaranteed after a swap.
            if (frame + 1 == frames && !writeFile(screenshot, screenshotPng(size)))
                throw std::runtime_error("cannot write the screenshot");
            g_window.swapBuffers();
            stdext::millisleep(16);
        }
        std::printf("screenshot %s\n", screenshot.c_str());
    } catch (const std::exception& e) {
        // A failure falls through to the same shutdown as a normal end and differs only in the
        // exit status.
        std::fprintf(stderr, "drawpool-demo: %s\n", e.what());
        status = 1;
    }

    // Users of textures and GL objects are shut down before g_graphics, and the window goes after
    // it.
    g_particles.terminate();
    g_fonts.clearFonts();
    g_drawPool.terminate();
    g_textures.terminate();
    g_graphics.terminate();
    g_window.terminate();
    g_resources.terminate();
    return status;
}
