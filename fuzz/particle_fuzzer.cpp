// A particle file (.zaps) read by the particle manager: particle types with
// their word parsers, and every effect it declares built, which loads its
// systems' emitters and affectors, then run for a few simulated seconds, so
// that values which only blow up in the simulation (a memory limit catches
// runaway particle counts) are found too. Bad values are logged, never a
// crash.
#include <atomic>
#include <string>
#include <vector>

#include "LoaderFuzzing.h"
#include "core/Clock.h"
#include "graphics/ParticleEffect.h"
#include "graphics/ParticleManager.h"
#include "graphics/TextureManager.h"

namespace {

// The simulated time: moved by hand, a frame at a time.
std::atomic<int64_t> s_nanos{0};
int64_t simulatedNanos() { return s_nanos.load(); }

void advance(int64_t millis)
{
    s_nanos += millis * 1000000;
    g_clock.update();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_clock.setSource(simulatedNanos);
    fuzzing::writeFile("effects.zaps", data, size);
    g_particles.importParticle("/effects");
    std::vector<std::string> names;
    for (const auto& [name, type] : g_particles.getEffectsTypes())
        names.push_back(name);
    std::vector<ParticleEffectPtr> effects;
    for (const std::string& name : names)
        if (auto effect = g_particles.createEffect(name))
            effects.push_back(std::move(effect));
    // Two seconds in frames of a sixtieth, then one long frame.
    for (int frame = 0; frame < 120 && !effects.empty(); ++frame) {
        advance(17);
        g_particles.poll();
    }
    if (!effects.empty()) {
        advance(1000);
        g_particles.poll();
    }
    effects.clear();
    g_particles.terminate();
    g_textures.clearCache();
    return 0;
}
