#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The 384 x 384 RGBA pixels of a sheet in one colour.
std::vector<uint8_t> solidSheetPixels(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// A sheet file of the appearance catalog: 384 x 384 RGBA pixels (rows from
// the top) as a 32-bit bitmap (BGRA, bottom row first), compressed with
// liblzma's raw LZMA1 encoder behind the file's header: leading zero bytes,
// a five-byte signature, a variable-length compressed size, the properties
// byte, the dictionary size and eight bytes of uncompressed size.
std::string spriteSheetFile(const std::vector<uint8_t>& rgba, int leadingZeros = 3,
                            uint32_t bitmapPixelOffset = 122, size_t extraBitmapBytes = 0);

// A sheet file around bitmap bytes of any content (to write broken bitmaps).
std::string sheetFileFromBitmap(const std::string& bitmap, int leadingZeros = 3);

// The bitmap alone (what the decoder must produce), for the decode benchmark.
std::string sheetBitmap(const std::vector<uint8_t>& rgba, uint32_t pixelOffset = 122, size_t extraBytes = 0);

} // namespace testsupport
