#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerGlobalFunctions()
{
}
