/*
 * Keeps an item's sprite choice in step with its state and draws it. setId, setCount and a
 * position change end in updatePatterns, which stores the pattern indexes; draw, drawLight and
 * getExactSize just read them. setId also picks how a ground is batched, which setPosition may
 * take back. The animation phase is worked out on demand instead, from the type's idle animator,
 * the common clock or the item's own phase.
 */
#include "game/Item.h"

#include <algorithm>
#include <array>

#include "assets/GameConfig.h"
#include "assets/ThingTypeManager.h"
#include "core/Clock.h"
#include "game/Game.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/Painter.h"
#include "graphics/ShaderManager.h"
#include "map/Tile.h"

ItemPtr Item::create(int id)
{
    auto item = std::make_shared<Item>();
    item->setId(static_cast<uint32_t>(id));
    return item;
}

ItemPtr Item::clone() const
{
    auto item = std::make_shared<Item>(*this);
    item->copyAttachmentsFrom(*this);
    return item;
}

void Item::setId(uint32_t id)
{
    // The id is stored first because getThingType looks the type up by it, and both the placement
    // and the patterns below come from that type.
    m_clientId = isTypeId(id, ThingCategoryItem) ? static_cast<uint16_t>(id) : 0;
    notePictureChange();

    // A ground or ground border of a single cell is batched with its kind,
    // at the bottom of the tile's draw order.
    m_placement = { false, DrawOrder::THIRD };
    const ThingType& type = *getThingType();
    if (type.getWidth() == 1 && type.getHeight() == 1) {
        if (type.isGround())
            m_placement = { true, DrawOrder::FIRST };
        else if (type.isGroundBorder() && !type.hasElevation())
            m_placement = { true, DrawOrder::SECOND };
    }
    updatePatterns();
}

// The change goes one way: groupByState is cleared here and set again by setId, while the draw
// order stays. A single-cell ground put at stack position 1 is no longer grouped but keeps
// DrawOrder::FIRST.
void Item::setPosition(const Position& position, uint8_t stackPos, bool hasElevation)
{
    Thing::setPosition(position, stackPos, hasElevation);
    // A single-cell ground that is not at the bottom of its tile is drawn
    // with the other items.
    if (hasElevation || (m_placement.groupByState && stackPos != 0))
        m_placement.groupByState = false;
}

void Item::onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) { updatePatterns(); }

void Item::setCount(int count)
{
    m_countOrSubType = static_cast<uint16_t>(count);
    updatePatterns();
}

int Item::getCount() const { return isStackable() ? m_countOrSubType : 1; }

int Item::getSubType() const
{
    if (isSplash() || isFluidContainer())
        return m_countOrSubType;
    return g_game.getClientVersion() > 862 ? 0 : 1;
}

namespace {

// The server's fluid codes as palette rows of the fluid sprites.
constexpr std::array<uint8_t, 21> FluidColors{ 0, 1, 7, 9, 9, 2, 4, 9, 5, 6, 7, 2, 5, 9, 5, 6, 9, 3, 8, 10, 9 };

} // namespace

void Item::updatePatterns()
{
    notePictureChange();
    // Starting from 0 gives the early returns below, for a null type or a hanging item without a
    // tile, the first pattern.
    m_patternX = 0;
    m_patternY = 0;
    const ThingType& type = *getThingType();
    if (type.isNull())
        return;
    const int numX = type.getNumPatternX();
    const int numY = type.getNumPatternY();
    const int numZ = type.getNumPatternZ();

    // Counts 1 to 4 have a picture each in the first row; the second row covers 5 to 9, 10 to 24,
    // 25 to 49, and 50 up. So 3 gives x 2, y 0 and 30 gives x 2, y 1.
    if (type.isStackable() && numX == 4 && numY == 2) {
        const int count = m_countOrSubType;
        if (count <= 0) {
            m_patternX = 0;
            m_patternY = 0;
        } else if (count < 5) {
            m_patternX = static_cast<uint8_t>(count - 1);
            m_patternY = 0;
        } else if (count < 10) {
            m_patternX = 0;
            m_patternY = 1;
        } else if (count < 25) {
            m_patternX = 1;
            m_patternY = 1;
        } else if (count < 50) {
            m_patternX = 2;
            m_patternY = 1;
        } else {
            m_patternX = 3;
            m_patternY = 1;
        }
    } else if (type.isHangable()) {
        // The wall it leans on decides its side.
        const TilePtr tile = getTile();
        if (!tile)
            return;
        // A south hook wins over an east one. The numX tests keep the index inside types that have
        // fewer patterns.
        if (tile->hasFlag(TileFlagHookSouth))
            m_patternX = numX >= 2 ? 1 : 0;
        else if (tile->hasFlag(TileFlagHookEast))
            m_patternX = numX >= 3 ? 2 : 0;
    } else if (type.isSplash() || type.isFluidContainer()) {
        int value = m_countOrSubType;
        if (g_game.getFeature(Zan::GameFluidColorCodes))
            value = value < static_cast<int>(FluidColors.size()) ? FluidColors[static_cast<size_t>(value)] : 0;
        // Values run four to a row: 9 gives column 1, row 2. Each is then wrapped to the patterns
        // the type has, so with two rows that row 2 becomes 0.
        m_patternX = static_cast<uint8_t>((value % 4) % std::max(numX, 1));
        m_patternY = static_cast<uint8_t>((value / 4) % std::max(numY, 1));
    } else {
        // Large objects and repeated grounds tile seamlessly by position.
        m_patternX = static_cast<uint8_t>(static_cast<uint32_t>(m_position.x) % static_cast<uint32_t>(std::max(numX, 1)));
        // With four patterns down, y 102 takes pattern 2. The max keeps a type without patterns
        // from dividing by zero.
        m_patternY = static_cast<uint8_t>(static_cast<uint32_t>(m_position.y) % static_cast<uint32_t>(std::max(numY, 1)));
        m_patternZ = static_cast<uint8_t>(m_position.z % std::max(numZ, 1));
    }
}

int Item::calculateAnimationPhase()
{
    const ThingType& type = *getThingType();
    const int phases = type.getAnimationPhases();
    if (phases < 2 || !m_animate)
        return 0;
    if (Animator* idle = type.getIdleAnimator())
        return idle->getPhase();

    const int ticks = g_gameConfig.getItemTicksPerFrame();
    if (ticks <= 0)
        return 0;
    const int64_t now = g_clock.millis();
    // The phase depends on the clock alone, so no state is kept. With 4 phases of 500 ms, time
    // 1700 gives phase 3, and the next change is noted for 2000.
    if (!m_async) {
        g_drawPool.noteChangeAt((now / ticks + 1) * ticks);
        return static_cast<int>((now % (int64_t{ phases } * ticks)) / ticks);
    }

    // An asynchronous item moves on by one phase at most per call, however long ago it was last
    // asked, and counts the next wait from now.
    if (now - m_lastPhase >= ticks) {
        m_phase = static_cast<uint8_t>((m_phase + 1) % phases);
        m_lastPhase = now;
    }
    g_drawPool.noteChangeAt(m_lastPhase + ticks);
    // m_phase may stem from an earlier type with more phases, so it is held within this one's.
    return std::min<int>(m_phase, phases - 1);
}

int Item::getExactSize(int layer, int /*xPattern*/, int /*yPattern*/, int /*zPattern*/, int /*animationPhase*/)
{
    return getThingType()->getExactSize(layer, m_patternX, m_patternY, m_patternZ, calculateAnimationPhase());
}

void Item::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!canDraw(m_color) || isOwnerHidden())
        return;
    ThingType& type = *getThingType();
    // Worked out once, so that the coloured pass at the end covers the same frame as the first.
    const int phase = calculateAnimationPhase();

    // The attached effects are drawn in two passes around the item, the first before its sprite
    // and the second after it.
    const bool attached = hasAttachedEffects();
    if (attached)
        drawAttachedEffect(dest, lightView, false);

    const PainterShaderProgramPtr shader = m_shaderId != 0 ? g_shaders.getShaderById(m_shaderId) : nullptr;
    if (shader)
        g_drawPool.setShaderProgram(shader);
    type.draw(dest, 0, m_patternX, m_patternY, m_patternZ, phase, m_color, drawThings, lightView, m_placement);
    if (shader)
        g_drawPool.resetShader();

    if (attached)
        drawAttachedEffect(dest, lightView, true);
    if (hasAttachedParticles())
        drawAttachedParticlesEffect(dest);

    // The mark (else the highlight) paints the opaque texels once more in its
    // blinking colour.
    if (isMarked() || isHighlighted()) {
        const Color color = isMarked() ? getMarkedColor() : getHighlightColor();
        if (g_painter)
            g_drawPool.setShaderProgram(g_painter->replaceColorProgram());
        // No light view goes along here, as the first pass already had it.
        type.draw(dest, 0, m_patternX, m_patternY, m_patternZ, phase, color, drawThings, nullptr, m_placement);
        g_drawPool.resetShader();
    }
}

void Item::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    // drawThings is false, so this call is for the light and not the sprite; phase 0 serves for
    // every frame.
    getThingType()->draw(dest, 0, m_patternX, m_patternY, m_patternZ, 0, Color::white, false, lightView, m_placement);
    if (hasAttachedEffects())
        drawAttachedLightEffect(dest, lightView);
}
