// Thing-type atlases built from both asset generations (legacy spr files and
// the appearance catalog's sprite sheets), their frame placements and the
// opaque tri-state, asynchronous builds, the texture sweep, and frames drawn
// into a draw pool, checked as the commands it recorded.
#include "support/AssetTestSupport.h"
#include "assets/SpriteAppearances.h"
#include "assets/SpriteManager.h"
#include "assets/schemas/appearances.pb.h"
#include "runtime/EventDispatcher.h"
#include "core/ThreadPool.h"
#include "assets/GameConfig.h"
#include "graphics/DrawPoolManager.h"
#include "image/Image.h"
#include "graphics/Texture.h"
#include "support/ManualClock.h"
#include "support/RecordedDraws.h"
#include "support/Eventually.h"
#include "support/SpriteFileWriter.h"
#include "support/SpriteSheetWriter.h"
#include "support/RecordedDraws.h"

#include <chrono>
#include <future>
#include <thread>
#include <vector>

using luatest::LogCapture;
using testsupport::DatWriter;
using testsupport::RecordedRect;
using testsupport::recordedRects;
using testsupport::SprWriter;
using testsupport::RecordedRect;
using testsupport::recordedRects;
namespace pb = zantor::protobuf::appearances;

namespace {

// Writes small hand-made sprites as legacy spr files or catalog sheets, loads them into the global
// managers, and compares the atlases, frame placements and recorded draws with numbers worked out
// by hand. The fixture's loaders bring a test to the point where types exist but have no atlas;
// the first getTexture() call then builds one, or queues a task for it in asynchronous mode. Frame
// placements and the opaque value become known with that build, so tests ask for the texture
// first. The managers outlive a test, so the fixture puts their state back afterwards.
constexpr int S = 32;
// Colours are packed as red, green, blue, alpha from the high byte down, the order in which
// paint() unpacks them.
constexpr uint32_t Grey = 0x808080ff;
constexpr uint32_t Red = 0xff0000ff;
constexpr uint32_t Green = 0x00ff00ff;
constexpr uint32_t Blue = 0x0000ffff;
constexpr uint32_t Yellow = 0xffff00ff;

// Runs of an S x S spr sprite whose pixels inside the rectangle have the colour.
std::vector<SprWriter::Run> rectSprite(const Rect& rect, uint32_t rgba = Grey)
{
    std::vector<SprWriter::Run> runs;
    int written = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        // The first number of a run is the gap of unwritten pixels since the previous run. For
        // Rect(3, 5, 29, 27) the first row starts at 5 * 32 + 3 = 163, a gap of 163, and ends at
        // 192; the next starts at 195, a gap of 3.
        const int start = y * S + rect.left();
        runs.push_back({ static_cast<uint16_t>(start - written), std::vector<uint32_t>(size_t(rect.width()), rgba) });
        written = start + rect.width();
    }
    // Nothing is added for the pixels below the rectangle, so the runs of a partial sprite may
    // stop short of 32 x 32 pixels.
    return runs;
}
// Gives 32 runs, one a row, each with a gap of 0.
std::vector<SprWriter::Run> fullSprite(uint32_t rgba = Grey) { return rectSprite(Rect(0, 0, S, S), rgba); }

// Paints a rectangle of a 384 x 384 sheet.
void paint(std::vector<uint8_t>& sheet, const Rect& rect, uint32_t rgba)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            // Rows follow each other at four bytes a pixel: with a width of 384, pixel (10, 20)
            // starts at byte (20 * 384 + 10) * 4 = 30760.
            uint8_t* p = &sheet[(size_t(y) * SpriteSheet::Size + x) * 4];
            p[0] = uint8_t(rgba >> 24);
            p[1] = uint8_t(rgba >> 16);
            p[2] = uint8_t(rgba >> 8);
            p[3] = uint8_t(rgba);
        }
}

// Zero bytes mean zero alpha, so just the painted blocks count towards a frame's opaque rectangle.
std::vector<uint8_t> emptySheet() { return std::vector<uint8_t>(SpriteSheet::PixelBytes, 0); }

// Keeps the global configuration, sprite stores, thread pool and protocol version in a known state
// around each test, and offers one loader for each asset generation.
class ThingTextures : public assettest::ThingsTest
{
protected:
    void SetUp() override
    {
        ThingsTest::SetUp();
        write("data/setup.zaml", "game\n  sprite-size: 32\n");
        // The setup file has to exist before init() reads it. The assertion then stops a test
        // whose cells are not the 32 pixels that the expected rectangles are worked out with.
        g_gameConfig.init();
        ASSERT_EQ(g_gameConfig.getSpriteSize(), S);
        g_spriteAppearances.init();
    }
    void TearDown() override
    {
        // Builds still queued hold their types: let them finish first.
        g_threadPool.wait();
        // The light adder, the loading mode and the protocol version are global, so a value left
        // here would leak into the next test.
        ThingType::setLightSourceAdder(nullptr);
        g_sprites.setLoadingAsync(false);
        g_sprites.unload();
        g_spriteAppearances.terminate();
        g_game.setProtocolVersion(0);
        ThingsTest::TearDown();
    }

    // Loads the dat first and the sprites second, and gives false as soon as one of them fails. No
    // atlas is built yet, so a test can still change options such as a type's opacity.
    bool loadLegacy(const DatWriter& dat, const SprWriter& spr)
    {
        write("things.spr", spr.bytes(0x1234, true));
        return load(dat) && g_sprites.loadSpr("/things");
    }

    // Sheets are (file name, sheet type, first id, last id, pixels).
    struct Sheet
    {
        std::string file;
        // The tests use 0 for a sheet of 32 x 32 sprites and 3 for one of 64 x 64 sprites.
        int type;
        int firstId;
        int lastId;
        std::vector<uint8_t> rgba;
    };
    // Writes every sheet and adds its entry to the index, then writes the index and the
    // appearances. The load comes last because it needs all of these files.
    bool loadCatalog(const pb::Appearances& appearances, const std::vector<Sheet>& sheets)
    {
        // The array stays open here, so that each sheet can append an entry with a leading comma;
        // the closing bracket is added when the index is written.
        std::string index = R"([{"type": "appearances", "file": "appearances.dat"})";
        for (const Sheet& sheet : sheets) {
            write("catalog/" + sheet.file, testsupport::spriteSheetFile(sheet.rgba));
            index += stdext::format_string(R"(, {"type": "sprite", "file": "%s", "spritetype": %d, "firstspriteid": %d, "lastspriteid": %d})",
                                           sheet.file, sheet.type, sheet.firstId, sheet.lastId);
        }
        write("catalog/catalog-content.json", index + "]");
        write("catalog/appearances.dat", appearances.SerializeAsString());
        // The version decides whether the protobuf format is in use, so it is set before that is
        // checked and before the load.
        g_game.setProtocolVersion(1281);
        return g_game.isUsingProtobuf() && g_things.loadAppearances("/catalog/");
    }

    static const ThingTypePtr& creature(uint16_t id) { return g_things.getThingType(id, ThingCategoryCreature); }

    // Asks for the texture first, because a type has no placements until its atlas is built. If a
    // check fails, the test goes on with a default placement, and later comparisons may fail as a
    // result.
    static FramePlacement placement(const ThingTypePtr& type, int frame, int phase = 0)
    {
        FramePlacement placement;
        EXPECT_NE(type->getTexture(phase), nullptr);
        EXPECT_TRUE(type->getFramePlacement(phase, frame, placement)) << "frame " << frame;
        return placement;
    }
};

// The 2 x 2 creature of the catalog: four directions, a colour-mask layer.
// Layer 0 of direction x holds a grey block that moves with x; the mask
// sprite has a band of each mask colour.
pb::Appearances catalogCreature(std::vector<uint8_t>& sheet, int phases = 1)
{
    // Each phase takes 8 sprite ids and a sheet has 36 cells of 64 x 64, so at most 4 phases fit.
    pb::Appearances appearances;
    pb::Appearance& outfit = *appearances.add_outfit();
    outfit.set_id(1);
    pb::SpriteInfo& info = *outfit.add_frame_group()->mutable_sprite_info();
    // The pattern width holds the four directions, and the second layer holds the colour masks.
    info.set_pattern_width(4);
    info.set_pattern_height(1);
    info.set_pattern_depth(1);
    info.set_layers(2);
    for (int p = 0; p < phases && phases > 1; ++p)
        info.mutable_animation()->add_sprite_phase()->set_duration_min(100);
    // 64 x 64 cells, six to a sheet row; sprite id n sits in cell n - 1.
    for (int p = 0; p < phases; ++p)
        for (int x = 0; x < 4; ++x)
            for (int layer = 0; layer < 2; ++layer) {
                // Ids run through the layers first, then the directions, then the phases, the
                // order in which they are added. Direction 2 of phase 0 has body 5 and mask 6; id
                // 6 sits at (320, 0) and id 7 starts the next row at (0, 64).
                const int id = (p * 4 + x) * 2 + layer + 1;
                info.add_sprite_id(uint32_t(id));
                const Point cell(((id - 1) % 6) * 64, ((id - 1) / 6) * 64);
                if (layer == 0) {
                    // The shift of one pixel for each direction makes a mix-up of directions show
                    // in the measured rectangle.
                    paint(sheet, Rect(cell + Point(10 + x, 20), 30, 40), Grey);
                } else {
                    // The four bands of 16 rows fill the cell: red from row 0, green from 16, blue
                    // from 32 and yellow from 48.
                    const uint32_t bands[] = { Red, Green, Blue, Yellow };
                    for (int b = 0; b < 4; ++b)
                        paint(sheet, Rect(cell + Point(0, 16 * b), 64, 16), bands[b]);
                }
            }
    return appearances;
}

} // namespace

TEST_F(ThingTextures, LegacyAtlasesHoldEveryFrameOfAPhaseInTheSmallestFittingSize)
{
    DatWriter dat;
    const auto addItem = [&dat](int width, int height, int patternX) {
        auto& group = dat.addItem().group();
        group.width = uint8_t(width);
        group.height = uint8_t(height);
        group.patternX = uint8_t(patternX);
        // spriteCount() follows from the dimensions, so they have to be set before the list is
        // filled.
        group.sprites.assign(group.spriteCount(), 1);
    };
    addItem(1, 1, 4); // 100
    addItem(1, 1, 8); // 101
    addItem(2, 1, 2); // 102
    auto& outfit = dat.addCreature().group();
    outfit.width = outfit.height = 2;
    outfit.patternX = 4;
    outfit.layers = 2;
    // Four cells of layer 0, then four of the red mask layer, per pattern.
    for (uint64_t i = 0; i < outfit.spriteCount(); ++i)
        outfit.sprites.push_back((i / 4) % 2 == 0 ? 1 : 2);
    SprWriter spr;
    spr.sprite(fullSprite()).sprite(fullSprite(Red));
    ASSERT_TRUE(loadLegacy(dat, spr));

    // The creature's 20 frames are four directions times a body and four masks, with one atlas row
    // for each of these five sets. Frame 5 is column 1 of row 1, at (64, 64); frame 19 is column 3
    // of row 4, at (192, 256). Five rows of 64 need 320 pixels, which the atlas rounds up to 512.
    const struct
    {
        const char* what;
        ThingTypePtr type;
        Size atlas;
        size_t frames;
        int frame;
        Rect frameRect;
        bool covered;
    } cases[] = {
        { "four patterns: 2 x 2 cells, not 1 x 4", item(100), Size(64, 64), 4, 3, Rect(32, 32, 32, 32), true },
        { "eight patterns: 2 wide, 4 high", item(101), Size(64, 128), 8, 5, Rect(32, 64, 32, 32), true },
        { "a wide item: one frame a row", item(102), Size(64, 64), 2, 1, Rect(0, 32, 64, 32), true },
        { "2 x 2 creature with masks: 8 x 16 cells, 4 frames a row; the red mask", creature(1), Size(256, 512), 20, 5,
          Rect(64, 64, 64, 64), true },
        { "the yellow mask of a red sprite is empty", creature(1), Size(256, 512), 20, 19, Rect(192, 256, 64, 64), false },
    };
    for (const auto& c : cases) {
        const TexturePtr texture = c.type->getTexture(0);
        ASSERT_NE(texture, nullptr) << c.what;
        EXPECT_EQ(texture->getSize(), c.atlas) << c.what;
        EXPECT_TRUE(texture->hasMipmaps()) << c.what;
        // The same pointer shows that the second call reuses the atlas.
        EXPECT_EQ(c.type->getTexture(0), texture) << c.what << ": built once";
        const FramePlacement frame = placement(c.type, c.frame);
        EXPECT_EQ(frame.frameRect, c.frameRect) << c.what;
        if (c.covered) {
            EXPECT_EQ(frame.opaqueRect, c.frameRect) << c.what << ": the sprites cover the frame";
            EXPECT_EQ(frame.opaqueOffset, Point(0, 0)) << c.what;
        } else {
            // A frame without opaque pixels has an inverted rectangle, from its bottom right to
            // its top left: here from (255, 319) to (192, 256).
            EXPECT_EQ(frame.opaqueRect, Rect(c.frameRect.bottomRight(), c.frameRect.topLeft())) << c.what;
        }
        FramePlacement none;
        // The frame count is the first index out of range, which gives false and no placement.
        EXPECT_FALSE(c.type->getFramePlacement(0, int(c.frames), none)) << c.what;
        // Pure red has zero bytes enough for the reader to call it transparent.
        EXPECT_EQ(c.type->getOpaque(), c.type == creature(1) ? 0 : 1) << c.what;
    }
    EXPECT_EQ(g_things.getNullThingType()->getTexture(0), nullptr);
    EXPECT_EQ(item(100)->getTexture(1), nullptr) << "a phase the type does not have";
}

TEST_F(ThingTextures, LegacyFramesPlaceCellZeroBottomRightAndMeasureTheirOpaquePart)
{
    DatWriter dat;
    // 100: one cell whose pixels start at (3, 5).
    dat.addItem().group().sprites = { 1 };
    // 101: 2 x 2 cells; only cell 0 (bottom right) and cell 3 (top left)
    // have pixels: a block at (4, 6)-(7, 9) of cell 3, a full cell 0.
    auto& large = dat.addItem().group();
    large.width = large.height = 2;
    large.sprites = { 2, 0, 0, 3 };
    // 102: two layers in one frame, layer 1 over layer 0.
    auto& layered = dat.addItem().group();
    layered.layers = 2;
    layered.sprites = { 4, 5 };
    // 103: an empty frame.
    dat.addItem().group().sprites = { 0 };
    SprWriter spr;
    // Sprite ids count from 1 in the order of these calls, and 0 in a type's list means no sprite.
    spr.sprite(rectSprite(Rect(3, 5, 29, 27)))
        .sprite(fullSprite(Red))
        .sprite(rectSprite(Rect(4, 6, 4, 4), Green))
        .sprite(rectSprite(Rect(0, 0, 10, 10), Blue))
        .sprite(rectSprite(Rect(20, 20, 12, 12), Yellow));
    ASSERT_TRUE(loadLegacy(dat, spr));

    FramePlacement single = placement(item(100), 0);
    EXPECT_EQ(single.opaqueRect, Rect(3, 5, 29, 27));
    // The offset is measured from the frame's own corner and not from the atlas; the two agree
    // here because frame 0 starts at (0, 0).
    EXPECT_EQ(single.opaqueOffset, Point(3, 5));
    EXPECT_EQ(item(100)->getExactSize(0, 0, 0, 0, 0), 29);
    // getExactSize() falls back to the last frame for such an index, whereas getFramePlacement()
    // refuses it.
    EXPECT_EQ(item(100)->getExactSize(3, 7, 1, 1, 0), 29) << "an index past the end measures the last frame";

    const FramePlacement big = placement(item(101), 0);
    EXPECT_EQ(big.frameRect, Rect(0, 0, 64, 64));
    // The rectangle spans both blocks: it starts at the small one in the top-left cell, (4, 6),
    // and ends with the full bottom-right cell at (63, 63).
    EXPECT_EQ(big.opaqueRect, Rect(Point(4, 6), Point(63, 63)));
    // The opaque part is 60 wide, from 4 to 63, and 58 high, from 6 to 63.
    EXPECT_EQ(item(101)->getExactSize(0, 0, 0, 0, 0), 60);

    const FramePlacement both = placement(item(102), 0);
    // Blue covers (0, 0) to (9, 9) and yellow (20, 20) to (31, 31); just the two together span the
    // whole cell.
    EXPECT_EQ(both.opaqueRect, Rect(Point(0, 0), Point(31, 31))) << "both layers in frame 0";
    FramePlacement none;
    EXPECT_FALSE(item(102)->getFramePlacement(0, 1, none)) << "there is no frame of layer 1";

    const FramePlacement empty = placement(item(103), 0);
    EXPECT_EQ(empty.opaqueRect, Rect(Point(31, 31), Point(0, 0))) << "inverted";
    EXPECT_FALSE(empty.opaqueRect.isValid());
    // The offset is taken from the inverted rectangle's start, so it means something only while
    // the rectangle is valid.
    EXPECT_EQ(empty.opaqueOffset, Point(31, 31));
}

// The value is -1 until an atlas is built, then 1 for opaque or 0 for not.
TEST_F(ThingTextures, TheFirstAtlasDecidesTheOpaqueTriState)
{
    DatWriter dat;
    dat.addItem().group().sprites = { 1 };          // 100: opaque
    dat.addItem().group().sprites = { 2 };          // 101: partly written
    dat.addItem().group().sprites = { 0 };          // 102: no sprite
    dat.addItem().group().sprites = { 1 };          // 103: opaque, drawn at half opacity
    auto& phased = dat.addItem().group();           // 104: an opaque phase, then a transparent one
    phased.phases = 2;
    phased.sprites = { 1, 2 };
    auto& corner = dat.addItem().group();           // 105: 2 x 1, cell 1 missing
    corner.width = 2;
    corner.sprites = { 1, 0 };
    SprWriter spr;
    // Sprite 2 leaves the last two of its 32 rows unwritten, which is enough to make a type not
    // opaque.
    spr.sprite(fullSprite()).sprite(rectSprite(Rect(0, 0, 32, 30)));
    ASSERT_TRUE(loadLegacy(dat, spr));
    // The opacity has to be set before the first atlas, since the opaque value is decided then and
    // kept.
    write("things.zaml", "items\n  103\n    opacity: 0.5\n");
    ASSERT_TRUE(g_things.loadZaml("/things"));

    const struct
    {
        uint16_t id;
        int phase;
        // Item 103 gives 0 for its opacity although its sprite is full. Item 105 gives 1 although
        // one cell has no sprite, while 102, with no sprite at all, gives 0.
        int8_t opaque;
    } cases[] = { { 100, 0, 1 }, { 101, 0, 0 }, { 102, 0, 0 }, { 103, 0, 0 }, { 104, 0, 1 }, { 105, 0, 1 } };
    for (const auto& c : cases) {
        EXPECT_EQ(item(c.id)->getOpaque(), -1) << c.id;
        ASSERT_NE(item(c.id)->getTexture(c.phase), nullptr) << c.id;
        EXPECT_EQ(item(c.id)->getOpaque(), c.opaque) << c.id;
    }
    // Phase 1 has transparent rows, but it is built after phase 0 has settled the answer.
    ASSERT_NE(item(104)->getTexture(1), nullptr);
    EXPECT_EQ(item(104)->getOpaque(), 1) << "decided once";
}

TEST_F(ThingTextures, CatalogAtlasesAlignSpritesBottomRightAndPaintTheColourMasks)
{
    std::vector<uint8_t> large = emptySheet();
    pb::Appearances appearances = catalogCreature(large);
    // Item 100: four patterns of 32 x 32 sprites; each has a block that
    // starts one pixel further right.
    std::vector<uint8_t> small = emptySheet();
    pb::Appearance& object = *appearances.add_object();
    object.set_id(100);
    pb::SpriteInfo& info = *object.add_frame_group()->mutable_sprite_info();
    info.set_pattern_width(4);
    info.set_pattern_height(1);
    info.set_pattern_depth(1);
    info.set_layers(1);
    info.set_is_opaque(true);
    for (int x = 0; x < 4; ++x) {
        info.add_sprite_id(uint32_t(1000 + x));
        // Each block ends at the right and bottom edges of its cell. For x = 2 it starts at 66 and
        // is 30 wide, so it ends at 95, the last column of the third cell.
        paint(small, Rect(x * 32 + x, 8, 32 - x, 24), Blue);
    }
    // The id ranges match the cells of a 384 x 384 sheet: 36 of 64 x 64 and 144 of 32 x 32.
    ASSERT_TRUE(loadCatalog(appearances, { { "large.bmp.lzma", 3, 1, 36, large }, { "small.bmp.lzma", 0, 1000, 1143, small } }));
    ASSERT_EQ(creature(1)->getSize(), Size(2, 2));

    const TexturePtr texture = creature(1)->getTexture(0);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getSize(), Size(256, 512));
    // Frame 4 l + x sits in atlas row l, column x.
    for (int x = 0; x < 4; ++x) {
        const FramePlacement body = placement(creature(1), x);
        EXPECT_EQ(body.frameRect, Rect(64 * x, 0, 64, 64)) << x;
        EXPECT_EQ(body.opaqueRect, Rect(64 * x + 10 + x, 20, 30, 40)) << x;
        EXPECT_EQ(body.opaqueOffset, Point(10 + x, 20)) << x;
        for (int mask = 1; mask <= 4; ++mask) {
            const FramePlacement band = placement(creature(1), 4 * mask + x);
            EXPECT_EQ(band.frameRect, Rect(64 * x, 64 * mask, 64, 64)) << x << " " << mask;
            // For direction 1 and mask 3, the blue one, the frame starts at (64, 192) and its band
            // 32 rows further down, at (64, 224).
            EXPECT_EQ(band.opaqueRect, Rect(64 * x, 64 * mask + 16 * (mask - 1), 64, 16))
                << "mask " << mask << " keeps only the band of its colour";
        }
    }
    EXPECT_EQ(creature(1)->getOpaque(), 0) << "the catalog's own value stays";

    ASSERT_NE(item(100)->getTexture(0), nullptr);
    EXPECT_EQ(item(100)->getTexture(0)->getSize(), Size(64, 64));
    // The four frames fill a square of 2 x 2 cells. Frame 3 is column 1 of row 1, so its block
    // starts at (32 + 3, 32 + 8) = (35, 40).
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(placement(item(100), x).opaqueRect, Rect((x % 2) * 32 + x, (x / 2) * 32 + 8, 32 - x, 24)) << x;
    // The catalog declares the item opaque, and that holds although its blocks leave the top 8
    // rows empty.
    EXPECT_EQ(item(100)->getOpaque(), 1);
}

TEST_F(ThingTextures, FramesBeyondTheAtlasAreLeftOutWithOneLogLine)
{
    DatWriter dat;
    // 1088 one-cell frames: more than the 32 x 32 cells of the largest atlas.
    auto& many = dat.addItem().group();
    // 64 * 17 = 1088 frames against 32 * 32 = 1024 cells leaves 64 frames without a place.
    many.patternX = 64;
    many.patternY = 17;
    many.sprites.assign(many.spriteCount(), 1);
    // A custom image of one cell for a type of four frames.
    auto& imaged = dat.addItem().group();
    imaged.patternX = 4;
    imaged.sprites = { 1, 1, 1, 1 };
    dat.addItem().group().sprites = { 1 }; // an image that does not exist
    SprWriter spr;
    spr.sprite(fullSprite());
    ASSERT_TRUE(loadLegacy(dat, spr));
    // Every byte is 200, alpha included, so the whole image counts as drawn pixels.
    write("images/one.png", Image(Size(32, 32), 4, std::vector<uint8_t>(32 * 32 * 4, 200).data()).encodePNG());
    write("things.zaml", "items\n  101\n    image: /images/one\n  102\n    image: /images/none\n");
    ASSERT_TRUE(g_things.loadZaml("/things"));

    // The messages come from building the atlases, so the capture has to start before the first
    // getTexture().
    LogCapture log;
    const TexturePtr atlas = item(100)->getTexture(0);
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->getSize(), Size(1024, 1024));
    EXPECT_EQ(log.matching("do not fit").size(), 1u);
    EXPECT_EQ(log.matching("64 frames of phase 0").size(), 1u);
    // Frame 1023 takes the last cell, column 31 of row 31, at 31 * 32 = 992.
    EXPECT_EQ(placement(item(100), 1023).frameRect, Rect(992, 992, 32, 32));
    // A frame that did not fit still has a placement, unlike an index past the end, but both of
    // its rectangles are invalid.
    const FramePlacement skipped = placement(item(100), 1024);
    EXPECT_FALSE(skipped.opaqueRect.isValid());
    EXPECT_FALSE(skipped.frameRect.isValid());

    const TexturePtr custom = item(101)->getTexture(0);
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->getSize(), Size(32, 32));
    EXPECT_EQ(placement(item(101), 0).opaqueRect, Rect(0, 0, 32, 32));
    // The image has room for frame 0 only, so three of the four frames are left out.
    EXPECT_EQ(log.matching("3 frames of phase 0").size(), 1u);

    const TexturePtr fallback = item(102)->getTexture(0);
    ASSERT_NE(fallback, nullptr) << "a missing image gives the sprites' atlas";
    EXPECT_EQ(placement(item(102), 0).opaqueRect, Rect(0, 0, 32, 32));
    EXPECT_FALSE(log.matching("/images/none").empty());
}

TEST_F(ThingTextures, AsynchronousModeReturnsEmptyFirstAndQueuesOneTaskForAllPhases)
{
    DatWriter dat;
    auto& group = dat.addItem().group();
    group.phases = 3;
    group.sprites = { 1, 1, 1 };
    SprWriter spr;
    spr.sprite(fullSprite());
    g_sprites.setLoadingAsync(true);
    ASSERT_TRUE(loadLegacy(dat, spr));

    // Every worker waits, so the build cannot start before the last call.
    std::promise<void> release;
    // The future is shared so that each blocking task can wait on its own copy, and the wait has a
    // time limit so that no worker stays blocked for good.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<unsigned> waiting{ 0 };
    for (unsigned i = 0; i < g_threadPool.getThreadCount(); ++i)
        g_threadPool.detachTask([released, &waiting] {
            ++waiting;
            released.wait_for(std::chrono::seconds(20));
        });
    // Every blocking task has to be running first: one still in the queue would be counted as a
    // build below.
    testsupport::eventually([&] { return waiting >= g_threadPool.getThreadCount(); }, std::chrono::seconds(20));
    ASSERT_EQ(g_threadPool.getQueuedTaskCount(), 0u);

    const ThingTypePtr& type = item(100);
    // The calls go round all three phases, so a task for each call or for each phase would show as
    // 10 or 3 in the queue instead of 1.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(type->getTexture(i % 3), nullptr);
    EXPECT_EQ(g_threadPool.getQueuedTaskCount(), 1u);
    EXPECT_TRUE(type->isLoadingTexture());
    release.set_value();

    // The build is over when the flag drops, and by then all three phases must be there, not just
    // the one first asked for.
    testsupport::eventually([&] { return !type->isLoadingTexture(); }, std::chrono::seconds(20));
    ASSERT_FALSE(type->isLoadingTexture());
    for (int phase = 0; phase < 3; ++phase)
        EXPECT_NE(type->getTexture(phase), nullptr) << phase;
    EXPECT_EQ(g_threadPool.getQueuedTaskCount(), 0u);
}

TEST_F(ThingTextures, AsynchronousModeBuildsATypeThatAReloadReplacedAtOnce)
{
    DatWriter dat;
    auto& group = dat.addItem().group();
    group.phases = 2;
    group.sprites = { 1, 1 };
    SprWriter spr;
    spr.sprite(fullSprite());
    ASSERT_TRUE(loadLegacy(dat, spr));
    // This has to be a copy of the pointer: it keeps the old type alive once the reload has put
    // another in its place.
    const ThingTypePtr old = item(100);
    ASSERT_TRUE(load(dat));
    ASSERT_NE(item(100), old);

    // No list holds the old type any more, so no task could keep it alive:
    // the call that asks builds every phase before it returns.
    g_sprites.setLoadingAsync(true);
    // The call that builds still returns nothing, as in the queued case; the atlases show from the
    // next call on.
    EXPECT_EQ(old->getTexture(1), nullptr);
    EXPECT_FALSE(old->isLoadingTexture());
    EXPECT_EQ(g_threadPool.getQueuedTaskCount(), 0u);
    EXPECT_NE(old->getTexture(0), nullptr);
    EXPECT_NE(old->getTexture(1), nullptr);
}

TEST_F(ThingTextures, CatalogTypesRecordedForTheUserInterfaceAreBuiltAtOnce)
{
    std::vector<uint8_t> large = emptySheet();
    pb::Appearances appearances = catalogCreature(large);
    *appearances.add_outfit() = appearances.outfit(0);
    // The second outfit is a copy under its own id, so that the map half starts with a type whose
    // atlas is not built yet.
    appearances.mutable_outfit(1)->set_id(2);
    ASSERT_TRUE(loadCatalog(appearances, { { "large.bmp.lzma", 3, 1, 36, large } }));
    g_sprites.setLoadingAsync(true);
    testsupport::ManualClock clock;
    clock.setMillis(10000);
    g_drawPool.init(S);

    TexturePtr inInterface;
    // The lambda runs while the foreground pool is the current one, and that makes the build
    // immediate despite the asynchronous mode.
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { inInterface = creature(1)->getTexture(0); });
    EXPECT_NE(inInterface, nullptr);
    EXPECT_FALSE(creature(1)->isLoadingTexture());

    // Recording the map, the same mode leaves the build to a task.
    TexturePtr onMap = inInterface;
    // The variable starts with a texture in it, so a null afterwards shows that the lambda ran and
    // got nothing back.
    g_drawPool.preDraw(DrawPoolType::MAP, [&] { onMap = creature(2)->getTexture(0); });
    EXPECT_EQ(onMap, nullptr);
    g_threadPool.wait();
    EXPECT_NE(creature(2)->getTexture(0), nullptr);
    g_drawPool.terminate();
}

TEST_F(ThingTextures, UnusedAtlasesAreDroppedByTheSweepAndBuiltAgainOnUse)
{
    testsupport::ManualClock clock;
    DatWriter dat;
    dat.addItem().group().sprites = { 1 };
    SprWriter spr;
    spr.sprite(fullSprite());
    ASSERT_TRUE(loadLegacy(dat, spr));
    clock.setMillis(1000);
    // Holding the first texture keeps it alive after the sweep, so the new one cannot take the
    // same address and the comparison below stays meaningful.
    const TexturePtr first = item(100)->getTexture(0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(item(100)->hasTexture());

    // The atlas was last used at 1000 ms, so it has now been idle for 61 seconds.
    clock.setMillis(62000);
    // sweepTextures() takes no category, so it is called once for each of the four.
    for (int category = 0; category < 4; ++category)
        g_things.sweepTextures();
    // Events waiting on the dispatcher have to run before the result is checked.
    g_dispatcher.poll();
    EXPECT_FALSE(item(100)->hasTexture());
    FramePlacement none;
    // The placements go away with the atlas, so a caller has to get the texture again before it
    // asks for one.
    EXPECT_FALSE(item(100)->getFramePlacement(0, 0, none));

    const TexturePtr second = item(100)->getTexture(0);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(placement(item(100), 0).opaqueRect, Rect(0, 0, 32, 32));
}

namespace {

struct LightRecord
{
    // Kept as a plain address, since the test compares it and does not read through it.
    const void* view;
    Point centre;
    Light light;
};
// The adder lambda captures nothing, so it needs a list outside the test to record into. The test
// clears the list before it draws.
std::vector<LightRecord> s_lights;

} // namespace

TEST_F(ThingTextures, DrawRecordsTheOpaquePartOfTheFrameIntoTheCurrentPool)
{
    DatWriter dat;
    dat.addItem().group().sprites = { 1 };                                  // 100
    // The values are a displacement of (8, 4) and a light of intensity 7 and colour 200.
    auto& shifted = dat.addItem().withU16s(25, { 8, 4 }).withU16s(22, { 7, 200 }).group(); // 101: displaced, light
    shifted.width = shifted.height = 2;
    shifted.sprites = { 1, 0, 0, 0 };
    dat.addItem().group().sprites = { 1 };                                  // 102: half opacity
    dat.addItem().group().sprites = { 0 };                                  // 103: empty
    auto& layered = dat.addItem().group();                                  // 104: two layers
    layered.layers = 2;
    layered.sprites = { 1, 1 };
    SprWriter spr;
    spr.sprite(rectSprite(Rect(3, 5, 29, 27)));
    ASSERT_TRUE(loadLegacy(dat, spr));
    write("things.zaml", "items\n  102\n    opacity: 0.5\n");
    ASSERT_TRUE(g_things.loadZaml("/things"));
    ThingType::setLightSourceAdder([](LightView& view, const Point& centre, const Light& light) {
        s_lights.push_back({ &view, centre, light });
    });
    s_lights.clear();
    int viewMarker = 0;
    // There is no light view behind this address, so an adder installed here may pass it on or
    // compare it but must not use it.
    LightView* view = reinterpret_cast<LightView*>(&viewMarker);

    testsupport::ManualClock clock;
    clock.setMillis(10000);
    g_drawPool.init(S);
    const Color faint(1.f, 1.f, 1.f, 0.25f);
    const Rect sprite(3, 5, 29, 27);
    // A case with no destinations must record nothing, and its source and alpha are then not
    // compared. In the first case the opaque part starts at (3, 5), so a draw at (100, 50) lands
    // at (103, 55).
    const struct
    {
        const char* what;
        std::function<void()> draw;
        std::vector<Rect> dests;
        Rect src;
        float alpha;
    } cases[] = {
        { "one cell", [] { item(100)->draw(Point(100, 50), 0, 0, 0, 0, 0, Color::white); }, { Rect(103, 55, 29, 27) }, sprite, 1.f },
        { "scaled by the pool",
          [] {
              // The factor scales the offset and the size but not the point passed in: x is 100 +
              // 2 * 3 = 106 and the width 2 * 29 = 58.
              g_drawPool.setScaleFactor(2.f);
              item(100)->draw(Point(100, 50), 0, 0, 0, 0, 0, Color::white);
          },
          { Rect(106, 60, 58, 54) }, sprite, 1.f },
        // The cell sits bottom right: offset 32 + 3, minus a cell, minus the displacement.
        { "two cells a side, displaced", [view] { item(101)->draw(Point(100, 50), 0, 0, 0, 0, 0, Color::white, true, view); },
          { Rect(100 + 35 - 32 - 8, 50 + 37 - 32 - 4, 29, 27) }, Rect(35, 37, 29, 27), 1.f },
        { "half opacity whatever the colour", [faint] { item(102)->draw(Point(0, 0), 0, 0, 0, 0, 0, faint); },
          { Rect(3, 5, 29, 27) }, sprite, 0.5f },
        { "the colour's alpha otherwise", [faint] { item(100)->draw(Point(0, 0), 0, 0, 0, 0, 0, faint); },
          { Rect(3, 5, 29, 27) }, sprite, 0.25f },
        { "an empty frame draws nothing", [] { item(103)->draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white); }, {}, Rect(), 1.f },
        { "a layer without a frame draws nothing", [] { item(104)->draw(Point(0, 0), 1, 0, 0, 0, 0, Color::white); }, {},
          Rect(), 1.f },
        { "a phase out of range draws nothing", [] { item(100)->draw(Point(0, 0), 0, 0, 0, 0, 1, Color::white); }, {},
          Rect(), 1.f },
        { "only the light", [view] { item(101)->draw(Point(100, 50), 0, 0, 0, 0, 0, Color::white, false, view); }, {},
          Rect(), 1.f },
    };
    for (const auto& c : cases) {
        clock.advanceMillis(100);
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, c.draw);
        const std::vector<RecordedRect> rects = recordedRects(DrawPoolType::FOREGROUND_MAP);
        g_drawPool.drawPool(DrawPoolType::FOREGROUND_MAP);
        // This has to be an assertion, because the loop below indexes the expected list by the
        // recorded count.
        ASSERT_EQ(rects.size(), c.dests.size()) << c.what;
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i].dest, c.dests[i]) << c.what;
            EXPECT_EQ(rects[i].src, c.src) << c.what;
            EXPECT_FLOAT_EQ(rects[i].color.aF(), c.alpha) << c.what;
        }
    }

    // The light sits at the centre of the screen rectangle, with or without the frame.
    ASSERT_EQ(s_lights.size(), 2u);
    // Two cases pass a view, and both must light the same spot. The rectangle runs from (95, 51)
    // to (123, 77), so its centre is (109, 64).
    const Rect lit(100 + 35 - 32 - 8, 50 + 37 - 32 - 4, 29, 27);
    for (const LightRecord& light : s_lights) {
        EXPECT_EQ(light.view, &viewMarker);
        EXPECT_EQ(light.centre, Point((lit.left() + lit.right()) / 2, (lit.top() + lit.bottom()) / 2));
        EXPECT_EQ(light.light, (Light{ 7, 200 }));
    }
    g_drawPool.terminate();
}

TEST_F(ThingTextures, DrawPassesTheDrawOrderToThePool)
{
    DatWriter dat;
    dat.addItem().group().sprites = { 1 };
    SprWriter spr;
    spr.sprite(fullSprite());
    ASSERT_TRUE(loadLegacy(dat, spr));
    testsupport::ManualClock clock;
    clock.setMillis(10000);
    g_drawPool.init(S);
    // Buckets replay in ascending order: the frame drawn first in the fifth
    // bucket comes after the rectangle of the first.
    g_drawPool.preDraw(DrawPoolType::MAP, [] {
        // Recorded first but in a later bucket, so it would come out first if the draw order were
        // lost on the way to the pool.
        item(100)->draw(Point(0, 0), 0, 0, 0, 0, 0, Color::white, true, nullptr, DrawPlacement{ false, DrawOrder::FIFTH });
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::red);
    });
    const std::vector<RecordedRect> rects = recordedRects(DrawPoolType::MAP);
    ASSERT_EQ(rects.size(), 2u);
    // A filled rectangle has no texture, which tells the two records apart.
    EXPECT_EQ(rects[0].texture, nullptr);
    EXPECT_EQ(rects[1].texture, item(100)->getTexture(0));
    EXPECT_EQ(rects[1].dest, Rect(0, 0, 32, 32));
    g_drawPool.terminate();
}
