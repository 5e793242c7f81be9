/*
 * Times the forces that act on a system's particles and applies them to velocities. Loading picks
 * a delay and duration from the node's ranges. On each step the system first calls update, which
 * moves the affector from waiting to active to finished, and then updateParticle for its
 * particles, which does nothing until the affector is active. Positions are read here but never
 * written; the particle's own update follows.
 */
#include "graphics/ParticleAffector.h"

#include <cmath>

#include "graphics/Particle.h"
#include "graphics/ParticleType.h"
#include "zaml/ZAMLNode.h"

void ParticleAffector::load(const ZAMLNodePtr& node)
{
    float minDelay = 0.f, maxDelay = 0.f;
    // A negative duration means no end, so an affector without duration tags runs as long as its
    // system.
    float minDuration = -1.f, maxDuration = -1.f;
    for (const auto& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "delay")
            minDelay = maxDelay = child->value<float>();
        else if (tag == "min-delay")
            minDelay = child->value<float>();
        else if (tag == "max-delay")
            maxDelay = child->value<float>();
        else if (tag == "duration")
            minDuration = maxDuration = child->value<float>();
        else if (tag == "min-duration")
            minDuration = child->value<float>();
        else if (tag == "max-duration")
            maxDuration = child->value<float>();
    }
    // The range is drawn from once, at load, so one affector keeps the same timing for its whole
    // life.
    m_delay = particleRandom(minDelay, maxDelay);
    m_duration = particleRandom(minDuration, maxDuration);
}

void ParticleAffector::update(float elapsedTime)
{
    // Time is added after the tests, so even with a delay of 0 the first call leaves the affector
    // inactive and the second, at 0.0166, activates it.
    if (m_duration < 0.f || m_elapsedTime < m_delay + m_duration) {
        if (!m_active && m_delay < m_elapsedTime)
            m_active = true;
        m_elapsedTime += elapsedTime;
    } else
        m_finished = true;
}

void GravityAffector::load(const ZAMLNodePtr& node)
{
    ParticleAffector::load(node);
    for (const auto& child : node->children()) {
        if (child->tag() == "angle")
            m_angle = child->value<float>() * ParticleType::DEG_TO_RAD;
        else if (child->tag() == "gravity")
            m_gravity = child->value<float>();
    }
}

void GravityAffector::updateParticle(Particle& particle, float elapsedTime) const
{
    if (!m_active)
        return;
    PointF velocity = particle.getVelocity();
    velocity.x += std::cos(m_angle) * m_gravity * elapsedTime;
    velocity.y += std::sin(m_angle) * m_gravity * elapsedTime;
    particle.setVelocity(velocity);
}

void AttractionAffector::load(const ZAMLNodePtr& node)
{
    ParticleAffector::load(node);
    for (const auto& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            m_position = child->value<Point>();
        else if (tag == "acceleration")
            m_acceleration = child->value<float>();
        else if (tag == "velocity-reduction-percent")
            m_reduction = child->value<float>();
        else if (tag == "repelish")
            m_repelish = child->value<bool>();
    }
}

void AttractionAffector::updateParticle(Particle& particle, float elapsedTime) const
{
    if (!m_active)
        return;
    const PointF pos = particle.getPosition();
    // The two differences are taken in opposite directions: a target with a larger x gives a
    // positive x velocity, but one with a larger y gives a negative y velocity.
    const float dx = float(m_position.x) - pos.x;
    const float dy = pos.y - float(m_position.y);
    const float d = std::sqrt(dx * dx + dy * dy);
    // A particle exactly on the point has no direction, and dividing by d would turn its velocity
    // into NaN.
    if (d == 0.f)
        return;
    const float s = m_repelish ? -1.f : 1.f;
    PointF velocity = particle.getVelocity();
    const float vx = dx / d * (m_acceleration * elapsedTime) * s + velocity.x;
    // The reduction is a percentage per second, applied after the pull: at 50, one step of 0.0166
    // keeps 1 - 0.0166 * 0.5 = 0.9917 of the velocity.
    velocity.x = vx - vx * elapsedTime * (m_reduction * 0.01f);
    const float vy = m_acceleration * elapsedTime * (dy / d) * s + velocity.y;
    velocity.y = vy - vy * m_reduction * (elapsedTime * 0.01f);
    particle.setVelocity(velocity);
}
