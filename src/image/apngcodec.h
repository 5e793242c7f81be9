#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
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
    // One canvas as a buffer of its own (empty when there is no such
    // canvas); the canvases are released (a plain PNG's one canvas is handed
    // over without a copy).
    std::vector<uint8_t> takeCanvas(uint32_t index);
    std::vector<uint8_t> takeStillImage() { return takeCanvas(defaultImageIsFrame ? 1 : 0); }

    // Why decoding failed; empty when the bytes are no PNG at all.
    std::string error;
    // What the decoder left out of a file it did decode (an animation it
    // could not use: the still image stands alone).
    std::string warning;
};

// Largest canvas area (pixels per canvas) and total canvas bytes the decoder
// accepts; anything larger is refused before allocating.
constexpr uint64_t kApngMaxPixels = uint64_t(16384) * 16384;
constexpr uint64_t kApngMaxTotalBytes = uint64_t(1) << 30;

// Returns 0 on success and -1 when the stream is not a PNG (bad or short
// signature, first chunk not a 13-byte "IHDR", `error` left empty) or cannot
// be decoded (`error` says why): a header this decoder refuses (zero sizes,
// a side above maxSide or more pixels than maxPixels when that is not 0,
// more pixels than the memory caps allow, unknown interlace method), a CRC
// error in a critical chunk, and image data of the default image that are
// missing, end early or fail to inflate. On -1 `out` holds nothing but
// `error`.
//
// An animation whose chunks break the APNG rules (sequence numbers out of
// order or missing, frame controls repeated or without their data, frame
// data without frame control, more or fewer frames than announced, a second
// animation control, frames outside the image or damaged) leaves the default
// image alone, as a plain PNG, with a `warning` naming the rule. Ancillary
// chunks with a bad CRC are skipped, data after the end of a frame's zlib
// stream are ignored, and an animation control that announces no frames (or
// more than 2^31) also leaves a still image with a `warning`.
// Memory: the canvases of the frames found plus a few rows.
int decodeApng(std::istream& in, ApngData& out, uint32_t maxSide = 0, uint64_t maxPixels = 0);
int decodeApng(const uint8_t* data, size_t size, ApngData& out, uint32_t maxSide = 0, uint64_t maxPixels = 0);

// Writes a complete PNG of an RGBA image with 8 bits per sample.
void encodePng(std::ostream& out, int width, int height, const uint8_t* pixels);
