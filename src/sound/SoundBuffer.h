#pragma once

#include <cstdint>

#include "sound/declarations.h"

// One OpenAL buffer, filled with PCM data: a whole file (the cache of small
// sounds) or one chunk at a time (the rotating buffers of a stream).
// Draw thread only.
class SoundBuffer
{
public:
    SoundBuffer();
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Decodes the whole file into the buffer.
    bool fillBuffer(const SoundFilePtr& soundFile);
    bool fillBuffer(int format, const void* data, int size, int rate);

    uint32_t getBufferId() const { return m_bufferId; }

    // The OpenAL sample format of 8- or 16-bit mono or stereo data; 0 for
    // anything else.
    static int sampleFormat(int channels, int bitsPerSample);

private:
    uint32_t m_bufferId = 0;
};
