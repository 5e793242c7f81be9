/*
 * Turns an effect's settings into what one frame shows: a phase, a place, a scale and an opacity,
 * recorded into g_drawPool as a sprite and into the light view as lights. A template is configured
 * through the setters, and clone() makes the instance that runs, with its image loaded and its
 * timers at zero. In the map pass, draw() leads to drawOwn(), which advances the animation and
 * stores the phase and offset it used. In the light pass, drawLight() leads to drawOwnLight(),
 * which reads those two stored values instead of working them out again. Both passes go on to the
 * further effects an effect carries.
 */
#include "game/AttachedEffect.h"

#include <algorithm>
#include <cmath>

#include "assets/GameConfig.h"
#include "assets/ThingTypeManager.h"
#include "core/Clock.h"
#include "core/Logger.h"
#include "graphics/AnimatedTexture.h"
#include "graphics/DrawPoolManager.h"
#include "graphics/ShaderManager.h"
#include "graphics/TextureManager.h"
#include "lua/LuaInterface.h"
#include "stdext/format.h"

namespace {

// The widest distance in tiles between two positions on the map.
constexpr int64_t MapReach = 65535;
// Pixels beyond any screen: the largest side an image effect is drawn with.
constexpr int MaxImageSide = 1 << 24;

} // namespace

// The token of a shared field table: every effect that uses the table holds
// it, so the last one to die knows that it is the last.
class AttachedEffect::SharedFields
{};

// Members die after this body runs, so the effect's own token is still counted here: a count of 1
// means it is the last holder, and above 1 another effect still needs the table.
AttachedEffect::~AttachedEffect()
{
    // Another effect still uses the table: this one lets it go unreleased.
    if (m_sharedFields && m_sharedFields.use_count() > 1)
        forgetLuaFieldsTable();
}

// Callers check isActive() first, because a speed of 0 would divide by zero. A larger speed makes
// the wave slower: one round takes period * speed / 100 milliseconds.
float AttachedEffect::Oscillation::value(float scale, bool& valid) const
{
    const float m = static_cast<float>(min) * scale;
    const float h = static_cast<float>(height) * scale;
    // Height 1 at scale 0.25 gives 0.5, cut to 0, and the modulo below would then divide by zero;
    // valid tells the caller to leave the wave out.
    const auto period = static_cast<int>(h + h);
    valid = period > 0;
    if (!valid)
        return 0.0f;
    const auto elapsed = static_cast<float>(timer.elapsedMillis());
    const auto k = static_cast<int64_t>(100.0f / static_cast<float>(speed) * elapsed);
    // With min 10, height 50, speed 100 and scale 1 the period is 100: at 30 ms the result is 10 +
    // (50 - 20) = 40 on the way up, at 75 ms 10 + (50 - 25) = 35 on the way down.
    return m + (h - std::abs(h - static_cast<float>(k % period)));
}

AttachedEffectPtr AttachedEffect::create(uint16_t thingId, ThingCategory category)
{
    // The category is tested before it is used to pick a list. An id inside the list may still
    // name an empty slot, which getThingType() checks at each use.
    if (thingId == 0 || category >= ThingLastCategory || thingId >= g_things.getThingTypes(category).size()) {
        g_logger.error(stdext::format_string("AttachedEffectManager::getInstance(%d, %d): invalid thing with id or category.",
                                             static_cast<int>(thingId), static_cast<int>(category)));
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setThing(thingId, category);
    return effect;
}

void AttachedEffect::setThing(uint16_t thingId, ThingCategory category)
{
    m_thingId = thingId;
    m_thingCategory = category;
}

// Only records the path: the texture is loaded by clone(), so a change made here shows on clones
// taken afterwards.
void AttachedEffect::setImage(std::string_view path, bool smooth)
{
    m_imagePath = path;
    m_smooth = smooth;
}

// The token is made on the first share, so an effect that never shared its table holds none and
// its destructor leaves the table to the base class. Without a Lua state there is no table to
// share.
void AttachedEffect::adoptSharedFields(AttachedEffect& from)
{
    if (!g_luaInterface.getLuaState())
        return;
    if (!from.m_sharedFields)
        from.m_sharedFields = std::make_shared<SharedFields>();
    m_sharedFields = from.m_sharedFields;
    shareLuaFieldsTable(from);
}

AttachedEffectPtr AttachedEffect::clone()
{
    auto effect = std::make_shared<AttachedEffect>(*this);
    // The copy took this effect's token; it shares the table properly below.
    effect->m_sharedFields = nullptr;
    // The copy constructor also brought the source's progress along. Phase 0 matters for the loop
    // count, since drawOwn() counts a round when the phase changes back to 0.
    effect->m_textureFrame = 0;
    effect->m_lastPhase.store(0);
    effect->m_lastOffset.store(0);
    effect->m_animationTimer.restart();
    effect->m_moveTimer.restart();
    effect->m_bounce.timer.restart();
    effect->m_pulse.timer.restart();
    effect->m_fade.timer.restart();
    effect->adoptSharedFields(*this);

    if (!m_imagePath.empty()) {
        // If no texture comes back, m_texture is null and draw() falls back to the thing type, if
        // one is set.
        effect->m_texture = g_textures.getTexture(m_imagePath, m_smooth);
        if (effect->m_texture && effect->m_texture->isAnimatedTexture()) {
            auto& animated = static_cast<AnimatedTexture&>(*effect->m_texture);
            animated.setOnMap(true);
            animated.restart();
        }
    }
    return effect;
}

// The result points at the slot in the global type list, not at a copy, so use it at once and
// don't keep it across a change to that list.
const ThingTypePtr* AttachedEffect::getThingType() const
{
    if (m_thingId == 0 || m_thingCategory >= ThingLastCategory)
        return nullptr;
    const ThingTypeList& types = g_things.getThingTypes(m_thingCategory);
    if (m_thingId >= types.size() || !types[m_thingId])
        return nullptr;
    return &types[m_thingId];
}

void AttachedEffect::setDirection(Zan::Direction direction)
{
    m_direction = std::min(direction, Zan::NorthWest);
}

const AttachedEffect::DirectionOffset& AttachedEffect::getDirectionOffset(Zan::Direction direction) const
{
    return m_offsetDirections[std::min<size_t>(direction, m_offsetDirections.size() - 1)];
}

void AttachedEffect::setOnTop(bool onTop)
{
    for (DirectionOffset& entry : m_offsetDirections)
        entry.onTop = onTop;
}

// Leaves each entry's onTop as it was. Offsets are subtracted when drawing, so positive values
// move the effect left and up.
void AttachedEffect::setOffset(int16_t x, int16_t y)
{
    for (DirectionOffset& entry : m_offsetDirections) {
        entry.x = x;
        entry.y = y;
    }
}

void AttachedEffect::setOnTopByDir(Zan::Direction direction, bool onTop)
{
    if (direction < m_offsetDirections.size())
        m_offsetDirections[direction].onTop = onTop;
}

// Replaces the whole entry, so leaving out onTop puts this direction behind the owner even if it
// was in front before.
void AttachedEffect::setDirOffset(Zan::Direction direction, int8_t x, int8_t y, bool onTop)
{
    if (direction < m_offsetDirections.size())
        m_offsetDirections[direction] = { onTop, x, y };
}

// Restarting the timer begins the wave at min. Bounce values are pixels, while pulse and fade
// values are hundredths of scale and opacity.
void AttachedEffect::setBounce(uint8_t min, uint8_t height, uint16_t speed)
{
    m_bounce.min = min;
    m_bounce.height = height;
    m_bounce.speed = speed;
    m_bounce.timer.restart();
}

void AttachedEffect::setPulse(uint8_t min, uint8_t height, uint16_t speed)
{
    m_pulse.min = min;
    m_pulse.height = height;
    m_pulse.speed = speed;
    m_pulse.timer.restart();
}

void AttachedEffect::setFade(uint8_t min, uint8_t height, uint16_t speed)
{
    m_fade.min = min;
    m_fade.height = height;
    m_fade.speed = speed;
    m_fade.timer.restart();
}

void AttachedEffect::setShader(std::string_view name) { m_shader = g_shaders.getShader(std::string(name)); }

void AttachedEffect::move(const Position& fromPosition, const Position& toPosition)
{
    // Positions a script makes up may lie any distance apart: no move is
    // longer than the map is wide, so the pixels stay far inside an int.
    const float spriteSize = g_gameConfig.getSpriteSize();
    const auto pixels = [spriteSize](int32_t from, int32_t to) {
        // Widened to 64 bits before subtracting, as two far apart 32-bit coordinates would
        // overflow. From x 100 to x 103 with 32-pixel sprites gives 96 pixels.
        const int64_t tiles = std::clamp<int64_t>(int64_t{ to } - from, -MapReach, MapReach);
        return static_cast<int>(static_cast<float>(tiles) * spriteSize);
    };
    m_moveOffset = Point(pixels(fromPosition.x, toPosition.x), pixels(fromPosition.y, toPosition.y));
    m_animationTimer.restart();
    m_moveTimer.restart();
}

// Null is dropped here because draw() and drawLight() dereference each entry without a check.
void AttachedEffect::attachEffect(const AttachedEffectPtr& effect)
{
    if (effect)
        m_attachedEffects.push_back(effect);
}

// Not a plain read: it may step the texture frame or restart the animation timer, so call it once
// per drawn frame and only from the map pass. An image wins over a thing type, and a type's
// animators win over the computed phases further down.
int AttachedEffect::getCurrentAnimationPhase()
{
    if (m_texture) {
        if (!m_texture->isAnimatedTexture())
            return static_cast<int>(m_textureFrame);
        const auto& animated = static_cast<const AnimatedTexture&>(*m_texture);
        const auto& durations = animated.getDurations();
        if (durations.empty())
            return 0;
        if (m_textureFrame >= durations.size())
            m_textureFrame = 0;
        // Moves one frame at most per call, however long the pause was: 350 ms on a 100 ms frame
        // still gives just the next frame.
        if (m_animationTimer.elapsedMillis() >= durations[m_textureFrame]) {
            m_animationTimer.restart();
            m_textureFrame = (m_textureFrame + 1) % static_cast<uint32_t>(durations.size());
        }
        return static_cast<int>(m_textureFrame);
    }

    const ThingTypePtr* typePtr = getThingType();
    if (!typePtr)
        return 0;
    const ThingType& type = **typePtr;
    const float speed = static_cast<float>(m_speed) / 100.0f;
    if (const Animator* idle = type.getIdleAnimator())
        return idle->getPhaseAt(m_animationTimer, speed);
    if (type.isAnimateAlways() && type.getAnimator())
        return type.getAnimator()->getPhaseAt(m_animationTimer, speed);

    // Speed 0, no phases or a frame that lasts nothing leave the first phase.
    const int phases = type.getAnimationPhases();
    if (m_speed == 0 || phases <= 0)
        return 0;
    if (m_thingCategory == ThingCategoryEffect) {
        const float frameTime = 100.0f / static_cast<float>(m_speed) * static_cast<float>(g_gameConfig.getEffectTicksPerFrame());
        if (frameTime <= 0.0f)
            return 0;
        // With 4 phases of 75 ms, 160 ms gives phase 2. At 225 ms phase 3 is reached and the timer
        // restarts, so the next call begins again at phase 0, which is what drawOwn() counts as a
        // loop.
        const int phase =
            std::clamp(stdext::saturating_cast<int>(static_cast<float>(m_animationTimer.elapsedMillis()) / frameTime), 0, phases - 1);
        if (phase == phases - 1)
            m_animationTimer.restart();
        return phase;
    }
    if (m_thingCategory == ThingCategoryCreature && type.isAnimateAlways()) {
        // Three phases at speed 1.0 last 333 ms each. The phase comes from the global clock, not
        // the effect's timer, so effects with equal phase counts and speeds run in step whenever
        // they were attached.
        const int frameTime = static_cast<int>(std::round(static_cast<double>(1000 / phases)) / speed);
        if (frameTime <= 0)
            return 0;
        return static_cast<int>((g_clock.millis() % (int64_t{ phases } * frameTime)) / frameTime);
    }
    return 0;
}

// A transform effect has no sprite of its own to draw. The side test lets the effect through in
// just one of the owner's two passes, behind or in front.
bool AttachedEffect::shouldDraw(bool isOnTop) const
{
    if (m_transform)
        return false;
    if (getDirectionOffset(m_direction).onTop != isOnTop)
        return false;
    if (!m_canDrawOnUI && g_drawPool.getCurrentType() == DrawPoolType::FOREGROUND)
        return false;
    return true;
}

void AttachedEffect::draw(const Point& dest, bool isOnTop, LightView* lightView, bool drawThing)
{
    if (m_transform)
        return;
    const ThingTypePtr* typePtr = m_texture ? nullptr : getThingType();
    // With neither image nor type the effect is a mere carrier, and its further effects are still
    // drawn. Otherwise they are drawn only in the pass that also draws this one.
    if (m_texture || typePtr) {
        if (!shouldDraw(isOnTop))
            return;
        if (drawThing)
            drawOwn(dest, lightView, typePtr);
        else
            drawOwnLight(dest, lightView, typePtr);
    }
    // The light pass skips this loop because drawLight() walks the further effects itself; doing
    // both would add their lights twice.
    if (drawThing) {
        for (const AttachedEffectPtr& effect : m_attachedEffects)
            effect->draw(dest, isOnTop, lightView, true);
    }
}

void AttachedEffect::drawOwn(const Point& dest, LightView* lightView, const ThingTypePtr* typePtr)
{
    const int phase = getCurrentAnimationPhase();
    if (m_loop >= 0 && phase != m_lastPhase.load(std::memory_order_relaxed)) {
        m_lastPhase.store(static_cast<uint8_t>(phase), std::memory_order_relaxed);
        // A loop count of 2 drops to 1 at the first return to phase 0 and to 0 at the second,
        // where nothing more is drawn. Returning here is fine only because no pool state has been
        // changed yet.
        if (phase == 0 && --m_loop == 0)
            return;
    } else {
        m_lastPhase.store(static_cast<uint8_t>(phase), std::memory_order_relaxed);
    }

    // The effect's own shader and opacity are the effect's: what the owner
    // and the rest of the frame draw afterwards gets the pool's again.
    const PainterShaderProgramPtr previousShader = m_shader ? g_drawPool.getShaderProgram() : nullptr;
    const float previousOpacity = g_drawPool.getOpacity();
    if (m_shader)
        g_drawPool.setShaderProgram(m_shader);
    if (m_opacity < 100)
        g_drawPool.setOpacity(static_cast<float>(m_opacity) * 0.01f);

    const float previousScale = g_drawPool.getScaleFactor();
    bool valid = false;
    if (m_pulse.isActive()) {
        // The wave is taken at the current scale, so its share stays the same: a peak of 50 turns
        // scale 1 into 1.5 and scale 2 into 3.
        const float pulse = m_pulse.value(previousScale, valid);
        if (valid)
            g_drawPool.setDrawScale(static_cast<float>(static_cast<int>(pulse)) * 0.01f + previousScale);
    }
    const bool pulsed = valid;
    bool faded = false;
    if (m_fade.isActive()) {
        const float fade = m_fade.value(previousScale, faded);
        // Replaces the effect's own opacity for this frame. At scale 1, min 20 and height 60 swing
        // between 0.2 and 0.8; larger sums are held at 1.
        if (faded)
            g_drawPool.setOpacity(std::clamp(static_cast<float>(static_cast<int>(fade)) * 0.01f, 0.0f, 1.0f));
    }

    // Read again after the pulse, so offsets, the move and the bounce grow with the sprite.
    const float scale = g_drawPool.getScaleFactor();
    const DirectionOffset& offset = getDirectionOffset(m_direction);
    int x = dest.x - static_cast<int>(static_cast<float>(offset.x) * scale);
    int y = dest.y - static_cast<int>(static_cast<float>(offset.y) * scale);
    if (m_moveOffset.x != 0 || m_moveOffset.y != 0) {
        // A 96-pixel move over 400 ms has covered 24 pixels after 100 ms, or 48 at scale 2. Once
        // finished it stays at its full distance; with duration 0 it is there at once.
        const float progress = m_duration == 0 ? 1.0f
                                               : std::min(static_cast<float>(m_moveTimer.elapsedMillis()) / m_duration, 1.0f);
        x += static_cast<int>(static_cast<float>(static_cast<int>(static_cast<float>(m_moveOffset.x) * progress)) * scale);
        y += static_cast<int>(static_cast<float>(static_cast<int>(static_cast<float>(m_moveOffset.y) * progress)) * scale);
    }
    if (m_bounce.isActive()) {
        bool bounced = false;
        const auto bounce = static_cast<int>(m_bounce.value(scale, bounced));
        x -= bounce;
        y -= bounce;
    }
    // Both coordinates go into one atomic value, so the light pass can't pair the x of one frame
    // with the y of another.
    m_lastOffset.store(packOffset(x - dest.x, y - dest.y), std::memory_order_relaxed);

    // The effect's own light sits at the owner's point and doesn't follow the offset, move or
    // bounce.
    if (lightView && m_light.intensity > 0)
        ThingType::addLightSource(*lightView, dest, m_light);

    if (m_texture) {
        const Size size = m_size == Size(-1, -1) ? m_texture->getSize() : m_size;
        // A script's size of any magnitude stays a rectangle an int can name.
        const auto scaled = [scale](int length) {
            return std::clamp(stdext::saturating_cast<int>(static_cast<float>(length) * scale), -MaxImageSide, MaxImageSide);
        };
        const int width = scaled(size.width());
        const int height = scaled(size.height());
        const TexturePtr* texture = &m_texture;
        if (m_texture->isAnimatedTexture())
            texture = &static_cast<const AnimatedTexture&>(*m_texture).getFrame(m_textureFrame, m_animationTimer);
        if (*texture) {
            g_drawPool.addTexturedRect(Rect(x, y, width, height), *texture,
                                       Rect(0, 0, (*texture)->getWidth(), (*texture)->getHeight()), Color::white,
                                       { false, m_drawOrder });
        }
    } else {
        (*typePtr)->draw(Point(x, y), 0, m_direction, 0, 0, phase, Color::white, true, lightView, { false, m_drawOrder });
    }

    // Each test mirrors the branch that changed the state above. An early return added in between
    // would leave the owner drawn with this effect's scale, opacity or shader.
    if (pulsed)
        g_drawPool.setDrawScale(previousScale);
    if (faded || m_opacity < 100)
        g_drawPool.setOpacity(previousOpacity);
    if (m_shader)
        g_drawPool.setShaderProgram(previousShader);
}

// Must not call getCurrentAnimationPhase(), which writes the frame and timer that the map pass may
// be using at the same moment. An image effect has no type and gives only its own light.
void AttachedEffect::drawOwnLight(const Point& dest, LightView* lightView, const ThingTypePtr* typePtr)
{
    if (!lightView)
        return;
    if (m_light.intensity > 0)
        ThingType::addLightSource(*lightView, dest, m_light);
    if (typePtr) {
        // The map pass's phase and place: the light pass only reads them.
        const int phase = m_lastPhase.load(std::memory_order_relaxed);
        const Point offset = unpackOffset(m_lastOffset.load(std::memory_order_relaxed));
        (*typePtr)->draw(dest + offset, 0, m_direction, 0, 0, phase, Color::white, false, lightView, { false, m_drawOrder });
    }
}

void AttachedEffect::drawLight(const Point& dest, LightView* lightView)
{
    if (!lightView)
        return;
    // Passing the effect's own side makes the side test succeed, since lights are gathered in one
    // pass and not split into behind and in front.
    draw(dest, getDirectionOffset(m_direction).onTop, lightView, false);
    for (const AttachedEffectPtr& effect : m_attachedEffects)
        effect->drawLight(dest, lightView);
}
