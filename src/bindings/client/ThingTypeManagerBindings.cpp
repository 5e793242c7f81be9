#include "bindings/client/ClientBindings.h"

#include "assets/ThingTypeManager.h"
#include "bindings/client/ClientValueCasts.h"
#include "bindings/framework/SingletonBinder.h"

void registerThingTypeManagerBindings()
{
    using M = ThingTypeManager;
    auto bind = singletonBinder("g_things", &g_things);

    bind("loadAppearances", &M::loadAppearances);
    bind("loadStaticData", &M::loadStaticData);
    bind("loadDat", &M::loadDat);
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
