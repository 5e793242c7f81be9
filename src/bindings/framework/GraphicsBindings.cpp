#include "bindings/framework/FrameworkBindings.h"

#include "lua/LuaInterface.h"

void registerGraphicsBindings()
{
    g_luaInterface.declareSingleton("g_graphics");
}

void registerTextureManagerBindings()
{
    g_luaInterface.declareSingleton("g_textures");
}

void registerFontManagerBindings()
{
    g_luaInterface.declareSingleton("g_fonts");
}

void registerParticleManagerBindings()
{
    g_luaInterface.declareSingleton("g_particles");
}

void registerShaderManagerBindings()
{
    g_luaInterface.declareSingleton("g_shaders");
}

// A painter program sees the functions of LuaObject only, not those a script
// adds to ShaderProgram.
void registerShaderProgramBindings()
{
    g_luaInterface.declareClass("ShaderProgram", "LuaObject");
    g_luaInterface.declareClass("PainterShaderProgram", "LuaObject");
}

void registerParticleEffectTypeBindings()
{
    g_luaInterface.declareClass("ParticleEffectType", "LuaObject");
}
