/*
 * Plays one source at a time through g_sounds and feeds itself from a shuffled queue. update() is
 * the engine: it drops an ended source and passes the next entry to play(), which replaces the
 * current source.
 */
#include "sound/SoundChannel.h"

#include <algorithm>
#include <cmath>

#include "sound/SoundManager.h"
#include "sound/SoundSource.h"
#include "stdext/random.h"

SoundChannel::~SoundChannel()
{
    // The source is released without being stopped.
    m_currentSource.reset();
    m_queue.clear();
}

SoundSourcePtr SoundChannel::play(const std::string& filename, float fadeTime, float gain, float pitch)
{
    if (!g_sounds.isAudioEnabled() || !m_enabled)
        return nullptr;

    if (m_currentSource)
        m_currentSource->stop();
    // The channel's gain scales the sound's own: 0.5 and 0.8 give 0.4.
    m_currentSource = g_sounds.play(filename, fadeTime, m_gain * gain, pitch);
    return m_currentSource;
}

void SoundChannel::stop(float fadeTime)
{
    // Emptied even when fading, or update() would start another entry once the source ends.
    m_queue.clear();
    if (!m_currentSource)
        return;
    if (fadeTime > 0) {
        // The source stays current until its fade has stopped it.
        m_currentSource->setFading(SoundSource::FadingOff, fadeTime);
    } else {
        m_currentSource->stop();
        m_currentSource.reset();
    }
}

void SoundChannel::enqueue(const std::string& filename, float fadeTime, float gain, float pitch)
{
    // A gain of zero or NaN means full gain here.
    if (gain == 0 || std::isnan(gain))
        gain = 1.0f;
    m_queue.push_back({ g_sounds.resolveSoundFile(filename), fadeTime, gain, pitch });

    // Reshuffles the whole queue, including entries that have already played.
    std::shuffle(m_queue.begin(), m_queue.end(), stdext::random_generator());
}

void SoundChannel::update()
{
    if (m_currentSource && !m_currentSource->isPlaying())
        m_currentSource.reset();

    if (m_currentSource || m_queue.empty() || !g_sounds.isAudioEnabled() || !m_enabled)
        return;

    // Every entry played moves to the back: the rotation never runs dry.
    QueueEntry entry = m_queue.front();
    m_queue.pop_front();
    m_queue.push_back(entry);
    play(entry.filename, entry.fadeTime, entry.gain, entry.pitch);
}

void SoundChannel::setGain(float gain)
{
    if (m_currentSource)
        m_currentSource->setGain(gain);
    m_gain = gain;
}

void SoundChannel::setEnabled(bool enable)
{
    if (enable == m_enabled)
        return;
    m_enabled = enable;
    if (enable) {
        // Starts the rotation at once if it has entries; disabling keeps the queue, so it can
        // resume here.
        update();
        return;
    }
    if (m_currentSource) {
        m_currentSource->stop();
        m_currentSource.reset();
    }
}
