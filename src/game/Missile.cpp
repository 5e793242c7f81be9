#include "game/Missile.h"

#include <algorithm>
#include <cmath>

#include "assets/GameConfig.h"
#include "assets/ThingTypeManager.h"
#include "game/Client.h"
#include "core/Clock.h"
#include "graphics/DrawPoolManager.h"
#include "runtime/EventDispatcher.h"
#include "stdext/cast.h"

namespace {

// The widest distance in tiles between two positions on the map.
constexpr int64_t MapReach = 65535;
// Pixels beyond any screen.
constexpr int OffScreen = 1 << 24;

} // namespace

void Missile::setId(uint32_t id)
{
    m_clientId = isTypeId(id, ThingCategoryMissile) ? static_cast<uint16_t>(id) : 0;
}

void Missile::setDirection(Zan::Direction direction)
{
    m_direction = direction;
    switch (direction) {
        case Zan::North: m_patternX = 1; m_patternY = 0; break;
        case Zan::East: m_patternX = 2; m_patternY = 1; break;
        case Zan::South: m_patternX = 1; m_patternY = 2; break;
        case Zan::West: m_patternX = 0; m_patternY = 1; break;
        case Zan::NorthEast: m_patternX = 2; m_patternY = 0; break;
        case Zan::SouthEast: m_patternX = 2; m_patternY = 2; break;
        case Zan::SouthWest: m_patternX = 0; m_patternY = 2; break;
        case Zan::NorthWest: m_patternX = 0; m_patternY = 0; break;
        default: m_patternX = 1; m_patternY = 1; break;
    }
}

void Missile::setPath(const Position& fromPosition, const Position& toPosition)
{
    m_position = fromPosition;
    // Positions a script makes up may lie any distance apart: no flight is
    // longer than the map is wide, so its pixels stay far inside an int.
    const auto tiles = [](int32_t from, int32_t to) {
        return static_cast<int>(std::clamp<int64_t>(int64_t{ to } - from, -MapReach, MapReach));
    };
    m_delta = Point(tiles(fromPosition.x, toPosition.x), tiles(fromPosition.y, toPosition.y));
    const auto self = std::static_pointer_cast<Missile>(asLuaObject());

    const float distance = std::sqrt(static_cast<float>(m_delta.x) * static_cast<float>(m_delta.x) +
                                     static_cast<float>(m_delta.y) * static_cast<float>(m_delta.y));
    if (distance == 0.0f) {
        g_dispatcher.addEvent([self] { removeFromMap(self); });
        return;
    }
    setDirection(getDirectionFromPos(fromPosition, toPosition));
    m_duration = std::sqrt(distance) * 2.0f * static_cast<float>(g_gameConfig.getMissileTicksPerFrame());
    m_delta *= static_cast<int>(g_gameConfig.getSpriteSize());
    m_animationTimer.restart();
    g_dispatcher.scheduleEvent([self] { removeFromMap(self); }, stdext::saturating_cast<int32_t>(m_duration));
}

void Missile::draw(const Point& dest, bool drawThings, LightView* lightView)
{
    if (!canDraw(Color::white) || isOwnerHidden())
        return;
    // A missile moves every frame of its flight.
    g_drawPool.noteChangeAt(g_clock.millis());
    const float fraction = m_duration > 0.0f ? static_cast<float>(m_animationTimer.elapsedMillis()) / m_duration : 1.0f;
    if (g_drawPool.getCurrentType() == DrawPoolType::MAP && drawThings && g_client.getMissileAlpha() < 1.0f)
        g_drawPool.setOpacity(g_client.getMissileAlpha(), true);
    const float scale = g_drawPool.getScaleFactor();
    // A missile drawn long after its flight (a script that keeps one) lies
    // far along its line, off any screen: its offset is held there, well
    // inside an int.
    const auto along = [fraction, scale](int delta) {
        const auto offScreen = [](float pixels) { return std::clamp(stdext::saturating_cast<int>(pixels), -OffScreen, OffScreen); };
        return offScreen(static_cast<float>(offScreen(static_cast<float>(delta) * fraction)) * scale);
    };
    const Point offset(along(m_delta.x), along(m_delta.y));
    getThingType()->draw(dest + offset, 0, m_patternX, m_patternY, 0, 0, Color::white, drawThings, lightView, m_placement);
}
