/*
 * Plays a tile animation from its appearance to its removal. An id has to be set before the
 * position and before onAppear, since both read the type behind it. onAppear starts two timers,
 * works out the length and schedules the removal, and draw later derives the phase from those
 * timers. The enhanced-animations feature decides in both whether the idle animator or a fixed
 * tick sets the pace.
 */
#include "game/Effect.h"

#include <algorithm>
#include <limits>

#include "app/GraphicalApplication.h"
#include "assets/GameConfig.h"
#include "assets/ThingTypeManager.h"
#include "core/Logger.h"
#include "game/Client.h"
#include "game/Game.h"
#include "core/Clock.h"
#include "graphics/DrawPoolManager.h"
#include "map/Map.h"
#include "runtime/EventDispatcher.h"
#include "stdext/format.h"

void Effect::setId(uint32_t id)
{
    if (isTypeId(id, ThingCategoryEffect))
        m_clientId = static_cast<uint16_t>(id);
}

void Effect::setPosition(const Position& position, uint8_t stackPos, bool hasElevation)
{
    // Without an id the position is not stored either, so the call has to be repeated after setId.
    if (m_clientId == 0)
        return;
    Thing::setPosition(position, stackPos, hasElevation);
    const ThingType& type = *getThingType();
    const int numX = type.getNumPatternX();
    const int numY = type.getNumPatternY();
    // A zero count would make the remainders below divide by zero. The base class has already
    // stored the position; only the patterns keep their old values.
    if (numX == 0 || numY == 0) {
        g_logger.warning(stdext::format_string("Failed to send magic effect %d. No sprites declared.", static_cast<int>(m_clientId)));
        return;
    }
    m_patternX = static_cast<uint8_t>(static_cast<uint32_t>(position.x) % static_cast<uint32_t>(numX));
    m_patternY = static_cast<uint8_t>(static_cast<uint32_t>(position.y) % static_cast<uint32_t>(numY));
}

int Effect::ticksPerFrame() const
{
    const int ticks = g_gameConfig.getEffectTicksPerFrame();
    return m_clientId == SlowEffectId ? ticks * 4 : ticks;
}

void Effect::onAppear()
{
    const ThingType& type = *getThingType();
    int duration = -1;
    if (g_game.getFeature(Zan::GameEnhancedAnimations)) {
        if (const Animator* idle = type.getIdleAnimator()) {
            // Sums the longest time of each phase: maxima of 100 and 150 ms with two loops give
            // 500 ms. A loop count below 1 still counts as one round.
            int cycle = 0;
            for (const auto& [minimum, maximum] : idle->getPhaseDurations())
                cycle += maximum;
            duration = cycle * std::max(1, idle->getLoopCount());
        }
    } else {
        duration = ticksPerFrame() * type.getAnimationPhases();
    }

    m_animationTimer.restart();
    m_phaseTimer.restart();
    // Without an idle animator the duration is still -1: the timers run, but no removal is
    // scheduled here.
    if (duration < 0)
        return;
    // Capped before narrowing: 70000 ms becomes 65535, where a plain cast would wrap to 4464. The
    // shared pointer in the event keeps the effect alive until it runs.
    m_duration = static_cast<uint16_t>(std::min(duration, int{ std::numeric_limits<uint16_t>::max() }));
    const auto self = std::static_pointer_cast<Effect>(asLuaObject());
    g_dispatcher.scheduleEvent([self] { removeFromMap(self); }, m_duration);
}

void Effect::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!canDraw(Color::white) || isOwnerHidden())
        return;
    // An effect shows a new phase most frames of its short life.
    g_drawPool.noteChangeAt(g_clock.millis());
    if (m_animationTimer.elapsedMillis() < m_delay)
        return;
    ThingType& type = *getThingType();
    const int numX = type.getNumPatternX();
    const int numY = type.getNumPatternY();
    if (numX == 0 || numY == 0)
        return;

    int phase = 0;
    if (canAnimate()) {
        if (g_game.getFeature(Zan::GameEnhancedAnimations)) {
            const Animator* idle = type.getIdleAnimator();
            if (!idle)
                return;
            phase = idle->getPhaseAt(m_phaseTimer);
        } else {
            const int ticks = ticksPerFrame();
            const int64_t elapsed = m_animationTimer.elapsedMillis();
            // At 100 ms a phase, 350 ms gives phase 3; an effect of four phases then holds that
            // last one. Zero ticks give phase 0 instead of a division by zero.
            phase = ticks > 0 ? static_cast<int>(std::min<int64_t>(type.getAnimationPhases() - 1, elapsed / ticks)) : 0;
        }
    }

    // The pattern follows the effect's place relative to the centre of the view.
    // The offsets are taken in 64 bits: a script may place an effect
    // anywhere; their low 32 bits are what the unsigned form reads.
    const Position& centre = g_map.getCentralPosition();
    const int64_t dx = int64_t{ m_position.x } - centre.x;
    const int64_t dy = int64_t{ m_position.y } - centre.y;
    int xPattern;
    int yPattern;
    if (g_game.getFeature(Zan::GameEffectPatternsFromOffset)) {
        // A C++ remainder keeps the sign of dx, hence the added numX: dx = -1 with three columns
        // gives (-1 + 3) % 3 = 2.
        xPattern = static_cast<int>(((dx % numX) + numX) % numX);
        yPattern = static_cast<int>(((dy % numY) + numY) % numY);
    } else {
        // Here a negative offset wraps first: dx = -1 reads as 4294967295, so three columns give r
        // = 0, not the 2 of the branch above.
        const int r = static_cast<int>(static_cast<uint32_t>(dx) % static_cast<uint32_t>(numX));
        // The mirrored column, kept inside the pattern count for any count.
        xPattern = (((1 - numX - r) % numX) + numX) % numX;
        yPattern = static_cast<int>(static_cast<uint32_t>(dy) % static_cast<uint32_t>(numY));
    }

    if (g_drawPool.getCurrentType() == DrawPoolType::MAP) {
        // Once set, this placement stays with the effect, as draw never sets it back.
        if ((g_app.isDrawingEffectsOnTop() || g_app.canOptimize()) && !m_placement.groupByState)
            m_placement = { true, DrawOrder::FOURTH };
        if (drawThings && g_client.getEffectAlpha() < 1.0f)
            g_drawPool.setOpacity(g_client.getEffectAlpha(), true);
    }

    type.draw(dest, 0, xPattern, yPattern, 0, phase, Color::white, drawThings, lightView, m_placement);
}
