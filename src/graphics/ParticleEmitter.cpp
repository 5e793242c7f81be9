#include "graphics/ParticleEmitter.h"

#include <cmath>

#include "graphics/Particle.h"
#include "graphics/ParticleManager.h"
#include "graphics/ParticleSystem.h"
#include "stdext/exception.h"
#include "zaml/ZAMLNode.h"

void ParticleEmitter::load(const ZAMLNodePtr& node)
{
    for (const auto& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "duration")
            m_duration = child->value<float>();
        else if (tag == "delay")
            m_delay = child->value<float>();
        else if (tag == "burst-rate")
            m_burstRate = child->value<float>();
        else if (tag == "burst-count")
            m_burstCount = child->value<int>();
        else if (tag == "particle-type")
            m_particleType = g_particles.getParticleType(child->value<std::string>());
    }
    if (!m_particleType)
        throw stdext::exception("emitter didn't provide a valid particle type");
}

void ParticleEmitter::update(ParticleSystem& system)
{
    m_elapsedTime += Particle::STEP;
    if (m_duration > 0.f && m_elapsedTime >= m_duration + m_delay) {
        m_finished = true;
        return;
    }
    if (!m_active) {
        if (m_elapsedTime <= m_delay)
            return;
        m_active = true;
    }
    const int target = int(std::floor((m_elapsedTime - m_delay) * m_burstRate)) + 1;
    for (int b = m_currentBurst; b < target; ++b)
        burst(system);
    m_currentBurst = target;
}

void ParticleEmitter::burst(ParticleSystem& system)
{
    const auto& t = *m_particleType;
    const float r = particleRandom(t.pMinPositionRadius, t.pMaxPositionRadius);
    const float a = particleRandom(t.pMinPositionAngle, t.pMaxPositionAngle);
    const PointF origin(float(m_position.x + int(std::cos(a) * r)), float(m_position.y + int(std::sin(a) * r)));

    for (int i = 0; i < m_burstCount; ++i) {
        const float duration = particleRandom(t.pMinDuration, t.pMaxDuration);
        const float speed = particleRandom(t.pMinVelocity, t.pMaxVelocity);
        const float speedAngle = particleRandom(t.pMinVelocityAngle, t.pMaxVelocityAngle);
        const float accel = particleRandom(t.pMinAcceleration, t.pMaxAcceleration);
        const float accelAngle = particleRandom(t.pMinAccelerationAngle, t.pMaxAccelerationAngle);
        const float m = particleRandom(t.pMinSizeMultiplier, t.pMaxSizeMultiplier);
        const Size startSize(int(float(t.pStartSize.width()) * m), int(float(t.pStartSize.height()) * m));
        const Size finalSize(int(float(t.pFinalSize.width()) * m), int(float(t.pFinalSize.height()) * m));
        system.addParticle(std::make_shared<Particle>(
            origin, startSize, finalSize, PointF(std::cos(speedAngle) * speed, std::sin(speedAngle) * speed),
            PointF(std::cos(accelAngle) * accel, std::sin(accelAngle) * accel), duration, t.pIgnorePhysicsAfter,
            t.pColors, t.pColorsStops, t.pCompositionMode, t.pTexture, t.pAnimatedTexture));
    }
}
