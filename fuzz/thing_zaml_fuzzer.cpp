// A markup description of thing types read over loaded ones: categories of
// ids, each with its settings (opacity, image, full-ground). The types are
// those of a small thing-type file written once by the shared writer:
// items 100 to 103, two creatures, effects and missiles. A description that
// is not one ends in false with a log line; the types it changed stay
// readable.
#include <cstdlib>

#include "FuzzReach.h"
#include "LoaderFuzzing.h"
#include "assets/ThingTypeManager.h"
#include "game/Game.h"
#include "support/DatWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool loaded = [] {
        testsupport::DatWriter dat;
        dat.addItem().flag(31);
        dat.addItem();
        dat.addItem();
        dat.addItem();
        dat.addCreature();
        dat.addCreature();
        dat.addEffect();
        dat.addMissile();
        const std::string bytes = dat.bytes();
        fuzzing::writeFile("things.dat", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        g_things.init();
        g_game.setClientVersion(dat.layout().clientVersion);
        g_game.setFeature(Zan::GameSpritesU32, dat.layout().spritesU32);
        g_game.setFeature(Zan::GameEnhancedAnimations, dat.layout().enhancedAnimations);
        return g_things.loadDat("/things.dat");
    }();
    if (!loaded)
        std::abort();

    fuzzing::writeFile("things.zaml", data, size);
    if (g_things.loadZaml("/things"))
        fuzzing::reached("a description applied");
    for (int category = 0; category < ThingLastCategory; ++category)
        for (const ThingTypePtr& type : g_things.getThingTypes(static_cast<ThingCategory>(category))) {
            volatile float opacity = type->getOpacity();
            volatile size_t image = type->getCustomImage().size();
            volatile bool ground = type->isFullGround();
            (void)opacity;
            (void)image;
            (void)ground;
        }
    return 0;
}
