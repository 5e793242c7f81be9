#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PHYSFS_File;

class FileStream;
using FileStreamPtr = std::shared_ptr<FileStream>;

// A binary stream over one file of the virtual file system, made by the
// resource manager (openFile for reading, createFile for writing). It works
// directly on the PhysFS handle until cache() is called; from then on every
// read, write and seek works on an in-memory copy of the file (for a written
// file, flush() writes that copy out). Integers are little-endian. Every
// failure throws stdext::exception "in file '<name>': <message>", with
// PhysFS's error text appended where PhysFS reported the failure.
//
// Threads: used by one thread at a time; no lock.
class FileStream : public std::enable_shared_from_this<FileStream>
{
public:
    FileStream(std::string name, PHYSFS_File* fileHandle, bool writeable);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    void cache();
    void close();
    void flush();

    // Direct mode: the number of bytes read (a short count is no failure).
    // Caching mode: the number of whole items of `size` bytes copied.
    int read(void* buffer, uint32_t size, uint32_t count = 1);
    void write(const void* buffer, uint32_t count);
    void seek(uint32_t pos);
    void skip(uint32_t count);
    uint32_t tell();
    uint32_t size();

    // Reads from the in-memory copy take the inline path; the rest (direct
    // mode, the end of the data) the out-of-line one.
    uint8_t getU8()
    {
        if (m_caching && cachedRange(1)) [[likely]]
            return m_data[m_pos++];
        return readU8();
    }
    uint16_t getU16()
    {
        if (m_caching && cachedRange(2)) [[likely]] {
            const uint16_t v = decodeU16(m_data.data() + m_pos);
            m_pos += 2;
            return v;
        }
        return readU16();
    }
    uint32_t getU32()
    {
        if (m_caching && cachedRange(4)) [[likely]] {
            const uint32_t v = decodeU32(m_data.data() + m_pos);
            m_pos += 4;
            return v;
        }
        return readU32();
    }
    // The little-endian integers at bytes, as files hold them.
    static uint16_t decodeU16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }
    static uint32_t decodeU32(const uint8_t* bytes)
    {
        return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    }
    // The longest string a file may hold.
    static constexpr uint16_t MaxStringLength = 8191;
    // A u16 length followed by that many bytes; at most MaxStringLength.
    std::string getString();

    void addU8(uint8_t value);
    void addU16(uint16_t value);
    void addU32(uint32_t value);

    const std::string& name() const { return m_name; }
    bool isCaching() const { return m_caching; }
    bool isWriteable() const { return m_writeable; }

    FileStreamPtr asFileStream() { return shared_from_this(); }

private:
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    [[noreturn]] void throwError(const std::string& message, bool physfsError = false) const;
    bool cachedRange(uint32_t count) const { return static_cast<uint64_t>(m_pos) + count <= m_data.size(); }
    void writeCached(const void* bytes, uint32_t count);

    std::vector<uint8_t> m_data;
    std::string m_name;
    PHYSFS_File* m_fileHandle = nullptr;
    uint32_t m_pos = 0;
    bool m_writeable = false;
    bool m_caching = false;
};
