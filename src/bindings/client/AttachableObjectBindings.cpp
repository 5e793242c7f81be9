#include "bindings/client/ClientBindings.h"

#include "game/AttachableObject.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// What things and tiles carry: attached effects, particles and widgets.
void registerAttachableObjectBindings()
{
    g_luaInterface.declareClass<AttachableObject>();
}
