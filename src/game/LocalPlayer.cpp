/*
 * Moves the user's character ahead of the server and keeps its statistics, raising script events
 * when they change. preWalk queues a predicted step and animates it; the server's answer then
 * reaches walk, which confirms or replaces it, or cancelWalk, which drops the queue, and a timeout
 * clears it if no answer comes. Auto walking runs in a loop beside this: autoWalk asks for a path,
 * onAutoWalkPath hands it to the session, and a refused step schedules another search. m_position
 * stays the server's position throughout, while getPosition gives the predicted one.
 */
#include "game/LocalPlayer.h"

#include <algorithm>
#include <cstdlib>

#include "core/Logger.h"
#include "game/Game.h"
#include "game/Item.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "map/Tile.h"
#include "runtime/EventDispatcher.h"

namespace {

// Built on first use and returned by reference, so that setAutoWalkServices can replace the one
// set all local players share.
LocalPlayer::AutoWalkServices& autoWalkServices()
{
    static LocalPlayer::AutoWalkServices services = LocalPlayer::AutoWalkServices::mapAndSession();
    return services;
}

// The path search status of a route that cannot be walked.
constexpr uint8_t NoRoute = 4;

} // namespace

LocalPlayer::AutoWalkServices LocalPlayer::AutoWalkServices::mapAndSession()
{
    return {
        // The answer comes back on the game-logic thread, maybe after the
        // player was dropped by a session's end: it is held weakly until then.
        [](const LocalPlayerPtr& player, const Position& start, const Position& goal) {
            std::weak_ptr<LocalPlayer> weakPlayer = player;
            g_map.findPathAsync(start, goal, [weakPlayer](const std::shared_ptr<PathFindResult>& result) {
                const LocalPlayerPtr player = weakPlayer.lock();
                if (player && result)
                    player->onAutoWalkPath(result->status, result->path, result->start, result->destination);
            });
        },
        [](const std::vector<Zan::Direction>& path, const Position& start) { g_game.autoWalk(path, start); },
        [] { g_game.stop(); },
    };
}

void LocalPlayer::setAutoWalkServices(AutoWalkServices services) { autoWalkServices() = std::move(services); }

LocalPlayer::LocalPlayer() = default;
LocalPlayer::~LocalPlayer() = default;

// Code that must compare with what the server knows, such as the arrival test of an auto walk,
// reads m_position instead.
Position LocalPlayer::getPosition() const { return m_prediction.steps.empty() ? m_position : m_prediction.steps.back(); }

// A lock is extended but never shortened: with one held until 1250, a call for 100 ms at time 1050
// changes nothing.
void LocalPlayer::lockWalk(uint16_t millis) { m_prediction.lockExpiration = std::max(m_prediction.lockExpiration, g_clock.millis() + millis); }

bool LocalPlayer::isWalkLocked() const { return m_prediction.lockExpiration != 0 && g_clock.millis() < m_prediction.lockExpiration; }

// The tests run from the hardest refusal to the softest: death, the lock, the room in the queue,
// and last the time the current step still needs.
bool LocalPlayer::canWalk(bool ignoreLock)
{
    if (m_healthPercent == 0)
        return false;
    if (!ignoreLock && isWalkLocked())
        return false;

    const size_t maxSteps = g_game.getWalkMaxSteps();
    // With a limit of 0, a new step waits until the server has caught up with the last prediction.
    // With a limit of 2, a third step is refused while one is on screen, and a queue of three is
    // refused in any case.
    if (maxSteps > 0) {
        if (m_prediction.steps.size() > maxSteps)
            return false;
    } else if (!m_prediction.steps.empty() && m_prediction.steps.back() != m_position) {
        return false;
    }

    if (isWalking()) {
        if (isAutoWalking())
            return true;
        // A step ahead of the one on screen: taken at once while the
        // prediction has room for it, refused otherwise.
        if (!m_prediction.steps.empty())
            return maxSteps > 0 && m_prediction.steps.size() < maxSteps;
    }
    return getWalkTicksElapsed() >= getStepDuration();
}

void LocalPlayer::preWalk(Zan::Direction direction)
{
    if (direction >= Zan::InvalidDirection)
        return;
    // UINT16_MAX marks the floor as not yet taken; minimumPredictedStepDuration fills it in when
    // next asked.
    m_prediction.minimumStepDuration = UINT16_MAX;

    const Position from = getLastPrewalkingPosition();
    const Position to = from.translatedToDirection(direction);
    // The step is queued before it is animated, because onWalkStep looks at the end of the queue
    // to see whether the way is blocked.
    m_prediction.steps.push_back(to);
    Creature::walk(from, to);

    cancelEvent(m_prediction.timeoutEvent);
    // The server gets the longer of one step and one ping, plus 100 ms, but at most a second: a
    // 400 ms step with a ping of 150 waits 500, a ping of 1200 waits 1000. Each new step restarts
    // this one timer for the whole queue.
    const int64_t wait = std::max<int64_t>(getStepDuration(), g_game.getPing()) + 100;
    auto self = selfPlayer();
    m_prediction.timeoutEvent = g_dispatcher.scheduleEvent(
        [self] {
            // With the queue empty, getPosition falls back to the server's position.
            self->m_prediction.steps.clear();
            notePictureChange();
            g_game.setWalkLatency(0);
            self->m_prediction.timeoutEvent = nullptr;
        },
        int32_t(std::min<int64_t>(wait, 1000)));
}

uint16_t LocalPlayer::minimumPredictedStepDuration()
{
    if (m_prediction.steps.empty())
        return 0;
    if (m_prediction.minimumStepDuration == UINT16_MAX) {
        const int latency = g_game.getWalkLatency();
        // Latency is rounded up to the next ten, so 43 becomes 50. The cap of 65534 keeps a real
        // value from equalling the UINT16_MAX marker.
        m_prediction.minimumStepDuration = static_cast<uint16_t>(std::min(65534, (latency + 9) / 10 * 10));
    }
    return m_prediction.minimumStepDuration;
}

void LocalPlayer::walk(const Position& oldPos, const Position& newPos)
{
    // The player is drawn where its predicted steps end.
    notePictureChange();
    // A move from the server shows that the way is open again, so the refusals counted so far no
    // longer matter.
    m_autoWalk.retries = 0;
    // The server confirms steps in the order they were taken, so only the front is compared. With
    // A and B queued, a move to A leaves B waiting; a move anywhere else drops both.
    if (!m_prediction.steps.empty() && m_prediction.steps.front() == newPos) {
        // The step is already on screen.
        m_prediction.steps.pop_front();
        return;
    }
    cancelEvent(m_prediction.timeoutEvent);
    m_prediction.steps.clear();
    m_prediction.serverWalking = true;
    Creature::walk(oldPos, newPos);
}

void LocalPlayer::terminateWalk()
{
    Creature::terminateWalk();
    // Cleared before the event, so that a script asking isServerWalking sees the step as over.
    m_prediction.serverWalking = false;
    callCreatureEvent("onWalkFinish");
}

void LocalPlayer::onWalkStep()
{
    if (m_prediction.steps.empty())
        return;
    const Position target = m_prediction.steps.back();
    const TilePtr& tile = g_map.getTile(target);
    if (!tile)
        return;
    // A creature counts as a blocker only if its own getPosition is this tile.
    for (const CreaturePtr& creature : tile->getCreatures()) {
        if (creature.get() == this || creature->getPosition() != target)
            continue;
        // Someone stands where the prediction went.
        cancelWalk();
        for (const MapViewPtr& view : g_map.getMapViews())
            view->requestVisibleTilesUpdate();
        return;
    }
}

void LocalPlayer::cancelWalk(Zan::Direction direction)
{
    // This must come before the queue is emptied, since the queue tells whether a predicted step
    // is under way.
    if (isWalking() && !m_prediction.steps.empty())
        terminateWalk();
    g_map.refreshMapViews();
    // The prediction ends now, as its timeout would end it. A step found
    // blocked while it starts has no timeout yet: its queue empties too.
    if (m_prediction.timeoutEvent) {
        // The callback sets m_prediction.timeoutEvent to null, so this copy keeps the event alive
        // for the cancel that follows. Cancelling stops it from running again at its due time.
        const ScheduledEventPtr timeout = m_prediction.timeoutEvent;
        timeout->execute();
        timeout->cancel();
        m_prediction.timeoutEvent = nullptr;
    } else if (!m_prediction.steps.empty()) {
        m_prediction.steps.clear();
        notePictureChange();
        g_game.setWalkLatency(0);
    }
    lockWalk(250);

    // While an auto walk is being retried, the player does not turn and scripts get no
    // onCancelWalk.
    if (retryAutoWalk())
        return;
    if (direction != Zan::InvalidDirection)
        setDirection(direction);
    callCreatureEvent("onCancelWalk", direction);
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    Creature::onPositionChange(newPos, oldPos);
    if (newPos == m_autoWalk.destination)
        stopAutoWalk();
    m_prediction.serverWalking = false;
}

bool LocalPlayer::autoWalk(const Position& destination, bool retry)
{
    // The old walk is dropped first, so a call for the square the player stands on simply ends it.
    m_autoWalk.destination = Position();
    cancelEvent(m_autoWalk.continueEvent);
    if (!retry)
        m_autoWalk.retries = 0;
    if (destination == m_position)
        return true;

    // Set before the search, because onAutoWalkPath discards an answer for another destination
    // and, without a search service, is called right here.
    m_autoWalk.destination = destination;
    if (!retry)
        lockWalk(250);
    const AutoWalkServices& services = autoWalkServices();
    if (services.findPath)
        services.findPath(selfPlayer(), m_position, destination);
    else
        onAutoWalkPath(NoRoute, {}, m_position, destination);
    return true;
}

void LocalPlayer::onAutoWalkPath(uint8_t status, std::vector<Zan::Direction> path, const Position& start,
                                 const Position& destination)
{
    // The answer is stale if the walk was stopped or sent elsewhere during the search.
    if (destination != m_autoWalk.destination)
        return;

    if (status != 0) {
        // After one to three refused steps a failed search is repeated in 300, 400 or 500 ms. With
        // no refusal yet, or with four, the walk ends and scripts are told.
        if (m_autoWalk.retries >= 1 && m_autoWalk.retries <= 3) {
            scheduleAutoWalk((m_autoWalk.retries + 2) * 100);
        } else {
            m_autoWalk.destination = Position();
            callCreatureEvent("onAutoWalkFail", status);
        }
        return;
    }

    if (path.size() > MaxAutoWalkSteps)
        path.resize(MaxAutoWalkSteps);
    // A search can succeed without giving a step to take; the event then carries status 0.
    if (path.empty()) {
        m_autoWalk.destination = Position();
        callCreatureEvent("onAutoWalkFail", status);
        return;
    }
    if (const auto& walkPath = autoWalkServices().walkPath)
        walkPath(path, start);
}

void LocalPlayer::scheduleAutoWalk(int delay)
{
    cancelEvent(m_autoWalk.continueEvent);
    auto self = selfPlayer();
    const Position destination = m_autoWalk.destination;
    // autoWalk clears the stored destination, so the event carries its own copy. Passing true
    // keeps the retry count and takes no new walk lock.
    m_autoWalk.continueEvent = g_dispatcher.scheduleEvent([self, destination] { self->autoWalk(destination, true); }, delay);
}

bool LocalPlayer::retryAutoWalk()
{
    if (!isAutoWalking())
        return false;
    if (const auto& stop = autoWalkServices().stop)
        stop();
    // Counts 0 to 3 are retried, so four refusals in a row are borne and the fifth ends the walk.
    // A move by the server resets the count.
    if (m_autoWalk.retries <= 3) {
        scheduleAutoWalk(200);
        ++m_autoWalk.retries;
        return true;
    }
    m_autoWalk.destination = Position();
    return false;
}

void LocalPlayer::stopAutoWalk()
{
    // Without a destination, isAutoWalking turns false and the answer of a running search is
    // ignored. The session itself is not told to stop here.
    m_autoWalk.destination = Position();
    cancelEvent(m_autoWalk.continueEvent);
}

bool LocalPlayer::hasSight(const Position& pos) const
{
    const AwareRange& range = g_map.getAwareRange();
    // The outermost squares of the aware range do not count, and left and top serve for both
    // directions: a left of 8 reaches 7 squares east or west.
    return pos.z == m_position.z && std::abs(m_position.x - pos.x) <= int(range.left) - 1 &&
           std::abs(m_position.y - pos.y) <= int(range.top) - 1;
}

void LocalPlayer::setStates(uint32_t states)
{
    if (states == m_states)
        return;
    const uint32_t oldStates = m_states;
    m_states = states;
    // Haste: the next step may start at once.
    if (states & 0x20)
        moveWalkStart(getStepDuration());
    callCreatureEvent("onStatesChange", states, oldStates);
}

void LocalPlayer::setSkill(Zan::Skill skill, uint16_t level, uint16_t levelPercent)
{
    if (skill >= SkillCount) {
        g_logger.logFunc(Fw::LogError, "invalid skill", __PRETTY_FUNCTION__);
        return;
    }
    Skill& entry = m_skills[skill];
    if (entry.level == level && entry.levelPercent == levelPercent)
        return;
    const uint16_t oldLevel = entry.level;
    const uint16_t oldPercent = entry.levelPercent;
    // Stored before the event is raised, so that scripts reading the skill from inside it get the
    // new values.
    entry.level = level;
    entry.levelPercent = levelPercent;
    callCreatureEvent("onSkillChange", int(skill), level, levelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseSkill(Zan::Skill skill, uint16_t baseLevel)
{
    if (skill >= SkillCount) {
        g_logger.logFunc(Fw::LogError, "invalid skill", __PRETTY_FUNCTION__);
        return;
    }
    Skill& entry = m_skills[skill];
    if (entry.baseLevel == baseLevel)
        return;
    const uint16_t oldBaseLevel = entry.baseLevel;
    entry.baseLevel = baseLevel;
    callCreatureEvent("onBaseSkillChange", int(skill), baseLevel, oldBaseLevel);
}

void LocalPlayer::setHealth(uint32_t health, uint32_t maxHealth)
{
    if (health == m_health && maxHealth == m_maxHealth)
        return;
    changeValues(m_health, health, m_maxHealth, maxHealth, "onHealthChange");

    // At zero health percent a predicted step is broken off; canWalk refuses new ones for as long
    // as it stays zero.
    if (m_healthPercent == 0) {
        if (isWalking() && !m_prediction.steps.empty())
            terminateWalk();
        lockWalk(250);
    }
}

void LocalPlayer::setFreeCapacity(uint32_t freeCapacity) { changeValue(m_freeCapacity, freeCapacity, "onFreeCapacityChange"); }

void LocalPlayer::setTotalCapacity(uint32_t totalCapacity) { changeValue(m_totalCapacity, totalCapacity, "onTotalCapacityChange"); }

void LocalPlayer::setExperience(uint64_t experience) { changeValue(m_experience, experience, "onExperienceChange"); }

void LocalPlayer::setLevel(uint16_t level, uint8_t levelPercent)
{
    changeValues(m_level, level, m_levelPercent, levelPercent, "onLevelChange");
}

void LocalPlayer::setMana(uint32_t mana, uint32_t maxMana)
{
    // Compared before changeValues, which is given these same fields to change.
    if (mana != m_mana || maxMana != m_maxMana)
        noteInformationChange();
    changeValues(m_mana, mana, m_maxMana, maxMana, "onManaChange");
}

void LocalPlayer::setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent)
{
    changeValues(m_magicLevel, magicLevel, m_magicLevelPercent, magicLevelPercent, "onMagicLevelChange");
}

void LocalPlayer::setBaseMagicLevel(uint16_t baseMagicLevel) { changeValue(m_baseMagicLevel, baseMagicLevel, "onBaseMagicLevelChange"); }

void LocalPlayer::setSoul(uint8_t soul) { changeValue(m_soul, soul, "onSoulChange"); }

void LocalPlayer::setStamina(uint16_t stamina) { changeValue(m_stamina, stamina, "onStaminaChange"); }

void LocalPlayer::setInventoryItem(Zan::InventorySlot slot, const ItemPtr& item)
{
    if (slot >= InventorySlotCount) {
        g_logger.logFunc(Fw::LogError, "invalid slot", __PRETTY_FUNCTION__);
        return;
    }
    // Items are compared by pointer, so another object with equal contents still counts as a
    // change.
    if (item == m_inventoryItems[slot])
        return;
    const ItemPtr old = m_inventoryItems[slot];
    m_inventoryItems[slot] = item;
    callCreatureEvent("onInventoryChange", int(slot), item, old);
}

void LocalPlayer::setResourceBalance(Zan::ResourceTypes_t type, uint64_t value)
{
    // A type not yet stored reads as 0, so a first balance of 0 adds no entry and raises no event.
    const uint64_t old = getResourceBalance(type);
    if (value == old)
        return;
    m_resourceBalances[uint8_t(type)] = value;
    if (g_luaInterface.isInitialized())
        g_luaInterface.callGlobalField("g_game", "onResourcesBalanceChange", value, old, int(type));
}

uint64_t LocalPlayer::getResourceBalance(Zan::ResourceTypes_t type) const
{
    const auto it = m_resourceBalances.find(uint8_t(type));
    return it != m_resourceBalances.end() ? it->second : 0;
}

uint64_t LocalPlayer::getTotalMoney() const
{
    return getResourceBalance(Zan::ResourceTypes_t(0)) + getResourceBalance(Zan::ResourceTypes_t(1));
}
