/*
 * Holds the registries of particle and effect types and the list of running effects. Importing
 * fills the registries, createEffect builds an effect from them and hands out a shared pointer,
 * and poll advances the effects and drops those that are done or abandoned. Errors from loading
 * are caught here and logged, so callers see false or null instead of an exception.
 */
#include "graphics/ParticleManager.h"

#include <exception>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "stdext/format.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLNode.h"
#include "core/StartupOrder.h"

ParticleManager g_particles ZANTOR_STARTUP(Particles);

bool ParticleManager::importParticle(std::string file)
{
    if (!file.ends_with(".zaps"))
        file += ".zaps";
    // Types stored before a bad node stay registered even though the import reports false.
    try {
        const auto doc = ZAMLDocument::parse(file);
        for (const auto& node : doc->children()) {
            if (node->tag() == "Effect") {
                auto type = std::make_shared<ParticleEffectType>();
                type->load(node);
                // Stored only after a successful load. A second type with the same name replaces
                // the first, while effects already running keep the old one through their own
                // pointer.
                m_effectsTypes[type->getName()] = type;
            } else if (node->tag() == "Particle") {
                auto type = std::make_shared<ParticleType>();
                type->load(node);
                m_particlesTypes[type->getName()] = type;
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("could not load particles file %s: %s", file, e.what()));
        return false;
    }
}

ParticleTypePtr ParticleManager::getParticleType(const std::string& name) const
{
    const auto it = m_particlesTypes.find(name);
    // Null for an unknown name; the emitter and the effect each turn that into an exception.
    return it != m_particlesTypes.end() ? it->second : nullptr;
}

ParticleEffectTypePtr ParticleManager::getEffectType(const std::string& name) const
{
    const auto it = m_effectsTypes.find(name);
    return it != m_effectsTypes.end() ? it->second : nullptr;
}

ParticleEffectPtr ParticleManager::createEffect(const std::string& name)
{
    try {
        auto effect = std::make_shared<ParticleEffect>();
        effect->load(getEffectType(name));
        // Added last, so an effect that failed to load is never polled. The caller must keep the
        // returned pointer, or the next poll drops the effect.
        m_effects.push_back(effect);
        return effect;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("failed to create effect '%s': %s", name, e.what()));
        return nullptr;
    }
}

void ParticleManager::terminate()
{
    // Effects still held elsewhere survive this, but poll no longer advances them.
    m_effects.clear();
    m_effectsTypes.clear();
    m_particlesTypes.clear();
}

void ParticleManager::poll()
{
    for (auto it = m_effects.begin(); it != m_effects.end();) {
        // This must stay a reference: a copy of the pointer would raise the use count to 2, and
        // the test for abandoned effects would never succeed.
        auto& effect = *it;
        // The manager draws nothing itself: an effect only it still holds
        // (its widget was destroyed, its script let go of it) can never be
        // seen again, and an endless one would be simulated for ever.
        if (effect->hasFinished() || effect.use_count() == 1) {
            it = m_effects.erase(it);
            continue;
        }
        auto& systems = effect->getSystems();
        for (auto sit = systems.begin(); sit != systems.end();) {
            // A system marked finished in one poll is erased in the next, and the effect, once
            // empty, in the one after that.
            if ((*sit)->hasFinished())
                sit = systems.erase(sit);
            else {
                (*sit)->update();
                ++sit;
            }
        }
        ++it;
    }
}
