/*
 * Advances one particle system in fixed steps and records its particles for drawing. update turns
 * the clock time passed into whole steps; each step runs emitters, then affectors, then particles.
 * Finished objects are only marked by their own update and are erased by the system on a later
 * step. The system itself is finished when it has neither particles nor emitters left.
 */
#include "graphics/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "core/Clock.h"
#include "graphics/DrawPoolManager.h"
#include "zaml/ZAMLNode.h"

// Starting from the current time keeps the first update from simulating all the time before the
// system existed.
ParticleSystem::ParticleSystem() : m_lastUpdateTime(g_clock.seconds()) {}

void ParticleSystem::load(const ZAMLNodePtr& node)
{
    for (const auto& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "Emitter") {
            auto emitter = std::make_shared<ParticleEmitter>();
            emitter->load(child);
            m_emitters.push_back(std::move(emitter));
        } else if (tag.find("Affector") != std::string::npos) {
            ParticleAffectorPtr affector;
            if (tag == "GravityAffector")
                affector = std::make_shared<GravityAffector>();
            else if (tag == "AttractionAffector")
                affector = std::make_shared<AttractionAffector>();
            // Other tags containing "Affector" leave the pointer null and are skipped without an
            // error.
            if (affector) {
                affector->load(child);
                m_affectors.push_back(std::move(affector));
            }
        }
    }
}

void ParticleSystem::update()
{
    const float now = g_clock.seconds();
    const float elapsed = now - m_lastUpdateTime;
    // The last update time is left alone here, so short frames add up until a whole step is due.
    if (elapsed < Particle::STEP)
        return;
    // Affectors do not count: without particles they have nothing to act on.
    if (m_particles.empty() && m_emitters.empty()) {
        m_finished = true;
        return;
    }
    // The remainder is carried over to the next call. For 0.05 seconds, floor(0.05 * 60.240963)
    // gives 3 steps, the factor being 1 / STEP, and about 0.0002 seconds are left.
    m_lastUpdateTime = now - std::fmod(elapsed, Particle::STEP);
    const int steps = int(std::floor(elapsed * 60.240963f));
    for (int i = 0; i < steps; ++i)
        step();
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void ParticleSystem::step()
{
    // Emitters run before finished particles are erased, so those still count towards the particle
    // limit here. New particles are already moved in this same step.
    std::erase_if(m_emitters, [](const ParticleEmitterPtr& e) { return e->hasFinished(); });
    for (size_t i = 0; i < m_emitters.size(); ++i)
        m_emitters[i]->update(*this);

    std::erase_if(m_affectors, [](const ParticleAffectorPtr& a) { return a->hasFinished(); });
    for (const auto& affector : m_affectors)
        affector->update(Particle::STEP);

    std::erase_if(m_particles, [](const ParticlePtr& p) { return p->hasFinished(); });
    for (const auto& particle : m_particles) {
        // Affectors change the velocity before the particle's update, so a force takes effect in
        // the step it is applied.
        for (const auto& affector : m_affectors)
            affector->updateParticle(*particle, Particle::STEP);
        particle->update();
    }
}

void ParticleSystem::render() const
{
    for (const auto& particle : m_particles) {
        const auto& texture = particle->getTexture();
        if (!texture) {
            g_drawPool.addFilledRect(particle->getRect(), particle->getColor());
            continue;
        }
        g_drawPool.setCompositionMode(particle->getCompositionMode(), true);
        if (const auto& animated = particle->getAnimatedTexture()) {
            const auto& frames = animated->getFrames();
            const uint32_t frame = animated->getCurrentFrame();
            // With no frame to draw, the composition mode set above has to be cleared, or it could
            // carry over to the next thing drawn.
            if (frame < frames.size() && frames[frame])
                g_drawPool.addTexturedRect(particle->getRect(), frames[frame], particle->getColor());
            else
                g_drawPool.resetOneShotParameters();
        } else
            g_drawPool.addTexturedRect(particle->getRect(), texture,
                                       Rect(0, 0, texture->getWidth(), texture->getHeight()), particle->getColor());
    }
}
