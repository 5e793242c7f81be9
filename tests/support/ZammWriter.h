#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// The 12288 bytes of one minimap block: 4096 records of flags, colour and
// speed, row by row; record(x, y) gives the three bytes of position (x, y)
// inside the block as 0xFFCCSS (flags, colour, speed).
std::string minimapRecords(const std::function<uint32_t(int x, int y)>& record);

// Builds minimap cache files byte by byte: a header whose fields can be bent,
// block entries (records compressed as the client writes them, or bytes
// given as they are) and the end marker.
class ZammWriter
{
public:
    struct Header
    {
        std::string magic = "ZAMM";
        uint16_t version = 1;
        std::string description = "ZAMM 1.0";
        // Bytes between the description and the first entry; the data start
        // field counts them.
        std::string padding;
    };

    explicit ZammWriter(const Header& header);
    ZammWriter() : ZammWriter(Header{}) {}

    // An entry of a whole block, its records compressed with zlib at the level.
    ZammWriter& block(uint16_t x, uint16_t y, uint8_t floor, const std::string& records, int level = 3);
    // An entry holding these bytes as its compressed records, under the size
    // field given (their length when none is).
    ZammWriter& rawEntry(uint16_t x, uint16_t y, uint8_t floor, const std::string& bytes,
                         std::optional<uint16_t> sizeField = std::nullopt);
    ZammWriter& end();
    // Bytes appended as they are (a cut entry, junk).
    ZammWriter& raw(const std::string& bytes);

    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

} // namespace testsupport
