#include "bindings/framework/FrameworkBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "core/EventDispatcher.h"
#include "core/ResourceManager.h"
#include "graphics/FontManager.h"
#include "graphics/Graphics.h"
#include "graphics/PainterShaderProgram.h"
#include "graphics/ParticleEffect.h"
#include "graphics/ParticleManager.h"
#include "graphics/ShaderManager.h"
#include "graphics/TextureManager.h"

namespace {

// Stores a function of the registration itself (no native member behind it)
// in a declared singleton table.
template<typename F>
void bindSingletonFunction(std::string_view singleton, std::string_view name, const F& function)
{
    g_luaInterface.getGlobal(singleton);
    g_luaInterface.pushBoundFunction(luabinder::bind_fun(function));
    g_luaInterface.setField(name);
    g_luaInterface.pop();
}

// The effect types as a new table keyed by name: a copy, so that a script
// changing it changes nothing in the manager.
int pushEffectsTypes(LuaInterface* lua)
{
    lua->setStackSize(0);
    lua->newTable();
    for (const auto& [name, effectType] : g_particles.getEffectsTypes()) {
        lua->push(effectType);
        lua->setField(name);
    }
    return 1;
}

} // namespace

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
    bindSingletonFunction("g_particles", "getEffectsTypes", LuaCppFunction(pushEffectsTypes));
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
    bindSingletonFunction("g_shaders", "clear", [] { g_mainDispatcher.addEvent([] { g_shaders.clear(); }); });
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
