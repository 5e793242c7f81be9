#include "bindings/client/ClientBindings.h"

// One straight pass that installs functions only: no constants, no settings,
// nothing conditional. The singleton tables come first, then the global
// functions, then the classes, each declared after its Lua base.
void registerClientLuaFunctions()
{
    registerThingTypeManagerBindings();
    registerSpriteManagerBindings();
    registerSpriteAppearancesBindings();
    registerMinimapBindings();
    registerGameConfigBindings();
    registerClientObjectBindings();
    registerClientGlobalFunctions();
    registerThingTypeBindings();
}
