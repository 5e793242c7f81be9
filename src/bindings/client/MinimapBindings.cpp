#include "bindings/client/ClientBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "map/Minimap.h"

// The minimap's memory of seen positions, its cache file and its images.
void registerMinimapBindings()
{
    using M = Minimap;
    auto bind = singletonBinder("g_minimap", &g_minimap);

    bind("clean", &M::clean);
    bind("loadImage", &M::loadImage);
    bind("saveImage", &M::saveImage);
    bind("loadZamm", &M::loadZamm);
    bind("saveZamm", &M::saveZamm);
}
