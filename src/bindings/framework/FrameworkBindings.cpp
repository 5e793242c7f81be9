#include "bindings/framework/FrameworkBindings.h"

// One straight pass, nothing conditional: the same API exists on every device
// and in every configuration. The order is part of the API: bases come before
// the classes deriving from them, and the second block of g_app binds into the
// table the first block declared.
void registerFrameworkLuaFunctions()
{
    registerGlobalFunctions();
    registerPlatformBindings();
    registerApplicationBindings();
    registerCryptBindings();
    registerClockBindings();
    registerConfigManagerBindings();
    registerLoggerBindings();
    registerLoginHttpBindings();
    registerHttpBindings();
    registerModuleManagerBindings();
    registerDispatcherBindings();
    registerResourcesBindings();
    registerProxyBindings();
    registerConfigBindings();
    registerModuleBindings();
    registerEventBindings();
    registerGraphicalApplicationBindings();
    registerWindowBindings();
    registerMouseBindings();
    registerGraphicsBindings();
    registerTextureManagerBindings();
    registerUIManagerBindings();
    registerFontManagerBindings();
    registerParticleManagerBindings();
    registerShaderManagerBindings();
    registerUIWidgetBindings();
    registerUILayoutBindings();
    registerUITextEditBindings();
    registerUIQrCodeBindings();
    registerShaderProgramBindings();
    registerParticleEffectTypeBindings();
    registerUIParticlesBindings();
    registerServerBindings();
    registerConnectionBindings();
    registerProtocolBindings();
    registerInputMessageBindings();
    registerOutputMessageBindings();
    registerSoundBindings();
}
