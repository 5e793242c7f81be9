#pragma once

#include <array>

#include "sound/SoundSource.h"

// A source that decodes its file in chunks into four rotating OpenAL buffers
// while it plays. It is made before its file is open: a play requested
// meanwhile waits, and the sound manager's poll hands the file over
// (setSoundFile) once the thread pool has opened it.
//
// Threads: draw thread only; every refill runs there, which is what lets all
// streams share one decode buffer without a lock.
class StreamSoundSource : public SoundSource
{
public:
    static constexpr int StreamBuffers = 4;
    static constexpr int ChunkSize = 102400;

    StreamSoundSource();
    ~StreamSoundSource() override;

    void play() override;
    void stop() override;
    bool isPlaying() override { return m_playing; }
    void update() override;

    void setSoundFile(const SoundFilePtr& soundFile);
    const SoundFilePtr& getSoundFile() const { return m_soundFile; }

    // Decodes the next chunk into the buffer and queues it on the source;
    // true while more data is to come.
    bool fillBufferAndQueue(uint32_t buffer);

private:
    void startStream();
    int queuedBuffers() const;

    SoundFilePtr m_soundFile;
    std::array<SoundBufferPtr, StreamBuffers> m_buffers;
    // Set when a refill should rewind at the end and a stopped stream start
    // again; nothing sets it yet.
    bool m_looping = false;
    bool m_playing = false;
    bool m_endOfFile = false;
    bool m_waitingForFile = false;
};
