#include "protocol/ProtocolGame.h"

#include "game/Creature.h"
#include "game/Item.h"
#include "game/LocalPlayer.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "protocol/ProtocolGameSupport.h"
#include "stdext/Light.h"

// Small messages that change one piece of the session's state: the game
// features, the aware range and world light, inventory slots, the player's
// blessings, states, walking and balances, cooldowns, the VIP states, the
// open PvP situations and the world clock.

using namespace protocolgame;

void ProtocolGame::parseCanReportBugs(const InputMessagePtr& msg) { g_game.setCanReportBugs(msg->getU8() != 0); }

void ProtocolGame::parseChangeMapAwareRange(const InputMessagePtr& msg)
{
    uint8_t x = msg->getU8();
    uint8_t y = msg->getU8();
    // Servers describe areas of 18 x 14 tiles, a few dozen at most; a side
    // beyond what any map view shows in tiles one can tell apart would make
    // each description cover hundreds of thousands of positions.
    if (x > Map::AwareAreaSideLimit || y > Map::AwareAreaSideLimit) {
        logError(__PRETTY_FUNCTION__, "ProtocolGame::parseChangeMapAwareRange: an aware area of %d x %d tiles is larger "
                                      "than any view shows; it is kept at %d x %d",
                 int(x), int(y), int(std::min(x, Map::AwareAreaSideLimit)), int(std::min(y, Map::AwareAreaSideLimit)));
        x = std::min(x, Map::AwareAreaSideLimit);
        y = std::min(y, Map::AwareAreaSideLimit);
    }
    // The area is exactly x by y tiles; in 8 bits, as the wire counts them.
    AwareRange range;
    range.left = static_cast<uint8_t>(x / 2 - (x % 2 == 0 ? 1 : 0));
    range.top = static_cast<uint8_t>(y / 2 - (y % 2 == 0 ? 1 : 0));
    range.right = static_cast<uint8_t>(x / 2);
    range.bottom = static_cast<uint8_t>(y / 2);
    g_map.setAwareRange(range);
    g_map.removeUnawareThings();
    raise("onMapChangeAwareRange", x, y);
}

void ProtocolGame::parseFeatures(const InputMessagePtr& msg)
{
    const uint16_t count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const uint8_t feature = msg->getU8();
        const bool enabled = msg->getU8() != 0;
        // The set has 126 positions: a number past them names nothing.
        if (feature >= Zan::LastGameFeature) {
            logError(__PRETTY_FUNCTION__, "ProtocolGame::parseFeatures: invalid game feature %d", int(feature));
            continue;
        }
        g_game.setFeature(Zan::featureNumbered(feature), enabled);
    }
}

void ProtocolGame::parseTakeScreenshot(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    raiseOn("LocalPlayer", "onTakeScreenshot", type);
}

void ProtocolGame::parseAddInventoryItem(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const ItemPtr item = getItem(msg);
    g_game.processInventoryChange(slot, item);
}

void ProtocolGame::parseRemoveInventoryItem(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    g_game.processInventoryChange(slot, nullptr);
}

void ProtocolGame::parseWorldLight(const InputMessagePtr& msg)
{
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    const Light old = g_map.getLight();
    g_map.setLight(light);
    // The views follow even an unchanged light: a view made since the last
    // one may not have it yet.
    for (const MapViewPtr& view : g_map.getMapViews())
        view->updateLight();
    if (light != old)
        raise("onWorldLightChange", light, old);
}

void ProtocolGame::parseBlessings(const InputMessagePtr& msg)
{
    const uint16_t blessings = msg->getU16();
    if (clientVersion() >= 1200)
        skip8(msg); // the byte after the blessings
    const LocalPlayerPtr& player = g_game.getLocalPlayer();
    if (!player || player->getBlessings() == blessings)
        return;
    const uint16_t old = player->getBlessings();
    player->setBlessings(blessings);
    player->callLuaField("onBlessingsChange", blessings, old);
}

void ProtocolGame::parsePlayerStates(const InputMessagePtr& msg)
{
    uint32_t states;
    if (clientVersion() >= 1281) {
        states = msg->getU32();
        if (feature(Zan::GamePlayerStateCounter))
            skip8(msg); // the counter after the states
    } else if (feature(Zan::GamePlayerStateU16)) {
        states = msg->getU16();
    } else {
        states = msg->getU8();
    }
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setStates(states);
}

void ProtocolGame::parseCancelTarget(const InputMessagePtr& msg)
{
    const uint32_t sequence = feature(Zan::GameAttackSequence) ? msg->getU32() : 0;
    // A cancel for an older request (another sequence) leaves the target the
    // player chose since.
    const CreaturePtr& target = g_game.getAttackingCreature();
    if (target && !target->isRemoved() && (sequence == 0 || sequence == g_game.getActionSequence()))
        g_game.attack(nullptr);
}

void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    const uint16_t spell = feature(Zan::GameSpellIdsU16) ? msg->getU16() : msg->getU8();
    const uint32_t delay = msg->getU32();
    raise("onSpellCooldown", spell, delay);
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    const uint8_t group = msg->getU8();
    const uint32_t delay = msg->getU32();
    raise("onSpellGroupCooldown", group, delay);
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg)
{
    const uint32_t delay = msg->getU32();
    raise("onMultiUseCooldown", delay);
}

void ProtocolGame::parseCancelWalk(const InputMessagePtr& msg)
{
    const auto direction = static_cast<Zan::Direction>(msg->getU8());
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->cancelWalk(direction);
}

void ProtocolGame::parseWalkWait(const InputMessagePtr& msg)
{
    const uint16_t millis = msg->getU16();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->lockWalk(millis);
}

void ProtocolGame::parseOpenPvpSituations(const InputMessagePtr& msg)
{
    const uint8_t situations = msg->getU8();
    if (!g_game.canPerformGameAction() || situations == g_game.getOpenPvpSituations())
        return;
    g_game.setOpenPvpSituations(situations);
    raise("onOpenPvpSituationsChange", situations);
}

void ProtocolGame::parseVipState(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint32_t status = feature(Zan::GameLoginPending) ? msg->getU8() : 1;
    g_game.processVipStateChange(id, status);
}

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    const auto type = static_cast<Zan::ResourceTypes_t>(msg->getU8());
    const uint64_t value = msg->getU64();
    if (const LocalPlayerPtr& player = g_game.getLocalPlayer())
        player->setResourceBalance(type, value);
}

void ProtocolGame::parseWorldTime(const InputMessagePtr& msg)
{
    const uint8_t hour = msg->getU8();
    const uint8_t minute = msg->getU8();
    raise("onChangeWorldTime", hour, minute);
}
