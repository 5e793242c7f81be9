/*
 * Builds sprite files in memory as byte strings, with integers stored low byte first. The writer
 * class only collects sprites while it is being filled; the whole layout is computed when the
 * bytes are asked for, so one writer can give several variants of the same sprites. The container
 * function needs no state and lays out its index and data in one call.
 */
#include "support/SpriteFileWriter.h"

namespace testsupport {

namespace {

void u8(std::string& out, uint8_t v) { out.push_back(static_cast<char>(v)); }
void u16(std::string& out, uint16_t v)
{
    u8(out, v & 0xff);
    u8(out, v >> 8);
}
void u32(std::string& out, uint32_t v)
{
    u16(out, v & 0xffff);
    u16(out, v >> 16);
}
void putU32At(std::string& out, size_t pos, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[pos + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

} // namespace

SprWriter& SprWriter::sprite(const std::vector<Run>& runs)
{
    m_sprites.push_back(runs);
    // Both lists grow together, so an index means the same sprite in each.
    m_empty.push_back(false);
    return *this;
}

SprWriter& SprWriter::empty()
{
    m_sprites.emplace_back();
    m_empty.push_back(true);
    return *this;
}

std::string SprWriter::bytes(uint32_t signature, bool countU32, bool alpha) const
{
    std::string out;
    u32(out, signature);
    if (countU32)
        u32(out, static_cast<uint32_t>(m_sprites.size()));
    else
        u16(out, static_cast<uint16_t>(m_sprites.size()));
    // The address table is reserved as zeros and filled in as each sprite's place becomes known.
    // An empty sprite is skipped and so keeps address 0.
    const size_t table = out.size();
    out.append(m_sprites.size() * 4, '\0');
    for (size_t i = 0; i < m_sprites.size(); ++i) {
        if (m_empty[i])
            continue;
        // Addresses count from the start of the file: with a 16-bit count and two sprites the
        // table begins at 6, and the first sprite is at 6 + 8 = 14.
        putU32At(out, table + i * 4, static_cast<uint32_t>(out.size()));
        out.append("\xff\x00\xff", 3); // colour key
        std::string data;
        for (const Run& run : m_sprites[i]) {
            u16(data, run.transparent);
            u16(data, static_cast<uint16_t>(run.coloured.size()));
            for (uint32_t rgba : run.coloured) {
                u8(data, rgba >> 24);
                u8(data, (rgba >> 16) & 0xff);
                u8(data, (rgba >> 8) & 0xff);
                if (alpha)
                    u8(data, rgba & 0xff);
            }
        }
        // The runs are built apart because their length goes before them; it has 16 bits and
        // leaves out the colour key.
        u16(out, static_cast<uint16_t>(data.size()));
        out += data;
    }
    return out;
}

std::string xspFile(const std::vector<XspEntry>& entries, uint16_t spritesCount, uint8_t version)
{
    std::string out;
    u8(out, version);
    u16(out, spritesCount);
    u32(out, static_cast<uint32_t>(entries.size()));
    // Offsets count from the first data byte after the index, so entries of 10 and 20 bytes get 0
    // and 10.
    uint32_t offset = 0;
    for (const XspEntry& entry : entries) {
        u32(out, offset);
        u32(out, static_cast<uint32_t>(entry.data.size()));
        u16(out, static_cast<uint16_t>(entry.name.size()));
        out += entry.name;
        offset += static_cast<uint32_t>(entry.data.size());
    }
    for (const XspEntry& entry : entries)
        out += entry.data;
    return out;
}

} // namespace testsupport
