/*
 * Drives one OpenAL source: setters pass their values straight to it, while a fade is kept as a
 * start time, a length and a gain, and turned into a new gain at each update. No timer runs here,
 * so a fade is only as smooth as the calls to update are frequent. Stopping also gives up the
 * attached buffer, so a plain source needs setBuffer before it can be heard again.
 */
#include "sound/SoundSource.h"

#include <AL/al.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>

#include "core/Clock.h"
#include "core/Logger.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundEffect.h"
#include "sound/SoundErrors.h"
#include "stdext/format.h"

namespace {

// Fades run on the real time of the call, in seconds.
float fadeClock()
{
    return static_cast<float>(g_clock.realMillis()) * 0.001f;
}

} // namespace

SoundSource::SoundSource()
{
    // The id stays 0 if OpenAL cannot create a source, and the destructor then skips the deletion.
    ALuint id = 0;
    alGenSources(1, &id);
    m_sourceId = id;
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, 128.0f);
}

SoundSource::~SoundSource()
{
    if (m_effectSlot != 0)
        detachEffect();
    if (m_sourceId != 0) {
        // The non-virtual stop is used because the derived part is already gone here.
        stopSource();
        const ALuint id = m_sourceId;
        alDeleteSources(1, &id);
    }
}

void SoundSource::play()
{
    alSourcePlay(m_sourceId);
}

void SoundSource::stop()
{
    stopSource();
}

void SoundSource::stopSource()
{
    alSourceStop(m_sourceId);
    // The buffer is detached after the stop, because OpenAL rejects the change on a playing
    // source, and before the reference is dropped, because an attached buffer cannot be deleted.
    if (m_buffer) {
        alSourcei(m_sourceId, AL_BUFFER, AL_NONE);
        m_buffer.reset();
    }
}

int SoundSource::sourceState() const
{
    ALint state = AL_PLAYING;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    return state;
}

bool SoundSource::isBuffering()
{
    return sourceState() != AL_STOPPED;
}

void SoundSource::setBuffer(const SoundBufferPtr& buffer)
{
    // OpenAL switches to the new buffer before the assignment below can release the old one.
    alSourcei(m_sourceId, AL_BUFFER, buffer ? static_cast<ALint>(buffer->getBufferId()) : AL_NONE);
    m_buffer = buffer;
}

void SoundSource::setLooping(bool looping)
{
    alSourcei(m_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
}

void SoundSource::setRelative(bool relative)
{
    alSourcei(m_sourceId, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
}

void SoundSource::setReferenceDistance(float distance)
{
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, distance);
}

// A gain set from outside while a fade runs is overwritten by the fade's next step.
void SoundSource::setGain(float gain)
{
    alSourcef(m_sourceId, AL_GAIN, gain);
    m_gain = gain;
}

void SoundSource::setPitch(float pitch)
{
    alSourcef(m_sourceId, AL_PITCH, pitch);
}

void SoundSource::setPosition(const TPoint<int>& pos)
{
    alSource3f(m_sourceId, AL_POSITION, static_cast<float>(pos.x), static_cast<float>(pos.y), 0.0f);
}

void SoundSource::setVelocity(const TPoint<int>& velocity)
{
    alSource3f(m_sourceId, AL_VELOCITY, static_cast<float>(velocity.x), static_cast<float>(velocity.y), 0.0f);
}

void SoundSource::setRolloff(float rolloff)
{
    alSourcef(m_sourceId, AL_ROLLOFF_FACTOR, rolloff);
}

void SoundSource::setFading(FadeState state, float fadeTime)
{
    // A length that is no number (0/0 in a script) is a fade of no length.
    if (!std::isfinite(fadeTime))
        fadeTime = 0;
    const float now = fadeClock();
    float start = now;
    if (m_fadeState != NoFading) {
        // Carry the running fade's progress over: a fade out begun halfway
        // through a fade in starts at the level the fade in had reached. A
        // fade of no length counts as done.
        float done = m_fadeTime > 0 ? (now - m_fadeStartTime) / m_fadeTime : 1.0f;
        done = std::clamp(done, 0.0f, 1.0f);
        const float carried = m_fadeState == FadingOn ? 1.0f - done : done;
        start = now - carried * fadeTime;
    }
    m_fadeStartTime = start;
    m_fadeGain = m_gain;
    m_fadeTime = fadeTime;
    m_fadeState = state;
    if (state == FadingOn)
        setGain(0);
}

// The gain follows time linearly. With a gain of 0.8 and a length of 2 s, 0.5 s after the start a
// fade in gives 0.5 / 2 * 0.8 = 0.2 and a fade out (2 - 0.5) / 2 * 0.8 = 0.6. A length of 0 or
// less counts as done, which also keeps zero out of the divisions.
void SoundSource::updateFading()
{
    if (m_fadeState == NoFading)
        return;
    const float elapsed = fadeClock() - m_fadeStartTime;
    const bool done = m_fadeTime <= 0 || elapsed >= m_fadeTime;
    if (m_fadeState == FadingOn) {
        if (done)
            m_fadeState = NoFading;
        else
            setGain(elapsed / m_fadeTime * m_fadeGain);
    } else if (m_fadeState == FadingOff) {
        if (done) {
            // A fade out ends stopped, with the gain it started from.
            setGain(m_fadeGain);
            // This is the virtual stop, so a streaming source empties its queue as well.
            stop();
            m_fadeState = NoFading;
        } else {
            setGain((m_fadeTime - elapsed) / m_fadeTime * m_fadeGain);
        }
    }
}

void SoundSource::update()
{
    updateFading();
}

void SoundSource::setEffect(const SoundEffectPtr& soundEffect)
{
    // No effect is the same as taking the effect away.
    if (!soundEffect) {
        removeEffect();
        return;
    }
    m_effectSlot = soundEffect->getSlotId();
    // Clears an older error, so the one read below belongs to this call.
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(m_effectSlot), 0, AL_FILTER_NULL);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        g_logger.error(stdext::format_string("Failed to set effect on source: %s", alErrorText(error)));
}

void SoundSource::removeEffect()
{
    if (m_effectSlot == 0)
        return;
    detachEffect();
}

void SoundSource::detachEffect()
{
    m_effectSlot = 0;
    alGetError();
    alSource3i(m_sourceId, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR)
        g_logger.error(stdext::format_string("Failed to remove effect on source: %s", alErrorText(error)));
}
