// The texture side of a thing type: one atlas per animation phase built from
// single sprites, the frames' visible rectangles, and drawing a frame into
// the current draw pool.
#include "assets/ThingType.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "assets/SpriteManager.h"
#include "assets/ThingTypeManager.h"
#include "core/Clock.h"
#include "core/Logger.h"
#include "core/ThreadPool.h"
#include "assets/GameGeneration.h"
#include "assets/GameConfig.h"
#include "graphics/DrawPoolManager.h"
#include "image/Image.h"
#include "graphics/PainterShaderProgram.h"
#include "graphics/Texture.h"
#include "stdext/format.h"

namespace {

// Set once at start-up by the floor that owns the light view.
std::atomic<ThingType::LightSourceAdder> s_lightSourceAdder{ nullptr };

// Layer 0 and the four colour masks of a creature with a mask layer.
constexpr int CreatureTextureLayers = 5;

int nextPowerOfTwo(int value)
{
    int power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

// The atlas size in cells: the smallest power-of-two multiple of the frame's
// rounded size, at most spriteSize cells a side, that holds every frame; on a
// tie the squarer one, then the narrower one. None fits: spriteSize a side.
Size atlasCells(int width, int height, int frames, int spriteSize)
{
    const int w2 = nextPowerOfTwo(width);
    const int h2 = nextPowerOfTwo(height);
    const int64_t needed = int64_t(w2) * h2 * frames;
    Size best(spriteSize, spriteSize);
    bool found = false;
    for (int i = w2; i <= spriteSize; i <<= 1) {
        for (int j = h2; j <= spriteSize; j <<= 1) {
            const int64_t area = int64_t(i) * j;
            if (area < needed)
                continue;
            const int64_t bestArea = int64_t(best.width()) * best.height();
            if (!found || area < bestArea || (area == bestArea && i + j < best.width() + best.height())) {
                best = Size(i, j);
                found = true;
            }
        }
    }
    return best;
}

// Mask layer l of a creature is painted in the l-th mask colour.
const Color& maskColor(int layer)
{
    static const Color colors[] = { Color(1.f, 0.f, 0.f, 1.f), Color(0.f, 1.f, 0.f, 1.f), Color(0.f, 0.f, 1.f, 1.f),
                                    Color(1.f, 1.f, 0.f, 1.f) };
    return colors[std::clamp(layer - 1, 0, 3)];
}

// Blits the sprite turned into a mask of the colour: its pixels of exactly
// that colour land white, all others are left out (as overwriteMask followed
// by blit would do, without the copy of the sprite).
void blitMask(Image& atlas, const Point& dest, const Image& sprite, const Color& color)
{
    const uint32_t mask = color.rgba();
    const int x0 = std::max(0, -dest.x), y0 = std::max(0, -dest.y);
    const int x1 = std::min(sprite.getWidth(), atlas.getWidth() - dest.x);
    const int y1 = std::min(sprite.getHeight(), atlas.getHeight() - dest.y);
    constexpr uint32_t white = 0xffffffffu;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* src = sprite.getPixelData() + size_t(y) * size_t(sprite.getWidth()) * 4;
        uint8_t* dst = atlas.getPixelData() + (size_t(dest.y + y) * size_t(atlas.getWidth()) + size_t(dest.x + x0)) * 4;
        for (int x = x0; x < x1; ++x, dst += 4) {
            uint32_t value, shown;
            std::memcpy(&value, src + size_t(x) * 4, 4);
            std::memcpy(&shown, dst, 4);
            shown = value == mask ? white : shown;
            std::memcpy(dst, &shown, 4);
        }
    }
}

// The frame's rectangle and the smallest one around its pixels with alpha
// other than 0 (inverted, corner for corner, when there are none).
FramePlacement placementOf(const Image& atlas, const Rect& frame)
{
    Rect opaque(frame.bottomRight(), frame.topLeft());
    const size_t atlasWidth = size_t(atlas.getWidth());
    const uint8_t* pixels = atlas.getPixelData();
    // Alpha is the high byte of each little-endian 32-bit pixel: two pixels
    // are tested at once.
    constexpr uint64_t alphas = 0xff000000ff000000ull;
    const auto visible = [](const uint8_t* p) { return p[3] != 0; };
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        const uint8_t* row = pixels + size_t(y) * atlasWidth * 4;
        int first = frame.left();
        uint64_t pair;
        while (first + 1 <= frame.right()) {
            std::memcpy(&pair, row + size_t(first) * 4, 8);
            if (pair & alphas)
                break;
            first += 2;
        }
        while (first <= frame.right() && !visible(row + size_t(first) * 4))
            ++first;
        if (first > frame.right())
            continue;
        int last = frame.right();
        while (last - 1 >= first) {
            std::memcpy(&pair, row + size_t(last - 1) * 4, 8);
            if (pair & alphas)
                break;
            last -= 2;
        }
        while (!visible(row + size_t(last) * 4))
            --last;
        opaque.setLeft(std::min(opaque.left(), first));
        opaque.setRight(std::max(opaque.right(), last));
        opaque.setTop(std::min(opaque.top(), y));
        opaque.setBottom(std::max(opaque.bottom(), y));
    }
    return FramePlacement{ opaque, frame, opaque.topLeft() - frame.topLeft() };
}

} // namespace

void ThingType::setLightSourceAdder(LightSourceAdder adder) { s_lightSourceAdder.store(adder, std::memory_order_release); }

void ThingType::addLightSource(LightView& view, const Point& centre, const Light& light)
{
    if (const LightSourceAdder adder = s_lightSourceAdder.load(std::memory_order_acquire))
        adder(view, centre, light);
}

TexturePtr ThingType::phaseTexture(int phase) const
{
    TextureLock lock(*this);
    if (phase < 0 || size_t(phase) >= m_phaseTextures.size())
        return nullptr;
    return m_phaseTextures[size_t(phase)].texture;
}

void ThingType::storePhase(int phase, TexturePtr texture, std::vector<FramePlacement> placements)
{
    TextureLock lock(*this);
    if (phase < 0 || phase >= m_animationPhases)
        return;
    if (m_phaseTextures.empty())
        m_phaseTextures.resize(m_animationPhases);
    PhaseTexture& slot = m_phaseTextures[size_t(phase)];
    // A build that finished first stays: draws may already hold its texture.
    if (slot.texture)
        return;
    slot.placements = std::move(placements);
    slot.texture = std::move(texture);
}

bool ThingType::getFramePlacement(int phase, int frameIndex, FramePlacement& placement) const
{
    TextureLock lock(*this);
    if (phase < 0 || size_t(phase) >= m_phaseTextures.size())
        return false;
    const PhaseTexture& slot = m_phaseTextures[size_t(phase)];
    if (!slot.texture || frameIndex < 0 || size_t(frameIndex) >= slot.placements.size())
        return false;
    placement = slot.placements[size_t(frameIndex)];
    return true;
}

TexturePtr ThingType::getTexture(int phase)
{
    if (m_null)
        return nullptr;
    restartLastTimeUsage();
    if (TexturePtr texture = phaseTexture(phase))
        return texture;
    if (phase < 0 || phase >= m_animationPhases)
        return nullptr;
    // The user interface shows catalog items at once (inventory, shop
    // windows) rather than one frame later.
    const bool buildNow = g_gameGeneration.isUsingProtobuf() && g_drawPool.getCurrentType() == DrawPoolType::FOREGROUND;
    // The sprite manager holds the texture loading mode the application last
    // chose (read atomically from every recording thread).
    if (!buildNow && g_sprites.isLoadingAsync()) {
        queueTextureBuild();
        return nullptr;
    }
    loadTexture(phase);
    return phaseTexture(phase);
}

void ThingType::queueTextureBuild()
{
    if (m_loading.exchange(true, std::memory_order_acq_rel))
        return;
    // The task keeps the type alive; a type nobody shares is built at once.
    // The types of a load have no weak self-reference: their list holds them
    // (a type that a reload replaced is built at once too).
    auto self = std::static_pointer_cast<ThingType>(weak_from_this().lock());
    if (!self)
        self = g_things.findShared(*this);
    if (!self) {
        for (int phase = 0; phase < m_animationPhases; ++phase)
            loadTexture(phase);
        m_loading.store(false, std::memory_order_release);
        return;
    }
    g_threadPool.detachTask([self] {
        try {
            for (int phase = 0; phase < self->m_animationPhases; ++phase)
                self->loadTexture(phase);
        } catch (const std::exception& e) {
            g_logger.error(stdext::format_string("Failed to build the textures of thing type %d: %s", int(self->m_id), e.what()));
        }
        self->m_loading.store(false, std::memory_order_release);
    });
}

void ThingType::loadTexture(int phase)
{
    if (m_null || phase < 0 || phase >= m_animationPhases || phaseTexture(phase))
        return;
    const int spriteSize = g_gameConfig.getSpriteSize();
    if (spriteSize <= 0)
        return;

    const bool creatureMasks = m_category == ThingCategoryCreature && m_layers >= 2;
    const int textureLayers = creatureMasks ? CreatureTextureLayers : 1;
    const int walkedLayers = creatureMasks ? CreatureTextureLayers : m_layers;
    // A type without a size (no sprite sheet holds its sprites) lays out
    // frames of one cell.
    const int width = std::max(1, m_size.width());
    const int height = std::max(1, m_size.height());
    const int frames = textureLayers * m_numPatternX * m_numPatternY * m_numPatternZ;
    const Size cells = atlasCells(width, height, frames, spriteSize);

    ImagePtr atlas;
    const std::string& customImage = getCustomImage();
    if (phase == 0 && !customImage.empty()) {
        try {
            atlas = Image::load(customImage);
        } catch (const std::exception& e) {
            g_logger.error(stdext::format_string("Unable to load the image '%s' of thing type %d: %s", customImage,
                                                 int(m_id), e.what()));
        }
        if (atlas && atlas->getBpp() != 4)
            atlas.reset();
    }
    const bool useCustomImage = atlas != nullptr;
    if (!atlas)
        atlas = std::make_shared<Image>(Size(cells.width() * spriteSize, cells.height() * spriteSize));

    const Rect atlasRect(0, 0, atlas->getWidth(), atlas->getHeight());
    const bool catalog = g_gameGeneration.isUsingProtobuf();
    const int columns = std::max(1, cells.width() / width);
    const int spritePhase = phase % m_animationPhases;
    const float inverseSize = 1.0f / float(spriteSize);
    bool transparent = false;
    int skipped = 0;
    std::vector<FramePlacement> placements(static_cast<size_t>(frames));

    // The sprites of one frame and sprite layer: one sheet sprite, or a legacy
    // sprite per cell. The four mask layers of a creature share the sprites
    // of layer 1, so they are read once.
    const int cellsPerFrame = catalog ? 1 : width * height;
    std::vector<ImagePtr> frameSprites(static_cast<size_t>(cellsPerFrame));
    uint64_t cachedFrame = UINT64_MAX;
    const auto spritesOf = [&](uint64_t firstIndex) -> const std::vector<ImagePtr>& {
        if (firstIndex != cachedFrame) {
            cachedFrame = firstIndex;
            for (int cell = 0; cell < cellsPerFrame; ++cell) {
                const uint64_t index = firstIndex + uint64_t(cell);
                const int id = index < m_spritesIndex.size() ? int(m_spritesIndex[size_t(index)]) : 0;
                frameSprites[size_t(cell)] = g_sprites.getSpriteImage(id);
            }
        }
        return frameSprites;
    };
    const auto blitSprite = [&atlas](const Point& pos, const ImagePtr& sprite, bool mask, int layer) {
        if (mask)
            blitMask(*atlas, pos, *sprite, maskColor(layer));
        else
            atlas->blit(pos, sprite);
    };

    for (int z = 0; z < m_numPatternZ; ++z) {
        for (int y = 0; y < m_numPatternY; ++y) {
            for (int x = 0; x < m_numPatternX; ++x) {
                for (int l = 0; l < walkedLayers; ++l) {
                    const int index = getTextureIndex(l % textureLayers, x, y, z);
                    const Point framePos(width * (index % columns) * spriteSize, height * (index / columns) * spriteSize);
                    const Rect frameRect(framePos, width * spriteSize, height * spriteSize);
                    const bool frameDone = creatureMasks || l == walkedLayers - 1;
                    // More frames than the largest atlas holds (or a custom
                    // image smaller than the layout): left out, never drawn
                    // past the atlas's edge.
                    if (!atlasRect.contains(frameRect)) {
                        if (frameDone)
                            ++skipped;
                        continue;
                    }
                    const bool mask = m_category == ThingCategoryCreature && l > 0;
                    const int spriteLayer = creatureMasks && l > 0 ? 1 : l;
                    const uint64_t frameSprite =
                        ((uint64_t(spritePhase) * m_numPatternZ + z) * m_numPatternY + y) * m_numPatternX + x;
                    const uint64_t firstSprite = (frameSprite * m_layers + uint64_t(spriteLayer)) * uint64_t(cellsPerFrame);

                    if (!useCustomImage && catalog) {
                        const ImagePtr& sprite = spritesOf(firstSprite).front();
                        if (!sprite || sprite->hasTransparentPixel())
                            transparent = true;
                        if (sprite) {
                            // The sprite's bottom-right corner meets the frame's.
                            const int spriteCellsX = int(float(sprite->getWidth()) * inverseSize);
                            const int spriteCellsY = int(float(sprite->getHeight()) * inverseSize);
                            blitSprite(framePos + Point((width - spriteCellsX) * spriteSize, (height - spriteCellsY) * spriteSize),
                                       sprite, mask, l);
                        }
                    } else if (!useCustomImage) {
                        const std::vector<ImagePtr>& cells = spritesOf(firstSprite);
                        for (int h = 0; h < height; ++h) {
                            for (int w = 0; w < width; ++w) {
                                const ImagePtr& sprite = cells[size_t(h * width + w)];
                                if (h == 0 && w == 0 && (!sprite || sprite->hasTransparentPixel()))
                                    transparent = true;
                                if (!sprite)
                                    continue;
                                // Cell (0, 0) is the frame's bottom-right cell.
                                blitSprite(framePos + Point((width - w - 1) * spriteSize, (height - h - 1) * spriteSize),
                                           sprite, mask, l);
                            }
                        }
                    }
                    if (frameDone)
                        placements[size_t(index)] = placementOf(*atlas, frameRect);
                }
            }
        }
    }

    if (skipped > 0)
        g_logger.error(stdext::format_string("Thing type %d of category %d: %d frames of phase %d do not fit its %dx%d atlas "
                                             "and are left out",
                                             int(m_id), int(m_category), skipped, phase, atlas->getWidth(),
                                             atlas->getHeight()));

    if (m_opacity < 1.0f)
        transparent = true;
    atlas->setTransparentPixel(transparent);
    int8_t unknown = -1;
    m_opaque.compare_exchange_strong(unknown, transparent ? 0 : 1, std::memory_order_relaxed);

    storePhase(phase, std::make_shared<Texture>(atlas, true, false), std::move(placements));
}

void ThingType::draw(const Point& dest, int layer, int x, int y, int z, int phase, const Color& color, bool drawThings,
                     LightView* lightView, const DrawPlacement& placement)
{
    if (m_null || phase < 0 || phase >= m_animationPhases)
        return;
    const TexturePtr texture = getTexture(phase);
    if (!texture) {
        // Built on a worker, or by another recording at this moment: drawn
        // once it is there, so the recording is due again.
        g_drawPool.noteChangeAt(g_clock.millis());
        return;
    }
    FramePlacement frame;
    if (!getFramePlacement(phase, getTextureIndex(layer, x, y, z), frame))
        return;

    const Rect& source = frame.opaqueRect;
    const float scale = g_drawPool.getScaleFactor();
    const int spriteSize = g_gameConfig.getSpriteSize();
    const int width = std::max(1, m_size.width());
    const int height = std::max(1, m_size.height());
    const int left = dest.x + int(float(frame.opaqueOffset.x - (width - 1) * spriteSize - m_displacement.x) * scale);
    const int top = dest.y + int(float(frame.opaqueOffset.y - m_displacement.y - (height - 1) * spriteSize) * scale);
    const Rect screen(left, top, int(float(source.width()) * scale), int(float(source.height()) * scale));

    if (drawThings) {
        Color drawColor = color;
        if (m_opacity < 1.0f)
            drawColor.setAlpha(m_opacity);
        const PainterShaderProgramPtr program = g_drawPool.getShaderProgram();
        if (program && program->useFramebuffer()) {
            // The program works on a square picture around the frame.
            const int side = int(float(std::max(width * height, 2) * spriteSize) * scale);
            const Point inner(int((side - screen.width()) * 0.5), int((side - screen.height()) * 0.5));
            g_drawPool.bindFrameBuffer(Size(side, side));
            g_drawPool.addTexturedRect(Rect(inner, screen.size()), texture, source, drawColor, placement);
            g_drawPool.releaseFrameBuffer(Rect(left - inner.x, top - inner.y, side, side));
            g_drawPool.resetShader();
        } else {
            g_drawPool.addTexturedRect(screen, texture, source, drawColor, placement);
        }
    }

    if (lightView && hasLight()) {
        if (const LightSourceAdder adder = s_lightSourceAdder.load(std::memory_order_acquire))
            adder(*lightView, Point((screen.left() + screen.right()) / 2, (screen.top() + screen.bottom()) / 2), m_light);
    }
}

int ThingType::getExactSize(int layer, int x, int y, int z, int phase)
{
    if (m_null || !getTexture(phase))
        return 0;
    TextureLock lock(*this);
    if (size_t(phase) >= m_phaseTextures.size())
        return 0;
    const std::vector<FramePlacement>& placements = m_phaseTextures[size_t(phase)].placements;
    if (placements.empty())
        return 0;
    const int index = std::max(0, getTextureIndex(layer, x, y, z));
    const FramePlacement& frame = placements[std::min(size_t(index), placements.size() - 1)];
    return std::max(frame.frameRect.width() - frame.opaqueOffset.x, frame.frameRect.height() - frame.opaqueOffset.y);
}
