// The image style keys read from style text and the image drawing recorded
// into the real user-interface draw pool: nine pieces, fixed ratio, tiled or
// stretched, base64 sources, auto-resize and animation restarts.
#include "support/UIWidgetTestSupport.h"

#include <vector>

#include "graphics/AnimatedTexture.h"
#include "graphics/TextureManager.h"
#include "core/Crypt.h"
#include "support/GLContext.h"
#include "support/GraphicsFixtures.h"

namespace {

using Piece = UIWidget::ImagePiece;

class WidgetImage : public uitest::PooledWidgetTest
{
protected:
    // Style text whose relative paths resolve against "/styles/".
    static ZAMLNodePtr style(std::string_view text)
    {
        std::istringstream in{ std::string(text) };
        return ZAMLDocument::parse(in, "/styles/test.zaui")->children().front();
    }

    static std::string base64Png(int width, int height) { return Crypt::base64Encode(testsupport::solidPng(width, height, 0xff0000ffu)); }

    // Records one frame of the widget's image into the user-interface pool
    // and returns what the pool will draw.
    static const std::vector<DrawPool::QueuedDraw>& drawImageOf(const UIWidgetPtr& widget)
    {
        return record([&] { widget->drawImage(widget->getRect()); });
    }

    static int vertexCount(const std::vector<DrawPool::QueuedDraw>& draws)
    {
        int count = 0;
        for (const auto& draw : draws)
            count += draw.coords->getVertexCount();
        return count;
    }
};

} // namespace

void PrintTo(const UIWidget::ImagePiece& p, std::ostream* out)
{
    *out << "dest(" << p.dest.left() << "," << p.dest.top() << " " << p.dest.width() << "x" << p.dest.height() << ") src("
         << p.src.left() << "," << p.src.top() << " " << p.src.width() << "x" << p.src.height() << ")";
}

namespace {

TEST_F(WidgetImage, NinePiecesOfA100By40ImageCutFromTheClipAndTiled)
{
    write("styles/frame.png", testsupport::solidPng(20, 20, 0x00ff00ffu));
    const auto w = make("w");
    w->setRect(Rect(10, 20, 100, 40));
    w->applyStyle(style("W\n  image-source: frame.png\n  image-clip: 2 2 12 12\n  image-border: 4\n"));
    ASSERT_NE(w->getImageTexture(), nullptr);
    EXPECT_EQ(w->getImageSource(), "/styles/frame.png");

    const auto& draws = drawImageOf(w);
    // Clip 2..13 on both axes; screen 10..109 x 20..59; centre 92 x 32.
    const std::vector<Piece> expected{
        { Rect(14, 24, 92, 32), Rect(6, 6, 4, 4) },  // centre
        { Rect(10, 20, 4, 4), Rect(2, 2, 4, 4) },    // top-left
        { Rect(14, 20, 92, 4), Rect(6, 2, 4, 4) },   // top
        { Rect(106, 20, 4, 4), Rect(10, 2, 4, 4) },  // top-right
        { Rect(10, 24, 4, 32), Rect(2, 6, 4, 4) },   // left
        { Rect(106, 24, 4, 32), Rect(10, 6, 4, 4) }, // right
        { Rect(10, 56, 4, 4), Rect(2, 10, 4, 4) },   // bottom-left
        { Rect(14, 56, 92, 4), Rect(6, 10, 4, 4) },  // bottom
        { Rect(106, 56, 4, 4), Rect(10, 10, 4, 4) }, // bottom-right
    };
    EXPECT_EQ(w->getImagePieces(), expected);
    // One merged draw of 4x4 tiles: 23 x 8 in the centre, 23 on each long
    // edge, 8 on each short one and the four corners.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].state.texture, w->getImageTexture());
    EXPECT_EQ(vertexCount(draws), (184 + 2 * 23 + 2 * 8 + 4) * 6);

    // As narrow as both borders together: no centre piece.
    for (int width : { 8, 5 }) {
        SCOPED_TRACE(width);
        w->setRect(Rect(10, 20, width, 40));
        drawImageOf(w);
        ASSERT_EQ(w->getImagePieces().size(), 8u);
        EXPECT_EQ(w->getImagePieces()[0].dest, Rect(10, 20, 4, 4));
    }
}

TEST_F(WidgetImage, AZeroBorderLeavesItsPiecesEmptyAndUndrawn)
{
    write("styles/frame.png", testsupport::solidPng(12, 12, 0x00ff00ffu));
    const auto w = make("w");
    w->setRect(Rect(0, 0, 20, 20));
    w->applyStyle(style("W\n  image-source: frame.png\n  image-border: 4\n"));
    drawImageOf(w);
    EXPECT_EQ(w->getImagePieces().size(), 9u);

    // A setter forgets the pieces although the screen rect is the same.
    w->setImageBorderLeft(0);
    const auto& draws = drawImageOf(w);
    ASSERT_EQ(w->getImagePieces().size(), 9u);
    EXPECT_EQ(w->getImagePieces()[0], (Piece{ Rect(0, 4, 16, 12), Rect(0, 4, 8, 4) }));
    // Centre 2 x 3 tiles of 8 x 4, top and bottom 2 each, right 3 of 4 x 4,
    // the two right corners; the left column is skipped.
    EXPECT_EQ(vertexCount(draws), (6 + 2 + 2 + 3 + 2) * 6);

    // With no centre and an empty top-left corner, the one-shot opacity is
    // spent on that corner, not on the first piece drawn.
    w->setImageBorderRight(20);
    const auto& list = record([&] {
        g_drawPool.setOpacity(0.5f, true);
        w->drawImage(w->getRect());
    });
    ASSERT_EQ(w->getImagePieces().size(), 8u);
    ASSERT_FALSE(list.empty());
    EXPECT_FLOAT_EQ(list[0].state.opacity, 1.f);

    // The bordered flag stays, also at border 0.
    w->setImageBorder(0);
    EXPECT_TRUE(w->hasProp(UIWidget::PropImageBordered));
}

TEST_F(WidgetImage, FixedRatioDrawsTheCentredCutOfTheDestinationsShape)
{
    struct Case
    {
        Size dest;
        Rect source;
    };
    const std::vector<Case> cases{
        { Size(50, 50), Rect(25, 0, 50, 50) },   // the centre square
        { Size(200, 50), Rect(0, 12, 100, 25) }, // the middle band
        { Size(100, 50), Rect(0, 0, 100, 50) },
    };
    const auto w = make("w");
    w->applyStyle(style("W\n  image-source: base64:" + base64Png(100, 50) + "\n  image-fixed-ratio: true\n  image-clip: 1 1 2 2\n"));
    ASSERT_NE(w->getImageTexture(), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest.width());
        w->setRect(Rect(Point(5, 5), c.dest));
        const auto& draws = drawImageOf(w);
        EXPECT_EQ(w->getImagePieces(), (std::vector<Piece>{ { Rect(Point(5, 5), c.dest), c.source } }));
        EXPECT_EQ(vertexCount(draws), 6);
    }
}

TEST_F(WidgetImage, RepeatedTilesTheSourceAndPlainStretchesIt)
{
    write("styles/tile.png", testsupport::solidPng(8, 8, 0x0000ffffu));
    const auto w = make("w");
    w->setRect(Rect(0, 0, 20, 10));
    w->applyStyle(style("W\n  image-source: tile.png\n  image-color: #ff000080\n"));
    const auto& stretched = drawImageOf(w);
    ASSERT_EQ(stretched.size(), 1u);
    EXPECT_EQ(vertexCount(stretched), 6);
    EXPECT_EQ(stretched[0].state.color, Color(255, 0, 0, 128));

    w->applyStyle(style("W\n  image-repeated: true\n"));
    // Tiles start at x 0, 8, 16 and y 0, 8; the last ones are cut.
    EXPECT_EQ(vertexCount(drawImageOf(w)), 3 * 2 * 6);

    // The image rect places the drawing and replaces the widget's size.
    w->applyStyle(style("W\n  image-repeated: false\n  image-offset: 3 4\n  image-size: 6 5\n"));
    drawImageOf(w);
    EXPECT_EQ(w->getImagePieces(), (std::vector<Piece>{ { Rect(3, 4, 6, 5), Rect(0, 0, 8, 8) } }));
}

TEST_F(WidgetImage, SourceValuesRemoveLoadOrDecodeTheImage)
{
    write("styles/a.png", testsupport::solidPng(4, 4, 0xffffffffu));
    const auto w = make("w");
    w->setRect(Rect(0, 0, 10, 10));
    // Any prefix but "base64" before a colon: the text after it is the path.
    w->applyStyle(style("W\n  image-source: file:a.png\n"));
    EXPECT_EQ(w->getImageSource(), "/styles/a.png");
    ASSERT_NE(w->getImageTexture(), nullptr);

    // Base64 data loads an image and keeps the source text.
    w->applyStyle(style("W\n  image-source: base64:" + base64Png(3, 2) + "\n"));
    EXPECT_EQ(w->getImageTextureWidth(), 3);
    EXPECT_EQ(w->getImageSource(), "/styles/a.png");

    for (const char* value : { "none", "", "base64:" }) {
        SCOPED_TRACE(value);
        w->applyStyle(style("W\n  image-source: file:a.png\n"));
        w->applyStyle(style(std::string("W\n  image-source: ") + value + "\n"));
        EXPECT_EQ(w->getImageTexture(), nullptr);
        EXPECT_EQ(w->getImageSource(), "");
    }
    EXPECT_TRUE(drawImageOf(w).empty());

    // A relative path in a style read from no directory: the resolver's
    // error is logged, the keys before it stay applied.
    luatest::LogCapture log;
    w->applyStyle(parseStyle("W\n  image-border: 2\n  image-source: a.png\n"));
    EXPECT_EQ(log.matching("Invalid source path 'test.zaui:3' for file 'a.png'").size(), 1u);
    EXPECT_EQ(w->getImageBorderTop(), 2);
    EXPECT_EQ(w->getImageTexture(), nullptr);
}

TEST_F(WidgetImage, BadBase64DataLogsAndLeavesNoImage)
{
    const std::string png = testsupport::solidPng(4, 4, 0xffffffffu);
    const std::string encoded = Crypt::base64Encode(png);
    const std::vector<std::string> payloads{
        "!!!!",                                           // nothing in the alphabet
        Crypt::base64Encode("hello, not a picture"),      // decodes, but is no PNG
        encoded.substr(0, encoded.size() / 2),            // a truncated PNG
        encoded.substr(0, 20) + " " + encoded.substr(20), // the codec stops at the blank
    };
    const auto w = make("bad");
    w->setRect(Rect(0, 0, 10, 10));
    for (const std::string& payload : payloads) {
        SCOPED_TRACE(payload.substr(0, 24));
        w->setImageSource(encoded, true);
        ASSERT_NE(w->getImageTexture(), nullptr);
        luatest::LogCapture log;
        w->setImageSource(payload, true);
        EXPECT_EQ(w->getImageTexture(), nullptr);
        EXPECT_EQ(log.matching("widget 'bad': its base64 image data give no PNG or APNG image").size(), 1u);
        EXPECT_TRUE(drawImageOf(w).empty());
        EXPECT_EQ(w->getRect(), Rect(0, 0, 10, 10));
    }
}

TEST_F(WidgetImage, AutoResizeAndEmptyRectsTakeTheImageSize)
{
    write("i32x16.png", testsupport::solidPng(32, 16, 0xffffffffu));
    write("i64x32.png", testsupport::solidPng(64, 32, 0xffffffffu));
    struct Case
    {
        const char* name;
        Rect before;
        bool autoResize;
        const char* path;
        Rect after;
    };
    const std::vector<Case> cases{
        { "empty widget", Rect(), false, "/i32x16.png", Rect(0, 0, 32, 16) },
        { "auto-resize", Rect(5, 6, 10, 10), true, "/i64x32.png", Rect(5, 6, 64, 32) },
        { "valid size kept", Rect(5, 6, 10, 10), false, "/i64x32.png", Rect(5, 6, 10, 10) },
        { "width 0", Rect(5, 6, 0, 10), false, "/i64x32.png", Rect(5, 6, 64, 10) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = make();
        w->setRect(c.before);
        w->setImageAutoResize(c.autoResize);
        w->setImageSource(c.path);
        EXPECT_EQ(w->getRect(), c.after);
    }

    // A missing file: no image, the size as it was.
    const auto w = make();
    luatest::LogCapture log;
    w->setImageSource("/missing.png");
    EXPECT_EQ(w->getImageTexture(), nullptr);
    EXPECT_EQ(w->getRect(), Rect());
    EXPECT_EQ(log.matching("/missing.png").size(), 1u);
}

TEST_F(WidgetImage, SmoothingAppliesToTheNextSource)
{
    write("a.png", testsupport::solidPng(4, 4, 0xffffffffu));
    write("b.png", testsupport::solidPng(4, 4, 0xffffffffu));
    const auto w = make();
    w->setImageSource("/a.png");
    const TexturePtr first = w->getImageTexture();
    ASSERT_NE(first, nullptr);
    w->setImageSmooth(true);
    EXPECT_TRUE(w->isImageSmooth());
    EXPECT_EQ(w->getImageTexture(), first);
    EXPECT_FALSE(first->isSmooth());
    w->setImageSource("/b.png");
    EXPECT_TRUE(w->getImageTexture()->isSmooth());
}

TEST_F(WidgetImage, AnimatedImagesStartOverOnANewSource)
{
    write("anim.png", testsupport::animatedPng(2, 2, { 0xff0000ffu, 0x00ff00ffu, 0x0000ffffu }, 100));
    const auto w = make();
    w->setRect(Rect(0, 0, 2, 2));

    // The texture's shared clock, which advances only once its frames are
    // on the card.
    w->setImageSource("/anim.png");
    auto animated = std::dynamic_pointer_cast<AnimatedTexture>(w->getImageTexture());
    ASSERT_NE(animated, nullptr);
    {
        testsupport::GLContext context;
        ASSERT_TRUE(context.isValid()) << context.error();
        animated->create();
        animated->update();
        clock.advanceMillis(150);
        animated->update();
        ASSERT_EQ(animated->getCurrentFrame(), 1u);
        w->setImageSource("/anim.png");
        EXPECT_EQ(animated->getCurrentFrame(), 0u);
        clock.advanceMillis(50);
        animated->update();
        EXPECT_EQ(animated->getCurrentFrame(), 0u); // its timer started over too
        poll(); // the frames' GL work while the context is current
    }
    EXPECT_EQ(drawImageOf(w)[0].state.texture, animated);

    // The widget's own clock: the frame drawn follows it, and a new source
    // starts it at the first frame again.
    w->applyStyle(style("W\n  image-individual-animation: true\n"));
    w->setImageSource("/anim.png");
    EXPECT_EQ(drawImageOf(w)[0].state.texture, animated->getFrames()[0]);
    clock.advanceMillis(150);
    EXPECT_EQ(drawImageOf(w)[0].state.texture, animated->getFrames()[1]);
    clock.advanceMillis(150);
    EXPECT_EQ(drawImageOf(w)[0].state.texture, animated->getFrames()[2]);
    w->setImageSource("/anim.png");
    EXPECT_EQ(drawImageOf(w)[0].state.texture, animated->getFrames()[0]);
    EXPECT_EQ(animated->getCurrentFrame(), 0u);
}

TEST_F(WidgetImage, GeometryKeysAndSettersShapeTheImageRect)
{
    const auto w = make();
    EXPECT_FALSE(w->getImageRect().isValid());
    w->applyStyle(style("W\n  image-rect: 0 0 10 10\n  image-offset: 2 3\n"));
    EXPECT_EQ(w->getImageRect(), Rect(2, 3, 10, 10));
    w->applyStyle(style("W\n  image-offset-x: 4\n  image-height: 5\n"));
    EXPECT_EQ(w->getImageRect(), Rect(4, 3, 8, 5)); // the right edge stays
    w->setImageWidth(7);
    EXPECT_EQ(w->getImageSize(), Size(7, 5));
    EXPECT_EQ(w->getImageOffset(), Point(4, 3));

    // A key that does not cast stops the pass; the keys before it stay.
    luatest::LogCapture log;
    w->applyStyle(style("W\n  image-border-right: 2\n  image-border-top: wide\n  image-color: red\n"));
    EXPECT_EQ(w->getImageBorderRight(), 2);
    EXPECT_EQ(w->getImageColor(), Color::white);
    EXPECT_EQ(log.matching("failed to apply style").size(), 1u);
}

} // namespace
