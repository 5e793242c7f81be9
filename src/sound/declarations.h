/*
 * Forward-declares the sound classes and aliases their shared pointers, so headers can name each
 * other's types without include cycles; dereferencing one still needs the class's own header.
 */
#pragma once

#include <memory>

/* Has no pointer alias below: it is reached through the global g_sounds, not shared ownership. */
class SoundManager;
class SoundFile;
class OggSoundFile;
class SoundBuffer;
class SoundSource;
class StreamSoundSource;
class CombinedSoundSource;
class SoundEffect;
class SoundChannel;

using SoundFilePtr = std::shared_ptr<SoundFile>;
using SoundBufferPtr = std::shared_ptr<SoundBuffer>;
using SoundSourcePtr = std::shared_ptr<SoundSource>;
using StreamSoundSourcePtr = std::shared_ptr<StreamSoundSource>;
using CombinedSoundSourcePtr = std::shared_ptr<CombinedSoundSource>;
using SoundEffectPtr = std::shared_ptr<SoundEffect>;
using SoundChannelPtr = std::shared_ptr<SoundChannel>;
