#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

// The system's own PNG/APNG reader and PNG writer over zlib.
//
// Both functions keep all their state in the call and may run on any thread.

struct ApngData
{
    // (frameCount + 1) canvases with "acTL", else one; each width*height*4
    // bytes RGBA, rows top to bottom.
    std::vector<uint8_t> canvases;
    uint32_t width = 0;
    uint32_t height = 0;
    bool defaultImageIsFrame = false;
    uint8_t bytesPerPixel = 4;
    uint32_t frameCount = 1;
    uint32_t plays = 0;
    std::vector<uint16_t> delays;

    size_t canvasSize() const { return size_t(width) * height * 4; }
    const uint8_t* canvas(uint32_t index) const { return canvases.data() + canvasSize() * index; }
    // Canvas 0 when the default image is not part of the animation, else the first frame.
    const uint8_t* stillImage() const { return canvas(defaultImageIsFrame ? 1 : 0); }
};

// Largest canvas area (pixels per canvas) and total canvas bytes the decoder
// accepts; anything larger is refused before allocating.
constexpr uint64_t kApngMaxPixels = uint64_t(16384) * 16384;
constexpr uint64_t kApngMaxTotalBytes = uint64_t(1) << 30;

// Returns 0 on success and -1 when the stream is not a PNG (bad or short
// signature, first chunk not a 13-byte "IHDR") or describes an image this
// decoder refuses (zero or too large sizes, unknown interlace method, more
// frames than the memory cap allows). On -1 `out` is left empty. Damage past
// the header ends the chunk walk with what was decoded so far.
int decodeApng(std::istream& in, ApngData& out);
int decodeApng(const uint8_t* data, size_t size, ApngData& out);

// Writes a complete PNG of an RGBA image with 8 bits per sample.
void encodePng(std::ostream& out, int width, int height, const uint8_t* pixels);
