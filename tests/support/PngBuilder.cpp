/*
 * Assembles PNG and APNG files in a string, and provides the matching helpers to filter, compress,
 * inflate and split such data. The typed chunk methods build their payload and go through chunk(),
 * which adds length and CRC; nothing checks the order or content of chunks, so a caller can
 * produce invalid files too. fctl and fdat draw from one shared sequence counter, so the order of
 * these calls sets the numbers in the file.
 */
#include "support/PngBuilder.h"

#include <cstdlib>
#include <stdexcept>

#include <zlib.h>

namespace testsupport {

std::string be32(uint32_t v)
{
    // The most significant byte comes first, as PNG stores integers: 0x01020304 becomes 01 02 03
    // 04.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string be16(uint16_t v)
{
    return {char(v >> 8), char(v)};
}

PngBuilder::PngBuilder() : m_bytes("\x89PNG\r\n\x1a\n", 8) {}

PngBuilder& PngBuilder::chunk(const std::string& type, const std::string& data)
{
    // The CRC covers type and data but not the length, hence the joined string.
    const std::string body = type + data;
    m_bytes += be32(uint32_t(data.size())) + body;
    m_bytes += be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return *this;
}

PngBuilder& PngBuilder::badCrcChunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    m_bytes += be32(uint32_t(data.size())) + body;
    // Inverting every bit guarantees a mismatch, while the length stays right so that a reader can
    // still find the next chunk.
    m_bytes += be32(~uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return *this;
}

PngBuilder& PngBuilder::ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace)
{
    // The two zeros are the compression and filter methods, for which PNG defines no other value.
    return chunk("IHDR", be32(width) + be32(height) + std::string{char(depth), char(colorType), 0, 0, char(interlace)});
}

PngBuilder& PngBuilder::plte(const std::vector<uint32_t>& rgb)
{
    std::string data;
    for (uint32_t c : rgb)
        data += std::string{char(c >> 16), char(c >> 8), char(c)};
    return chunk("PLTE", data);
}

PngBuilder& PngBuilder::trns(const std::string& data) { return chunk("tRNS", data); }

PngBuilder& PngBuilder::actl(uint32_t frames, uint32_t plays) { return chunk("acTL", be32(frames) + be32(plays)); }

PngBuilder& PngBuilder::fctl(uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint16_t delayNum,
                             uint16_t delayDen, uint8_t dispose, uint8_t blend)
{
    // For example fctl, idat, fctl, fdat get the numbers 0, none, 1 and 2, since IDAT carries no
    // sequence number.
    return chunk("fcTL", be32(m_sequence++) + be32(width) + be32(height) + be32(x) + be32(y) + be16(delayNum) +
                             be16(delayDen) + std::string{char(dispose), char(blend)});
}

PngBuilder& PngBuilder::idat(const std::string& filteredRows) { return chunk("IDAT", zlibCompress(filteredRows)); }

PngBuilder& PngBuilder::fdat(const std::string& filteredRows)
{
    return chunk("fdAT", be32(m_sequence++) + zlibCompress(filteredRows));
}

PngBuilder& PngBuilder::iend() { return chunk("IEND", ""); }

PngBuilder& PngBuilder::raw(const std::string& bytes)
{
    m_bytes += bytes;
    return *this;
}

std::string zlibCompress(const std::string& data, int level)
{
    // compressBound gives the worst-case size; compress2 replaces it with the real length, to
    // which the string is then cut.
    uLongf size = compressBound(uLong(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  uLong(data.size()), level) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// The expected size must be at least the inflated size: a smaller one makes uncompress fail and
// this throw, a larger one is trimmed.
std::string zlibInflate(const std::string& data, size_t expected)
{
    std::string out(expected, '\0');
    uLongf size = uLongf(expected);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                   uLong(data.size())) != Z_OK)
        throw std::runtime_error("uncompress failed");
    out.resize(size);
    return out;
}

// rowBytes must not be zero, and bytes after the last whole row are dropped.
std::string filterRows(const std::string& rows, size_t rowBytes, size_t unit, uint8_t filterType)
{
    std::string out;
    const size_t count = rows.size() / rowBytes;
    for (size_t r = 0; r < count; ++r) {
        const auto* row = reinterpret_cast<const uint8_t*>(rows.data() + r * rowBytes);
        // Predictions use the unfiltered input rows, not the output, because a decoder has already
        // restored those bytes when it needs them. Neighbours outside the image count as 0.
        const uint8_t* prior = r ? row - rowBytes : nullptr;
        out += char(filterType);
        for (size_t i = 0; i < rowBytes; ++i) {
            const int a = i >= unit ? row[i - unit] : 0;
            const int b = prior ? prior[i] : 0;
            const int c = (prior && i >= unit) ? prior[i - unit] : 0;
            int predictor = 0;
            switch (filterType) {
                case 1: predictor = a; break;
                case 2: predictor = b; break;
                case 3: predictor = (a + b) / 2; break;
                case 4: {
                    // Paeth picks the neighbour nearest to a + b - c, ties going to a, then b.
                    // With a = 10, b = 20, c = 15, p is 15 and the distances are 5, 5 and 0, so c
                    // is chosen.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: break;
            }
            // The difference wraps modulo 256, so 5 minus a predictor of 10 is stored as 251.
            out += char(uint8_t(row[i] - predictor));
        }
    }
    return out;
}

std::string rgbaRows(const std::vector<uint32_t>& pixels)
{
    std::string out;
    for (uint32_t p : pixels)
        out += std::string{char(p >> 24), char(p >> 16), char(p >> 8), char(p)};
    return out;
}

std::string blankPng(uint32_t width, uint32_t height, uint8_t colorType)
{
    const size_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    // The extra byte is the row's filter type, 0 for no filter.
    const std::string row(width * channels + 1, '\0');
    z_stream zs{};
    if (deflateInit(&zs, 9) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    std::string out;
    char buffer[65536];
    // One pass more than there are rows: the last has no input and only finishes the stream.
    for (uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        zs.avail_in = last ? 0 : uInt(row.size());
        int rc;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer);
            zs.avail_out = sizeof buffer;
            rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - zs.avail_out);
        } while (zs.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
    deflateEnd(&zs);
    PngBuilder png;
    png.ihdr(width, height, 8, colorType);
    // Decoders join consecutive IDAT chunks, so the stream can be cut anywhere; 2.5 MiB would give
    // three chunks.
    for (size_t at = 0; at < out.size(); at += 1 << 20)
        png.chunk("IDAT", out.substr(at, 1 << 20));
    return png.iend().bytes();
}

std::vector<PngChunk> parseChunks(const std::string& png)
{
    std::vector<PngChunk> chunks;
    size_t pos = 8;
    const auto u32 = [&](size_t at) {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    // The 12 bytes are length, type and CRC. A chunk cut short ends the loop, and the whole chunks
    // before it are still returned. The CRC is handed back as stored, without a check.
    while (pos + 12 <= png.size()) {
        const uint32_t length = u32(pos);
        if (pos + 12 + length > png.size())
            break;
        chunks.push_back({png.substr(pos + 4, 4), png.substr(pos + 8, length), u32(pos + 8 + length)});
        pos += 12 + length;
    }
    return chunks;
}

} // namespace testsupport
