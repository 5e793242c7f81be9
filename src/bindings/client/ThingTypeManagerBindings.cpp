/*
 * Builds the g_things table over the global ThingTypeManager. Most names go straight to a member,
 * while loadAppearances and loadDat are wrapped so that scripts also receive the load error.
 */
#include "bindings/client/ClientBindings.h"

#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientValueCasts.h"
#include "bindings/framework/SingletonBinder.h"

#include <string>
#include <tuple>

void registerThingTypeManagerBindings()
{
    using M = ThingTypeManager;
    auto bind = singletonBinder("g_things", &g_things);

    // true, or false and what was wrong with the file (the reason of the
    // error line), for the message the player sees.
    bind("loadAppearances", [](const std::string& dir) {
        // The load must finish before getLoadError is read. Keeping its result in a local fixes
        // that order; with both calls as constructor arguments, C++ would leave their order open
        // and the text could be an older one.
        const bool loaded = g_things.loadAppearances(dir);
        return std::tuple<bool, std::string>(loaded, g_things.getLoadError());
    });
    bind("loadStaticData", &M::loadStaticData);
    bind("loadDat", [](const std::string& file) {
        const bool loaded = g_things.loadDat(file);
        return std::tuple<bool, std::string>(loaded, g_things.getLoadError());
    });
    bind("loadZaml", &M::loadZaml);
    bind("isDatLoaded", &M::isDatLoaded);
    bind("getDatSignature", &M::getDatSignature);
    bind("getContentRevision", &M::getContentRevision);
    bind("getThingType", &M::getThingType);
    bind("getThingTypes", &M::getThingTypes);
    bind("findThingTypeByAttr", &M::findThingTypeByAttr);
    bind("getRaceData", &M::getRaceData);
    bind("getRacesByName", &M::getRacesByName);
}
