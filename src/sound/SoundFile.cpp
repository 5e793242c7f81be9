/*
 * Turns a resolved path into an opened Ogg decoder: the stream is cached in memory, its first four
 * bytes are checked, and only then is the decoder built on it.
 */
#include "sound/SoundFile.h"

#include <cstring>

#include "core/ResourceManager.h"
#include "sound/OggSoundFile.h"
#include "stdext/exception.h"

SoundFilePtr SoundFile::loadSoundFile(const std::string& filename)
{
    FileStreamPtr file = g_resources.openFile(filename);
    if (!file)
        throw stdext::exception("unable to open %s", filename);

    // Decoding reads from memory from here on.
    file->cache();

    char magic[4] = {};
    file->read(magic, 4, 1);
    // The decoder needs the magic bytes too.
    file->seek(0);

    if (std::memcmp(magic, "OggS", 4) != 0)
        throw stdext::exception("unknown sound file format %s", filename);

    auto oggFile = std::make_shared<OggSoundFile>(file);
    if (!oggFile->open())
        return nullptr;
    return oggFile;
}
