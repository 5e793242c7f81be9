/*
 * Decides on each fixed step how many bursts are due and fills the system with particles made from
 * the emitter's type. Loading looks the type up by name and refuses excessive bursts; update then
 * counts time through delay, activity and end, and calls burst for those due. The system's
 * particle limit is checked before each burst and each particle, so a full system ends the work
 * early.
 */
#include "graphics/ParticleEmitter.h"

#include <cmath>

#include "graphics/Particle.h"
#include "graphics/ParticleManager.h"
#include "graphics/ParticleSystem.h"
#include "stdext/cast.h"
#include "stdext/exception.h"
#include "stdext/format.h"
#include "zaml/ZAMLNode.h"

namespace {

// Only the upper limit is enforced. A rate of 0 is accepted and gives a single burst, because the
// target in update then stays at 1.
float burstRate(const ZAMLNodePtr& node)
{
    const float rate = node->value<float>();
    if (rate > ParticleEmitter::MaxBurstRate)
        throw stdext::exception(stdext::format_string("%s: burst-rate %s is more than a particle system can draw (at most %d bursts a second)",
                                                      node->source(), node->value<std::string>(),
                                                      int(ParticleEmitter::MaxBurstRate)));
    return rate;
}

// Zero and negative counts pass; update then makes no bursts but still keeps time.
int burstCount(const ZAMLNodePtr& node)
{
    const int count = node->value<int>();
    if (count > ParticleEmitter::MaxBurstCount)
        throw stdext::exception(stdext::format_string("%s: burst-count %d is more than a particle system can draw (at most %d particles a burst)",
                                                      node->source(), count, ParticleEmitter::MaxBurstCount));
    return count;
}

} // namespace

// Shares its helpers with load, so a file accepted at import cannot fail these limits when an
// effect is created.
void ParticleEmitter::checkLimits(const ZAMLNodePtr& node)
{
    for (const auto& child : node->children()) {
        if (child->tag() == "burst-rate")
            (void)burstRate(child);
        else if (child->tag() == "burst-count")
            (void)burstCount(child);
    }
}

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
            m_burstRate = burstRate(child);
        else if (tag == "burst-count")
            m_burstCount = burstCount(child);
        else if (tag == "particle-type")
            m_particleType = g_particles.getParticleType(child->value<std::string>());
    }
    // The lookup happens during load, so the particle type must have been imported before the
    // effect is created, though not before the effect's own file is read.
    if (!m_particleType)
        throw stdext::exception("emitter didn't provide a valid particle type");
}

void ParticleEmitter::update(ParticleSystem& system)
{
    m_elapsedTime += Particle::STEP;
    // The end is tested before any burst, so the finishing step emits nothing. A duration of 0 or
    // less never ends. The system removes the finished emitter at the start of its next step.
    if (m_duration > 0.f && m_elapsedTime >= m_duration + m_delay) {
        m_finished = true;
        return;
    }
    if (!m_active) {
        if (m_elapsedTime <= m_delay)
            return;
        m_active = true;
    }
    // Saturated: a delay far in the past asks for more bursts than an int
    // holds. Bursts that find the system full are dropped, so one step never
    // makes more than the system can keep.
    const int target = stdext::saturating_cast<int>(double(std::floor((m_elapsedTime - m_delay) * m_burstRate)) + 1.0);
    // The first burst comes as soon as the delay is over, hence the + 1. With no delay and a rate
    // of 10, the time 0.0166 gives floor(0.166) + 1 = 1, and the target becomes 2 at the seventh
    // step, floor(1.162) + 1.
    if (m_burstCount > 0)
        for (int b = m_currentBurst; b < target && !system.isFull(); ++b)
            burst(system);
    // Set to the target even if the loop stopped at a full system; otherwise the missed bursts
    // would all come at once when room appears.
    m_currentBurst = target;
}

void ParticleEmitter::burst(ParticleSystem& system)
{
    // Radius and angle are drawn once, so all particles of a burst start at the same point and
    // differ in speed, direction, size and duration.
    const auto& t = *m_particleType;
    const float r = particleRandom(t.pMinPositionRadius, t.pMaxPositionRadius);
    const float a = particleRandom(t.pMinPositionAngle, t.pMaxPositionAngle);
    // The offset is cut to whole pixels before it is added: radius 10 at 0.5 radians gives 8.78
    // and 4.79, so an emitter at 100, 100 starts the burst at 108, 104.
    const PointF origin(float(particleInt(double(m_position.x) + particleInt(std::cos(a) * r))),
                        float(particleInt(double(m_position.y) + particleInt(std::sin(a) * r))));

    for (int i = 0; i < m_burstCount && !system.isFull(); ++i) {
        const float duration = particleRandom(t.pMinDuration, t.pMaxDuration);
        const float speed = particleRandom(t.pMinVelocity, t.pMaxVelocity);
        const float speedAngle = particleRandom(t.pMinVelocityAngle, t.pMaxVelocityAngle);
        const float accel = particleRandom(t.pMinAcceleration, t.pMaxAcceleration);
        const float accelAngle = particleRandom(t.pMinAccelerationAngle, t.pMaxAccelerationAngle);
        // One multiplier scales both sizes, so the particle keeps its proportions and its ratio of
        // growth.
        const float m = particleRandom(t.pMinSizeMultiplier, t.pMaxSizeMultiplier);
        const Size startSize(particleInt(float(t.pStartSize.width()) * m), particleInt(float(t.pStartSize.height()) * m));
        const Size finalSize(particleInt(float(t.pFinalSize.width()) * m), particleInt(float(t.pFinalSize.height()) * m));
        system.addParticle(std::make_shared<Particle>(
            origin, startSize, finalSize, PointF(std::cos(speedAngle) * speed, std::sin(speedAngle) * speed),
            PointF(std::cos(accelAngle) * accel, std::sin(accelAngle) * accel), duration, t.pIgnorePhysicsAfter,
            t.pColors, t.pColorsStops, t.pCompositionMode, t.pTexture, t.pAnimatedTexture));
    }
}
