/*
 * Keeps effect templates in one map by id and hands out clones of them. The two register calls
 * fill the map and return the stored template itself, so what a caller then sets on it stays in
 * the registry. getById looks a template up, checks its thing and clones it. Each failure logs an
 * error and returns null, so callers must test the result.
 */
#include "game/AttachedEffectManager.h"

#include "assets/ThingTypeManager.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "core/StartupOrder.h"
#include "game/AttachedEffect.h"
#include "stdext/format.h"

AttachedEffectManager g_attachedEffects ZANTOR_STARTUP(AttachedEffects);

AttachedEffectPtr AttachedEffectManager::registerByThing(uint16_t id, std::string_view name, uint16_t thingId, ThingCategory category)
{
    // The first registration wins: a used id leaves the stored template untouched, and must be
    // removed before it can be registered again.
    if (m_effects.contains(id)) {
        g_logger.error(stdext::format_string("AttachedEffectManager::registerByThing(%d, %s): has already been registered.",
                                             static_cast<int>(id), std::string(name)));
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setId(id);
    effect->setName(name);
    effect->setThing(thingId, category);
    m_effects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::registerByImage(uint16_t id, std::string_view name, std::string_view path, bool smooth)
{
    if (m_effects.contains(id)) {
        g_logger.error(stdext::format_string("AttachedEffectManager::registerByImage(%d, %s): has already been registered.",
                                             static_cast<int>(id), std::string(name)));
        return nullptr;
    }
    // The resolved name serves only the existence test; the effect and the error line get the path
    // as the caller gave it.
    const std::string file = g_resources.guessFilePath(g_resources.resolvePath(std::string(path)), "png");
    if (!g_resources.fileExists(file)) {
        g_logger.error(stdext::format_string("AttachedEffectManager::registerByImage(%d, %s): Texture(%s) not found.",
                                             static_cast<int>(id), std::string(name), std::string(path)));
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setId(id);
    effect->setName(name);
    effect->setImage(path, smooth);
    m_effects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::getById(uint16_t id)
{
    const auto it = m_effects.find(id);
    if (it == m_effects.end()) {
        g_logger.error(stdext::format_string("AttachedEffectManager::getById(%d): not found.", static_cast<int>(id)));
        return nullptr;
    }
    const AttachedEffectPtr& effect = it->second;
    // A thing is checked here, at lookup, and not when registered. A thing id of 0 means there is
    // none to check.
    if (effect->getThingId() != 0 && !effect->getThingType()) {
        g_logger.error(stdext::format_string("AttachedEffectManager::getById(%d): invalid thing with id %d.", static_cast<int>(id),
                                             static_cast<int>(effect->getThingId())));
        return nullptr;
    }
    return effect->clone();
}
