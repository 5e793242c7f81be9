#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lua/LuaObject.h"
#include "sound/declarations.h"
#include "stdext/Point.h"

// One OpenAL source with the properties the system sets on it, a fade in or
// out driven by the program clock, and an optional reverb send. A plain
// source plays one fully decoded buffer; StreamSoundSource streams a file.
//
// Threads: created and used on the draw thread only (the sound manager, its
// poll and Lua calls).
class SoundSource : public LuaObject
{
public:
    enum FadeState { NoFading, FadingOn, FadingOff };

    SoundSource();
    ~SoundSource() override;

    virtual void play();
    virtual void stop();
    // True while OpenAL does not report the source stopped; a source that
    // never played is in its initial state, which counts as playing.
    virtual bool isBuffering();
    virtual bool isPlaying() { return isBuffering(); }

    virtual void setLooping(bool looping);
    virtual void setRelative(bool relative);
    virtual void setReferenceDistance(float distance);
    virtual void setGain(float gain);
    virtual void setPitch(float pitch);
    virtual void setPosition(const TPoint<int>& pos);
    virtual void setVelocity(const TPoint<int>& velocity);
    virtual void setRolloff(float rolloff);
    virtual void setFading(FadeState state, float fadeTime);
    virtual void setEffect(const SoundEffectPtr& soundEffect);
    virtual void removeEffect();
    // One fade step; the streaming source adds its refill.
    virtual void update();

    void setName(std::string_view name) { m_name = name; }
    const std::string& getName() const { return m_name; }
    float getGain() const { return m_gain; }
    FadeState getFadeState() const { return m_fadeState; }
    uint32_t getSourceId() const { return m_sourceId; }

    // Attaches a filled buffer; the source keeps it alive.
    void setBuffer(const SoundBufferPtr& buffer);

protected:
    // The plain stop, also run by the destructors.
    void stopSource();
    void detachEffect();
    void updateFading();
    // The OpenAL source state, AL_PLAYING when OpenAL does not answer.
    int sourceState() const;

    float m_fadeStartTime = 0;
    float m_fadeTime = 0;
    float m_fadeGain = 0;
    float m_gain = 1.0f;
    uint32_t m_effectSlot = 0;
    FadeState m_fadeState = NoFading;
    uint32_t m_sourceId = 0;
    std::string m_name;
    SoundBufferPtr m_buffer;
};
