#include "protocol/ProtocolGame.h"

#include "game/AttachedEffect.h"
#include "game/AttachedEffectManager.h"
#include "game/Creature.h"
#include "map/Map.h"
#include "map/MapView.h"
#include "protocol/ProtocolGameSupport.h"

// How creatures and the map are decorated: attached effects, draw shaders
// and the typing flag. Each reads its fields before it looks anything up.

using namespace protocolgame;

void ProtocolGame::parseAttachedEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    const CreaturePtr creature =
        knownCreature(id, "parseAttachedEffect", __PRETTY_FUNCTION__);
    if (!creature)
        return;
    if (const AttachedEffectPtr effect = g_attachedEffects.getById(effectId))
        creature->attachEffect(effect->clone());
}

void ProtocolGame::parseDetachEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    if (const CreaturePtr creature = knownCreature(id, "parseDetachEffect", __PRETTY_FUNCTION__))
        creature->detachEffectById(effectId);
}

void ProtocolGame::parseCreatureShader(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string shader = msg->getString();
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureShader", __PRETTY_FUNCTION__))
        creature->setShader(shader);
}

void ProtocolGame::parseMapShader(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    // The server's shader is the main view's; without a view it is dropped.
    if (const std::vector<MapViewPtr>& views = g_map.getMapViews(); !views.empty())
        views.front()->setShader(name, 0.0f, 0.0f);
}

void ProtocolGame::parseCreatureTyping(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool typing = msg->getU8() != 0;
    if (const CreaturePtr creature = knownCreature(id, "parseCreatureTyping", __PRETTY_FUNCTION__))
        creature->setTyping(typing);
}
