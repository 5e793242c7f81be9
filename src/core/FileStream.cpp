/*
 * Moves bytes and little-endian integers between callers and either a PhysFS handle or the vector
 * m_data, with m_caching choosing the path in nearly every method. A read stream that is cached
 * gives up its handle once the whole file is in memory, while a written one keeps it, because
 * flush() needs it to store the copy. close() discards the copy without storing it, so cached
 * writes must be flushed before close() or destruction. In caching mode m_pos is the position; in
 * direct mode PhysFS keeps it.
 */
#include "core/FileStream.h"

#include "core/ResourceManager.h"
#include "stdext/exception.h"

#include <physfs.h>

#include <climits>
#include <cstring>

FileStream::FileStream(std::string name, PHYSFS_File* fileHandle, bool writeable) :
    m_name(std::move(name)), m_fileHandle(fileHandle), m_writeable(writeable)
{
}

FileStream::~FileStream()
{
    // After PhysFS has been shut down its handles are gone: nothing to close.
    if(!PHYSFS_isInit()) {
        m_fileHandle = nullptr;
        return;
    }
    // An exception leaving a destructor would end the program, so a failed close is dropped here.
    // A caller that must know about it calls close() itself first.
    try {
        close();
    } catch(...) {
    }
}

void FileStream::throwError(const std::string& message, bool physfsError) const
{
    std::string text = "in file '" + m_name + "': " + message;
    if(physfsError)
        text += ": " + physfsLastError();
    throw stdext::exception(text);
}

void FileStream::cache()
{
    m_caching = true;
    // A written stream starts with an empty copy: nothing already in the file is loaded. A read
    // stream that is already cached has no handle left, so a second call keeps its data and
    // position.
    if(m_writeable || !m_fileHandle)
        return;

    // Kept so that caching midway goes unnoticed by the reader: after 4 bytes of a 10-byte file,
    // all 10 are loaded and m_pos becomes 4.
    const PHYSFS_sint64 pos = PHYSFS_tell(m_fileHandle);
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_fileHandle);
    // Positions are 32-bit: files of 2 GiB or more, and files whose length
    // PhysFS cannot tell, are refused rather than read wrongly.
    if(length < 0 || length > INT32_MAX)
        throwError("unable to read file data: the file is too large or its size is unknown");
    if(pos < 0 || !PHYSFS_seek(m_fileHandle, 0))
        throwError("unable to read file data", true);

    m_data.assign(static_cast<size_t>(length), 0);
    const PHYSFS_sint64 read = PHYSFS_readBytes(m_fileHandle, m_data.data(), static_cast<PHYSFS_uint64>(length));
    if(read != length)
        throwError("unable to read file data", true);
    m_pos = static_cast<uint32_t>(pos > length ? length : pos);

    PHYSFS_close(m_fileHandle);
    m_fileHandle = nullptr;
}

void FileStream::close()
{
    if(m_fileHandle && PHYSFS_isInit()) {
        PHYSFS_File* handle = m_fileHandle;
        // Cleared before the call, so that if the throw below happens, a later close(), the
        // destructor's included, does not pass the same handle to PhysFS again.
        m_fileHandle = nullptr;
        if(!PHYSFS_close(handle))
            throwError("close failed", true);
    }
    m_fileHandle = nullptr;
    // m_caching stays set, so a closed caching stream behaves like an empty one and typed reads
    // fail their range check.
    m_data.clear();
    m_pos = 0;
}

void FileStream::flush()
{
    if(!m_writeable)
        throwError("filestream is not writeable");
    if(!m_fileHandle)
        return;
    // The whole copy is written from offset 0 each time, so repeated flushes are fine. The copy
    // never shrinks while the handle is open, so no tail of an earlier flush is left over.
    if(m_caching) {
        if(!PHYSFS_seek(m_fileHandle, 0))
            throwError("flush seek failed", true);
        const auto count = static_cast<PHYSFS_sint64>(m_data.size());
        if(PHYSFS_writeBytes(m_fileHandle, m_data.data(), m_data.size()) != count)
            throwError("flush write failed", true);
    }
    if(!PHYSFS_flush(m_fileHandle))
        throwError("flush failed", true);
}

int FileStream::read(void* buffer, uint32_t size, uint32_t count)
{
    if(!m_caching) {
        if(!m_fileHandle)
            throwError("read failed: the file is closed");
        // Widened first: 65536 items of 65536 bytes would wrap to 0 in 32 bits.
        const uint64_t total = static_cast<uint64_t>(size) * count;
        const PHYSFS_sint64 read = PHYSFS_readBytes(m_fileHandle, buffer, total);
        if(read < 0)
            throwError("read failed", true);
        return static_cast<int>(read > INT_MAX ? INT_MAX : read);
    }

    // Zero-sized items would always fit, and the loop would report count items without copying
    // anything.
    if(size == 0)
        return 0;
    uint32_t items = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // Stops at the last whole item: with 10 bytes left, size 4 and count 3, two items are copied,
    // 2 is returned and the last 2 bytes stay unread.
    while(items < count && cachedRange(size)) {
        std::memcpy(out + static_cast<size_t>(items) * size, m_data.data() + m_pos, size);
        m_pos += size;
        ++items;
    }
    return static_cast<int>(items);
}

// Overwrites from m_pos and grows the copy as needed: with 6 bytes held and m_pos at 4, writing 4
// gives end 8, replaces bytes 4 and 5 and adds two. The source must not point into m_data, since
// the resize may move it.
void FileStream::writeCached(const void* bytes, uint32_t count)
{
    const uint64_t end = static_cast<uint64_t>(m_pos) + count;
    if(end > UINT32_MAX)
        throwError("write failed: the file would pass 4 GiB");
    if(m_data.size() < end)
        m_data.resize(static_cast<size_t>(end), 0);
    // An empty write may come with a null pointer, which memcpy does not allow even for zero
    // bytes.
    if(count)
        std::memcpy(m_data.data() + m_pos, bytes, count);
    m_pos = static_cast<uint32_t>(end);
}

void FileStream::write(const void* buffer, uint32_t count)
{
    if(m_caching) {
        writeCached(buffer, count);
        return;
    }
    if(!m_fileHandle || PHYSFS_writeBytes(m_fileHandle, buffer, count) != static_cast<PHYSFS_sint64>(count))
        throwError("write failed", true);
}

void FileStream::seek(uint32_t pos)
{
    if(m_caching) {
        // The end itself is a valid position: a write() there appends.
        if(pos > m_data.size())
            throwError("seek failed");
        m_pos = pos;
        return;
    }
    if(!m_fileHandle || !PHYSFS_seek(m_fileHandle, pos))
        throwError("seek failed", true);
}

void FileStream::skip(uint32_t count)
{
    // Summed in 64 bits so that a large count is refused instead of wrapping to an earlier
    // position.
    const uint64_t target = static_cast<uint64_t>(tell()) + count;
    if(target > UINT32_MAX)
        throwError("seek failed", !m_caching);
    seek(static_cast<uint32_t>(target));
}

uint32_t FileStream::tell()
{
    if(m_caching)
        return m_pos;
    if(!m_fileHandle)
        return 0;
    const PHYSFS_sint64 pos = PHYSFS_tell(m_fileHandle);
    return pos < 0 ? 0 : static_cast<uint32_t>(pos > UINT32_MAX ? UINT32_MAX : pos);
}

uint32_t FileStream::size()
{
    if(m_caching)
        return static_cast<uint32_t>(m_data.size());
    if(!m_fileHandle)
        return 0;
    // An unknown length is reported as 0, so callers cannot tell it from an empty or closed file.
    const PHYSFS_sint64 length = PHYSFS_fileLength(m_fileHandle);
    return length < 0 ? 0 : static_cast<uint32_t>(length > UINT32_MAX ? UINT32_MAX : length);
}

uint8_t FileStream::readU8()
{
    uint8_t v = 0;
    if(!m_caching) {
        if(!m_fileHandle || PHYSFS_readBytes(m_fileHandle, &v, 1) != 1)
            throwError("read failed", true);
        return v;
    }
    // getU8() has normally failed this same check before coming here, so caching mode ends in the
    // throw, with m_pos unchanged.
    if(!cachedRange(1))
        throwError("read failed");
    v = m_data[m_pos];
    m_pos += 1;
    return v;
}

uint16_t FileStream::readU16()
{
    uint16_t v = 0;
    if(!m_caching) {
        if(!m_fileHandle || !PHYSFS_readULE16(m_fileHandle, &v))
            throwError("read failed", true);
        return v;
    }
    if(!cachedRange(2))
        throwError("read failed");
    v = decodeU16(m_data.data() + m_pos);
    m_pos += 2;
    return v;
}

uint32_t FileStream::readU32()
{
    uint32_t v = 0;
    if(!m_caching) {
        if(!m_fileHandle || !PHYSFS_readULE32(m_fileHandle, &v))
            throwError("read failed", true);
        return v;
    }
    if(!cachedRange(4))
        throwError("read failed");
    v = decodeU32(m_data.data() + m_pos);
    m_pos += 4;
    return v;
}

std::string FileStream::getString()
{
    const uint16_t length = getU16();
    if(length == 0)
        return {};
    // The prefix can claim up to 65535 bytes; this limit also keeps the direct read within its
    // stack buffer.
    if(length > MaxStringLength)
        throwError("[FileStream::getString] - Read failed because string is too big");

    if(m_fileHandle) {
        char buffer[MaxStringLength];
        if(PHYSFS_readBytes(m_fileHandle, buffer, length) != length)
            throwError("read failed", true);
        return std::string(buffer, length);
    }
    if(!cachedRange(length))
        throwError("[FileStream::getString] - Read failed");
    std::string text(reinterpret_cast<const char*>(m_data.data()) + m_pos, length);
    m_pos += length;
    return text;
}

void FileStream::addU8(uint8_t value)
{
    if(m_caching) {
        if(m_data.size() >= UINT32_MAX)
            throwError("write failed: the file would pass 4 GiB");
        m_data.push_back(value);
        m_pos += 1;
        return;
    }
    if(!m_fileHandle || PHYSFS_writeBytes(m_fileHandle, &value, 1) != 1)
        throwError("write failed", true);
}

void FileStream::addU16(uint16_t value)
{
    if(m_caching) {
        const uint8_t bytes[2] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8) };
        writeCached(bytes, 2);
        return;
    }
    if(!m_fileHandle || !PHYSFS_writeULE16(m_fileHandle, value))
        throwError("write failed", true);
}

void FileStream::addU32(uint32_t value)
{
    if(m_caching) {
        // Shifts fix the byte order whatever the host's: 0x12345678 is stored as 78 56 34 12, the
        // same bytes PHYSFS_writeULE32 produces in direct mode.
        const uint8_t bytes[4] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                   static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24) };
        writeCached(bytes, 4);
        return;
    }
    if(!m_fileHandle || !PHYSFS_writeULE32(m_fileHandle, value))
        throwError("write failed", true);
}
