/*
 * Exposes the sound system to Lua scripts in two ways. The global g_sounds object becomes a
 * singleton table whose functions run on that one object, while sources, effects and channels
 * become classes whose methods run on the object the script holds. SoundSource is declared before
 * the combined and streaming sources, which name it as their base and add no methods of their own
 * here.
 */
#include "bindings/framework/FrameworkBindings.h"

#include "bindings/framework/SingletonBinder.h"
#include "sound/CombinedSoundSource.h"
#include "sound/SoundChannel.h"
#include "sound/SoundEffect.h"
#include "sound/SoundManager.h"
#include "sound/SoundSource.h"
#include "sound/StreamSoundSource.h"

void registerSoundBindings()
{
    auto& lua = g_luaInterface;

    using M = SoundManager;
    // The g_sounds table is declared inside this call, so it must come before the first bind. The
    // returned function keeps only a view of the name and the address of the manager, and copies
    // neither.
    auto bind = singletonBinder("g_sounds", &g_sounds);
    bind("preload", &M::preload);
    bind("play", &M::play);
    bind("getChannel", &M::getChannel);
    bind("stopAll", &M::stopAll);
    bind("enableAudio", &M::enableAudio);
    bind("disableAudio", &M::disableAudio);
    bind("setAudioEnabled", &M::setAudioEnabled);
    bind("isAudioEnabled", &M::isAudioEnabled);
    bind("setPosition", &M::setPosition);
    bind("createSoundEffect", &M::createSoundEffect);
    bind("isEaxEnabled", &M::isEaxEnabled);
    bind("loadClientFiles", &M::loadClientFiles);
    bind("getAudioFileNameById", &M::getAudioFileNameById);

    // The members bound here are virtual: a streaming source answers with
    // its own play, stop and isPlaying whichever table the script used.
    using S = SoundSource;
    lua.declareClass<S>();
    // Of the classes below, only SoundSource gets a create function, so a script cannot construct
    // an effect or a channel by class name.
    lua.addClassStaticFunction<S>("create", [] { return std::make_shared<SoundSource>(); });
    lua.addClassMemberFunction<S>("setName", &S::setName);
    lua.addClassMemberFunction<S>("play", &S::play);
    lua.addClassMemberFunction<S>("stop", &S::stop);
    lua.addClassMemberFunction<S>("isPlaying", &S::isPlaying);
    lua.addClassMemberFunction<S>("setGain", &S::setGain);
    lua.addClassMemberFunction<S>("setPosition", &S::setPosition);
    lua.addClassMemberFunction<S>("setVelocity", &S::setVelocity);
    lua.addClassMemberFunction<S>("setFading", &S::setFading);
    lua.addClassMemberFunction<S>("setLooping", &S::setLooping);
    lua.addClassMemberFunction<S>("setRelative", &S::setRelative);
    lua.addClassMemberFunction<S>("setReferenceDistance", &S::setReferenceDistance);
    lua.addClassMemberFunction<S>("setEffect", &S::setEffect);
    lua.addClassMemberFunction<S>("removeEffect", &S::removeEffect);

    lua.declareClass<CombinedSoundSource, SoundSource>();
    lua.declareClass<StreamSoundSource, SoundSource>();

    // No base is given, unlike the two source classes above, so none of the SoundSource methods
    // are declared for effects.
    lua.declareClass<SoundEffect>();
    lua.addClassMemberFunction<SoundEffect>("setPreset", &SoundEffect::setPreset);

    using C = SoundChannel;
    lua.declareClass<C>();
    lua.addClassMemberFunction<C>("play", &C::play);
    lua.addClassMemberFunction<C>("stop", &C::stop);
    lua.addClassMemberFunction<C>("enqueue", &C::enqueue);
    lua.addClassMemberFunction<C>("enable", &C::enable);
    lua.addClassMemberFunction<C>("disable", &C::disable);
    lua.addClassMemberFunction<C>("setGain", &C::setGain);
    lua.addClassMemberFunction<C>("getGain", &C::getGain);
    lua.addClassMemberFunction<C>("setEnabled", &C::setEnabled);
    lua.addClassMemberFunction<C>("isEnabled", &C::isEnabled);
    lua.addClassMemberFunction<C>("getId", &C::getId);
}
