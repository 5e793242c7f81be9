// A particle file (.zaps) read by the particle manager: particle types with
// their word parsers, and every effect it declares built, which loads its
// systems' emitters and affectors. Bad values are logged, never a crash.
#include <string>
#include <vector>

#include "LoaderFuzzing.h"
#include "graphics/ParticleEffect.h"
#include "graphics/ParticleManager.h"
#include "graphics/TextureManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::writeFile("effects.zaps", data, size);
    g_particles.importParticle("/effects");
    std::vector<std::string> names;
    for (const auto& [name, type] : g_particles.getEffectsTypes())
        names.push_back(name);
    for (const std::string& name : names)
        (void)g_particles.createEffect(name);
    g_particles.terminate();
    g_textures.clearCache();
    return 0;
}
