#include "bindings/client/ClientBindings.h"

#include "game/AnimatedText.h"
#include "game/StaticText.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"

// The speech a script places on the map.
void registerStaticTextBindings()
{
    g_luaInterface.declareClass<StaticText>();
}

// The rising numbers the map hands scripts, read only.
void registerAnimatedTextBindings()
{
    g_luaInterface.declareClass<AnimatedText>();
}
