#pragma once

#include <cstdint>

struct ALCdevice_struct;
struct ALCcontext_struct;

// Owns the audio device and context. Built at static start-up without
// touching the device; init opens it (the client runs on without sound when
// there is none), poll runs once per application poll on the draw thread.
class SoundManager
{
public:
    SoundManager() = default;
    ~SoundManager();
    SoundManager(const SoundManager&) = delete;
    SoundManager& operator=(const SoundManager&) = delete;

    void init();
    void poll();
    void terminate();

    bool isAudioEnabled() const { return m_device && m_context; }

private:
    ALCdevice_struct* m_device = nullptr;
    ALCcontext_struct* m_context = nullptr;
    int64_t m_lastPoll = 0;
};

extern SoundManager g_sounds;
