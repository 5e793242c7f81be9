#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "graphics/ParticleEffect.h"
#include "graphics/ParticleType.h"

// The particle manager g_particles: imports .zaps files, keeps particle and
// effect types by name, creates running effects and advances them until they
// finish or nobody else holds them (whoever draws an effect keeps it). Used on
// the Lua thread (imports) and the draw thread (poll, drawing), which are the
// same thread while the main loop runs.
class ParticleManager
{
public:
    bool importParticle(std::string file);
    ParticleEffectPtr createEffect(const std::string& name);
    void terminate();
    void poll();

    const std::map<std::string, ParticleEffectTypePtr>& getEffectsTypes() const { return m_effectsTypes; }
    const std::map<std::string, ParticleTypePtr>& getParticlesTypes() const { return m_particlesTypes; }
    ParticleTypePtr getParticleType(const std::string& name) const;
    ParticleEffectTypePtr getEffectType(const std::string& name) const;
    const std::list<ParticleEffectPtr>& getEffects() const { return m_effects; }

private:
    std::list<ParticleEffectPtr> m_effects;
    std::map<std::string, ParticleEffectTypePtr> m_effectsTypes;
    std::map<std::string, ParticleTypePtr> m_particlesTypes;
};

extern ParticleManager g_particles;
