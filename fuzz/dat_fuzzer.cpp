// Any bytes given to the thing-type file loader end in a loaded file or in
// false with a log line: never a crash, an overrun or an allocation beyond
// what the file can hold. The first byte chooses the client version and the
// features that decide the layout; the rest is the file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "TemporaryFolder.h"
#include "assets/ThingTypeManager.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "core/Timer.h"
#include "game/Game.h"

namespace {

std::string s_dir;

void touch(const ThingTypePtr& type)
{
    volatile uint64_t sink = type->getFlags() + type->getSprites().size() + type->getAnimationPhases() +
                             static_cast<uint64_t>(type->getMeanPrice()) + type->getMarketData().name.size();
    (void)sink;
    for (Animator* animator : { type->getAnimator(), type->getIdleAnimator() }) {
        if (!animator)
            continue;
        Timer timer;
        (void)animator->getPhase();
        (void)animator->getPhaseAt(timer, 2.0f);
        animator->resetAnimation();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    g_resources.init(*argc > 0 ? (*argv)[0] : nullptr);
    s_dir = fuzzing::temporaryFolder().string();
    if (!g_resources.addSearchPath(s_dir))
        std::abort();
    // Every rejected input logs its error; the lines would drown the report.
    g_logger.setLevel(Fw::LogFatal);
    g_things.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr uint16_t versions[] = { 740, 750, 755, 780, 800, 860, 1000, 1098 };
    const uint8_t layout = data[0];
    g_game.setClientVersion(versions[layout & 7]);
    g_game.setFeature(Zan::GameSpritesU32, layout & 0x08);
    g_game.setFeature(Zan::GameEnhancedAnimations, layout & 0x10);
    g_game.setFeature(Zan::GameIdleAnimations, layout & 0x20);
    g_game.setFeature(Zan::GameNegativeOffset, layout & 0x40);

    {
        std::ofstream out(s_dir + "/fuzz.dat", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    const bool loaded = g_things.loadDat("/fuzz.dat");
    if (loaded != g_things.isDatLoaded())
        std::abort();
    for (int category = 0; category < ThingLastCategory; ++category)
        for (const ThingTypePtr& type : g_things.getThingTypes(static_cast<ThingCategory>(category)))
            if (!type->isNull())
                touch(type);
    return 0;
}
