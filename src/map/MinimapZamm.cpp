// The minimap cache file: a header, then one entry per block the client saw
// (its first position, its floor and its 4096 records compressed with zlib),
// then an end marker. Little-endian throughout.

#include <zlib.h>

#include <cstring>

#include "core/FileStream.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "map/Minimap.h"
#include "stdext/exception.h"
#include "stdext/format.h"

namespace {

constexpr char Magic[4] = { 'Z', 'A', 'M', 'M' };
constexpr uint16_t Version = 1;
constexpr std::string_view Description = "ZAMM 1.0";
constexpr int CompressionLevel = 3;

// No entry of a cache file holds more than zlib's bound for one block.
const uLong s_maxCompressedSize = compressBound(MinimapBlock::RecordBytes);

void appendU8(std::string& out, uint8_t value) { out.push_back(char(value)); }
void appendU16(std::string& out, uint16_t value)
{
    out.push_back(char(value & 0xFF));
    out.push_back(char(value >> 8));
}
void appendU32(std::string& out, uint32_t value)
{
    appendU16(out, uint16_t(value & 0xFFFF));
    appendU16(out, uint16_t(value >> 16));
}

} // namespace

void Minimap::saveZamm(const std::string& fileName)
{
    try {
        std::string out;
        out.append(Magic, sizeof(Magic));
        appendU16(out, 0); // the data start, written below
        appendU16(out, Version);
        appendU32(out, 0); // flags
        appendU16(out, uint16_t(Description.size()));
        out.append(Description);
        const uint16_t dataStart = uint16_t(out.size());
        out[4] = char(dataStart & 0xFF);
        out[5] = char(dataStart >> 8);

        for (size_t floor = 0; floor < m_blocksByFloor.size(); ++floor) {
            for (const auto& [key, block] : m_blocksByFloor[floor]) {
                if (!block->seen)
                    continue;
                const Point origin = getBlockOrigin(key);
                appendU16(out, uint16_t(origin.x));
                appendU16(out, uint16_t(origin.y));
                appendU8(out, uint8_t(floor));
                // The records are compressed straight into the file's bytes,
                // behind room for their size.
                const size_t sizeAt = out.size();
                out.resize(sizeAt + 2 + s_maxCompressedSize);
                uLongf size = s_maxCompressedSize;
                if (compress2(reinterpret_cast<Bytef*>(out.data() + sizeAt + 2), &size,
                              reinterpret_cast<const Bytef*>(block->tiles.data()), MinimapBlock::RecordBytes,
                              CompressionLevel) != Z_OK)
                    throw stdext::exception("compression failed");
                out.resize(sizeAt + 2 + size);
                out[sizeAt] = char(size & 0xFF);
                out[sizeAt + 1] = char(size >> 8);
            }
        }
        appendU16(out, 0xFFFF);
        appendU16(out, 0xFFFF);
        appendU8(out, 0xFF);

        // Written beside the old cache and renamed over it only when complete:
        // a failed save leaves the previous file as it was.
        g_resources.replaceFileContents(fileName, out);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("failed to save ZAMM minimap: %s", e.what()));
    }
}

bool Minimap::loadZamm(const std::string& fileName)
{
    try {
        const FileStreamPtr file = g_resources.openFile(fileName);
        file->cache();
        char magic[sizeof(Magic)];
        if (file->read(magic, sizeof(magic), 1) != 1 || std::memcmp(magic, Magic, sizeof(Magic)) != 0)
            throw stdext::exception("in file '%s': invalid ZAMM file", file->name());
        const uint16_t dataStart = file->getU16();
        const uint16_t version = file->getU16();
        file->getU32(); // flags, unused
        if (version != Version)
            throw stdext::exception("in file '%s': ZAMM version not supported", file->name());
        file->skip(file->getU16()); // the description
        file->seek(dataStart);

        std::string reason;
        if (!readZammEntries(*file, reason))
            g_logger.warning(stdext::format_string("Minimap::loadZamm: stopped reading '%s': %s", file->name(), reason));
        file->close();
        return true;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format_string("failed to load ZAMM minimap: %s", e.what()));
        return false;
    }
}

namespace {

// One inflate stream for all the entries of a file: zlib's state and window
// are made once instead of once per block.
class Inflater
{
public:
    Inflater()
    {
        if (inflateInit(&m_stream) != Z_OK)
            throw stdext::exception("zlib failed to start inflating");
    }
    ~Inflater() { inflateEnd(&m_stream); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Whether the bytes are one whole zlib stream of exactly `size` bytes.
    bool inflateExactly(const uint8_t* in, size_t inSize, void* out, size_t size)
    {
        if (inflateReset(&m_stream) != Z_OK)
            return false;
        m_stream.next_in = const_cast<Bytef*>(in);
        m_stream.avail_in = uInt(inSize);
        m_stream.next_out = static_cast<Bytef*>(out);
        m_stream.avail_out = uInt(size);
        // Stream end with the output full is the one success; more output
        // wanted than there is room for, or input ending early, is not.
        return inflate(&m_stream, Z_FINISH) == Z_STREAM_END && m_stream.avail_out == 0;
    }

private:
    z_stream m_stream{};
};

} // namespace

bool Minimap::readZammEntries(FileStream& file, std::string& reason)
{
    // Sized once, to the most an entry may hold, before any entry is read.
    std::vector<uint8_t> compressed(s_maxCompressedSize);
    Inflater inflater;
    for (;;) {
        const uint32_t offset = file.tell();
        const uint16_t x = file.getU16();
        const uint16_t y = file.getU16();
        const uint8_t floor = file.getU8();
        if (x == 0xFFFF && y == 0xFFFF && floor == 0xFF)
            return true;
        if (floor >= m_blocksByFloor.size()) {
            reason = stdext::format_string("the entry at offset %u is on floor %d, above the last floor %d", offset,
                                           int(floor), int(m_blocksByFloor.size()) - 1);
            return false;
        }
        const uint16_t size = file.getU16();
        if (size > s_maxCompressedSize) {
            reason = stdext::format_string("the entry at offset %u holds %d bytes, more than a block compresses to (%d)",
                                           offset, int(size), int(s_maxCompressedSize));
            return false;
        }
        if (size > 0 && file.read(compressed.data(), size, 1) != 1)
            throw stdext::exception("in file '%s': read failed", file.name());

        // Inflated into a block of its own, which replaces any block of the
        // same key only when it is whole.
        auto block = std::make_shared<MinimapBlock>();
        if (!inflater.inflateExactly(compressed.data(), size, block->tiles.data(), MinimapBlock::RecordBytes)) {
            reason = stdext::format_string("the entry at offset %u does not inflate to the %d bytes of a block", offset,
                                           int(MinimapBlock::RecordBytes));
            return false;
        }
        block->seen = true;

        const uint32_t key = getBlockKey(x, y);
        std::lock_guard lock(m_mutex);
        BlockTable& table = m_blocksByFloor[floor];
        const auto it = table.find(key);
        if (it != table.end()) {
            it->second = std::move(block);
            continue;
        }
        if (m_blockCount >= m_blockLimit) {
            reason = stdext::format_string("the entry at offset %u would make more than %d blocks", offset, int(m_blockLimit));
            return false;
        }
        table.emplace(key, std::move(block));
        ++m_blockCount;
    }
}
