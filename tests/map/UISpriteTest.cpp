// The sprite widget: ids taken only while a sprite set is loaded, the texture
// made from the sprite's image, its style keys, and its drawing stretched
// over the padding rect in the sprite colour.
#include "GameWidgetTestSupport.h"

#include "assets/SpriteManager.h"
#include "support/SpriteFileWriter.h"

namespace {

using testsupport::SprWriter;

class Sprite : public widgettest::GameWidgetTest
{
protected:
    void SetUp() override
    {
        GameWidgetTest::SetUp();
        dropSprites();
    }
    void TearDown() override
    {
        dropSprites();
        GameWidgetTest::TearDown();
    }

    // A load that fails leaves no sprite set loaded.
    static void dropSprites()
    {
        g_sprites.unload();
        ASSERT_FALSE(g_sprites.loadSpr("/no-such-sprites"));
        ASSERT_FALSE(g_sprites.isLoaded());
    }

    // Sprite 1 is an opaque grey square, sprite 2 has no image.
    void loadSprites()
    {
        SprWriter spr;
        spr.sprite({ SprWriter::Run{ 0, std::vector<uint32_t>(1024, 0x406080ffu) } }).empty();
        write("things.spr", spr.bytes(0x5eed));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }
};

TEST_F(Sprite, IdsAreTakenOnlyWhileASpriteSetIsLoaded)
{
    const auto w = std::make_shared<UISprite>();
    EXPECT_EQ(w->getSpriteId(), 0);
    EXPECT_FALSE(w->hasSprite());
    EXPECT_FALSE(w->isDraggable());
    w->setSpriteId(1);
    EXPECT_EQ(w->getSpriteId(), 0) << "nothing is stored before sprites are loaded";

    loadSprites();
    const struct
    {
        int given;
        uint16_t stored;
        bool textured;
    } cases[] = {
        { 1, 1, true },           // an image
        { 2, 2, false },          // an empty sprite: the id stays, without a texture
        { 9, 9, false },          // beyond the set
        { 65536 + 1, 1, true },   // the low 16 bits
        { 70000, 4464, false },
        { -65535, 1, true },
        { 0, 0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        w->setSpriteId(c.given);
        EXPECT_EQ(w->getSpriteId(), c.stored);
        EXPECT_EQ(w->hasSprite(), c.textured);
    }

    w->setSpriteId(1);
    w->clearSprite();
    EXPECT_EQ(w->getSpriteId(), 0);
    EXPECT_FALSE(w->hasSprite());

    // No sprite set again: neither a new id nor a clear changes the widget.
    w->setSpriteId(1);
    dropSprites();
    w->setSpriteId(2);
    w->clearSprite();
    EXPECT_EQ(w->getSpriteId(), 1);
    EXPECT_TRUE(w->hasSprite());
}

TEST_F(Sprite, TheSpriteIsStretchedOverThePaddingRectInItsColour)
{
    loadSprites();
    const auto w = widget<UISprite>(Rect(10, 10, 64, 48));
    w->setPadding(4);
    w->setBackgroundColor(Color(0, 0, 255));
    w->setSpriteId(1);
    w->setSpriteColor(Color(255, 0, 0, 128));
    const auto drawn = quads(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].rect, w->getRect()) << "the background first";
    EXPECT_FALSE(drawn[0].texture);
    EXPECT_EQ(drawn[1].rect, Rect(14, 14, 56, 40));
    ASSERT_TRUE(drawn[1].texture);
    EXPECT_EQ(drawn[1].texture->getSize(), Size(32, 32));
    EXPECT_EQ(drawn[1].color, Color(255, 0, 0, 128));

    EXPECT_TRUE(record([&] { w->drawSelf(DrawPoolType::MAP); }).empty());
}

TEST_F(Sprite, StyleKeysSetTheIdTheColourAndWhetherTheSpriteIsDrawn)
{
    loadSprites();
    const auto w = widget<UISprite>(Rect(0, 0, 32, 32));
    w->applyStyle(parseStyle("Sprite < UIWidget\n  sprite-id: 1\n  sprite-color: #00ff0080\n  sprite-visible: false\n"));
    EXPECT_EQ(w->getSpriteId(), 1);
    EXPECT_EQ(w->getSpriteColor(), Color(0, 255, 0, 128));
    EXPECT_FALSE(w->isSpriteVisible());
    EXPECT_TRUE(w->hasSprite()) << "a hidden sprite keeps its texture";
    EXPECT_TRUE(quads(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); })).empty());

    w->applyStyle(parseStyle("Sprite < UIWidget\n  sprite-visible: true\n"));
    const auto drawn = quads(record([&] { w->drawSelf(DrawPoolType::FOREGROUND); }));
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(drawn[0].texture);
}

} // namespace
