#include "sound/OggSoundFile.h"

#include <climits>
#include <cstdio>

#include "core/Logger.h"
#include "stdext/format.h"

namespace {

// The decoder's callbacks over a FileStream. vorbisfile is C: nothing may
// throw through it, so a failing stream reads as its end or a failed seek.
size_t readCallback(void* destination, size_t itemSize, size_t itemCount, void* source)
{
    if (itemSize == 0 || itemSize > UINT32_MAX || itemCount > UINT32_MAX)
        return 0;
    try {
        const int read = static_cast<FileStream*>(source)->read(destination, static_cast<uint32_t>(itemSize),
                                                                 static_cast<uint32_t>(itemCount));
        return read < 0 ? 0 : static_cast<size_t>(read);
    } catch (const std::exception&) {
        return 0;
    }
}

int seekCallback(void* source, ogg_int64_t offset, int whence)
{
    auto* file = static_cast<FileStream*>(source);
    try {
        int64_t position;
        switch (whence) {
        case SEEK_SET:
            position = offset;
            break;
        case SEEK_CUR:
            position = int64_t(file->tell()) + offset;
            break;
        case SEEK_END:
            position = int64_t(file->size()) + offset;
            break;
        default:
            return -1;
        }
        if (position < 0 || position > UINT32_MAX)
            return -1;
        file->seek(static_cast<uint32_t>(position));
        return 0;
    } catch (const std::exception&) {
        return -1;
    }
}

int closeCallback(void* source)
{
    try {
        static_cast<FileStream*>(source)->close();
    } catch (const std::exception&) {
    }
    return 0;
}

long tellCallback(void* source)
{
    return static_cast<long>(static_cast<FileStream*>(source)->tell());
}

// Consecutive decoder errors (holes, bad packets) after which a read gives up.
constexpr int MaxDecodeErrors = 64;

} // namespace

OggSoundFile::OggSoundFile(const FileStreamPtr& file) : SoundFile(file) {}

OggSoundFile::~OggSoundFile()
{
    // ov_clear closes the stream through the close callback.
    if (m_opened)
        ov_clear(&m_vorbisFile);
}

bool OggSoundFile::open()
{
    const ov_callbacks callbacks = { readCallback, seekCallback, closeCallback, tellCallback };
    if (ov_open_callbacks(m_file.get(), &m_vorbisFile, nullptr, 0, callbacks) == 0)
        m_opened = true;

    const vorbis_info* info = m_opened ? ov_info(&m_vorbisFile, -1) : nullptr;
    if (!info) {
        g_logger.error(stdext::format_string("ogg file not supported: %s", getName()));
        return false;
    }

    m_channels = info->channels;
    m_rate = static_cast<int>(info->rate);
    m_bps = 16;
    const int64_t samples = ov_pcm_total(&m_vorbisFile, -1);
    const int64_t frameBytes = int64_t(2) * (m_channels > 0 ? m_channels : 0);
    if (samples <= 0 || frameBytes == 0)
        m_size = 0;
    else if (samples > INT_MAX / frameBytes)
        m_size = INT_MAX;
    else
        m_size = static_cast<int>(samples * frameBytes);
    return true;
}

int OggSoundFile::read(void* buffer, int count)
{
    if (!m_opened)
        return 0;
    auto* out = static_cast<char*>(buffer);
    int total = 0;
    int errors = 0;
    while (total < count) {
        int section = 0;
        const long produced = ov_read(&m_vorbisFile, out + total, count - total, 0, 2, 1, &section);
        if (produced == 0)
            break;
        if (produced < 0) {
            // A hole or a bad packet is no data; the decoder goes on after it,
            // but a stream that keeps failing ends here.
            if (produced != OV_HOLE || ++errors > MaxDecodeErrors)
                break;
            continue;
        }
        errors = 0;
        total += static_cast<int>(produced);
    }
    return total;
}

void OggSoundFile::reset()
{
    if (m_opened)
        ov_pcm_seek(&m_vorbisFile, 0);
}
