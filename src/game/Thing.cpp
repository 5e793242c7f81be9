/*
 * Holds what things on the map have in common: finding their type, their place in a tile's stack,
 * and the marks, shader and scale that change their look. Setters that alter the picture report it
 * to the map through notePictureChange. Values that move with time, the blinking colours and a
 * growing scale, are worked out when read and note a change with the draw pool so that drawing
 * goes on.
 */
#include "game/Thing.h"

#include <algorithm>
#include <cstdlib>

#include "assets/ThingTypeManager.h"
#include "core/Clock.h"
#include "core/Logger.h"
#include "game/Container.h"
#include "game/Game.h"
#include "game/Item.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/ShaderManager.h"
#include "map/Map.h"
#include "stdext/cast.h"

namespace {

// The manager's null type; one of the things' own while the manager has
// none (before it starts and after it ends).
const ThingTypePtr& nullType()
{
    if (const ThingTypePtr& type = g_things.getNullThingType())
        return type;
    // Static because callers get a reference, which must stay valid after the return.
    static const ThingTypePtr none = std::make_shared<ThingType>();
    return none;
}

} // namespace

const ThingTypePtr& Thing::getThingType() const { return nullType(); }

const ThingTypePtr& Thing::typeOf(uint16_t clientId, ThingCategory category)
{
    // An id the manager does not list (none loaded yet, or a smaller file
    // loaded since), or a slot it left empty, is the null type, without the
    // manager's error line.
    const ThingTypeList& types = g_things.getThingTypes(category);
    if (clientId == 0 || clientId >= types.size() || !types[clientId])
        return nullType();
    return types[clientId];
}

// Takes 32 bits so that a large id is refused rather than cut down: 65537 would otherwise pass as
// 1. An empty slot still counts as an id here, though typeOf answers it with the null type.
bool Thing::isTypeId(uint32_t id, ThingCategory category)
{
    return id >= 1 && id <= UINT16_MAX && id < g_things.getThingTypes(category).size();
}

void Thing::setPosition(const Position& position, uint8_t /*stackPos*/, bool /*hasElevation*/)
{
    if (m_position == position)
        return;
    // Copied before the overwrite, so onPositionChange gets both places and already finds the new
    // one in m_position.
    const Position oldPosition = m_position;
    m_position = position;
    notePictureChange();
    onPositionChange(position, oldPosition);
}

void Thing::notePictureChange() { g_map.notePictureChange(); }

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    return getThingType()->getExactSize(layer, xPattern, yPattern, zPattern, animationPhase);
}

int Thing::getStackPos() const
{
    // An item whose x is OffMapX keeps its index in z, so m_stackPos is not consulted.
    if (m_position.x == OffMapX && isItem())
        return m_position.z;
    if (m_stackPos >= 0)
        return m_stackPos;
    g_logger.logFunc(Fw::LogError, "got a thing with invalid stackpos", __PRETTY_FUNCTION__);
    return -1;
}

// Lower numbers come first: ground 0, border 1, bottom 2, top 3, creatures 4, other things 5. The
// first match wins, and up to client 800 a splash ranks with the ground.
int Thing::getStackPriority() const
{
    const ThingType& type = *getThingType();
    if (g_game.getClientVersion() <= 800 && type.isSplash())
        return 0;
    if (!isCreature()) {
        if (type.isGround())
            return 0;
        if (type.isGroundBorder())
            return 1;
        if (type.isOnBottom())
            return 2;
        if (type.isOnTop())
            return 3;
        return 5;
    }
    return 4;
}

TilePtr Thing::getTile() const { return g_map.getTile(m_position); }

void Thing::removeFromMap(const ThingPtr& thing) { g_map.removeThing(thing); }

ContainerPtr Thing::getParentContainer() const
{
    const int id = Container::containerIdOf(m_position);
    return id >= 0 ? g_game.getContainer(id) : nullptr;
}

void Thing::setShader(const std::string& name)
{
    notePictureChange();
    // Reset before the lookup, so an empty or unknown name leaves no earlier shader behind.
    m_shaderId = 0;
    if (name.empty())
        return;
    if (const PainterShaderProgramPtr shader = g_shaders.getShader(name))
        m_shaderId = shader->getId();
}

namespace {

// A colour text as the scripts give it: white when it does not read.
Color colorFromText(const std::string& text)
{
    try {
        return Color(text.c_str());
    } catch (const std::exception&) {
        return Color::white;
    }
}

} // namespace

// Text that does not read becomes white, which blink treats as no mark, so such text clears the
// mark.
void Thing::setMarked(const std::string& colorText)
{
    setMarkedColor(colorFromText(colorText));
}

void Thing::setMarkedColor(const Color& color)
{
    if (color.rgba() == m_markedColor.rgba())
        return;
    m_markedColor = color;
    notePictureChange();
}

void Thing::setHighlight(const std::string& colorText)
{
    const Color color = colorFromText(colorText);
    if (color.rgba() != m_highlightColor.rgba()) {
        m_highlightColor = color;
        notePictureChange();
    }
}

// Pulses the alpha once a second: 0.6 at phase 0, down to 0.1 at 500 ms and back up. The alpha is
// written into the stored colour itself. White returns early and asks for no further drawing.
Color Thing::blink(Color& color)
{
    if (color.rgba() == Color::white.rgba())
        return Color::white;
    const int64_t now = g_clock.millis();
    const int64_t phase = now % 1000;
    g_drawPool.noteChangeAt(now);
    color.setAlpha(static_cast<float>(std::abs(500 - phase)) * 0.001f + 0.1f);
    return color;
}

Color Thing::getMarkedColor() { return blink(m_markedColor); }
Color Thing::getHighlightColor() { return blink(m_highlightColor); }

bool Thing::canDraw(const Color& color) const
{
    if (!m_drawable || m_clientId == 0 || color.aF() <= 0.003f)
        return false;
    const ThingTypePtr& type = getThingType();
    return type && !type->isNull() && type->getOpacity() > 0.003f;
}

bool Thing::isDrawable() const
{
    // The cast holds only because isItem was checked; other things have no colour of their own
    // here and are judged as white.
    return canDraw(isItem() ? static_cast<const Item*>(this)->getColor() : Color::white);
}

bool Thing::isOpaque() const
{
    const ThingTypePtr& type = getThingType();
    // -1 means not yet known; fetching the texture comes first so that the second read can find
    // the answer. If it is still -1, the thing counts as not opaque.
    if (type->getOpaque() == -1)
        type->getTexture(0);
    return type->getOpaque() == 1;
}

void Thing::setScaleFactor(float scale, uint16_t durationMs)
{
    m_scaleDuration = durationMs;
    // The percent keeps the low 16 bits of int(scale x 100); a script's NaN
    // or a scale beyond the int range converts with a defined result.
    m_scalePercent = static_cast<uint16_t>(stdext::saturating_cast<int32_t>(double(scale * 100.0f)));
    m_scaleTimer.restart();
    notePictureChange();
}

// Grows from 0 to the set scale over the duration. At 150 percent over 1000 ms, 500 ms gives 0.75,
// and from 1000 ms on the minimum holds it at 1.5. A duration of 0 gives the full scale at once,
// and 100 percent skips the growth whatever the duration.
float Thing::getScaleFactor() const
{
    if (m_scalePercent == 100)
        return 1.0f;
    const float t = m_scaleDuration == 0 ? 1.0f
                                         : static_cast<float>(m_scaleTimer.elapsedMillis()) / static_cast<float>(m_scaleDuration);
    if (t < 1.0f)
        g_drawPool.noteChangeAt(g_clock.millis());
    const float percent = m_scalePercent;
    return std::min(percent, percent * t) * 0.01f;
}
