#include "assets/SpriteAppearances.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include <lzma.h>

#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "assets/GameConfig.h"
#include "image/Image.h"
#include "stdext/exception.h"
#include "stdext/format.h"

// Constant-initialised: no start-up step needed.
SpriteAppearances g_spriteAppearances;

namespace {

constexpr size_t RowBytes = size_t(SpriteSheet::Size) * 4;
constexpr uint32_t MaxDictionarySize = SpriteSheet::DecodedBytes;

// Reads one byte of the header, refusing to run past the end.
uint8_t headerByte(std::string_view file, size_t& pos)
{
    if (pos >= file.size())
        throw stdext::exception("the sheet header is cut short");
    return static_cast<uint8_t>(file[pos++]);
}

// What the LZMA stream of a sheet file decoded to: the first `size` bytes
// of a buffer of DecodedBytes, the rest never written.
struct DecodedSheet
{
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

DecodedSheet decodeSheetFile(std::string_view file)
{
    size_t pos = 0;
    while (headerByte(file, pos) == 0x00) {
    }
    pos += 4; // the rest of the signature
    while (headerByte(file, pos) & 0x80) {
    } // the compressed size, a 7-bit variable-length number

    const uint8_t properties = headerByte(file, pos);
    uint32_t dictionarySize = 0;
    for (int i = 0; i < 4; ++i)
        dictionarySize |= uint32_t(headerByte(file, pos)) << (8 * i);
    pos += 8; // the uncompressed size
    if (pos > file.size())
        throw stdext::exception("the sheet header is cut short");

    lzma_options_lzma options{};
    // The decoder allocates the dictionary the header asks for; no match can
    // reach further back than the bounded output, so a larger one is cut to
    // that bound and decodes the same.
    options.dict_size = std::min<uint32_t>(dictionarySize, MaxDictionarySize);
    options.lc = properties % 9;
    options.lp = (properties / 9) % 5;
    options.pb = properties / 45;
    const lzma_filter filters[] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };

    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret result = lzma_raw_decoder(&stream, filters);
    if (result != LZMA_OK)
        throw stdext::exception(stdext::format_string("failed to initialize lzma raw decoder result: %d", int(result)));

    // Not zeroed: only what the decoder wrote is read, which for a broken
    // stream is mostly a few bytes.
    DecodedSheet decoded{ std::make_unique_for_overwrite<uint8_t[]>(SpriteSheet::DecodedBytes) };
    stream.next_in = reinterpret_cast<const uint8_t*>(file.data()) + pos;
    stream.avail_in = file.size() - pos;
    stream.next_out = decoded.bytes.get();
    stream.avail_out = SpriteSheet::DecodedBytes;
    result = lzma_code(&stream, LZMA_FINISH);
    decoded.size = SpriteSheet::DecodedBytes - stream.avail_out;
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        throw stdext::exception(stdext::format_string("failed to decode lzma buffer result: %d", int(result)));
    return decoded;
}

// The bitmap's BGRA rows, bottom row first, as RGBA rows from the top, with
// magenta of alpha 0 keyed out.
std::vector<uint8_t> convertBitmap(const DecodedSheet& decoded)
{
    if (decoded.size < 14)
        throw stdext::exception("the decoded sheet is too small for a bitmap header");
    uint32_t offset = 0;
    std::memcpy(&offset, decoded.bytes.get() + 10, 4);
    // The offset comes from the file: the pixels must lie inside what was
    // decoded.
    if (uint64_t(offset) + SpriteSheet::PixelBytes > decoded.size)
        throw stdext::exception(stdext::format_string("the bitmap's pixel data at %d lies beyond the decoded %d bytes",
                                                      int(offset), int(decoded.size)));
    std::vector<uint8_t> pixels(SpriteSheet::PixelBytes);
    const uint8_t* source = decoded.bytes.get() + offset;
    for (int y = 0; y < SpriteSheet::Size; ++y) {
        const uint8_t* in = source + size_t(SpriteSheet::Size - 1 - y) * RowBytes;
        uint8_t* out = pixels.data() + size_t(y) * RowBytes;
        for (int x = 0; x < SpriteSheet::Size; ++x, in += 4, out += 4) {
            if (in[0] == 255 && in[1] == 0 && in[2] == 255 && in[3] == 0) {
                std::memset(out, 0, 4);
                continue;
            }
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    return pixels;
}

} // namespace

void SpriteAppearances::init() { m_sheets.reserve(4000); }

void SpriteAppearances::terminate()
{
    m_spritesCount = 0;
    m_sheets.clear();
    m_sheets.shrink_to_fit();
}

std::pair<int, int> SpriteAppearances::cellSize(SheetSpriteType type, int spriteSize)
{
    switch (type) {
        case SheetSpriteType::SizeTall:
            return { spriteSize, 64 };
        case SheetSpriteType::SizeWide:
            return { 64, spriteSize };
        case SheetSpriteType::SizeLarge:
            return { 64, 64 };
        default:
            return { spriteSize, spriteSize };
    }
}

bool SpriteAppearances::loadSpriteSheet(const SpriteSheetPtr& sheet)
{
    if (sheet->isLoaded())
        return true;
    // A broken sheet would otherwise be read and decoded again for every
    // sprite drawn from it, and logged each time.
    if (sheet->hasFailed())
        return false;
    std::lock_guard lock(sheet->mutex);
    if (sheet->isLoaded())
        return true;
    if (sheet->hasFailed())
        return false;

    const std::string path = stdext::format_string("%s%s", m_path, sheet->file);
    if (!g_resources.fileExists(path)) {
        sheet->failed.store(true, std::memory_order_release);
        return false;
    }
    try {
        sheet->data = convertBitmap(decodeSheetFile(g_resources.readFileContents(path)));
        sheet->loaded.store(true, std::memory_order_release);
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to load single sprite sheet '%s': %s", sheet->file, e.what()));
        sheet->failed.store(true, std::memory_order_release);
        return false;
    }
}

SpriteSheetPtr SpriteAppearances::getSheetBySpriteId(int id, bool load)
{
    if (id == 0)
        return nullptr;
    const auto it = std::find_if(m_sheets.begin(), m_sheets.end(),
                                 [id](const SpriteSheetPtr& sheet) { return sheet->firstId <= id && id <= sheet->lastId; });
    if (it == m_sheets.end())
        return nullptr;
    if (load && !loadSpriteSheet(*it))
        return nullptr;
    return *it;
}

ImagePtr SpriteAppearances::getSpriteImage(int id)
{
    try {
        const SpriteSheetPtr sheet = getSheetBySpriteId(id);
        if (!sheet)
            return nullptr;
        const auto [width, height] = cellSize(sheet->spriteType, g_gameConfig.getSpriteSize());
        const int columns = SpriteSheet::Size / width;
        const int offset = id - sheet->firstId;
        const int row = static_cast<int>(static_cast<float>(offset) / static_cast<float>(columns));
        const int column = offset % columns;
        // The range of a sheet comes from the catalog: a cell beyond the
        // bitmap is refused rather than read past its end.
        if ((row + 1) * height > SpriteSheet::Size)
            throw stdext::exception(stdext::format_string("cell row %d lies outside the %d x %d sheet '%s'", row,
                                                          SpriteSheet::Size, SpriteSheet::Size, sheet->file));

        auto image = std::make_shared<Image>(Size(width, height));
        uint8_t* out = image->getPixelData();
        const size_t cellRowBytes = size_t(width) * 4;
        for (int y = row * height; y < (row + 1) * height; ++y, out += cellRowBytes)
            std::memcpy(out, sheet->data.data() + size_t(y) * RowBytes + size_t(column) * cellRowBytes, cellRowBytes);
        // More than four zero bytes mark it: counting stops at the fifth.
        int zeros = 0;
        for (const uint8_t byte : image->getPixels())
            if (byte == 0 && ++zeros > 4)
                break;
        image->setTransparentPixel(zeros > 4);
        return image;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("Failed to get sprite id %d: %s", id, e.what()));
        return nullptr;
    }
}

void SpriteAppearances::saveSpriteToFile(int id, const std::string& file)
{
    if (const ImagePtr image = getSpriteImage(id))
        image->savePNG(file);
}

void SpriteAppearances::saveSheetToFileBySprite(int id, const std::string& file)
{
    const SpriteSheetPtr sheet = getSheetBySpriteId(id);
    if (!sheet)
        return;
    std::vector<uint8_t> pixels = sheet->data;
    Image(Size(SpriteSheet::Size, SpriteSheet::Size), std::move(pixels)).savePNG(file);
}
