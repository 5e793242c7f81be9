#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "graphics/AnimatedTexture.h"
#include "graphics/Texture.h"
#include "stdext/Color.h"
#include "stdext/Point.h"
#include "stdext/Rect.h"
#include "stdext/cast.h"

using PointF = TPoint<float>;

// Particle coordinates and sizes as ints stay within this many pixels of the
// origin, so that the rect arithmetic of a particle flung far away (or made
// huge) by extreme file values never overflows; nothing that far is visible.
constexpr int MaxParticleCoordinate = 1 << 24;

// A float of the simulation as such an int: truncated, NaN gives 0, and
// anything beyond the range is kept at its edge.
inline int particleInt(double value)
{
    return std::clamp(stdext::saturating_cast<int>(value), -MaxParticleCoordinate, MaxParticleCoordinate);
}

// One particle of a particle system: it moves, grows or shrinks and changes
// colour over its lifetime in fixed steps. Draw thread only.
class Particle
{
public:
    static constexpr float STEP = 0.0166f;

    Particle(const PointF& pos, const Size& startSize, const Size& finalSize, const PointF& velocity,
             const PointF& acceleration, float duration, float ignorePhysicsAfter, const std::vector<Color>& colors,
             const std::vector<float>& colorsStops, int compositionMode, const TexturePtr& texture,
             const AnimatedTexturePtr& animatedTexture);

    // One fixed step.
    void update();

    bool hasFinished() const { return m_finished; }
    const PointF& getPosition() const { return m_position; }
    const PointF& getVelocity() const { return m_velocity; }
    const PointF& getAcceleration() const { return m_acceleration; }
    void setPosition(const PointF& p) { m_position = p; }
    void setVelocity(const PointF& v) { m_velocity = v; }
    const Color& getColor() const { return m_color; }
    const Rect& getRect() const { return m_rect; }
    const Size& getSize() const { return m_size; }
    float getElapsedTime() const { return m_elapsedTime; }
    float getDuration() const { return m_duration; }
    int getCompositionMode() const { return m_compositionMode; }
    const TexturePtr& getTexture() const { return m_texture; }
    const AnimatedTexturePtr& getAnimatedTexture() const { return m_animatedTexture; }
    size_t getColorsLeft() const { return m_colors.size(); }

private:
    void updateColor();
    void updatePosition();
    void updateSize();

    std::vector<Color> m_colors;
    std::vector<float> m_colorsStops;
    TexturePtr m_texture;
    AnimatedTexturePtr m_animatedTexture;
    PointF m_position;
    PointF m_velocity;
    PointF m_acceleration;
    Rect m_rect;
    Color m_color = Color::white;
    Size m_size{-1, -1};
    Size m_startSize;
    Size m_finalSize;
    float m_duration;
    float m_ignorePhysicsAfter;
    float m_elapsedTime = 0.f;
    int m_compositionMode;
    bool m_finished = false;
};

using ParticlePtr = std::shared_ptr<Particle>;
