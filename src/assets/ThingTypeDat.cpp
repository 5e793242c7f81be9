// Reading one thing type from the legacy thing-type file.

#include "assets/ThingType.h"

#include "assets/DatReader.h"
#include "core/FileStream.h"
#include "assets/GameGeneration.h"
#include "stdext/exception.h"

#include <bit>
#include <cstring>

namespace {

// A record may hold up to 254 attributes before its end byte. The end byte is tested first, so
// exactly 254 pass and a 255th throws.
constexpr int MaxAttributes = 254;

// Keeps the low byte of a 16-bit file value: 0x0105 becomes 5. Callers still read both bytes, so
// the cursor stays aligned.
uint8_t low8(uint16_t value) { return static_cast<uint8_t>(value); }

// A file stream read with the record readers' calls.
class StreamInput
{
public:
    // Holds a pointer, not a reference, so that the readers can copy and assign this object; every
    // copy shares the stream's one position. The stream must outlive it.
    explicit StreamInput(FileStream& stream) : m_stream(&stream) {}

    uint8_t getU8() { return m_stream->getU8(); }
    uint16_t getU16() { return m_stream->getU16(); }
    uint32_t getU32() { return m_stream->getU32(); }
    std::string getString() { return m_stream->getString(); }
    // Widens each 16-bit id into a 32-bit slot, one read at a time, because the sizes differ and a
    // block read cannot fill the slots.
    void getU16s(uint32_t* out, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            out[i] = m_stream->getU16();
    }
    void getU32s(uint32_t* out, size_t count)
    {
        const auto bytes = static_cast<uint32_t>(count * 4);
        // One element of the whole byte size is requested. A caching stream answers 1 on success
        // and any other the byte count, hence the two tests below.
        const int got = m_stream->read(out, bytes, 1);
        if (m_stream->isCaching() ? got != 1 : got != static_cast<int>(bytes))
            throw stdext::exception("in file '%s': read failed", m_stream->name());
        // The block is copied raw from a little-endian file, so a big-endian machine has to swap
        // every id.
        if constexpr (std::endian::native != std::endian::little) {
            for (size_t i = 0; i < count; ++i)
                out[i] = __builtin_bswap32(out[i]);
        }
    }

private:
    FileStream* m_stream;
};

} // namespace

// Maps an attribute byte of the file to the code used in memory. Versions are tested from newest
// to oldest and the first match decides; below 740 bytes pass unchanged.
ThingAttr ThingType::renumberDatAttr(uint8_t raw, int version)
{
    if (version >= 1000) {
        // The three special bytes must be tested before the shift, which would otherwise turn 35
        // into 34 and 254 into 253. Every other byte above 16 moves down by one, so 17 becomes 16.
        if (raw == 16)
            return ThingAttrCode253;
        if (raw == 254)
            return ThingAttrUsable;
        if (raw == 35)
            return ThingAttrDefaultAction;
        if (raw > 16)
            return static_cast<ThingAttr>(raw - 1);
        return static_cast<ThingAttr>(raw);
    }
    if (version >= 860)
        return static_cast<ThingAttr>(raw);
    if (version >= 780) {
        // Byte 8 has a meaning of its own here, and the bytes after it close the gap: 9 becomes 8.
        if (raw == 8)
            return ThingAttrChargeable;
        if (raw > 8)
            return static_cast<ThingAttr>(raw - 1);
        return static_cast<ThingAttr>(raw);
    }
    if (version >= 755)
        return raw == 23 ? ThingAttrCode252 : static_cast<ThingAttr>(raw);
    if (version >= 740) {
        // Byte 4 becomes 5, while 5 gives multi use and 6 gives force use. Byte 0 is left out and
        // falls to the default below.
        if (raw >= 1 && raw <= 15) {
            // One up, with force use and multi use trading places.
            const int code = raw + 1;
            if (code == 6)
                return ThingAttrMultiUse;
            if (code == 7)
                return ThingAttrForceUse;
            return static_cast<ThingAttr>(code);
        }
        switch (raw) {
        case 16: return ThingAttrLight;
        case 17: return ThingAttrCode252;
        case 18: return ThingAttrFullGround;
        case 19: return ThingAttrElevation;
        case 20: return ThingAttrDisplacement;
        case 22: return ThingAttrMinimapColor;
        case 23: return ThingAttrRotateable;
        case 24: return ThingAttrLyingCorpse;
        case 25: return ThingAttrHangable;
        case 26: return ThingAttrHookSouth;
        case 27: return ThingAttrHookEast;
        case 28: return ThingAttrAnimateAlways;
        // Bytes 0, 21 and those from 29 up keep their number.
        default: return static_cast<ThingAttr>(raw);
        }
    }
    return static_cast<ThingAttr>(raw);
}

ThingType::DatFormat ThingType::DatFormat::current()
{
    DatFormat format;
    format.clientVersion = g_gameGeneration.getClientVersion();
    format.frameGroups = g_gameGeneration.getFeature(Zan::GameIdleAnimations);
    format.enhancedAnimations = g_gameGeneration.getFeature(Zan::GameEnhancedAnimations);
    format.spritesU32 = g_gameGeneration.getFeature(Zan::GameSpritesU32);
    format.negativeOffset = g_gameGeneration.getFeature(Zan::GameNegativeOffset);
    // Translates all 256 byte values once, so that reading an attribute is a plain table look-up.
    // The version must be set before this loop. loadDat builds one format and uses it for all its
    // records.
    for (int raw = 0; raw < 256; ++raw)
        format.attributes[raw] = renumberDatAttr(static_cast<uint8_t>(raw), format.clientVersion);
    return format;
}

// Both readers are inlined into the record's, so that the cursor passes
// between them in registers rather than through memory.
template<typename Input>
[[gnu::always_inline]] inline Input ThingType::readDatAttributes(Input stream, const DatFormat& format)
{
    for (int count = 0;; ++count) {
        const uint8_t raw = stream.getU8();
        // The end mark is compared as the raw byte, before translation, so the version's
        // renumbering cannot affect it.
        if (raw == ThingAttrEnd)
            break;
        const ThingAttr attr = format.attributes[raw];
        if (count >= MaxAttributes)
            throw stdext::exception("corrupt data (id: %d, category: %d, count: %d, lastAttr: %d)", static_cast<int>(m_id),
                                    static_cast<int>(m_category), count + 1, static_cast<int>(attr));
        // Flags are only added, never cleared here, so the object should be a fresh one. A
        // repeated attribute sets the same bit, and its later value replaces the earlier one.
        m_flags |= thingAttrToFlag(attr);

        // Each case must consume exactly the bytes its attribute carries, or the following ones
        // would be taken for attributes. Those reaching the default carry none.
        switch (attr) {
        case ThingAttrGround:
            m_groundSpeed = stream.getU16();
            break;
        case ThingAttrWritable:
        case ThingAttrWritableOnce:
            m_maxTextLength = stream.getU16();
            break;
        case ThingAttrLight:
            m_light.intensity = low8(stream.getU16());
            m_light.color = low8(stream.getU16());
            break;
        case ThingAttrDisplacement:
            // Before 755 the attribute has no data in the file, so nothing may be read and a fixed
            // offset is used.
            if (format.clientVersion >= 755) {
                const uint16_t x = stream.getU16();
                const uint16_t y = stream.getU16();
                // The same 16 bits are read either way: 0xFFF8 is -8 with the feature and 65528
                // without it.
                if (format.negativeOffset)
                    m_displacement = { static_cast<int16_t>(x), static_cast<int16_t>(y) };
                else
                    m_displacement = { x, y };
            } else {
                m_displacement = { 8, 8 };
            }
            break;
        case ThingAttrElevation:
            m_elevation = low8(stream.getU16());
            break;
        case ThingAttrMinimapColor:
            m_minimapColor = low8(stream.getU16());
            break;
        case ThingAttrLensHelp:
            m_lensHelp = low8(stream.getU16());
            break;
        case ThingAttrCloth:
            m_clothSlot = low8(stream.getU16());
            break;
        case ThingAttrMarket: {
            MarketData& market = editDetails().market;
            market.category = low8(stream.getU16());
            market.tradeAs = stream.getU16();
            market.showAs = stream.getU16();
            market.name = stream.getString();
            market.restrictVocation = stream.getU16();
            market.requiredLevel = stream.getU16();
            break;
        }
        case ThingAttrDefaultAction:
            m_defaultAction = low8(stream.getU16());
            break;
        default:
            break;
        }
    }
    return stream;
}

template<typename Input>
[[gnu::always_inline]] inline Input ThingType::readDatFrameGroups(Input stream, const DatFormat& format)
{
    m_animationPhases = 0;
    const bool hasFrameGroups = m_category == ThingCategoryCreature && format.frameGroups;
    // Without frame groups the file has neither a group count nor a type byte; the record is read
    // as a single group of type 0.
    const int groupCount = hasFrameGroups ? stream.getU8() : 1;
    const bool enhancedAnimations = format.enhancedAnimations;
    const bool spritesU32 = format.spritesU32;

    size_t totalSprites = 0;
    // Size, layers and patterns are overwritten by each group, so the last one's remain, while
    // phases and sprite ids accumulate over all groups.
    for (int group = 0; group < groupCount; ++group) {
        const uint8_t groupType = hasFrameGroups ? stream.getU8() : 0;
        const uint8_t width = stream.getU8();
        const uint8_t height = stream.getU8();
        m_size = { width, height };
        // This extra byte is present only when a side exceeds one; reading it for a 1x1 group
        // would shift all that follows.
        if (width > 1 || height > 1)
            m_realSize = stream.getU8();
        m_layers = stream.getU8();
        m_numPatternX = stream.getU8();
        m_numPatternY = stream.getU8();
        m_numPatternZ = format.clientVersion >= 755 ? stream.getU8() : 1;
        const uint8_t phases = stream.getU8();
        m_animationPhases = static_cast<uint8_t>(m_animationPhases + phases);

        if (phases > 1 && enhancedAnimations) {
            // Groups of another type are read past; only moving and idle
            // animations are kept.
            if (groupType <= 1) {
                // Type 1 fills the main animator and type 0 the idle one, so an animation of a
                // record without frame groups also lands in the idle one.
                stream = renewPart(groupType == 1 ? m_animator : m_idleAnimator).unserialize(phases, stream);
            } else {
                Animator skipped;
                stream = skipped.unserialize(phases, stream);
            }
        }

        // Seven 8-bit factors fit 64 bits; the limit is checked before any
        // room is made, so no count from the file sizes an allocation.
        const uint64_t count = uint64_t{width} * height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * phases;
        // The limit covers all groups together. A 2x2 group with 1 layer, patterns 4, 1 and 1, and
        // 3 phases adds 48 ids.
        if (totalSprites + count > MaxSprites)
            throw stdext::exception("a thing type has more than 4096 sprites");

        // This group's ids follow those of earlier groups: after a first group of 48 the second
        // starts at index 48.
        const size_t first = totalSprites;
        totalSprites += static_cast<size_t>(count);
        m_spritesIndex.resize(totalSprites);
        if (count == 0)
            continue;
        // Taken only after the resize, which may move the storage.
        uint32_t* ids = m_spritesIndex.data() + first;
        if (spritesU32)
            stream.getU32s(ids, static_cast<size_t>(count));
        else
            stream.getU16s(ids, static_cast<size_t>(count));
    }

    // The phase slots are made when the first atlas is stored; a type being
    // loaded is not yet published, so nothing else can be drawing it.
    m_phaseTextures.clear();
    return stream;
}

void ThingType::unserialize(uint16_t clientId, ThingCategory category, FileStream& stream)
{
    // The wrapper is local, but reading through it advances the caller's stream, so the next
    // record continues from there.
    StreamInput input(stream);
    unserializeDat(clientId, category, input, DatFormat::current());
}

void ThingType::unserialize(uint16_t clientId, ThingCategory category, DatReader& reader, const DatFormat& format)
{
    unserializeDat(clientId, category, reader, format);
}

template<typename Input>
void ThingType::unserializeDat(uint16_t clientId, ThingCategory category, Input& input, const DatFormat& format)
{
    // Set before reading: the category decides whether frame groups are expected, and the id
    // appears in the error text. If reading throws, the object stays partly filled; loadDat then
    // discards it.
    m_null = false;
    m_id = clientId;
    m_category = category;

    // Attributes come before frame groups in a record. The advanced cursor is stored back only
    // once both succeed, which is how a DatReader reaches the next record.
    input = readDatFrameGroups(readDatAttributes(input, format), format);
}
