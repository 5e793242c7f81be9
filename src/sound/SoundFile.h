#pragma once

#include <cstdint>
#include <string>

#include "core/FileStream.h"
#include "sound/declarations.h"

// An opened, decodable sound file that yields signed 16-bit little-endian PCM
// on request and can rewind. The file is held in memory whole, so decoding
// never waits for the file system.
//
// Threads: opened on a thread-pool worker (streamed sounds) or on the draw
// thread (preloaded ones); afterwards used by the draw thread only.
class SoundFile : public std::enable_shared_from_this<SoundFile>
{
public:
    explicit SoundFile(const FileStreamPtr& file) : m_file(file) {}
    virtual ~SoundFile() = default;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens the file at the resolved virtual path. Throws for a file that
    // cannot be read or is no Ogg file; returns null when the decoder
    // rejects it (logged).
    static SoundFilePtr loadSoundFile(const std::string& filename);

    // Bytes produced into buffer (at most count); 0 at the end.
    virtual int read(void* buffer, int count) = 0;
    // Back to the first sample.
    virtual void reset() = 0;

    std::string getName() const { return m_file ? m_file->name() : std::string(); }
    int getChannels() const { return m_channels; }
    int getRate() const { return m_rate; }
    int getBps() const { return m_bps; }
    // Decoded bytes of the whole file.
    int getSize() const { return m_size; }

protected:
    FileStreamPtr m_file;
    int m_channels = 0;
    int m_rate = 0;
    int m_bps = 0;
    int m_size = 0;
};
