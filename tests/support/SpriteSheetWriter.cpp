/*
 * Turns RGBA pixels into a bitmap and wraps a bitmap into a compressed sheet file. The two steps
 * are separate functions, so the compressing one takes bytes that need not form a valid bitmap.
 * The header repeats the coder settings given to liblzma, which is why both are drawn from the
 * same constants. Failures in the pixel count or in liblzma are thrown as exceptions.
 */
#include "support/SpriteSheetWriter.h"

#include <stdexcept>

#include <lzma.h>

namespace testsupport {

namespace {

constexpr int SheetSize = 384;
constexpr uint8_t Lc = 3, Lp = 0, Pb = 2;
constexpr uint32_t DictionarySize = 1 << 20;

void put32(std::string& out, size_t pos, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[pos + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

} // namespace

std::vector<uint8_t> solidSheetPixels(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    std::vector<uint8_t> rgba(size_t(SheetSize) * SheetSize * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    return rgba;
}

std::string sheetBitmap(const std::vector<uint8_t>& rgba, uint32_t pixelOffset, size_t extraBytes)
{
    const size_t rowBytes = size_t(SheetSize) * 4;
    if (rgba.size() != rowBytes * SheetSize)
        throw std::invalid_argument("a sheet has 384 x 384 RGBA pixels");
    // The header is zero except for the fields set below, the last of which ends at byte 13, so
    // pixelOffset must be at least 14.
    std::string bmp(pixelOffset, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The total file size: with the defaults 122 + 384 * 384 * 4 + 0 = 589946.
    put32(bmp, 2, static_cast<uint32_t>(pixelOffset + rgba.size() + extraBytes));
    put32(bmp, 10, pixelOffset);
    for (int y = SheetSize - 1; y >= 0; --y) {
        const uint8_t* row = rgba.data() + size_t(y) * rowBytes;
        for (int x = 0; x < SheetSize; ++x) {
            const uint8_t* p = row + size_t(x) * 4;
            bmp.push_back(static_cast<char>(p[2]));
            bmp.push_back(static_cast<char>(p[1]));
            bmp.push_back(static_cast<char>(p[0]));
            bmp.push_back(static_cast<char>(p[3]));
        }
    }
    bmp.append(extraBytes, '\0');
    return bmp;
}

std::string spriteSheetFile(const std::vector<uint8_t>& rgba, int leadingZeros, uint32_t bitmapPixelOffset,
                            size_t extraBitmapBytes)
{
    return sheetFileFromBitmap(sheetBitmap(rgba, bitmapPixelOffset, extraBitmapBytes), leadingZeros);
}

std::string sheetFileFromBitmap(const std::string& bmp, int leadingZeros)
{
    lzma_options_lzma options{};
    // This call returns true when the preset is not supported.
    if (lzma_lzma_preset(&options, 1))
        throw std::runtime_error("lzma preset");
    options.dict_size = DictionarySize;
    options.lc = Lc;
    options.lp = Lp;
    options.pb = Pb;
    // The raw encoder writes no header of its own, so a decoder learns these settings only from
    // the bytes added below. The second entry ends the filter list.
    const lzma_filter filters[] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw std::runtime_error("lzma raw encoder");
    // All output must fit at once, since lzma_code is called a single time with LZMA_FINISH; the
    // extra half and 4096 bytes leave room for input that does not shrink.
    std::string compressed(bmp.size() + bmp.size() / 2 + 4096, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(bmp.data());
    stream.avail_in = bmp.size();
    stream.next_out = reinterpret_cast<uint8_t*>(compressed.data());
    stream.avail_out = compressed.size();
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    // Cuts the buffer to the bytes really written. The stream is released before the result is
    // checked, so the throw does not leak it.
    compressed.resize(compressed.size() - stream.avail_out);
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        throw std::runtime_error("lzma encode");

    std::string file(static_cast<size_t>(leadingZeros), '\0');
    file += "\x70\x0a\xfa\x80\x24"; // signature: its first byte is not zero
    // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
    // 0x02.
    for (uint64_t size = compressed.size();;) {
        const uint8_t byte = size & 0x7f;
        size >>= 7;
        file.push_back(static_cast<char>(size ? (byte | 0x80) : byte));
        if (!size)
            break;
    }
    // Packs the three settings into one byte: (2 * 5 + 0) * 9 + 3 = 93.
    file.push_back(static_cast<char>((Pb * 5 + Lp) * 9 + Lc));
    std::string dict(4, '\0');
    put32(dict, 0, DictionarySize);
    file += dict;
    std::string uncompressed(8, '\0');
    // Only the low four of the eight size bytes are set; the upper four stay zero.
    put32(uncompressed, 0, static_cast<uint32_t>(bmp.size()));
    file += uncompressed;
    file += compressed;
    return file;
}

} // namespace testsupport
