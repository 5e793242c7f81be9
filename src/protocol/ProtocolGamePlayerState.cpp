#include "protocol/ProtocolGame.h"

#include <cmath>
#include <vector>

#include "game/LocalPlayer.h"
#include "protocol/ProtocolGameSupport.h"

// The player's own character: premium flag, vocation and spells, the
// statistics, the skills and the combat modes. The setters of the local
// player compare, store and raise its events.

using namespace protocolgame;

namespace {

constexpr int SkillCount = 7;
constexpr int FirstSpecialSkill = 7;
constexpr int LastSpecialSkill = 12;
constexpr int SkippedSpecialSkill = 10;

// Capacities travel in hundredths.
uint32_t capacity(uint32_t raw) { return static_cast<uint32_t>(static_cast<float>(raw) * 0.01f); }

} // namespace

void ProtocolGame::skipByteList(const InputMessagePtr& msg)
{
    msg->skipBytes(msg->getU8()); // the counted bytes, one block
    if (clientVersion() <= 1096)
        skip8(msg); // the byte older versions add
}

void ProtocolGame::parsePlayerProfile(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    if (feature(Zan::GamePremiumExpiration))
        skip32(msg); // the premium expiration
    const uint8_t vocation = msg->getU8();
    if (feature(Zan::GameVocationFlag))
        skip8(msg); // the byte after the vocation
    const uint16_t count = msg->getU16();
    const bool wideIds = feature(Zan::GameSpellIdsU16);
    if (count > msg->getUnreadSize() / (wideIds ? 2 : 1))
        throw stdext::exception("ProtocolGame::parsePlayerProfile: %d spells beyond the message", int(count));
    std::vector<uint16_t> spells;
    spells.reserve(count);
    for (int i = 0; i < count; ++i)
        spells.push_back(wideIds ? msg->getU16() : msg->getU8());
    if (clientVersion() > 1280)
        skip8(msg); // the byte after the spells

    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player)
        return;
    if (player->isPremium() != premium) {
        player->setPremium(premium);
        player->callLuaField("onPremiumChange", premium);
    }
    if (player->getVocation() != vocation) {
        const uint8_t old = player->getVocation();
        player->setVocation(vocation);
        player->callLuaField("onVocationChange", vocation, old);
    }
    if (player->getSpells() != spells) {
        const std::vector<uint16_t> old = player->getSpells();
        player->setSpells(spells);
        player->callLuaField("onSpellsChange", spells, old);
    }
}

void ProtocolGame::parseLocalPlayerStats(const InputMessagePtr& msg)
{
    const bool wideHealth = feature(Zan::GameDoubleHealth);
    const uint32_t health = wideHealth ? msg->getU32() : msg->getU16();
    const uint32_t maxHealth = wideHealth ? msg->getU32() : msg->getU16();
    const uint32_t freeCapacity = capacity(feature(Zan::GameDoubleFreeCapacity) ? msg->getU32() : msg->getU16());
    uint32_t totalCapacity = 0;
    if (clientVersion() < 1281 && feature(Zan::GameTotalCapacity))
        totalCapacity = capacity(msg->getU32());
    const uint64_t experience = feature(Zan::GameDoubleExperience) ? msg->getU64() : msg->getU32();
    const uint16_t level = feature(Zan::GameDoubleLevel) ? msg->getU16() : msg->getU8();
    const uint8_t levelPercent = msg->getU8();
    if (feature(Zan::GameExperienceBonus)) {
        // The experience bonus: a double in old versions, a run of values in newer ones.
        if (clientVersion() <= 1096) {
            skip8(msg); // the double's precision
            skip32(msg); // and its value
        } else {
            skip16(msg); // the first bonus value
            if (clientVersion() < 1281)
                skip16(msg); // a second one in older versions
            skip16(msg, 3); // three more bonus values
        }
    }
    const uint32_t mana = wideHealth ? msg->getU32() : msg->getU16();
    const uint32_t maxMana = wideHealth ? msg->getU32() : msg->getU16();

    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (clientVersion() < 1281) {
        // Applied as read: a message cut after it keeps the magic level.
        const uint8_t magicLevel = msg->getU8();
        const uint8_t baseMagicLevel = feature(Zan::GameSkillsBase) ? msg->getU8() : magicLevel;
        const uint8_t magicLevelPercent = msg->getU8();
        if (player) {
            player->setMagicLevel(magicLevel, magicLevelPercent);
            player->setBaseMagicLevel(baseMagicLevel);
        }
    }
    const uint8_t soul = feature(Zan::GameSoul) ? msg->getU8() : 0;
    const uint16_t stamina = feature(Zan::GamePlayerStamina) ? msg->getU16() : 0;
    const uint16_t baseSpeed = feature(Zan::GameSkillsBase) ? msg->getU16() : 0;
    const uint16_t regeneration = feature(Zan::GamePlayerRegenerationTime) ? msg->getU16() : 0;
    const uint16_t training = feature(Zan::GameOfflineTrainingTime) ? msg->getU16() : 0;
    if (clientVersion() >= 1097) {
        skip16(msg); // a value after the training time
        skip8(msg); // and a byte
    }
    if (clientVersion() >= 1281) {
        // Two values as wide as the health.
        if (wideHealth)
            skip32(msg, 2); // wide
        else
            skip16(msg, 2); // narrow
    }

    if (!player)
        return;
    player->setHealth(health, maxHealth);
    player->setFreeCapacity(freeCapacity);
    player->setTotalCapacity(totalCapacity);
    player->setExperience(experience);
    player->setLevel(level, levelPercent);
    player->setMana(mana, maxMana);
    player->setStamina(stamina);
    player->setSoul(soul);
    player->setBaseSpeed(baseSpeed);
    if (player->getRegenerationTime() != regeneration) {
        const uint16_t old = player->getRegenerationTime();
        player->setRegenerationTime(regeneration);
        player->callLuaField("onRegenerationChange", regeneration, old);
    }
    if (player->getOfflineTrainingTime() != training) {
        const uint16_t old = player->getOfflineTrainingTime();
        player->setOfflineTrainingTime(training);
        player->callLuaField("onOfflineTrainingChange", training, old);
    }
}

void ProtocolGame::parseLocalPlayerSkills(const InputMessagePtr& msg)
{
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    // Each value is applied as it is read: a message cut in the middle keeps
    // the skills before the cut.
    const auto setSkill = [&player](int skill, uint16_t level, uint16_t base, uint16_t percent) {
        if (!player)
            return;
        player->setSkill(static_cast<Zan::Skill>(skill), level, percent);
        player->setBaseSkill(static_cast<Zan::Skill>(skill), base);
    };
    if (clientVersion() >= 1281) {
        const uint16_t magicLevel = msg->getU16();
        const uint16_t baseMagicLevel = msg->getU16();
        skip16(msg); // the value between the base magic level and its percent
        const uint16_t percent = msg->getU16();
        if (player) {
            player->setMagicLevel(magicLevel, static_cast<uint8_t>(percent / 100));
            player->setBaseMagicLevel(baseMagicLevel);
        }
    }
    for (int skill = 0; skill < SkillCount; ++skill) {
        const uint16_t level = feature(Zan::GameDoubleSkills) ? msg->getU16() : msg->getU8();
        uint16_t base = level;
        if (feature(Zan::GameSkillsBase))
            base = feature(Zan::GameBaseSkillU16) ? msg->getU16() : msg->getU8();
        uint16_t percent;
        if (clientVersion() >= 1281) {
            skip16(msg); // the value before the skill's percent
            percent = msg->getU16() / 100;
        } else {
            percent = msg->getU8();
        }
        setSkill(skill, level, base, percent);
    }
    if (feature(Zan::GameAdditionalSkills)) {
        for (int skill = FirstSpecialSkill; skill <= LastSpecialSkill; ++skill) {
            if (!feature(Zan::GameFullSpecialSkills) && skill == SkippedSpecialSkill)
                continue;
            if (!feature(Zan::GameFullSpecialSkills) && skill == LastSpecialSkill)
                break;
            const uint16_t level = msg->getU16();
            const uint16_t base = msg->getU16();
            setSkill(skill, level, base, 0);
        }
    }
    if (feature(Zan::GameSkillsTrailingByte))
        skip8(msg); // the byte after the special skills
    if (clientVersion() >= 1281) {
        const int last = clientVersion() >= 1332 ? 16 : 15;
        for (int skill = 13; skill <= last; ++skill) {
            const uint16_t level = msg->getU16();
            const uint16_t base = msg->getU16();
            setSkill(skill, level, base, 0);
        }
        const uint32_t totalCapacity = msg->getU32();
        skip32(msg); // the value after the total capacity
        if (player)
            player->setTotalCapacity(totalCapacity);
    }
}

void ProtocolGame::parseFightModes(const InputMessagePtr& msg)
{
    const auto fightMode = static_cast<Zan::FightModes>(msg->getU8());
    const auto chaseMode = static_cast<Zan::ChaseModes>(msg->getU8());
    const bool safeFight = msg->getU8() != 0;
    const auto pvpMode = static_cast<Zan::PVPModes>(feature(Zan::GamePVPMode) ? msg->getU8() : 0);
    // Stored as the server says, nothing sent back; every callback is
    // raised whether or not its mode changed.
    g_game.setCombatModes(fightMode, chaseMode, safeFight, pvpMode);
    raise("onFightModeChange", fightMode);
    raise("onChaseModeChange", chaseMode);
    raise("onSafeFightChange", safeFight);
    raise("onPVPModeChange", pvpMode);
}
