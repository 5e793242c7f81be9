/*
 * Serialises things into the binary layout of a thing-type file. Attribute calls append their
 * bytes at once, so their order is the file's order, while frame groups stay editable until the
 * whole file is written. Writing puts out the signature and four category counts, then the things
 * category by category, with one running sprite number passed through them all.
 */
#include "support/DatWriter.h"

namespace testsupport {

namespace {

void putU8(std::string& out, uint8_t value) { out.push_back(static_cast<char>(value)); }

// Low byte first: 0x1234 is written as 34 12.
void putU16(std::string& out, uint16_t value)
{
    putU8(out, static_cast<uint8_t>(value));
    putU8(out, static_cast<uint8_t>(value >> 8));
}

void putU32(std::string& out, uint32_t value)
{
    putU16(out, static_cast<uint16_t>(value));
    putU16(out, static_cast<uint16_t>(value >> 16));
}

} // namespace

DatThing& DatThing::flag(uint8_t raw)
{
    putU8(m_attributes, raw);
    return *this;
}

DatThing& DatThing::withU16s(uint8_t raw, std::initializer_list<uint16_t> values)
{
    // The number of values is not written, so the reader has to know it from the attribute byte.
    putU8(m_attributes, raw);
    for (uint16_t value : values)
        putU16(m_attributes, value);
    return *this;
}

DatThing& DatThing::market(uint8_t raw, uint16_t category, uint16_t tradeAs, uint16_t showAs, std::string_view name,
                           uint16_t restrictVocation, uint16_t requiredLevel)
{
    putU8(m_attributes, raw);
    putU16(m_attributes, category);
    putU16(m_attributes, tradeAs);
    putU16(m_attributes, showAs);
    // The name is preceded by its 16-bit length and has no terminator.
    putU16(m_attributes, static_cast<uint16_t>(name.size()));
    m_attributes.append(name);
    putU16(m_attributes, restrictVocation);
    putU16(m_attributes, requiredLevel);
    return *this;
}

DatThing& DatThing::rawAttributes(std::string_view bytes)
{
    m_attributes.append(bytes);
    return *this;
}

DatThing& DatThing::withoutEnd()
{
    m_end = false;
    return *this;
}

void DatThing::writeTo(std::string& out, const DatLayout& layout, bool creature, uint32_t& nextSprite) const
{
    out += m_attributes;
    if (m_end)
        putU8(out, 0xFF);

    // Without the group count and type bytes, the groups simply follow one another.
    const bool withGroups = creature && layout.frameGroups;
    if (withGroups)
        putU8(out, static_cast<uint8_t>(m_groups.size()));
    for (const DatFrameGroup& group : m_groups) {
        if (withGroups)
            putU8(out, group.type);
        putU8(out, group.width);
        putU8(out, group.height);
        // A 1 x 1 group leaves this byte out, so changing the size also shifts the fields after
        // it.
        if (group.width > 1 || group.height > 1)
            putU8(out, group.realSize);
        putU8(out, group.layers);
        putU8(out, group.patternX);
        putU8(out, group.patternY);
        if (layout.clientVersion >= 755)
            putU8(out, group.patternZ);
        putU8(out, group.phases);

        if (group.phases > 1 && layout.enhancedAnimations) {
            const DatAnimation animation = group.animation.value_or(DatAnimation{});
            putU8(out, animation.synchronized);
            // The cast keeps the bit pattern: -1 is written as FF FF FF FF.
            putU32(out, static_cast<uint32_t>(animation.loopCount));
            putU8(out, static_cast<uint8_t>(animation.startPhase));
            for (int phase = 0; phase < group.phases; ++phase) {
                // Phases beyond the given durations fall back to 100 ms, so a list of two with
                // three phases fills in the third.
                const auto duration = static_cast<size_t>(phase) < animation.durations.size()
                                          ? animation.durations[phase]
                                          : std::pair<uint32_t, uint32_t>{ 100, 100 };
                putU32(out, duration.first);
                putU32(out, duration.second);
            }
        }

        const uint64_t count = group.spriteCount();
        for (uint64_t i = 0; i < count; ++i) {
            // Listed ids come first and do not advance the running number. With ids {7} and a
            // count of 3, a counter at 5 gives 7, 5, 6 and moves on to 7. A count of zero, as with
            // no phases, writes no ids.
            const uint32_t id = i < group.sprites.size() ? group.sprites[i] : nextSprite++;
            if (layout.spritesU32)
                putU32(out, id);
            else
                putU16(out, static_cast<uint16_t>(id));
        }
    }
}

std::string DatWriter::bytes() const
{
    std::string out;
    putU32(out, m_layout.signature);
    for (int category = 0; category < 4; ++category) {
        const size_t first = category == Items ? 100 : 1;
        // The header holds the last id, not the number of things: three items give 102, no items
        // 99, and another empty category 0.
        const size_t last = m_things[category].size() + first - 1;
        // An override changes the header alone; the things written below stay the same.
        putU16(out, m_countOverride[category].value_or(static_cast<uint16_t>(last)));
    }
    // Shared by all categories, so automatic numbering continues from one thing to the next: four
    // sprites take 1 to 4 and the next thing starts at 5.
    uint32_t nextSprite = 1;
    for (int category = 0; category < 4; ++category)
        for (const DatThing& thing : m_things[category])
            thing.writeTo(out, m_layout, category == Creatures, nextSprite);
    return out;
}

} // namespace testsupport
