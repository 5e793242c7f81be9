/*
 * Advances one particle by a fixed time step per update(): colour and size follow from the share
 * of its lifetime that has passed, while position is integrated from velocity and acceleration.
 * Once the lifetime is over, update() only marks the particle as finished.
 */
#include "graphics/Particle.h"

Particle::Particle(const PointF& pos, const Size& startSize, const Size& finalSize, const PointF& velocity,
                   const PointF& acceleration, float duration, float ignorePhysicsAfter, const std::vector<Color>& colors,
                   const std::vector<float>& colorsStops, int compositionMode, const TexturePtr& texture,
                   const AnimatedTexturePtr& animatedTexture)
    : m_colors(colors), m_colorsStops(colorsStops), m_texture(texture), m_animatedTexture(animatedTexture),
      m_position(pos), m_velocity(velocity), m_acceleration(acceleration), m_startSize(startSize),
      m_finalSize(finalSize), m_duration(duration), m_ignorePhysicsAfter(ignorePhysicsAfter),
      m_compositionMode(compositionMode)
{
}

void Particle::update()
{
    // A negative duration never ends, and a zero duration finishes at the first update.
    if (m_duration >= 0.f && m_elapsedTime >= m_duration) {
        m_finished = true;
        return;
    }
    if (m_animatedTexture)
        m_animatedTexture->update();
    updateColor();
    updateSize();
    // Past this time the particle stays where it is but still changes colour and size; a negative
    // value keeps it moving throughout.
    if (m_ignorePhysicsAfter < 0.f || m_elapsedTime < m_ignorePhysicsAfter)
        updatePosition();
    // Comes after updateSize() because it centres the rect with the new size: 5 by 8 at (100, 50)
    // moves to (98, 46).
    m_rect.moveTo(particleInt(m_position.x) - m_size.width() / 2, particleInt(m_position.y) - m_size.height() / 2);
    m_elapsedTime += STEP;
}

void Particle::updateColor()
{
    // An endless particle (negative duration) stays at the start of its gradient.
    const float t = m_duration > 0.f ? m_elapsedTime / m_duration : 0.f;
    if (m_colors.size() > 1 && m_colorsStops.size() > 1) {
        // Passed stops are erased, so entries 0 and 1 are the current span. With stops 0, 0.5 and
        // 1, t = 0.25 mixes the first two colours equally; at t = 0.5 the first is dropped and
        // m_color keeps its value until the next update.
        if (t >= m_colorsStops[1]) {
            m_colors.erase(m_colors.begin());
            m_colorsStops.erase(m_colorsStops.begin());
            return;
        }
        const float span = m_colorsStops[1] - m_colorsStops[0];
        // Repeated stops: take the later colour rather than divide by zero.
        const float f = span > 0.f ? (t - m_colorsStops[0]) / span : 1.f;
        const Color& a = m_colors[0];
        const Color& b = m_colors[1];
        m_color = Color(a.rF() * (1.f - f) + b.rF() * f, a.gF() * (1.f - f) + b.gF() * f,
                        a.bF() * (1.f - f) + b.bF() * f, a.aF() * (1.f - f) + b.aF() * f);
    } else if (!m_colors.empty())
        m_color = m_colors[0];
}

void Particle::updateSize()
{
    // A zero duration would divide by zero: such a particle keeps its start size.
    const float inv = m_duration != 0.f ? 1.f / m_duration : 0.f;
    // The rate per second is truncated before it is multiplied by the time.
    const auto grown = [&](int start, int final) {
        // Growing from 10 to 20 over 4 seconds gives 2.5, cut to 2 per second, so after 3 seconds
        // the size is 16.
        const float rate = float(stdext::saturating_cast<int>(float(final - start) * inv));
        return particleInt(double(start) + double(stdext::saturating_cast<int>(rate * m_elapsedTime)));
    };
    const int w = grown(m_startSize.width(), m_finalSize.width());
    const int h = grown(m_startSize.height(), m_finalSize.height());
    m_size = Size(w, h);
    m_rect.setWidth(w);
    m_rect.setHeight(h);
}

void Particle::updatePosition()
{
    // Position uses the velocity from before this step's acceleration; swapping the order would
    // change every path. A positive y velocity lowers y, which is upwards in the painter's pixel
    // coordinates.
    m_position.x += m_velocity.x * STEP;
    m_position.y -= m_velocity.y * STEP;
    m_velocity.y += m_acceleration.y * STEP;
    m_velocity.x += m_acceleration.x * STEP;
}
