/*
 * Reads a particle type from its node into the ranges, sizes, colours and texture that emitters
 * use when they make particles, and provides the random draw for such ranges. Tags are applied in
 * file order, then missing colours and stops are filled in and their counts compared. Bad values
 * throw, which makes the import of the file fail. Last, the texture's GL setup is queued for the
 * main thread if graphics are loaded.
 */
#include "graphics/ParticleType.h"

#include <algorithm>
#include <sstream>

#include "runtime/EventDispatcher.h"
#include "graphics/Graphics.h"
#include "graphics/TextureManager.h"
#include "stdext/exception.h"
#include "stdext/random.h"
#include "zaml/ZAMLNode.h"

float particleRandom(float a, float b)
{
    // The bounds may come in either order, so a file with its minimum above its maximum still
    // gives a valid range.
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    const uint32_t r = uint32_t(stdext::random_generator()());
    // The top 24 bits fit a float exactly, and dividing by 2^24 gives a fraction from 0 to just
    // below 1. For example, r = 0x80000000 becomes 8388608, the fraction 0.5, and a range of 2 to
    // 4 yields 3.
    return float(r >> 8) * (1.0f / 16777216.0f) * (high - low) + low;
}

namespace {

Color parseColor(const std::string& word)
{
    std::istringstream in(word);
    Color color;
    in >> color;
    // The whole word must be used up. fail() has to be asked first: peek() on a stream already at
    // its end sets the fail bit itself, and good words would be refused.
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        throw stdext::exception("invalid particle color '" + word + "'");
    return color;
}

float parseFloat(const std::string& word)
{
    std::istringstream in(word);
    float value = 0.f;
    in >> value;
    // Same check as for colours, so "0.5s" is refused rather than read as 0.5.
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        throw stdext::exception("invalid particle color stop '" + word + "'");
    return value;
}

std::pair<float, float> readPair(const ZAMLNodePtr& node)
{
    // The pair is read as a point, with x as the first bound and y as the second; particleRandom
    // sorts them later.
    const auto p = node->value<TPoint<float>>();
    return {p.x, p.y};
}

} // namespace

void ParticleType::load(const ZAMLNodePtr& node)
{
    for (const auto& child : node->children()) {
        // A plain tag sets both ends of its range and a min or max tag just one, so order matters:
        // velocity 50 then max-velocity 80 gives 50 to 80, but the reverse order gives 50 to 50.
        // Angles are turned into radians here because the emitter passes them straight to cos and
        // sin.
        const std::string& tag = child->tag();
        if (tag == "name")
            pName = child->value<std::string>();
        else if (tag == "position-radius")
            pMinPositionRadius = pMaxPositionRadius = child->value<float>();
        else if (tag == "min-position-radius")
            pMinPositionRadius = child->value<float>();
        else if (tag == "max-position-radius")
            pMaxPositionRadius = child->value<float>();
        else if (tag == "position-angle")
            pMinPositionAngle = pMaxPositionAngle = child->value<float>() * DEG_TO_RAD;
        else if (tag == "min-position-angle")
            pMinPositionAngle = child->value<float>() * DEG_TO_RAD;
        else if (tag == "max-position-angle")
            pMaxPositionAngle = child->value<float>() * DEG_TO_RAD;
        else if (tag == "velocity")
            pMinVelocity = pMaxVelocity = child->value<float>();
        else if (tag == "min-velocity")
            pMinVelocity = child->value<float>();
        else if (tag == "max-velocity")
            pMaxVelocity = child->value<float>();
        else if (tag == "velocity-angle")
            pMinVelocityAngle = pMaxVelocityAngle = child->value<float>() * DEG_TO_RAD;
        else if (tag == "min-velocity-angle")
            pMinVelocityAngle = child->value<float>() * DEG_TO_RAD;
        else if (tag == "max-velocity-angle")
            pMaxVelocityAngle = child->value<float>() * DEG_TO_RAD;
        else if (tag == "acceleration")
            pMinAcceleration = pMaxAcceleration = child->value<float>();
        else if (tag == "min-acceleration")
            pMinAcceleration = child->value<float>();
        else if (tag == "max-acceleration")
            pMaxAcceleration = child->value<float>();
        else if (tag == "acceleration-angle")
            pMinAccelerationAngle = pMaxAccelerationAngle = child->value<float>() * DEG_TO_RAD;
        else if (tag == "min-acceleration-angle")
            pMinAccelerationAngle = child->value<float>() * DEG_TO_RAD;
        else if (tag == "max-acceleration-angle")
            pMaxAccelerationAngle = child->value<float>() * DEG_TO_RAD;
        else if (tag == "ignore-physics-after")
            pIgnorePhysicsAfter = child->value<float>();
        else if (tag == "size") {
            // Sets both sizes, so a final-size has to come after it to make the particle grow or
            // shrink.
            pStartSize = child->value<Size>();
            pFinalSize = pStartSize;
        } else if (tag == "start-size")
            pStartSize = child->value<Size>();
        else if (tag == "final-size")
            pFinalSize = child->value<Size>();
        else if (tag == "random-size-multiplier") {
            const auto [lo, hi] = readPair(child);
            pMinSizeMultiplier = lo;
            pMaxSizeMultiplier = hi;
        } else if (tag == "duration")
            pMinDuration = pMaxDuration = child->value<float>();
        else if (tag == "min-duration")
            pMinDuration = child->value<float>();
        else if (tag == "max-duration")
            pMaxDuration = child->value<float>();
        else if (tag == "colors") {
            // Colours are appended, so a second colors tag extends the list instead of replacing
            // it; the stops work the same way.
            std::istringstream in(child->value<std::string>());
            std::string word;
            while (in >> word)
                pColors.push_back(parseColor(word));
        } else if (tag == "colors-stops") {
            std::istringstream in(child->value<std::string>());
            std::string word;
            while (in >> word)
                pColorsStops.push_back(parseFloat(word));
        } else if (tag == "texture") {
            pTexture = g_textures.getTexture(child->value<std::string>(), true);
            // Both pointers refer to the same object. pTexture stays set for animated textures
            // too, because rendering tests it first and draws a plain rectangle when it is null.
            if (pTexture && pTexture->isAnimatedTexture())
                pAnimatedTexture = std::static_pointer_cast<AnimatedTexture>(pTexture);
        } else if (tag == "composition-mode") {
            // An unknown mode name is ignored and leaves the earlier value in place.
            const auto mode = child->value<std::string>();
            if (mode == "normal")
                pCompositionMode = 0;
            else if (mode == "multiply")
                pCompositionMode = 1;
            else if (mode == "addition")
                pCompositionMode = 2;
        }
    }

    // Without colours the particle is half-transparent white.
    if (pColors.empty())
        pColors.emplace_back(255, 255, 255, 128);
    // The default is a single stop at 0, which suits a single colour. Two colours without stops
    // therefore fail the check below, 2 against 1.
    if (pColorsStops.empty())
        pColorsStops.push_back(0.f);
    // Colours and stops belong together by index, so there must be one stop for each colour. The
    // throw comes before the type is registered.
    if (pColors.size() != pColorsStops.size())
        throw stdext::exception("particle colors must be equal to colorstops-1");

    // GL work belongs to the main thread (runs at once when loading there);
    // without graphics the first draw uploads the texture.
    if (pTexture && g_graphics.isLoaded())
        g_mainDispatcher.addEvent([texture = pTexture] {
            // The event holds its own pointer, so the texture stays alive until this runs even if
            // the type is gone by then. The texture is created before the filter and mipmap calls
            // that work on it.
            texture->create();
            texture->setSmooth(true);
            texture->buildHardwareMipmaps();
        });
}
