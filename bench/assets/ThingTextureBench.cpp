// Building the atlases of a 2 x 2 creature with four directions, a colour-mask
// layer and 8 animation phases (20 frames of 64 x 64 pixels a phase), from the
// appearance catalog's decoded sheets and from a legacy spr file, beside the
// floor: copying the same sprite pixels into an atlas with memcpy.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "assets/SpriteAppearances.h"
#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "assets/schemas/appearances.pb.h"
#include "core/ResourceManager.h"
#include "game/Game.h"
#include "assets/GameConfig.h"
#include "graphics/Texture.h"
#include "lua/LuaInterface.h"
#include "stdext/format.h"
#include "support/DatWriter.h"
#include "support/MountedDir.h"
#include "support/SpriteFileWriter.h"
#include "support/SpriteSheetWriter.h"

namespace {

namespace pb = zantor::protobuf::appearances;

constexpr int Phases = 8;
constexpr int Directions = 4;
constexpr int Side = 64;                          // pixels of a 2 x 2 frame
constexpr int FramesPerPhase = 5 * Directions;    // body and four masks
// A sheet is 384 pixels wide and high, which gives 6 x 6 cells of this size.
constexpr int SpritesPerSheet = 36;               // 64 x 64 cells

// A creature-like sprite: an opaque disc on transparent ground; mask sprites
// carry bands of the four mask colours inside the same disc.
uint32_t spritePixel(int sprite, int x, int y, bool mask)
{
    // The disc's centre is (32, 36) and its radius 26, so it spans columns 6 to 58 and rows 10 to
    // 62 and is not cut by the frame's edge.
    const int dx = x - Side / 2, dy = y - Side / 2 - 4;
    // Zero stands for a transparent pixel. Opaque pixels end in ff, so they can't be mistaken for
    // it when writeLegacy tests for zero.
    if (dx * dx + dy * dy > 26 * 26)
        return 0;
    if (mask) {
        // Pixels are packed with red in the top byte and alpha in the lowest. The bands are 16
        // rows high: red, green, blue, then yellow.
        static const uint32_t bands[] = { 0xff0000ff, 0x00ff00ff, 0x0000ffff, 0xffff00ff };
        return bands[(y / 16) % 4];
    }
    // Red wraps for higher sprite numbers: sprite 64 gives 488, of which the shift keeps 232.
    // Green and blue stay at 186 and 143 or less, so they never carry into the channel above.
    return (uint32_t(40 + sprite * 7) << 24) | (uint32_t(60 + x * 2) << 16) | (uint32_t(80 + y) << 8) | 0xff;
}

struct Fixture
{
    Fixture()
    {
        g_luaInterface.init();
        // The setup file has to be in place before g_gameConfig.init() on the next line.
        dir.write("data/setup.zaml", "game\n  sprite-size: 32\n");
        g_gameConfig.init();
        g_spriteAppearances.init();
        g_things.init();
        writeCatalog();
        writeLegacy();
    }

    // Sprite ids from 1: phase, direction, layer.
    static int spriteId(int phase, int direction, int layer) { return (phase * Directions + direction) * 2 + layer + 1; }

    void writeCatalog()
    {
        // 8 phases, 4 directions and 2 layers make 64 sprites, so the loop writes two sheets. The
        // second is filled to id 72, and the appearance below uses none of the last eight.
        const int sprites = Phases * Directions * 2;
        std::string index = R"([{"type": "appearances", "file": "appearances.dat"})";
        for (int sheet = 0; sheet * SpritesPerSheet < sprites; ++sheet) {
            std::vector<uint8_t> rgba(SpriteSheet::PixelBytes, 0);
            for (int cell = 0; cell < SpritesPerSheet; ++cell) {
                const int id = sheet * SpritesPerSheet + cell + 1;
                for (int y = 0; y < Side; ++y)
                    for (int x = 0; x < Side; ++x) {
                        // Undoes spriteId: the remainder of id - 1 by 2 is the layer, so even ids
                        // are mask sprites.
                        const uint32_t p = spritePixel(id, x, y, (id - 1) % 2 == 1);
                        // Cells run left to right, then down, six to a row. Id 14 is cell 13, in
                        // row 2 and column 1, so its first pixel is at x 64, y 128 of the sheet.
                        uint8_t* out = &rgba[(size_t((cell / 6) * Side + y) * SpriteSheet::Size + (cell % 6) * Side + x) * 4];
                        out[0] = uint8_t(p >> 24);
                        out[1] = uint8_t(p >> 16);
                        out[2] = uint8_t(p >> 8);
                        out[3] = uint8_t(p);
                    }
            }
            const std::string file = stdext::format_string("sheet-%d.bmp.lzma", sheet);
            dir.write("catalog/" + file, testsupport::spriteSheetFile(rgba));
            index += stdext::format_string(R"(, {"type": "sprite", "file": "%s", "spritetype": 3, "firstspriteid": %d, "lastspriteid": %d})",
                                           file, sheet * SpritesPerSheet + 1, (sheet + 1) * SpritesPerSheet);
            // Kept decoded for BM_MemcpySamePixels; moved only after the sheet file has been made
            // from it.
            sheetPixels.push_back(std::move(rgba));
        }
        dir.write("catalog/catalog-content.json", index + "]");

        pb::Appearances appearances;
        pb::Appearance& outfit = *appearances.add_outfit();
        outfit.set_id(1);
        pb::SpriteInfo& info = *outfit.add_frame_group()->mutable_sprite_info();
        info.set_pattern_width(Directions);
        info.set_pattern_height(1);
        info.set_pattern_depth(1);
        info.set_layers(2);
        // Layers change fastest, then directions, then phases. This is the order of spriteId, so
        // the ids are added as 1 to 64 without a gap.
        for (int phase = 0; phase < Phases; ++phase) {
            info.mutable_animation()->add_sprite_phase()->set_duration_min(100);
            for (int direction = 0; direction < Directions; ++direction)
                for (int layer = 0; layer < 2; ++layer)
                    info.add_sprite_id(uint32_t(spriteId(phase, direction, layer)));
        }
        dir.write("catalog/appearances.dat", appearances.SerializeAsString());
        // Raised for the catalog load and put back to 0 before the legacy files are loaded.
        // BM_AtlasBuildCatalog makes the same switch around its builds.
        g_game.setProtocolVersion(1281);
        if (!g_things.loadAppearances("/catalog/"))
            std::abort();
        // Both loads offer their creature as id 1 of the same category, so this pointer is taken
        // before writeLegacy loads the other one.
        catalogType = g_things.getThingType(1, ThingCategoryCreature);
        g_game.setProtocolVersion(0);
    }

    void writeLegacy()
    {
        // Each 64 x 64 sprite of the catalog as four 32 x 32 cells, cell 0
        // at the bottom right.
        testsupport::SprWriter spr;
        testsupport::DatWriter dat({ .clientVersion = 1098 });
        testsupport::DatFrameGroup& group = dat.addCreature().group();
        group.width = group.height = 2;
        group.layers = 2;
        group.patternX = Directions;
        group.phases = Phases;
        uint32_t next = 1;
        for (int phase = 0; phase < Phases; ++phase)
            for (int direction = 0; direction < Directions; ++direction)
                for (int layer = 0; layer < 2; ++layer)
                    for (int h = 0; h < 2; ++h)
                        for (int w = 0; w < 2; ++w) {
                            // Each run is a count of transparent pixels and the coloured ones
                            // after it. 5 transparent, 3 coloured, 2 transparent and 1 coloured
                            // pixel become two runs, {5, 3 colours} and {2, 1 colour}; transparent
                            // pixels at the end are not written.
                            std::vector<testsupport::SprWriter::Run> runs;
                            uint16_t transparent = 0;
                            for (int y = 0; y < 32; ++y)
                                for (int x = 0; x < 32; ++x) {
                                    const uint32_t p = spritePixel(spriteId(phase, direction, layer), (1 - w) * 32 + x,
                                                                   (1 - h) * 32 + y, layer == 1);
                                    if (p == 0) {
                                        ++transparent;
                                        continue;
                                    }
                                    // A gap before this pixel starts a new run. The empty test
                                    // covers a cell whose very first pixel is coloured, where
                                    // there is no gap but no run to append to either.
                                    if (transparent > 0 || runs.empty())
                                        runs.push_back({ transparent, {} });
                                    transparent = 0;
                                    runs.back().coloured.push_back(p);
                                }
                            spr.sprite(runs);
                            // Ids follow the order of the spr.sprite calls, from 1 to 256, so the
                            // two calls must stay paired.
                            group.sprites.push_back(next++);
                        }
        dir.write("things.dat", dat.bytes());
        dir.write("things.spr", spr.bytes(1, true));
        // The version matches the one given to DatWriter and is set, with the features, before
        // loadDat parses the file.
        g_game.setClientVersion(1098);
        g_game.enableFeature(Zan::GameSpritesU32);
        g_game.enableFeature(Zan::GameEnhancedAnimations);
        if (!g_things.loadDat("/things.dat") || !g_sprites.loadSpr("/things"))
            std::abort();
        legacyType = g_things.getThingType(1, ThingCategoryCreature);
    }

    testsupport::MountedDir dir;
    std::vector<std::vector<uint8_t>> sheetPixels;
    ThingTypePtr catalogType;
    ThingTypePtr legacyType;
};

Fixture& fixture()
{
    // Built on the first call, which each benchmark makes before its timed loop.
    static Fixture f;
    return f;
}

void buildAll(benchmark::State& state, const ThingTypePtr& type)
{
    for (auto _ : state) {
        // Drops the atlases of the pass before, so that the loads below have to build them again.
        // The unloading is part of the measured time.
        type->unload();
        for (int phase = 0; phase < Phases; ++phase)
            type->loadTexture(phase);
        if (!type->hasTexture())
            state.SkipWithError("no atlas");
        benchmark::ClobberMemory();
    }
    // 8 phases of 20 frames make 160, so the time shown is for 160 frames and not for one.
    state.counters["frames"] = Phases * FramesPerPhase;
}

void BM_AtlasBuildCatalog(benchmark::State& state)
{
    Fixture& f = fixture();
    g_game.setProtocolVersion(1281);
    // The sheets are decoded once, as in the client: the first build pays it.
    f.catalogType->loadTexture(0);
    buildAll(state, f.catalogType);
    g_game.setProtocolVersion(0);
}
BENCHMARK(BM_AtlasBuildCatalog)->Unit(benchmark::kMicrosecond);

void BM_AtlasBuildLegacy(benchmark::State& state)
{
    Fixture& f = fixture();
    // Set here as well, so that the result doesn't depend on which benchmark ran before.
    g_game.setProtocolVersion(0);
    buildAll(state, f.legacyType);
}
BENCHMARK(BM_AtlasBuildLegacy)->Unit(benchmark::kMicrosecond);

// The floor: every frame's 64 rows of sprite pixels copied from the decoded
// sheets into a 256 x 512 atlas per phase, the masks reading the mask sprite.
void BM_MemcpySamePixels(benchmark::State& state)
{
    Fixture& f = fixture();
    constexpr int AtlasWidth = 256;
    // Four directions of 64 pixels fill the width. The five layers take the first 320 of the 512
    // rows.
    std::vector<uint8_t> atlas(size_t(AtlasWidth) * 512 * 4);
    for (auto _ : state) {
        for (int phase = 0; phase < Phases; ++phase) {
            for (int frame = 0; frame < FramesPerPhase; ++frame) {
                // Frames 0 to 3 are the body, and each further four are one mask: frame 13 is
                // layer 3, direction 1.
                const int layer = frame / Directions, direction = frame % Directions;
                const int id = Fixture::spriteId(phase, direction, layer > 0 ? 1 : 0);
                const int cell = (id - 1) % SpritesPerSheet;
                const uint8_t* sheet = f.sheetPixels[size_t((id - 1) / SpritesPerSheet)].data();
                // Rows are copied one by one because neighbouring rows of a frame lie a whole
                // sheet width apart in the source and an atlas width apart in the target.
                for (int y = 0; y < Side; ++y)
                    std::memcpy(&atlas[(size_t(layer * Side + y) * AtlasWidth + direction * Side) * 4],
                                sheet + (size_t((cell / 6) * Side + y) * SpriteSheet::Size + (cell % 6) * Side) * 4, Side * 4);
            }
            // The next phase overwrites the same buffer, so the compiler has to treat each phase's
            // bytes as used or it could drop the earlier copies.
            benchmark::DoNotOptimize(atlas.data());
            benchmark::ClobberMemory();
        }
    }
    state.counters["frames"] = Phases * FramesPerPhase;
}
BENCHMARK(BM_MemcpySamePixels)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
