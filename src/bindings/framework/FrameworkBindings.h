#pragma once

// The framework's Lua API: the global helper functions, the singleton tables
// and the classes, registered once by the application right after the Lua
// state is created. Each binding file ends in the registration functions of
// its tables; registerFrameworkLuaFunctions calls them in the one fixed order
// (a base class must be declared before the classes that name it, and every
// singleton table exactly once).
void registerFrameworkLuaFunctions();

void registerGlobalFunctions();
void registerPlatformBindings();
void registerApplicationBindings();
void registerCryptBindings();
void registerClockBindings();
void registerConfigManagerBindings();
void registerLoggerBindings();
void registerLoginHttpBindings();
void registerHttpBindings();
void registerModuleManagerBindings();
void registerDispatcherBindings();
void registerResourcesBindings();
void registerProxyBindings();
void registerConfigBindings();
void registerModuleBindings();
void registerEventBindings();
void registerGraphicalApplicationBindings();
void registerWindowBindings();
void registerMouseBindings();
void registerGraphicsBindings();
void registerTextureManagerBindings();
void registerUIManagerBindings();
void registerFontManagerBindings();
void registerParticleManagerBindings();
void registerShaderManagerBindings();
void registerUIWidgetBindings();
void registerUILayoutBindings();
void registerUITextEditBindings();
void registerUIQrCodeBindings();
void registerShaderProgramBindings();
void registerParticleEffectTypeBindings();
void registerUIParticlesBindings();
void registerServerBindings();
void registerConnectionBindings();
void registerProtocolBindings();
void registerInputMessageBindings();
void registerOutputMessageBindings();
void registerSoundBindings();
