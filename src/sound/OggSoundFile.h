#pragma once

#include <vorbis/vorbisfile.h>

#include "sound/SoundFile.h"

// An Ogg Vorbis file decoded by vorbisfile through callbacks over the
// system's own file stream.
class OggSoundFile : public SoundFile
{
public:
    explicit OggSoundFile(const FileStreamPtr& file);
    ~OggSoundFile() override;

    // Opens the decoder and reads the stream's format; false when the
    // decoder rejects the stream (logged).
    bool open();

    int read(void* buffer, int count) override;
    void reset() override;

private:
    OggVorbis_File m_vorbisFile{};
    bool m_opened = false;
};
