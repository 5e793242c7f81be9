#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Builds PNG and APNG files chunk by chunk for decoder fixtures. Image data is
// given as unfiltered scanlines (no filter byte); filter() and the idat/fdat
// helpers add the filter bytes and compress with zlib.
class PngBuilder
{
public:
    PngBuilder();

    PngBuilder& ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0);
    PngBuilder& chunk(const std::string& type, const std::string& data);
    // A chunk whose CRC is deliberately wrong.
    PngBuilder& badCrcChunk(const std::string& type, const std::string& data);
    PngBuilder& plte(const std::vector<uint32_t>& rgb); // 0xRRGGBB entries
    PngBuilder& trns(const std::string& data);
    PngBuilder& actl(uint32_t frames, uint32_t plays);
    PngBuilder& fctl(uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint16_t delayNum, uint16_t delayDen,
                     uint8_t dispose, uint8_t blend);
    // Compressed scanlines (filter bytes included) as one IDAT / fdAT chunk.
    PngBuilder& idat(const std::string& filteredRows);
    PngBuilder& fdat(const std::string& filteredRows);
    PngBuilder& iend();
    // The raw bytes appended as they are (for truncation and junk tests).
    PngBuilder& raw(const std::string& bytes);

    const std::string& bytes() const { return m_bytes; }
    uint32_t nextSequence() const { return m_sequence; }
    // The sequence number the next fcTL / fdAT gets (for out-of-order files).
    PngBuilder& sequence(uint32_t next)
    {
        m_sequence = next;
        return *this;
    }

private:
    std::string m_bytes;
    uint32_t m_sequence = 0;
};

std::string be32(uint32_t v);
std::string be16(uint16_t v);
std::string zlibCompress(const std::string& data, int level = 9);
std::string zlibInflate(const std::string& data, size_t expected);

// Adds one filter byte per scanline and applies that filter (0..4) the way a
// PNG encoder does; rowBytes are the scanline bytes, unit the bytes per
// complete pixel (at least 1).
std::string filterRows(const std::string& rows, size_t rowBytes, size_t unit, uint8_t filterType);

// An RGBA8 image as 8-bit scanlines, ready for filterRows().
std::string rgbaRows(const std::vector<uint32_t>& pixels); // 0xRRGGBBAA each

// A PNG of width x height all-zero samples of the colour type at depth 8,
// deflated row by row at level 9, so that even a gigabyte picture is made in
// a few rows of memory (about 1 MB of file per GB of pixels).
std::string blankPng(uint32_t width, uint32_t height, uint8_t colorType);

struct PngChunk
{
    std::string type;
    std::string data;
    uint32_t crc;
};
// Splits a PNG file into its chunks (after the signature).
std::vector<PngChunk> parseChunks(const std::string& png);

} // namespace testsupport
