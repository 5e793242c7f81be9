/*
 * Declares a timed base class and two forces built on it, one with a fixed direction and one
 * towards or away from a point. The base keeps the clock and the active and finished flags; the
 * derived classes read the active flag before they touch a particle.
 */
#pragma once

#include <memory>

#include "stdext/Point.h"

class Particle;
class ZAMLNode;
using ZAMLNodePtr = std::shared_ptr<ZAMLNode>;

// Changes the velocity of a system's particles while it is active. Owned by
// its particle system; draw thread only.
class ParticleAffector
{
public:
    virtual ~ParticleAffector() = default;
    virtual void load(const ZAMLNodePtr& node);
    // Const because one affector serves all particles of its system: nothing about a single
    // particle may be stored here.
    virtual void updateParticle(Particle& particle, float elapsedTime) const = 0;

    // One fixed simulation step of the affector's own timing.
    void update(float elapsedTime);
    bool hasFinished() const { return m_finished; }
    bool isActive() const { return m_active; }
    float getDelay() const { return m_delay; }
    float getDuration() const { return m_duration; }

protected:
    bool m_finished = false;
    bool m_active = false;
    float m_delay = 0.f;
    // Seconds after the delay; below zero the affector never finishes.
    float m_duration = -1.f;
    float m_elapsedTime = 0.f;
};

class GravityAffector : public ParticleAffector
{
public:
    void load(const ZAMLNodePtr& node) override;
    void updateParticle(Particle& particle, float elapsedTime) const override;

    float getAngle() const { return m_angle; }
    float getGravity() const { return m_gravity; }

private:
    // Radians, three quarters of a turn (270 degrees): the cosine is about 0 and the sine -1, so
    // the default force lowers the y velocity alone.
    float m_angle = 4.7123895f;
    float m_gravity = 9.8f;
};

class AttractionAffector : public ParticleAffector
{
public:
    void load(const ZAMLNodePtr& node) override;
    void updateParticle(Particle& particle, float elapsedTime) const override;

    void setPosition(const Point& position) { m_position = position; }
    const Point& getPosition() const { return m_position; }

private:
    Point m_position;
    float m_acceleration = 32.f;
    float m_reduction = 0.f;
    bool m_repelish = false;
};

using ParticleAffectorPtr = std::shared_ptr<ParticleAffector>;
