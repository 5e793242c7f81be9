#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/AnimatedTexture.h"
#include "graphics/Texture.h"
#include "stdext/Color.h"
#include "stdext/Size.h"

class ZAMLNode;
using ZAMLNodePtr = std::shared_ptr<ZAMLNode>;

// What one particle looks like and how it is launched; read from a "Particle"
// node of a .zaps file. Built on the Lua thread, read-only afterwards.
class ParticleType
{
public:
    static constexpr float DEG_TO_RAD = 0.017453294f;

    // Throws stdext::exception (or ZAMLException) on a bad value.
    void load(const ZAMLNodePtr& node);

    const std::string& getName() const { return pName; }

    std::string pName;
    std::vector<Color> pColors;
    std::vector<float> pColorsStops;
    TexturePtr pTexture;
    AnimatedTexturePtr pAnimatedTexture;
    int pCompositionMode = 0;
    Size pStartSize{32, 32};
    Size pFinalSize{32, 32};
    float pMinSizeMultiplier = 1.f, pMaxSizeMultiplier = 1.f;
    float pMinPositionRadius = 0.f, pMaxPositionRadius = 3.f;
    float pMinPositionAngle = 0.f, pMaxPositionAngle = 6.2831855f;
    float pMinVelocity = 32.f, pMaxVelocity = 64.f;
    float pMinVelocityAngle = 0.f, pMaxVelocityAngle = 6.2831855f;
    float pMinAcceleration = 32.f, pMaxAcceleration = 64.f;
    float pMinAccelerationAngle = 0.f, pMaxAccelerationAngle = 6.2831855f;
    float pMinDuration = 0.f, pMaxDuration = 10.f;
    float pIgnorePhysicsAfter = -1.f;
};

using ParticleTypePtr = std::shared_ptr<ParticleType>;

// A value drawn uniformly between two bounds (in either order) from the
// calling thread's shared generator.
float particleRandom(float a, float b);
