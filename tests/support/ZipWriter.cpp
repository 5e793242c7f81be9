/*
 * Builds a zip archive in memory and writes it to disk in one go. A single pass over the entries
 * fills two strings side by side: the local headers with their data, and the central directory
 * that points back at them. The end record comes last because it holds the final size of both.
 */
#include "support/ZipWriter.h"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace testsupport {

namespace {

void put16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, uint32_t v)
{
    for(int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace

void writeZip(const std::filesystem::path& file, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The day takes the low five bits, the month starts at bit 5 and the years since 1980 at bit
    // 9, which gives 33. A fixed date makes the same entries give the same bytes.
    constexpr uint16_t dosDate = (0 << 9) | (1 << 5) | 1; // 1980-01-01
    std::string body, central;
    for(const auto& [name, data] : entries) {
        const auto crc = static_cast<uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        // Taken before the local header is appended, so it is where this entry starts: 0 for the
        // first, 30 bytes plus the first name and data for the second.
        const auto offset = static_cast<uint32_t>(body.size());
        const auto size = static_cast<uint32_t>(data.size());
        const auto nameSize = static_cast<uint16_t>(name.size());

        put32(body, 0x04034b50);
        put16(body, 20);
        put16(body, 0); // flags
        put16(body, 0); // stored
        put16(body, 0); // time
        put16(body, dosDate);
        put32(body, crc);
        // Compressed and uncompressed size, equal because the data is stored.
        put32(body, size);
        put32(body, size);
        put16(body, nameSize);
        put16(body, 0);
        body += name;
        body += data;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, dosDate);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, nameSize);
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += name;
    }

    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, static_cast<uint16_t>(entries.size()));
    put16(end, static_cast<uint16_t>(entries.size()));
    put32(end, static_cast<uint32_t>(central.size()));
    // The directory is written straight after the body, so the body's size is its offset.
    put32(end, static_cast<uint32_t>(body.size()));
    put16(end, 0);

    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << body << central << end;
    // A failed open leaves the stream failed too, so this check also covers it.
    if(!out)
        throw std::runtime_error("unable to write " + file.string());
}

} // namespace testsupport
