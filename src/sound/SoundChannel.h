#pragma once

#include <deque>
#include <string>

#include "lua/LuaObject.h"
#include "sound/declarations.h"

// A numbered lane for sounds that must not overlap (music, ambience): it
// plays one source at a time at its own gain and runs its playlist as a
// shuffled, endless rotation.
//
// Threads: draw thread only (the sound manager's poll and Lua calls).
class SoundChannel : public LuaObject
{
public:
    explicit SoundChannel(int id) : m_id(id) {}
    ~SoundChannel() override;

    SoundSourcePtr play(const std::string& filename, float fadeTime = 0, float gain = 1.0f, float pitch = 1.0f);
    void stop(float fadeTime = 0);
    void enqueue(const std::string& filename, float fadeTime = 0, float gain = 1.0f, float pitch = 1.0f);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }

    void setGain(float gain);
    float getGain() const { return m_gain; }

    void setEnabled(bool enable);
    bool isEnabled() const { return m_enabled; }

    int getId() const { return m_id; }

    // Drops a source that has ended and, when idle, starts the next entry.
    void update();

    struct QueueEntry
    {
        std::string filename;
        float fadeTime;
        float gain;
        float pitch;
    };
    const std::deque<QueueEntry>& getQueue() const { return m_queue; }
    const SoundSourcePtr& getCurrentSource() const { return m_currentSource; }

private:
    std::deque<QueueEntry> m_queue;
    SoundSourcePtr m_currentSource;
    bool m_enabled = true;
    int m_id;
    float m_gain = 1.0f;
};
