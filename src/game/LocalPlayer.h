#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "game/GameConst.h"
#include "game/Player.h"

// The player the user controls; the session makes one per login. Besides a
// creature's state it keeps the character's statistics, skills, inventory
// and resource balances, each change raised as an event, and it walks ahead
// of the server: a step the user asks for is animated at once and confirmed
// or corrected when the server's move arrives. It also walks to a far
// position along a path the map searches off the draw thread.
//
// Threads: the draw thread (the dispatcher and Lua thread), as every
// creature; the pre-walk timeout and the auto-walk retries are g_dispatcher
// events holding the player by shared pointer.
class LocalPlayer : public Player
{
public:
    static constexpr int SkillCount = 17;
    static constexpr int InventorySlotCount = 16;
    // An auto walk hands at most this many steps to the session.
    static constexpr size_t MaxAutoWalkSteps = 127;

    // What auto walking needs of the map and the session: the asynchronous
    // path search (its answer comes back through onAutoWalkPath on the draw
    // thread), the session's walk along a path from a start, and its stop.
    // The player starts with the map's and the game session's own
    // (mapAndSession); a test may answer them by hand, and a service left
    // empty is none (a walk without a search fails at once).
    struct AutoWalkServices
    {
        std::function<void(const LocalPlayerPtr& player, const Position& start, const Position& goal)> findPath;
        std::function<void(const std::vector<Zan::Direction>& path, const Position& start)> walkPath;
        std::function<void()> stop;

        static AutoWalkServices mapAndSession();
    };
    static void setAutoWalkServices(AutoWalkServices services);

    LocalPlayer();
    ~LocalPlayer() override;

    // --- Thing and Creature
    Position getPosition() const override;
    // The position the server confirmed, whatever is predicted.
    const Position& getServerPosition() const { return m_position; }
    bool isPlayer() const override { return true; }
    bool isLocalPlayer() const override { return true; }
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    // The server moved the player: confirms the oldest predicted step, or
    // drops the prediction and animates the server's step.
    void walk(const Position& oldPos, const Position& newPos) override;
    void terminateWalk() override;
    void onWalkStep() override;

    // --- walking ahead of the server
    void unlockWalk() { m_prediction.lockExpiration = 0; }
    void lockWalk(uint16_t millis = 250);
    bool isWalkLocked() const;
    bool canWalk(bool ignoreLock = false);
    void preWalk(Zan::Direction direction);
    bool isPreWalking() const override { return !m_prediction.steps.empty(); }
    // The destination of the newest predicted step, else the real position.
    Position getLastPrewalkingPosition() const { return m_prediction.steps.empty() ? m_position : m_prediction.steps.back(); }
    const std::deque<Position>& getPreWalks() const { return m_prediction.steps; }
    void clearPreWalks()
    {
        m_prediction.steps.clear();
        notePictureChange();
    }
    bool isServerWalking() const { return m_prediction.serverWalking; }
    // The server refused a step: the prediction ends and the player turns to
    // direction (8: does not turn).
    void cancelWalk(Zan::Direction direction = Zan::InvalidDirection);

    // --- walking to a far position
    bool autoWalk(const Position& destination, bool retry = false);
    void stopAutoWalk();
    bool isAutoWalking() const { return m_autoWalk.destination.isValid(); }
    const Position& getAutoWalkDestination() const { return m_autoWalk.destination; }
    // The path search's answer (status 0: found).
    void onAutoWalkPath(uint8_t status, std::vector<Zan::Direction> path, const Position& start, const Position& destination);

    bool hasSight(const Position& pos) const;

    // --- statistics
    void setStates(uint32_t states);
    void setSkill(Zan::Skill skill, uint16_t level, uint16_t levelPercent);
    void setBaseSkill(Zan::Skill skill, uint16_t baseLevel);
    void setHealth(uint32_t health, uint32_t maxHealth);
    void setTotalCapacity(uint32_t totalCapacity);
    void setFreeCapacity(uint32_t freeCapacity);
    void setExperience(uint64_t experience);
    void setLevel(uint16_t level, uint8_t levelPercent);
    void setMana(uint32_t mana, uint32_t maxMana);
    void setMagicLevel(uint16_t magicLevel, uint16_t magicLevelPercent);
    void setBaseMagicLevel(uint16_t baseMagicLevel);
    void setSoul(uint8_t soul);
    void setStamina(uint16_t stamina);
    void setInventoryItem(Zan::InventorySlot slot, const ItemPtr& item);
    void setResourceBalance(Zan::ResourceTypes_t type, uint64_t value);
    void setKnown(bool known) { m_known = known; }

    // Stored by the protocol, which raises their events itself.
    void setPremium(bool premium) { m_premium = premium; }
    void setVocation(uint8_t vocation) { m_vocation = vocation; }
    void setBlessings(uint16_t blessings) { m_blessings = blessings; }
    void setRegenerationTime(uint16_t time) { m_regenerationTime = time; }
    void setOfflineTrainingTime(uint16_t time) { m_offlineTrainingTime = time; }
    void setSpells(const std::vector<uint16_t>& spells) { m_spells = spells; }
    const std::vector<uint16_t>& getSpells() const { return m_spells; }
    // True while the server holds the player before it enters the game.
    void setPendingGame(bool pending) { m_pendingGame = pending; }
    bool isPendingGame() const { return m_pendingGame; }

    uint32_t getStates() const { return m_states; }
    // Indexes past the tables give 0 (and nil for the inventory).
    uint16_t getSkillLevel(Zan::Skill skill) const { return skill < SkillCount ? m_skills[skill].level : 0; }
    uint16_t getSkillBaseLevel(Zan::Skill skill) const { return skill < SkillCount ? m_skills[skill].baseLevel : 0; }
    uint16_t getSkillLevelPercent(Zan::Skill skill) const { return skill < SkillCount ? m_skills[skill].levelPercent : 0; }
    uint32_t getHealth() const { return m_health; }
    uint32_t getMaxHealth() const { return m_maxHealth; }
    uint32_t getFreeCapacity() const { return m_freeCapacity; }
    uint32_t getTotalCapacity() const { return m_totalCapacity; }
    uint64_t getExperience() const { return m_experience; }
    uint16_t getLevel() const { return m_level; }
    uint8_t getLevelPercent() const { return m_levelPercent; }
    uint32_t getMana() const { return m_mana; }
    uint32_t getMaxMana() const { return m_maxMana; }
    uint16_t getMagicLevel() const { return m_magicLevel; }
    uint16_t getMagicLevelPercent() const { return m_magicLevelPercent; }
    uint16_t getBaseMagicLevel() const { return m_baseMagicLevel; }
    uint8_t getSoul() const { return m_soul; }
    uint16_t getStamina() const { return m_stamina; }
    uint16_t getRegenerationTime() const { return m_regenerationTime; }
    uint16_t getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    uint8_t getVocation() const { return m_vocation; }
    uint16_t getBlessings() const { return m_blessings; }
    bool isPremium() const { return m_premium; }
    bool isKnown() const { return m_known; }
    ItemPtr getInventoryItem(Zan::InventorySlot slot) const
    {
        return slot < InventorySlotCount ? m_inventoryItems[slot] : nullptr;
    }
    uint64_t getResourceBalance(Zan::ResourceTypes_t type) const;
    uint64_t getTotalMoney() const;

private:
    struct Skill
    {
        uint16_t level = 0;
        uint16_t baseLevel = 0;
        uint16_t levelPercent = 0;
    };

    std::shared_ptr<LocalPlayer> selfPlayer() { return std::static_pointer_cast<LocalPlayer>(asLuaObject()); }
    bool retryAutoWalk();
    void scheduleAutoWalk(int delay);

    // Milliseconds of the first predicted step's floor under the camera.
    uint16_t minimumPredictedStepDuration() override;

    // The steps walked ahead of the server. Only preWalk adds one (and
    // starts the timeout that drops them all), the server's walk confirms
    // the oldest or drops them, and cancelWalk, clearPreWalks and the
    // timeout drop them; the walk lock is taken by lockWalk (the server's
    // wait, a refused step, a death) and given back by unlockWalk.
    struct Prediction
    {
        std::deque<Position> steps;
        ScheduledEventPtr timeoutEvent;
        int64_t lockExpiration = 0;
        // The first step's floor, taken from the walk latency when the
        // camera first asks and forgotten by each new prediction.
        uint16_t minimumStepDuration = UINT16_MAX;
        // The step on screen is the server's own, not a predicted one.
        bool serverWalking = false;
    } m_prediction;

    // The walk to a far position. Only autoWalk starts it (searching the
    // path), the search's answer hands the path to the session, a cancelled
    // step retries it and its arrival or stopAutoWalk ends it.
    struct AutoWalk
    {
        Position destination;
        ScheduledEventPtr continueEvent;
        uint8_t retries = 0;
    } m_autoWalk;
    bool m_known = false;
    bool m_premium = false;
    bool m_pendingGame = false;

    uint32_t m_states = 0;
    uint8_t m_vocation = 0;
    uint16_t m_blessings = 0;
    uint32_t m_freeCapacity = 0;
    uint32_t m_totalCapacity = 0;
    uint32_t m_health = 0;
    uint32_t m_maxHealth = 0;
    uint64_t m_experience = 0;
    uint16_t m_level = 0;
    uint8_t m_levelPercent = 0;
    uint32_t m_mana = 0;
    uint32_t m_maxMana = 0;
    uint16_t m_magicLevel = 0;
    uint16_t m_magicLevelPercent = 0;
    uint16_t m_baseMagicLevel = 0;
    uint8_t m_soul = 0;
    uint16_t m_stamina = 0;
    uint16_t m_regenerationTime = 0;
    uint16_t m_offlineTrainingTime = 0;
    std::vector<uint16_t> m_spells;
    std::array<Skill, SkillCount> m_skills{};
    std::array<ItemPtr, InventorySlotCount> m_inventoryItems{};
    absl::flat_hash_map<uint8_t, uint64_t> m_resourceBalances;
};
