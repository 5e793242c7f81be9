/*
 * Owns one OpenAL buffer name and uploads PCM data into it. The file overload picks a format,
 * decodes the samples into memory and passes them to the raw overload, which does the upload and
 * reports OpenAL errors.
 */
#include "sound/SoundBuffer.h"

#include <AL/al.h>

#include <vector>

#include "core/Logger.h"
#include "sound/SoundFile.h"
#include "sound/SoundErrors.h"
#include "stdext/format.h"

SoundBuffer::SoundBuffer()
{
    ALuint id = 0;
    alGenBuffers(1, &id);
    m_bufferId = id;
}

SoundBuffer::~SoundBuffer()
{
    // Zero means that no buffer name was obtained, so there is nothing to release.
    if (m_bufferId != 0) {
        const ALuint id = m_bufferId;
        alDeleteBuffers(1, &id);
    }
}

int SoundBuffer::sampleFormat(int channels, int bitsPerSample)
{
    if (channels == 1 && bitsPerSample == 8)
        return AL_FORMAT_MONO8;
    if (channels == 1 && bitsPerSample == 16)
        return AL_FORMAT_MONO16;
    if (channels == 2 && bitsPerSample == 8)
        return AL_FORMAT_STEREO8;
    if (channels == 2 && bitsPerSample == 16)
        return AL_FORMAT_STEREO16;
    return 0;
}

bool SoundBuffer::fillBuffer(const SoundFilePtr& soundFile)
{
    const int format = sampleFormat(soundFile->getChannels(), soundFile->getBps());
    if (format == 0) {
        g_logger.error(stdext::format_string("unable to determine sample format for '%s'", soundFile->getName()));
        return false;
    }

    const int size = soundFile->getSize();
    std::vector<char> samples(size > 0 ? size_t(size) : 0, 0);
    // A file of size 0 counts as a failure, just like a failed read. With size 1000 and 900 bytes
    // read, all 1000 are uploaded.
    const int read = size > 0 ? soundFile->read(samples.data(), size) : 0;
    if (read <= 0) {
        g_logger.error(stdext::format_string("unable to fill audio buffer data for '%s'", soundFile->getName()));
        return false;
    }
    // A short read keeps the zero tail.
    return fillBuffer(format, samples.data(), size, soundFile->getRate());
}

bool SoundBuffer::fillBuffer(int format, const void* data, int size, int rate)
{
    // OpenAL holds an error until it is read; clearing it here keeps an earlier failure from being
    // blamed on this upload.
    alGetError();
    alBufferData(m_bufferId, format, data, size, rate);
    const ALenum error = alGetError();
    if (error != AL_NO_ERROR) {
        g_logger.error(stdext::format_string("unable to fill audio buffer data: %s", alErrorText(error)));
        return false;
    }
    return true;
}
