#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerSoundBindings()
{
    auto& lua = g_luaInterface;
    lua.declareSingleton("g_sounds");
    lua.declareClass("SoundSource", "LuaObject");
    lua.declareClass("CombinedSoundSource", "SoundSource");
    lua.declareClass("StreamSoundSource", "SoundSource");
    lua.declareClass("SoundEffect", "LuaObject");
    lua.declareClass("SoundChannel", "LuaObject");
}
