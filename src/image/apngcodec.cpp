#include "image/apngcodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include <zlib.h>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// A chunk costs at least its length, type and CRC.
constexpr uint64_t kChunkOverhead = 12;
// fcTL is 26 data bytes: every frame of an animation costs at least this much
// input, which bounds the frame count a file can honestly claim.
constexpr uint64_t kFrameControlCost = kChunkOverhead + 26;
// Deflate cannot shrink data by more than about 1032:1, so a file of n bytes
// cannot hold more than this many unfiltered bytes per frame.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint32_t kMaxDimension = 0x7fffffff;
// Rows are inflated and unfiltered this many bytes at a time (at least one
// row), so the decoder never holds a frame's raw rows at once.
constexpr size_t kRowBatchBytes = 64 * 1024;

uint32_t readU32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
uint16_t readU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
bool isLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Upper case first letter: a chunk the image cannot be read without.
[[maybe_unused]] bool isCritical(const uint8_t* type) { return type[0] >= 'A' && type[0] <= 'Z'; }
std::string typeName(const uint8_t* type) { return std::string(reinterpret_cast<const char*>(type), 4); }

// The seven Adam7 passes: start x, start y, step x, step y. Pass 0 of a file
// that is not interlaced is the whole frame.
struct Pass
{
    uint32_t x0, y0, dx, dy;
};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass kWhole = {0, 0, 1, 1};

struct Region
{
    uint32_t x = 0, y = 0, w = 0, h = 0;
};

// Thrown inside the decoder for a file it refuses; run() turns it into -1.
struct Refused
{
    std::string reason;
};

class Decoder
{
public:
    // stillOnly: the animation chunks are passed over, and the file is read
    // as its default image alone.
    Decoder(const uint8_t* data, size_t size, uint32_t maxSide, uint64_t maxPixels, bool stillOnly = false)
        : m_data(data), m_size(size), m_maxSide(maxSide), m_maxPixels(maxPixels), m_stillOnly(stillOnly)
    {
    }
    ~Decoder()
    {
        if (m_inflateReady)
            inflateEnd(&m_zs);
    }

    int run(ApngData& out);

private:
    // The data of one chunk whose length and CRC were checked.
    struct Chunk
    {
        const uint8_t* type;
        const uint8_t* data;
        uint32_t length;
    };
    // Skip: an ancillary chunk with a bad CRC. Broken: the chunk structure
    // ends here (a length past the end of the file, a type that is no name).
    enum class Next { Chunk, Skip, End, Broken };

    Next nextChunk(Chunk& chunk);
    bool readHeader();
    void walkChunks();
    uint64_t rowBytes(uint64_t width) const
    {
        const uint64_t bits = width * m_bitsPerPixel;
        return m_bitsPerPixel < 8 ? (bits + 7) / 8 : width * (m_bitsPerPixel / 8);
    }
    uint64_t frameDataSize(uint32_t w, uint32_t h) const;
    void animationControl(const Chunk& chunk);
    void frameControl(const Chunk& chunk);
    void checkSequence(const Chunk& chunk);
    void readFrameControl(const Chunk& chunk);
    void requireFrameData() const;
    Refused endsEarly() const
    {
        return Refused{m_cutShort ? "image data end early: the file is cut short or damaged" : "image data end early"};
    }
    void composeFrame();
    void finishFrame();
    // Canvases up to `count` exist (zero-filled): they are made as frames
    // come, so memory follows the frames the file really holds.
    void ensureCanvases(uint64_t count);
    void inflateRows(uint8_t* out, size_t length);
    void decodePass(const Pass& pass, uint32_t passWidth, uint32_t passHeight);
    void expandRow(const uint8_t* row, uint32_t count, uint8_t* rgba) const;
    void blendRow(const uint8_t* rgba, uint32_t count, uint8_t* dst, uint32_t step) const;
    uint8_t* canvas(uint32_t index) { return m_out->canvases.data() + m_canvasSize * index; }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    uint32_t m_maxSide;
    uint64_t m_maxPixels;
    bool m_stillOnly;
    ApngData* m_out = nullptr;

    uint32_t m_width = 0, m_height = 0;
    uint8_t m_depth = 0, m_colorType = 0, m_interlace = 0;
    uint32_t m_channels = 1, m_bitsPerPixel = 0, m_filterUnit = 1;
    bool m_knownFormat = false;
    size_t m_canvasSize = 0;

    std::array<uint8_t, 256 * 3> m_palette{};
    std::array<uint8_t, 256> m_trns{};
    uint16_t m_keyGrey = 0, m_keyR = 0, m_keyG = 0, m_keyB = 0;
    bool m_hasTrns = false;

    // The animation chunks' order: acTL before any image data, fcTL/fdAT
    // with one running sequence number; every frame control followed by its
    // data. Frame controls that come before the acTL (and before the image
    // data) are kept and taken when it comes.
    bool m_animated = false;
    bool m_actlChunkSeen = false;
    std::vector<Chunk> m_earlyFrameControls;
    uint32_t m_sequence = 0;
    bool m_idatSeen = false;
    bool m_idatClosed = false; // frame chunks came after the IDAT chunks
    bool m_cutShort = false;   // the chunks ended before IEND
    bool m_frameTakesFdat = false;
    uint32_t m_framesSeen = 0; // fcTL chunks taken
    uint32_t m_canvasIndex = 0;
    Region m_region;
    uint8_t m_dispose = 0, m_blend = 0;

    // The compressed data of the frame being read: spans of the input, which
    // outlives the decoder, so nothing is copied.
    struct Span
    {
        const uint8_t* data;
        size_t length;
    };
    std::vector<Span> m_pending;
    size_t m_nextSpan = 0;
    bool m_streamEnded = false;
    // One batch of raw rows, and the previous row of a pass once its batch
    // is overwritten.
    std::unique_ptr<uint8_t[]> m_rows; // not zero-filled: inflate writes it
    size_t m_rowsSize = 0;
    std::vector<uint8_t> m_prior;
    std::vector<uint8_t> m_rowRgba;

    z_stream m_zs{};
    bool m_inflateReady = false;
};

Decoder::Next Decoder::nextChunk(Chunk& chunk)
{
    if (m_size - m_pos < 8)
        return Next::End;
    const uint32_t length = readU32(m_data + m_pos);
    if (length > 0x7fffffff || uint64_t(length) + 4 > m_size - m_pos - 8)
        return Next::Broken;
    const uint8_t* type = m_data + m_pos + 4;
    if (!isLetter(type[0]) || !isLetter(type[1]) || !isLetter(type[2]) || !isLetter(type[3]))
        return Next::Broken;
    m_pos += kChunkOverhead + length;
    // The fuzz build skips the CRC so that mutated inputs reach the chunks.
#ifndef ZANTOR_FUZZING
    const uint32_t stored = readU32(type + 4 + length);
    if (uint32_t(crc32(0, type, 4 + length)) != stored) {
        // A damaged ancillary chunk is skipped; the picture cannot do without
        // a critical one.
        if (!isCritical(type))
            return Next::Skip;
        throw Refused{"CRC error in chunk '" + typeName(type) + "'"};
    }
#endif
    chunk = {type, type + 4, length};
    return Next::Chunk;
}

bool Decoder::readHeader()
{
    if (m_size < 8 + kChunkOverhead + 13 || std::memcmp(m_data, kSignature, 8) != 0)
        return false;
    m_pos = 8;
    if (readU32(m_data + 8) != 13 || std::memcmp(m_data + 12, "IHDR", 4) != 0)
        return false;
    Chunk ihdr;
    if (nextChunk(ihdr) != Next::Chunk)
        return false;
    const uint8_t* d = ihdr.data;
    m_width = readU32(d);
    m_height = readU32(d + 4);
    m_depth = d[8];
    m_colorType = d[9];
    m_interlace = d[12];
    const std::string size = std::to_string(m_width) + "x" + std::to_string(m_height);
    if (m_width == 0 || m_height == 0 || m_width > kMaxDimension || m_height > kMaxDimension)
        throw Refused{"invalid image size " + size};
    if (m_maxSide && (m_width > m_maxSide || m_height > m_maxSide))
        throw Refused{"image of " + size + " is larger than the maximum size " + std::to_string(m_maxSide)};
    if (m_maxPixels && uint64_t(m_width) * m_height > m_maxPixels)
        throw Refused{"image of " + size + " has " + std::to_string(uint64_t(m_width) * m_height) +
                      " pixels, more than the " + std::to_string(m_maxPixels) + " it may have"};
    if (uint64_t(m_width) * m_height > kApngMaxPixels)
        throw Refused{"image of " + size + " has too many pixels"};
    if (m_interlace > 1)
        throw Refused{"unknown interlace method " + std::to_string(m_interlace)};
    if (m_depth != 1 && m_depth != 2 && m_depth != 4 && m_depth != 8 && m_depth != 16)
        throw Refused{"invalid bit depth " + std::to_string(m_depth)};

    m_channels = m_colorType == 2 ? 3 : m_colorType == 4 ? 2 : m_colorType == 6 ? 4 : 1;
    m_bitsPerPixel = m_channels * m_depth;
    m_filterUnit = (m_bitsPerPixel + 7) / 8;
    switch (m_colorType) {
        case 0: m_knownFormat = true; break;
        case 3: m_knownFormat = m_depth <= 8; break;
        case 2:
        case 4:
        case 6: m_knownFormat = m_depth >= 8; break;
        default: m_knownFormat = false; break;
    }
    m_canvasSize = size_t(m_width) * m_height * 4;
    if (m_canvasSize > kApngMaxTotalBytes)
        throw Refused{"image of " + size + " is too large"};
    // A frame's unfiltered bytes must be something the rest of the file can hold.
    if (frameDataSize(m_width, m_height) > (m_size - m_pos) * kMaxInflateRatio + 65536)
        throw Refused{"image data end early: the file is too short for an image of " + size};
    return true;
}

uint64_t Decoder::frameDataSize(uint32_t w, uint32_t h) const
{
    if (m_interlace == 0)
        return uint64_t(h) * (rowBytes(w) + 1);
    uint64_t total = 0;
    for (const Pass& p : kAdam7) {
        const uint64_t pw = w > p.x0 ? (w - p.x0 + p.dx - 1) / p.dx : 0;
        const uint64_t ph = h > p.y0 ? (h - p.y0 + p.dy - 1) / p.dy : 0;
        if (pw && ph)
            total += ph * (rowBytes(pw) + 1);
    }
    return total;
}

void Decoder::animationControl(const Chunk& chunk)
{
    // One after the image data, of a wrong size, or announcing no frames (or
    // more than 2^31) leaves the file a still image.
    if (m_actlChunkSeen) {
        if (m_animated)
            throw Refused{"a second animation control"};
        return;
    }
    m_actlChunkSeen = true;
    if (m_idatSeen) {
        m_out->warning = "animation control after the image data ignored";
        return;
    }
    if (chunk.length != 8) {
        m_out->warning = "animation control of " + std::to_string(chunk.length) + " bytes ignored";
        return;
    }
    const uint32_t frameCount = readU32(chunk.data);
    const uint32_t plays = readU32(chunk.data + 4);
    if (frameCount == 0 || frameCount > 0x80000000u) {
        m_out->warning = "animation control announcing " + std::to_string(frameCount) + " frames ignored";
        return;
    }
    // Each frame needs its own fcTL, here or in what is left of the file.
    if (frameCount > (m_size - m_pos) / kFrameControlCost + 1 + m_earlyFrameControls.size())
        throw Refused{"animation control announces " + std::to_string(frameCount) + " frames, more than the file holds"};
    if ((uint64_t(frameCount) + 1) * m_canvasSize > kApngMaxTotalBytes)
        throw Refused{"animation of " + std::to_string(frameCount) + " frames is too large"};
    // Nothing was drawn yet; canvas 0 is the default image's, the frames'
    // canvases follow as the frames come.
    m_out->canvases = std::vector<uint8_t>();
    m_out->canvases.assign(m_canvasSize, 0);
    m_out->frameCount = frameCount;
    m_out->plays = plays;
    m_out->delays.assign(frameCount, 0);
    m_animated = true;
    m_canvasIndex = 0;
    const std::vector<Chunk> early = std::move(m_earlyFrameControls);
    m_earlyFrameControls.clear();
    for (const Chunk& control : early)
        frameControl(control);
}

void Decoder::ensureCanvases(uint64_t count)
{
    std::vector<uint8_t>& canvases = m_out->canvases;
    const size_t needed = size_t(count) * m_canvasSize;
    if (canvases.size() >= needed)
        return;
    if (canvases.capacity() < needed) {
        // Doubling keeps the copies few; the announced count caps the room.
        const size_t announced = (size_t(m_out->frameCount) + 1) * m_canvasSize;
        canvases.reserve(std::min(announced, std::max(needed, canvases.capacity() * 2)));
    }
    canvases.resize(needed, 0);
}

void Decoder::checkSequence(const Chunk& chunk)
{
    const uint32_t sequence = readU32(chunk.data);
    if (sequence != m_sequence)
        throw Refused{"chunk '" + typeName(chunk.type) + "' has sequence number " + std::to_string(sequence) + " where " +
                      std::to_string(m_sequence) + " was expected"};
    ++m_sequence;
}

void Decoder::frameControl(const Chunk& chunk)
{
    // A frame control without animation control leaves a still PNG; one
    // before the animation control (still before the image data) is taken
    // when that control comes.
    if (!m_animated) {
        if (!m_actlChunkSeen && !m_idatSeen)
            m_earlyFrameControls.push_back(chunk);
        return;
    }
    if (chunk.length != 26)
        throw Refused{"frame control of " + std::to_string(chunk.length) + " bytes"};
    checkSequence(chunk);
    // The frame read so far (or the default image) is complete.
    if (m_framesSeen > 0 || m_idatSeen) {
        requireFrameData();
        composeFrame();
    }
    m_idatClosed = m_idatSeen;
    if (m_framesSeen >= m_out->frameCount)
        throw Refused{"more frames than the animation control announces (" + std::to_string(m_out->frameCount) + ")"};
    if (m_framesSeen == 0 && !m_idatSeen)
        m_out->defaultImageIsFrame = true;
    readFrameControl(chunk);
    // The IDAT chunks feed the first frame when it is the default image;
    // every later frame is fed by fdAT chunks.
    m_frameTakesFdat = m_idatSeen;
}

void Decoder::readFrameControl(const Chunk& chunk)
{
    const uint8_t* d = chunk.data;
    Region region{readU32(d + 12), readU32(d + 16), readU32(d + 4), readU32(d + 8)};
    const uint16_t num = readU16(d + 20);
    uint16_t den = readU16(d + 22);
    uint8_t dispose = d[24];
    uint8_t blend = d[25];
    if (region.w == 0 || region.h == 0 || region.x > m_width || region.w > m_width - region.x || region.y > m_height ||
        region.h > m_height - region.y)
        throw Refused{"frame " + std::to_string(m_framesSeen) + " lies outside the image"};
    // The default image is a whole picture: a frame it feeds covers it all.
    if (!m_idatSeen && (region.x || region.y || region.w != m_width || region.h != m_height))
        throw Refused{"the first frame does not cover the image"};
    if (den == 0)
        den = 100;
    if (m_framesSeen == 0) {
        blend = 0;
        if (dispose == 2)
            dispose = 1;
    }
    if ((m_colorType == 0 || m_colorType == 2 || m_colorType == 3) && !m_hasTrns)
        blend = 0;
    m_out->delays[m_framesSeen] = uint16_t(uint32_t(num) * 1000 / den);
    ++m_framesSeen;
    ++m_canvasIndex;
    ensureCanvases(uint64_t(m_canvasIndex) + 1);
    m_region = region;
    m_dispose = dispose;
    m_blend = blend;
}

void Decoder::requireFrameData() const
{
    if (!m_pending.empty())
        return;
    if (m_cutShort)
        throw endsEarly();
    if (m_framesSeen > 0 && (m_frameTakesFdat || !m_idatSeen))
        throw Refused{"frame " + std::to_string(m_framesSeen - 1) + " has no image data"};
    throw Refused{"no image data"};
}

// Draws the pending frame into canvas k and prepares canvas k + 1.
void Decoder::composeFrame()
{
    const uint32_t k = m_canvasIndex;
    // The default image, when it is no frame, is not the animation's
    // background: canvas 1 starts transparent.
    const bool carriesOver = m_animated && k < m_out->frameCount && (k > 0 || m_out->defaultImageIsFrame);
    if (carriesOver)
        ensureCanvases(uint64_t(k) + 2);
    uint8_t* next = carriesOver ? canvas(k + 1) : nullptr;
    if (next && m_dispose == 2)
        std::memcpy(next, canvas(k), m_canvasSize);
    finishFrame();
    if (next && m_dispose != 2) {
        std::memcpy(next, canvas(k), m_canvasSize);
        if (m_dispose == 1)
            for (uint32_t y = m_region.y; y < m_region.y + m_region.h; ++y)
                std::memset(next + (size_t(y) * m_width + m_region.x) * 4, 0, size_t(m_region.w) * 4);
    }
}

// Inflates exactly `length` bytes of the pending data into out.
void Decoder::inflateRows(uint8_t* out, size_t length)
{
    m_zs.next_out = out;
    m_zs.avail_out = uInt(length);
    while (m_zs.avail_out) {
        if (m_streamEnded)
            throw Refused{"image data end early"};
        if (m_zs.avail_in == 0) {
            if (m_nextSpan == m_pending.size())
                throw endsEarly();
            const Span& span = m_pending[m_nextSpan++];
            m_zs.next_in = const_cast<Bytef*>(span.data);
            m_zs.avail_in = uInt(span.length);
            continue;
        }
        const int rc = inflate(&m_zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            m_streamEnded = true;
        else if (rc != Z_OK)
            throw Refused{std::string("image data fail to inflate: ") + (m_zs.msg ? m_zs.msg : "error " + std::to_string(rc))};
    }
}

void Decoder::finishFrame()
{
    if (m_out->canvases.empty())
        m_out->canvases.assign(m_canvasSize, 0);
    m_nextSpan = 0;
    m_streamEnded = false;
    m_zs.avail_in = 0;
    if (m_interlace == 0) {
        decodePass(kWhole, m_region.w, m_region.h);
    } else {
        for (const Pass& p : kAdam7) {
            const uint32_t pw = m_region.w > p.x0 ? (m_region.w - p.x0 + p.dx - 1) / p.dx : 0;
            const uint32_t ph = m_region.h > p.y0 ? (m_region.h - p.y0 + p.dy - 1) / p.dy : 0;
            if (pw && ph)
                decodePass(p, pw, ph);
        }
    }
    // Whatever follows the rows in the stream is ignored.
    inflateReset(&m_zs);
    m_pending.clear();
}
inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c)
{
    // |p - a|, |p - b|, |p - c| with p = a + b - c; ties go to a, then b.
    const int pa = std::abs(int(b) - c), pb = std::abs(int(a) - c), pc = std::abs(int(a) + b - 2 * c);
    const uint8_t bc = pb <= pc ? b : c;
    return (pa <= pb && pa <= pc) ? a : bc;
}

// Reverses one row's filter from src into dst (which may be the same
// memory); prior is the previous row's output, null on a frame's first row.
void unfilterRow(uint8_t filter, const uint8_t* src, uint8_t* dst, const uint8_t* prior, size_t length, size_t unit)
{
    const size_t head = std::min(unit, length);
    switch (filter) {
        case 1:
            for (size_t i = 0; i < head; ++i)
                dst[i] = src[i];
            for (size_t i = unit; i < length; ++i)
                dst[i] = uint8_t(src[i] + dst[i - unit]);
            return;
        case 2:
            if (prior) {
                for (size_t i = 0; i < length; ++i)
                    dst[i] = uint8_t(src[i] + prior[i]);
                return;
            }
            break;
        case 3:
            if (prior) {
                for (size_t i = 0; i < head; ++i)
                    dst[i] = uint8_t(src[i] + (prior[i] >> 1));
                for (size_t i = unit; i < length; ++i)
                    dst[i] = uint8_t(src[i] + ((unsigned(dst[i - unit]) + prior[i]) >> 1));
            } else {
                for (size_t i = 0; i < head; ++i)
                    dst[i] = src[i];
                for (size_t i = unit; i < length; ++i)
                    dst[i] = uint8_t(src[i] + (dst[i - unit] >> 1));
            }
            return;
        case 4:
            if (prior) {
                for (size_t i = 0; i < head; ++i)
                    dst[i] = uint8_t(src[i] + prior[i]);
                for (size_t i = unit; i < length; ++i)
                    dst[i] = uint8_t(src[i] + paeth(dst[i - unit], prior[i], prior[i - unit]));
            } else {
                // With no row above, Paeth always picks the left neighbour.
                for (size_t i = 0; i < head; ++i)
                    dst[i] = src[i];
                for (size_t i = unit; i < length; ++i)
                    dst[i] = uint8_t(src[i] + dst[i - unit]);
            }
            return;
        default: break;
    }
    // None, up or average... on a first row, and unknown filters: as stored.
    if (src != dst)
        std::memcpy(dst, src, length);
}

void Decoder::decodePass(const Pass& pass, uint32_t passWidth, uint32_t passHeight)
{
    const size_t length = size_t(rowBytes(passWidth));
    const size_t stride = length + 1;
    const bool direct = m_colorType == 6 && m_depth == 8 && m_blend == 0 && pass.dx == 1;
    if ((m_blend != 0 || pass.dx != 1) && m_rowRgba.size() < size_t(passWidth) * 4)
        m_rowRgba.resize(size_t(passWidth) * 4);
    const uint32_t batch = uint32_t(std::min<size_t>(passHeight, std::max<size_t>(1, kRowBatchBytes / stride)));
    if (m_rowsSize < size_t(batch) * stride) {
        m_rows.reset(new uint8_t[size_t(batch) * stride]);
        m_rowsSize = size_t(batch) * stride;
    }
    if (!direct && batch < passHeight && m_prior.size() < length)
        m_prior.resize(length);
    uint8_t* base = canvas(m_canvasIndex);
    const uint8_t* prior = nullptr; // the pass's previous row, unfiltered
    for (uint32_t first = 0; first < passHeight; first += batch) {
        const uint32_t count = std::min(batch, passHeight - first);
        inflateRows(m_rows.get(), size_t(count) * stride);
        if (!m_knownFormat)
            continue;
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* row = m_rows.get() + size_t(i) * stride;
            const size_t y = m_region.y + pass.y0 + size_t(first + i) * pass.dy;
            uint8_t* dst = base + (y * m_width + m_region.x + pass.x0) * 4;
            if (direct) {
                // Unfiltered straight into the canvas, against its row above.
                unfilterRow(row[0], row + 1, dst, prior, length, m_filterUnit);
                prior = dst;
                continue;
            }
            unfilterRow(row[0], row + 1, row + 1, prior, length, m_filterUnit);
            prior = row + 1;
            if (m_blend == 0 && pass.dx == 1) {
                // Pixels that replace the canvas's go there at once.
                expandRow(row + 1, passWidth, dst);
                continue;
            }
            expandRow(row + 1, passWidth, m_rowRgba.data());
            blendRow(m_rowRgba.data(), passWidth, dst, pass.dx);
        }
        // The next batch overwrites the rows: keep the last one.
        if (!direct && first + count < passHeight) {
            std::memcpy(m_prior.data(), prior, length);
            prior = m_prior.data();
        }
    }
}

void Decoder::expandRow(const uint8_t* row, uint32_t count, uint8_t* rgba) const
{
    const bool sixteen = m_depth == 16;
    switch (m_colorType) {
        case 0: {
            if (m_depth < 8) {
                const unsigned scale = m_depth == 1 ? 255 : m_depth == 2 ? 85 : 17;
                const unsigned mask = (1u << m_depth) - 1;
                for (uint32_t i = 0; i < count; ++i) {
                    const size_t bit = size_t(i) * m_depth;
                    const unsigned v = (row[bit >> 3] >> (8 - m_depth - (bit & 7))) & mask;
                    const uint8_t g = uint8_t(v * scale);
                    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = g;
                    rgba[i * 4 + 3] = (m_hasTrns && v == m_keyGrey) ? 0 : 255;
                }
            } else {
                for (uint32_t i = 0; i < count; ++i) {
                    const uint8_t* s = row + i * (sixteen ? 2 : 1);
                    const unsigned v = sixteen ? readU16(s) : s[0];
                    rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = s[0];
                    rgba[i * 4 + 3] = (m_hasTrns && v == m_keyGrey) ? 0 : 255;
                }
            }
            break;
        }
        case 2:
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* s = row + size_t(i) * (sixteen ? 6 : 3);
                bool key;
                if (sixteen) {
                    rgba[i * 4] = s[0];
                    rgba[i * 4 + 1] = s[2];
                    rgba[i * 4 + 2] = s[4];
                    key = readU16(s) == m_keyR && readU16(s + 2) == m_keyG && readU16(s + 4) == m_keyB;
                } else {
                    rgba[i * 4] = s[0];
                    rgba[i * 4 + 1] = s[1];
                    rgba[i * 4 + 2] = s[2];
                    key = s[0] == m_keyR && s[1] == m_keyG && s[2] == m_keyB;
                }
                rgba[i * 4 + 3] = (m_hasTrns && key) ? 0 : 255;
            }
            break;
        case 3: {
            const unsigned mask = (1u << m_depth) - 1;
            for (uint32_t i = 0; i < count; ++i) {
                unsigned index;
                if (m_depth == 8) {
                    index = row[i];
                } else {
                    const size_t bit = size_t(i) * m_depth;
                    index = (row[bit >> 3] >> (8 - m_depth - (bit & 7))) & mask;
                }
                rgba[i * 4] = m_palette[index * 3];
                rgba[i * 4 + 1] = m_palette[index * 3 + 1];
                rgba[i * 4 + 2] = m_palette[index * 3 + 2];
                rgba[i * 4 + 3] = m_trns[index];
            }
            break;
        }
        case 4: {
            const size_t step = sixteen ? 4 : 2;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* s = row + i * step;
                rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = s[0];
                rgba[i * 4 + 3] = s[step / 2];
            }
            break;
        }
        case 6:
            if (!sixteen) {
                std::memcpy(rgba, row, size_t(count) * 4);
            } else {
                for (uint32_t i = 0; i < count; ++i)
                    for (int c = 0; c < 4; ++c)
                        rgba[i * 4 + c] = row[i * 8 + c * 2];
            }
            break;
        default: break;
    }
}

void Decoder::blendRow(const uint8_t* rgba, uint32_t count, uint8_t* dst, uint32_t step) const
{
    const size_t dstep = size_t(step) * 4;
    if (m_blend == 0) {
        for (uint32_t i = 0; i < count; ++i, dst += dstep)
            std::memcpy(dst, rgba + i * 4, 4);
        return;
    }
    // Key pixels of grey and RGB images arrive with alpha 0 and opaque pixels
    // with 255, so one rule covers every colour type.
    for (uint32_t i = 0; i < count; ++i, dst += dstep) {
        const uint8_t* s = rgba + i * 4;
        const unsigned a = s[3];
        if (a == 255) {
            std::memcpy(dst, s, 4);
        } else if (a != 0) {
            const unsigned d = dst[3];
            if (d == 0) {
                std::memcpy(dst, s, 4);
            } else {
                const unsigned u = 255 - a;
                const unsigned m = 255 * 255 - u * (255 - d);
                for (int c = 0; c < 3; ++c)
                    dst[c] = uint8_t((a * 255 * s[c] + u * d * dst[c]) / m);
                dst[3] = uint8_t(m / 255);
            }
        }
    }
}


void Decoder::walkChunks()
{
    Chunk chunk;
    for (;;) {
        const Next next = nextChunk(chunk);
        if (next == Next::Skip)
            continue;
        // A file cut short or broken after its data still shows what it
        // holds when nothing of the picture is missing (checked below).
        if (next != Next::Chunk) {
            m_cutShort = true;
            break;
        }
        const auto is = [&](const char* t) { return std::memcmp(chunk.type, t, 4) == 0; };
        if (is("PLTE")) {
            const uint32_t entries = std::min<uint32_t>(chunk.length / 3, 256);
            std::memcpy(m_palette.data(), chunk.data, size_t(entries) * 3);
        } else if (is("tRNS")) {
            m_hasTrns = true;
            std::memcpy(m_trns.data(), chunk.data, std::min<uint32_t>(chunk.length, 256));
            if (m_colorType == 0 && chunk.length >= 2)
                m_keyGrey = readU16(chunk.data);
            if (m_colorType == 2 && chunk.length >= 6) {
                m_keyR = readU16(chunk.data);
                m_keyG = readU16(chunk.data + 2);
                m_keyB = readU16(chunk.data + 4);
            }
        } else if (m_stillOnly && (is("acTL") || is("fcTL") || is("fdAT"))) {
            continue;
        } else if (is("acTL")) {
            animationControl(chunk);
        } else if (is("fcTL")) {
            frameControl(chunk);
        } else if (is("IDAT")) {
            if (m_idatClosed)
                throw Refused{"image data after the animation frames"};
            m_idatSeen = true;
            if (chunk.length)
                m_pending.push_back({chunk.data, chunk.length});
        } else if (is("fdAT")) {
            if (!m_animated)
                continue;
            if (chunk.length < 4)
                throw Refused{"frame data of " + std::to_string(chunk.length) + " bytes"};
            checkSequence(chunk);
            if (!m_frameTakesFdat)
                throw Refused{"frame data without frame control"};
            m_idatClosed = true;
            if (chunk.length > 4)
                m_pending.push_back({chunk.data + 4, chunk.length - 4});
        } else if (is("IEND")) {
            break;
        }
    }

    requireFrameData();
    if (m_animated && m_framesSeen < m_out->frameCount)
        throw Refused{"animation control announces " + std::to_string(m_out->frameCount) + " frames, the file holds " +
                      std::to_string(m_framesSeen)};
    // The frame read last is only drawn, never copied.
    finishFrame();
}

int Decoder::run(ApngData& out)
{
    out = ApngData();
    m_out = &out;
    try {
        if (!readHeader())
            return -1;
        out.width = m_width;
        out.height = m_height;
        for (unsigned i = 0; i < 256; ++i) {
            m_palette[i * 3] = m_palette[i * 3 + 1] = m_palette[i * 3 + 2] = uint8_t(i);
            m_trns[i] = 255;
        }
        m_region = {0, 0, m_width, m_height};
        if (inflateInit(&m_zs) != Z_OK)
            throw Refused{"inflater unavailable"};
        m_inflateReady = true;
        walkChunks();
        return 0;
    } catch (const Refused& refused) {
        if (m_actlChunkSeen && !m_stillOnly) {
            // An animation that breaks the format's rules: as the format
            // recommends, the file shows its default image, unless that is
            // damaged too.
            Decoder still(m_data, m_size, m_maxSide, m_maxPixels, true);
            if (still.run(out) != 0)
                return -1;
            out.warning = "the animation breaks the format's rules (" + refused.reason + "): showing the default image";
            return 0;
        }
        out = ApngData();
        out.error = refused.reason;
    } catch (const std::bad_alloc&) {
        out = ApngData();
        out.error = "out of memory";
    }
    return -1;
}

} // namespace

std::vector<uint8_t> ApngData::takeCanvas(uint32_t index)
{
    std::vector<uint8_t> taken;
    if (canvases.size() == canvasSize() && index == 0) {
        taken.swap(canvases);
    } else if (canvases.size() >= canvasSize() * (size_t(index) + 1)) {
        taken.assign(canvas(index), canvas(index) + canvasSize());
        canvases = std::vector<uint8_t>();
    }
    return taken;
}

int decodeApng(const uint8_t* data, size_t size, ApngData& out, uint32_t maxSide, uint64_t maxPixels)
{
    Decoder decoder(data, size, maxSide, maxPixels);
    return decoder.run(out);
}

int decodeApng(std::istream& in, ApngData& out, uint32_t maxSide, uint64_t maxPixels)
{
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return decodeApng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, maxSide, maxPixels);
}

namespace {

void writeU32(std::string& out, uint32_t v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(b, 4);
}

void writeChunk(std::string& out, const char* type, const uint8_t* data, uint32_t length)
{
    writeU32(out, length);
    const size_t typeAt = out.size();
    out.append(type, 4);
    if (length)
        out.append(reinterpret_cast<const char*>(data), length);
    writeU32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data() + typeAt), length + 4)));
}

// Feeds one row to a deflate stream, growing the output when it fills.
void feed(z_stream& zs, std::vector<uint8_t>& buffer, const uint8_t* data, size_t length, int flush)
{
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = uInt(length);
    for (;;) {
        if (zs.avail_out == 0) {
            const size_t used = buffer.size();
            buffer.resize(used * 2 + 1024);
            zs.next_out = buffer.data() + used;
            zs.avail_out = uInt(buffer.size() - used);
        }
        const int rc = deflate(&zs, flush);
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0))
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            break;
    }
}

} // namespace

void encodePng(std::ostream& out, int width, int height, const uint8_t* pixels)
{
    if (width <= 0 || height <= 0 || !pixels)
        return;
    const size_t rowLength = size_t(width) * 4;
    const size_t n = size_t(height) * (rowLength + 1);
    std::vector<uint8_t> rows[5];
    std::vector<uint8_t> bufferA, bufferB;
    z_stream a{}, b{};
    try {
        for (int f = 0; f < 5; ++f) {
            rows[f].assign(rowLength + 1, 0);
            rows[f][0] = uint8_t(f);
        }
        const size_t bound = std::max<size_t>(n + (n + 63) / 64 + (n + 7) / 8 + 11, deflateBound(nullptr, uLong(n)));
        bufferA.resize(bound);
        bufferB.resize(bound);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (deflateInit2(&a, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    if (deflateInit2(&b, 9, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) {
        deflateEnd(&a);
        return;
    }
    a.next_out = bufferA.data();
    a.avail_out = uInt(bufferA.size());
    b.next_out = bufferB.data();
    b.avail_out = uInt(bufferB.size());

    std::string png(reinterpret_cast<const char*>(kSignature), 8);
    uint8_t ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
    }
    ihdr[8] = 8;
    ihdr[9] = 6;
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    writeChunk(png, "IHDR", ihdr, 13);

    const auto score = [](const uint8_t* v, size_t length, unsigned long best) {
        unsigned long sum = 0;
        for (size_t i = 0; i < length && sum <= best; ++i)
            sum += v[i] < 128 ? v[i] : 256 - v[i];
        return sum;
    };
    const uint8_t* prior = nullptr;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + size_t(y) * rowLength;
        std::memcpy(rows[0].data() + 1, row, rowLength);
        feed(a, bufferA, rows[0].data(), rowLength + 1, Z_NO_FLUSH);

        uint8_t* sub = rows[1].data() + 1;
        for (size_t i = 0; i < rowLength; ++i)
            sub[i] = uint8_t(row[i] - (i >= 4 ? row[i - 4] : 0));
        int candidates = 2;
        if (prior) {
            uint8_t* up = rows[2].data() + 1;
            uint8_t* avg = rows[3].data() + 1;
            uint8_t* pa = rows[4].data() + 1;
            for (size_t i = 0; i < rowLength; ++i) {
                const uint8_t left = i >= 4 ? row[i - 4] : 0;
                const uint8_t upperLeft = i >= 4 ? prior[i - 4] : 0;
                up[i] = uint8_t(row[i] - prior[i]);
                avg[i] = uint8_t(row[i] - ((unsigned(left) + prior[i]) >> 1));
                pa[i] = uint8_t(row[i] - paeth(left, prior[i], upperLeft));
            }
            candidates = 5;
        }
        int chosen = 0;
        unsigned long best = score(rows[0].data() + 1, rowLength, ~0ul);
        for (int f = 1; f < candidates; ++f) {
            const unsigned long s = score(rows[f].data() + 1, rowLength, best);
            if (s < best) {
                best = s;
                chosen = f;
            }
        }
        feed(b, bufferB, rows[chosen].data(), rowLength + 1, Z_NO_FLUSH);
        prior = row;
    }
    feed(a, bufferA, nullptr, 0, Z_FINISH);
    feed(b, bufferB, nullptr, 0, Z_FINISH);

    const bool keepA = a.total_out <= b.total_out;
    std::vector<uint8_t>& kept = keepA ? bufferA : bufferB;
    const size_t keptSize = keepA ? a.total_out : b.total_out;

    // The window the stream needs never exceeds the data it holds: declare
    // the smallest that still covers it.
    if (keptSize >= 2 && (kept[0] & 0x0f) == 8 && (kept[0] >> 4) <= 7) {
        unsigned windowBits = kept[0] >> 4;
        unsigned half = 1u << (windowBits + 7);
        while (n <= half && half >= 256) {
            --windowBits;
            half >>= 1;
        }
        const uint8_t cmf = uint8_t((windowBits << 4) | 8);
        if (cmf != kept[0]) {
            kept[0] = cmf;
            const unsigned top = kept[1] & 0xe0;
            kept[1] = uint8_t(top + 31 - ((unsigned(cmf) * 256 + top) % 31));
        }
    }
    for (size_t at = 0; at < keptSize; at += 32768)
        writeChunk(png, "IDAT", kept.data() + at, uint32_t(std::min<size_t>(32768, keptSize - at)));
    writeChunk(png, "IEND", nullptr, 0);
    deflateReset(&a);
    deflateReset(&b);
    deflateEnd(&a);
    deflateEnd(&b);
    out.write(png.data(), std::streamsize(png.size()));
}
