/*
 * Lays out a minimap cache in memory for tests, with its two-byte numbers in little-endian order
 * and no gaps between fields. The constructor writes the header; after that every call appends to
 * the same string and returns the writer, so the order of calls is the order of the bytes. block()
 * compresses its records and passes them to rawEntry(), which writes the entry.
 */
#include "support/ZammWriter.h"

#include <stdexcept>

#include <zlib.h>

namespace testsupport {

namespace {

void addU16(std::string& out, uint16_t value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8));
}

} // namespace

std::string minimapRecords(const std::function<uint32_t(int x, int y)>& record)
{
    std::string bytes;
    bytes.reserve(64 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t value = record(x, y);
            // The narrowing keeps the low eight bits of each shift: 0x123456 becomes 12 34 56, and
            // bits above the 24th are dropped.
            bytes.push_back(char(value >> 16));
            bytes.push_back(char(value >> 8));
            bytes.push_back(char(value));
        }
    return bytes;
}

ZammWriter::ZammWriter(const Header& header)
{
    m_bytes = header.magic;
    // The field counts itself and the whole header. For the default header that is 4 + 2 + 2 + 4 +
    // 2 + 8 + 0 = 22.
    const size_t dataStart = header.magic.size() + 2 + 2 + 4 + 2 + header.description.size() + header.padding.size();
    addU16(m_bytes, uint16_t(dataStart));
    addU16(m_bytes, header.version);
    m_bytes.append(4, '\0');
    addU16(m_bytes, uint16_t(header.description.size()));
    m_bytes += header.description;
    m_bytes += header.padding;
}

ZammWriter& ZammWriter::block(uint16_t x, uint16_t y, uint8_t floor, const std::string& records, int level)
{
    std::string compressed(compressBound(records.size()), '\0');
    // Goes in as the room available and comes back as the length written, which the resize below
    // cuts the buffer to.
    uLongf size = compressed.size();
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(records.data()),
                  records.size(), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    compressed.resize(size);
    return rawEntry(x, y, floor, compressed);
}

ZammWriter& ZammWriter::rawEntry(uint16_t x, uint16_t y, uint8_t floor, const std::string& bytes,
                                 std::optional<uint16_t> sizeField)
{
    addU16(m_bytes, x);
    addU16(m_bytes, y);
    m_bytes.push_back(char(floor));
    addU16(m_bytes, sizeField ? *sizeField : uint16_t(bytes.size()));
    m_bytes += bytes;
    return *this;
}

ZammWriter& ZammWriter::end()
{
    // As wide as the x, y and floor of an entry (2 + 2 + 1), with no size field after it.
    m_bytes += std::string("\xFF\xFF\xFF\xFF\xFF", 5);
    return *this;
}

ZammWriter& ZammWriter::raw(const std::string& bytes)
{
    m_bytes += bytes;
    return *this;
}

} // namespace testsupport
