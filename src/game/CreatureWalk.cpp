// A creature's steps: how long one takes, how the pixel offset and the feet
// advance, which tile draws the creature meanwhile, how a step ends, jumps,
// walking in place, and the order in which appearances reach the scripts.
#include "game/Creature.h"

#include <algorithm>
#include <cmath>

#include "assets/GameConfig.h"
#include "game/CreatureSpriteSize.h"
#include "game/Game.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"

namespace {

bool isDiagonal(Zan::Direction direction) { return direction >= Zan::NorthEast && direction <= Zan::NorthWest; }

// Floor division, for cells left of or above the grid.
int floorDiv(int value, int divisor) { return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor); }

uint16_t clampMillis(double value)
{
    if (!(value > 0.0))
        return 0;
    return static_cast<uint16_t>(std::min(value, 65535.0));
}

} // namespace

bool Creature::isSpeedFormulaActive()
{
    return g_game.getFeature(Zan::GameSpeedFormula) && g_game.getSpeedFormula().isSet();
}

void Creature::refreshStepCache(uint16_t groundSpeed, uint16_t divisor)
{
    m_walk.cache.divisor = divisor;
    m_walk.cache.groundSpeed = groundSpeed;
    int64_t duration = int64_t(groundSpeed) * 1000 / divisor;

    const bool forced = g_gameConfig.isForcingNewWalkingFormula();
    const int clientVersion = g_game.getClientVersion();
    const int64_t beat = g_game.getServerBeat();
    // A beat of 0 has nothing to round to.
    if ((forced || clientVersion >= 860) && beat > 0)
        duration = beat * ((duration + beat - 1) / beat);
    // A moving creature's step takes at least a millisecond, whatever the
    // speeds say, and fits the 16 bits it is kept in.
    duration = std::clamp<int64_t>(duration, 1, 65535);

    m_walk.cache.duration = static_cast<uint16_t>(duration);
    m_walk.cache.ticksPerPixel = static_cast<uint16_t>(std::min<int64_t>(duration / creatureSpriteSize(), 16));

    double factor = 2.0;
    if (clientVersion > 810 || forced)
        factor = isPlayer() ? g_gameConfig.getPlayerDiagonalWalkSpeed() : g_gameConfig.getCreatureDiagonalWalkSpeed();
    m_walk.cache.diagonalDuration = clampMillis(double(duration) * factor);
}

uint16_t Creature::getStepDuration(bool ignoreDiagonal, Zan::Direction direction)
{
    if (m_speed == 0)
        return 0;

    Position tilePos = direction == Zan::InvalidDirection ? m_walk.lastStepTo : getPosition().translatedToDirection(direction);
    if (!tilePos.isValid())
        tilePos = getPosition();
    const TilePtr& tile = g_map.getTile(tilePos);
    uint16_t groundSpeed = tile ? tile->getGroundSpeed() : 150;
    if (groundSpeed == 0)
        groundSpeed = 150;

    // A step speed of 0 (coefficients that arrived after the last speed)
    // falls back to the creature's speed, so the division has a divisor.
    const uint16_t divisor = isSpeedFormulaActive() && m_calculatedStepSpeed > 0 ? m_calculatedStepSpeed : m_speed;
    if (groundSpeed != m_walk.cache.groundSpeed || divisor != m_walk.cache.divisor)
        refreshStepCache(groundSpeed, divisor);

    uint16_t duration = !ignoreDiagonal && isDiagonal(m_walk.lastStepDirection) ? m_walk.cache.diagonalDuration : m_walk.cache.duration;

    // The camera's own predicting player never steps faster than the server
    // answers.
    if (m_cameraFollowing && g_game.getFeature(Zan::GameLatencyAdaptiveCamera))
        duration = std::max(duration, minimumPredictedStepDuration());
    return duration;
}

float Creature::getStepProgress()
{
    const uint16_t duration = m_walk.cache.duration;
    if (duration == 0)
        return 0.f;
    return static_cast<float>(getWalkTicksElapsed()) / static_cast<float>(duration);
}

float Creature::getStepTicksLeft()
{
    const uint16_t duration = isDiagonal(m_walk.lastStepDirection) ? m_walk.cache.diagonalDuration : m_walk.cache.duration;
    return static_cast<float>(duration) - static_cast<float>(getWalkTicksElapsed());
}

int64_t Creature::getWalkTicksElapsed() const { return g_clock.millis() - m_walk.start; }

void Creature::walk(const Position& oldPos, const Position& newPos)
{
    notePictureChange();
    if (oldPos == newPos)
        return;

    m_walk.lastStepDirection = getDirectionFromPos(oldPos, newPos);
    m_walk.lastStepFrom = oldPos;
    m_walk.lastStepTo = newPos;
    setDirection(m_walk.lastStepDirection);

    m_walk.walking = true;
    m_walk.start = g_clock.millis();
    m_walk.walkedPixels = 0;
    m_walk.turnDirection = Zan::InvalidDirection;
    cancelEvent(m_walk.finishAnimEvent);

    nextWalkUpdate();
}

void Creature::stopWalk()
{
    notePictureChange();
    if (m_walk.walking)
        terminateWalk();
}

void Creature::nextWalkUpdate()
{
    notePictureChange();
    cancelEvent(m_walk.updateEvent);
    cancelEvent(m_walk.updatePlainEvent);

    const int size = creatureSpriteSize();
    const uint16_t duration = getStepDuration(true);
    // A step of no duration (speed 0) makes no progress.
    if (duration > 0) {
        const double progress = double(getWalkTicksElapsed()) * size / duration;
        const int pixels = progress >= size ? size : std::max(0, int(progress));
        m_walk.walkedPixels = static_cast<uint8_t>(std::max<int>(m_walk.walkedPixels, pixels));
    }

    updateWalkAnimation();

    const Point oldOffset = m_walk.offset;
    updateWalkOffset(m_walk.walkedPixels);
    updateWalkingTile();
    if (m_cameraFollowing && oldOffset != m_walk.offset)
        g_map.refreshMapViews();

    if (m_walk.walkedPixels >= size)
        terminateWalk();

    onWalkStep();

    // A step of no duration waits where it is: a new speed, a new step or a
    // stop drives it on, so nothing needs to poll it meanwhile.
    if (!m_walk.walking || duration == 0)
        return;
    // An ending program runs its pending events, and those they post, until
    // none is left; its clock no longer moves on, so a followed walk posting
    // its next update on every pass would keep it from ever ending.
    if (g_dispatcher.isShuttingDown())
        return;
    auto self = selfCreature();
    if (m_cameraFollowing)
        m_walk.updatePlainEvent = g_dispatcher.addEvent([self] { self->nextWalkUpdate(); });
    else
        m_walk.updateEvent = g_dispatcher.scheduleEvent([self] { self->nextWalkUpdate(); }, m_walk.cache.ticksPerPixel);
}

void Creature::updateWalkOffset(uint8_t totalPixelsWalked)
{
    const int size = creatureSpriteSize();
    const int w = totalPixelsWalked;
    m_walk.offset = Point(0, 0);
    switch (m_direction) {
    case Zan::North:
    case Zan::NorthEast:
    case Zan::NorthWest:
        m_walk.offset.y = size - w;
        break;
    case Zan::South:
    case Zan::SouthEast:
    case Zan::SouthWest:
        m_walk.offset.y = w - size;
        break;
    default:
        break;
    }
    switch (m_direction) {
    case Zan::East:
    case Zan::NorthEast:
    case Zan::SouthEast:
        m_walk.offset.x = w - size;
        break;
    case Zan::West:
    case Zan::SouthWest:
    case Zan::NorthWest:
        m_walk.offset.x = size - w;
        break;
    default:
        break;
    }
}

void Creature::updateWalkingTile()
{
    const int size = creatureSpriteSize();
    int dx = 0, dy = 0;
    if (!g_game.getFeature(Zan::GameNegativeOffset)) {
        dx = getDisplacementX();
        dy = getDisplacementY();
    }
    // The tile under the centre of the displaced sprite, in a 3 x 3 grid
    // around the creature's tile.
    const int cellX = std::clamp(floorDiv(m_walk.offset.x + 2 * size - dx - 1, size), 0, 2);
    const int cellY = std::clamp(floorDiv(m_walk.offset.y + 2 * size - dy - 1, size), 0, 2);
    const Position pos = getPosition();
    TilePtr tile;
    if (pos.isValid())
        tile = g_map.getOrCreateTile(Position(pos.x + cellX - 1, pos.y + cellY - 1, pos.z));

    if (tile == m_walk.tile)
        return;
    auto self = selfCreature();
    if (m_walk.tile)
        m_walk.tile->removeWalkingCreature(self);
    if (tile)
        tile->addWalkingCreature(self);
    m_walk.tile = std::move(tile);
    if (m_cameraFollowing) {
        for (const MapViewPtr& view : g_map.getMapViews())
            view->requestVisibleTilesUpdate();
    }
}

int Creature::getDrawElevation()
{
    if (!m_walk.tile) {
        const TilePtr& tile = g_map.getTile(getPosition());
        return tile ? tile->getDrawElevation() : 0;
    }
    const int walkingElevation = m_walk.tile->getDrawElevation();
    if (!g_game.getFeature(Zan::GameSmoothWalkElevation))
        return walkingElevation;

    const TilePtr& from = g_map.getTile(m_walk.lastStepFrom);
    const TilePtr& to = g_map.getTile(m_walk.lastStepTo);
    if (!from || !to || from->getDrawElevation() == to->getDrawElevation())
        return walkingElevation;
    const uint16_t duration = isDiagonal(m_walk.lastStepDirection) ? m_walk.cache.diagonalDuration : m_walk.cache.duration;
    const float t = duration == 0 ? 1.f : std::clamp(float(getWalkTicksElapsed()) / float(duration), 0.f, 1.f);
    const int fromElevation = from->getDrawElevation();
    return int(float(fromElevation) + float(to->getDrawElevation() - fromElevation) * t);
}

void Creature::terminateWalk()
{
    notePictureChange();
    cancelEvent(m_walk.updateEvent);
    cancelEvent(m_walk.updatePlainEvent);

    if (m_walk.turnDirection != Zan::InvalidDirection) {
        setDirection(m_walk.turnDirection);
        m_walk.turnDirection = Zan::InvalidDirection;
    }

    auto self = selfCreature();
    if (m_walk.tile) {
        m_walk.tile->removeWalkingCreature(self);
        m_walk.tile = nullptr;
    }

    m_walk.walkedPixels = 0;
    m_walk.offset = Point(0, 0);
    m_walk.walking = false;

    // Continuous walking starts the next step within the beat, which cancels
    // this: the standing pose shows only when the creature really stops.
    cancelEvent(m_walk.finishAnimEvent);
    m_walk.finishAnimEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_walk.footStep = 0;
            self->m_walk.finishAnimEvent = nullptr;
            notePictureChange();
        },
        g_game.getServerBeat());
}

void Creature::updateWalkAnimation()
{
    notePictureChange();
    if (m_outfit.getCategory() != ThingCategoryCreature)
        return;

    const ThingTypePtr& type = m_outfit.getMount() != 0 ? typeOf(m_outfit.getMount(), ThingCategoryCreature) : getThingType();
    int phases = type->getAnimationPhases();
    const bool enhanced = g_game.getFeature(Zan::GameEnhancedAnimations);
    // Without animation blocks the first phase is the standing pose.
    if (!enhanced && phases > 2)
        --phases;
    if (phases <= 0)
        return;

    const int size = creatureSpriteSize();
    if (m_walk.walkedPixels == size && getWalkTicksElapsed() < getStepDuration()) {
        m_walk.footStep = 0;
        return;
    }

    int minDelay = 20;
    const int maxDelay = phases > 2 ? 80 : 205;
    int divisor = phases;
    if (enhanced && phases > 2) {
        minDelay = 30;
        divisor = std::max(1, phases * 2 / 3);
    }

    int stepTime = m_walk.staticInterval;
    if (stepTime == 0)
        stepTime = isDiagonal(m_walk.lastStepDirection) ? m_walk.cache.diagonalDuration : m_walk.cache.duration;
    const int delay = std::clamp(stepTime / divisor, minDelay, maxDelay);

    const int64_t now = g_clock.millis();
    if (now - m_walk.footStart >= delay) {
        m_walk.footStep = static_cast<uint8_t>(m_walk.footStep >= phases ? 1 : m_walk.footStep + 1);
        m_walk.footStart = now;
    }
}

void Creature::setStaticWalking(uint16_t interval)
{
    notePictureChange();
    if (!canDraw(Color::white))
        return;

    cancelEvent(m_walk.staticEvent);
    m_walk.staticInterval = interval;
    if (interval == 0) {
        m_walk.footStep = 0;
        return;
    }
    // Held weakly: the cycle must not keep a creature nothing else wants.
    std::weak_ptr<Creature> weak = selfCreature();
    const int delay = std::min(interval / creatureSpriteSize(), 16);
    m_walk.staticEvent = g_dispatcher.cycleEvent(
        [weak] {
            if (const auto self = weak.lock())
                self->updateWalkAnimation();
        },
        delay);
}

void Creature::jump(int height, int duration)
{
    notePictureChange();
    if (isJumping())
        return;
    // A jump of no height or no time is over before it begins.
    if (height == 0 || duration <= 0)
        return;
    m_jumpStart = g_clock.millis();
    m_jumpHeight = float(height);
    m_jumpDuration = float(duration);
    updateJump();
}

void Creature::updateJump()
{
    notePictureChange();
    m_jumpEvent = nullptr;
    const int64_t now = g_clock.millis();
    const float t = float(now - m_jumpStart);
    if (t >= m_jumpDuration) {
        m_jumpOffset = PointF(0.f, 0.f);
        return;
    }

    const float a = -4.f * m_jumpHeight / (m_jumpDuration * m_jumpDuration);
    const float b = 4.f * m_jumpHeight / m_jumpDuration;
    const float y = (a * t + b) * t;
    m_jumpOffset = PointF(y, y);
    const float r = std::round(y);
    if (m_cameraFollowing)
        g_map.refreshMapViews();

    const float half = m_jumpDuration / 2.f;
    const float v = t < half ? 1.f : (t > half ? -1.f : 0.f);

    // The next time the height moves on by a whole pixel.
    float next = t;
    for (int i = 1; i <= 2; ++i) {
        next = std::round((std::sqrt(std::max(0.f, 4.f * a * (r + v * float(i)) + b * b)) * v - b) * 0.5f / a);
        if (next != t)
            break;
    }
    if (!std::isfinite(next))
        next = m_jumpDuration;
    // At least a millisecond on: the apex asks for no time at all.
    const int64_t delay = std::clamp<int64_t>(m_jumpStart + int64_t(next) - now, 1, int64_t(m_jumpDuration));
    auto self = selfCreature();
    m_jumpEvent = g_dispatcher.scheduleEvent([self] { self->updateJump(); }, int32_t(delay));
}

void Creature::onDisappear()
{
    notePictureChange();
    cancelEvent(m_disappearEvent);
    m_oldPosition = m_position;

    // Deferred to the next pass: a creature that moves within one pass
    // reappears before this runs, which cancels it.
    auto self = selfCreature();
    m_disappearEvent = g_dispatcher.addEvent([self] {
        self->m_removed = true;
        self->stopWalk();
        self->callCreatureEvent("onDisappear");
        if (!self->isLocalPlayer())
            self->setPosition(Position());
        self->m_oldPosition = Position();
        self->m_disappearEvent = nullptr;
        // A target out of sight is no target: kept, the next attack on it
        // would be taken for a second one and cancel instead.
        if (g_game.getAttackingCreature() == self)
            g_game.attack(nullptr);
        else if (g_game.getFollowingCreature() == self)
            g_game.follow(nullptr);
    });
}

void Creature::onAppear()
{
    notePictureChange();
    cancelEvent(m_disappearEvent);

    if (m_cameraFollowing && m_position != m_oldPosition)
        g_map.refreshMapViews();

    if (m_removed) {
        stopWalk();
        m_removed = false;
        callCreatureEvent("onAppear");
    } else if (m_position == m_oldPosition) {
        return;
    } else if (m_appearAsWalk && m_position.z == m_oldPosition.z && std::abs(m_position.x - m_oldPosition.x) <= 1 &&
               std::abs(m_position.y - m_oldPosition.y) <= 1) {
        m_appearAsWalk = false;
        const Position from = m_oldPosition;
        const Position to = m_position;
        walk(from, to);
        callCreatureEvent("onWalk", from, to);
    } else {
        stopWalk();
        callCreatureEvent("onDisappear");
        callCreatureEvent("onAppear");
    }
}
