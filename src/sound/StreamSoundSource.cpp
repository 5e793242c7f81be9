/*
 * Plays a file in chunks through a small set of OpenAL buffers. A play without a file waits until
 * setSoundFile delivers one; then the buffers are filled and queued, and each update takes out
 * played ones, refills them and queues them again. m_waitingForFile, m_playing and m_endOfFile
 * carry the state between these calls and tell a stream that ran dry from one that was stopped or
 * has finished.
 */
#include "sound/StreamSoundSource.h"

#include <AL/al.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Logger.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundErrors.h"
#include "sound/SoundFile.h"
#include "stdext/format.h"

namespace {

constexpr size_t DecodeBufferSize = 2 * StreamSoundSource::ChunkSize;

// The decode buffer every stream shares, made on the first refill and kept
// for the life of the program.
char* decodeBuffer()
{
    // One buffer is enough because alBufferData copies the samples before the next refill
    // overwrites them.
    static char* const buffer = [] {
        auto* bytes = static_cast<char*>(::operator new(DecodeBufferSize, std::align_val_t(32)));
        std::memset(bytes, 0, DecodeBufferSize);
        return bytes;
    }();
    return buffer;
}

} // namespace

StreamSoundSource::StreamSoundSource()
{
    for (auto& buffer : m_buffers)
        buffer = std::make_shared<SoundBuffer>();
}

StreamSoundSource::~StreamSoundSource()
{
    // The buffers must leave the queue before they are released, as OpenAL does not delete a
    // queued buffer.
    StreamSoundSource::stop();
    for (auto& buffer : m_buffers)
        buffer.reset();
    m_soundFile.reset();
}

int StreamSoundSource::queuedBuffers() const
{
    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    return queued < 0 ? 0 : queued;
}

// Decodes up to one chunk into the given buffer and queues it. False ends a run of fills, though a
// last partial chunk may have been queued. Without looping, a file that ends exactly on a chunk
// boundary still gives true; the next call then reads 0 bytes, queues nothing and gives false.
bool StreamSoundSource::fillBufferAndQueue(uint32_t buffer)
{
    if (m_waitingForFile || !m_soundFile)
        return false;

    const int format = SoundBuffer::sampleFormat(m_soundFile->getChannels(), m_soundFile->getBps());
    char* data = decodeBuffer();

    int bytesRead = 0;
    bool rewound = false;
    // Looping example, taking a chunk as 100 bytes with 30 left in a longer file: the first read
    // gives 30, the file is rewound, and the second read fills the other 70, so the seam falls
    // inside one chunk.
    while (bytesRead < ChunkSize) {
        const int read = m_soundFile->read(data + bytesRead, ChunkSize - bytesRead);
        bytesRead += read;
        if (bytesRead >= ChunkSize)
            break;
        if (read > 0)
            rewound = false;
        // A short read is the end of the file. A looping stream goes on from
        // the start, unless the file gives nothing even from there.
        if (!m_looping || (rewound && read == 0)) {
            m_endOfFile = true;
            break;
        }
        m_soundFile->reset();
        rewound = true;
    }

    if (bytesRead > 0) {
        alGetError();
        alBufferData(buffer, format, data, bytesRead, m_soundFile->getRate());
        ALenum error = alGetError();
        if (error != AL_NO_ERROR)
            g_logger.error(stdext::format_string("unable to refill audio buffer for '%s': %s", m_soundFile->getName(),
                                                 alErrorText(error)));
        const ALuint id = buffer;
        alSourceQueueBuffers(m_sourceId, 1, &id);
        error = alGetError();
        if (error != AL_NO_ERROR)
            g_logger.error(stdext::format_string("unable to queue audio buffer for '%s': %s", m_soundFile->getName(),
                                                 alErrorText(error)));
    }

    return bytesRead >= ChunkSize && !m_endOfFile;
}

void StreamSoundSource::play()
{
    m_playing = true;
    if (!m_soundFile) {
        // Started when the file arrives.
        m_waitingForFile = true;
        return;
    }
    startStream();
}

void StreamSoundSource::startStream()
{
    // Playing again after the end starts over from the first sample.
    if (m_endOfFile) {
        m_soundFile->reset();
        m_endOfFile = false;
    }
    const int toFill = StreamBuffers - queuedBuffers();
    for (int i = 0; i < toFill; ++i) {
        if (!fillBufferAndQueue(m_buffers[i]->getBufferId()))
            break;
    }
    alSourcePlay(m_sourceId);
}

void StreamSoundSource::setSoundFile(const SoundFilePtr& soundFile)
{
    // When no start is pending the file is only stored, and a later play begins at once.
    m_soundFile = soundFile;
    if (!m_waitingForFile)
        return;
    m_waitingForFile = false;
    m_playing = true;
    if (!m_soundFile) {
        m_waitingForFile = true;
        return;
    }
    startStream();
}

void StreamSoundSource::stop()
{
    m_playing = false;
    // A source still waiting for its file has nothing to stop, but its start
    // is called off: a stopped sound must not begin when the file arrives.
    if (m_waitingForFile) {
        m_waitingForFile = false;
        return;
    }
    // Only played buffers can be unqueued, and stopping marks the whole queue as played.
    stopSource();
    const int queued = queuedBuffers();
    for (int i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
    }
}

void StreamSoundSource::update()
{
    if (m_waitingForFile)
        return;

    // A fade out that ends here calls stop, which clears m_playing, so the check after the refill
    // returns early.
    updateFading();

    ALint processed = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_PROCESSED, &processed);
    if (processed < 0)
        processed = 0;
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
        if (!fillBufferAndQueue(buffer))
            break;
    }

    // m_playing is still true when OpenAL stopped by itself because the queue ran out.
    if (sourceState() != AL_STOPPED || !m_playing)
        return;

    if (!m_looping && m_endOfFile) {
        stop();
        return;
    }

    if (processed == 0) {
        g_logger.logFunc(Fw::LogError, "audio buffer underrun", __PRETTY_FUNCTION__);
        play();
    } else if (m_looping) {
        play();
    }
}
