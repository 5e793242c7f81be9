#include "bindings/framework/FrameworkBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "runtime/EventDispatcher.h"
#include "core/ResourceManager.h"
#include "graphics/FontManager.h"
#include "graphics/Graphics.h"
#include "graphics/PainterShaderProgram.h"
#include "graphics/ParticleEffect.h"
#include "graphics/ParticleManager.h"
#include "graphics/ShaderManager.h"
#include "graphics/TextureManager.h"

void registerGraphicsBindings()
{
    auto bind = singletonBinder("g_graphics", &g_graphics);

    bind("getViewportSize", &Graphics::getViewportSize);
    bind("getVendor", &Graphics::getVendor);
    bind("getRenderer", &Graphics::getRenderer);
    bind("getVersion", &Graphics::getVersion);
}

void registerTextureManagerBindings()
{
    auto bind = singletonBinder("g_textures", &g_textures);

    bind("preload", &TextureManager::preload);
    bind("clearCache", &TextureManager::clearCache);
    bind("liveReload", &TextureManager::liveReload);
}

void registerFontManagerBindings()
{
    auto bind = singletonBinder("g_fonts", &g_fonts);

    bind("clearFonts", &FontManager::clearFonts);
    bind("importFont", &FontManager::importFont);
    bind("fontExists", &FontManager::fontExists);
}

void registerParticleManagerBindings()
{
    auto bind = singletonBinder("g_particles", &g_particles);

    bind("importParticle", &ParticleManager::importParticle);
    // The map is pushed as a new table: a script changing it changes nothing here.
    bind("getEffectsTypes", &ParticleManager::getEffectsTypes);
    bind("terminate", &ParticleManager::terminate);
}

void registerShaderManagerBindings()
{
    auto bind = singletonBinder("g_shaders", &g_shaders);

    bind("createShader", &ShaderManager::createShader);
    bind("createFragmentShader", &ShaderManager::createFragmentShader);
    bind("createFragmentShaderFromCode", &ShaderManager::createFragmentShaderFromCode);
    bind("setupMapShader", &ShaderManager::setupMapShader);
    bind("setupItemShader", &ShaderManager::setupItemShader);
    bind("setupOutfitShader", &ShaderManager::setupOutfitShader);
    bind("setupMountShader", &ShaderManager::setupMountShader);
    bind("addMultiTexture", &ShaderManager::addMultiTexture);
    bind("getShader", &ShaderManager::getShader);
    // The programs belong to the main thread's GL context: the clearing runs
    // there, and a program a script still holds lives on until released.
    bind("clear", [] { g_mainDispatcher.addEvent([] { g_shaders.clear(); }); });
}

// A painter program sees the functions of LuaObject only, not those a script
// adds to ShaderProgram.
void registerShaderProgramBindings()
{
    g_luaInterface.declareClass("ShaderProgram", "LuaObject");
    g_luaInterface.declareClass("PainterShaderProgram", "LuaObject");
    // The texture upload needs the main thread's GL context and the program's
    // texture list is read there while drawing: the work goes to the main
    // thread (at once when the script runs there, as during init.lua).
    g_luaInterface.addClassFunction<PainterShaderProgram>(
        "addMultiTexture", luabinder::bind_fun([](const PainterShaderProgramPtr& program, const std::string& file) {
            if (!program)
                luabinder::throw_nil_object();
            g_mainDispatcher.addEvent(
                [program, resolved = g_resources.resolvePath(file)] { program->addMultiTexture(resolved); });
        }));
}

void registerParticleEffectTypeBindings()
{
    g_luaInterface.declareClass("ParticleEffectType", "LuaObject");
    g_luaInterface.addClassStaticFunction<ParticleEffectType>("create",
                                                              [] { return std::make_shared<ParticleEffectType>(); });
    g_luaInterface.addClassMemberFunction<ParticleEffectType>("getName", &ParticleEffectType::getName);
    g_luaInterface.addClassMemberFunction<ParticleEffectType>("getDescription", &ParticleEffectType::getDescription);
}
