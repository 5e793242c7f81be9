#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// Writes legacy thing-type files (".dat") for tests and benchmarks. The
// attribute bytes are written exactly as given (raw, before the reader's
// renumbering by client version), so a test states the file it means.
//
//     DatWriter dat({ .clientVersion = 1098 });
//     dat.addItem().withU16(0, 150);          // item 100: ground, speed 150
//     dat.addCreature().group(0).patternX = 4;
//     dir.write("things.dat", dat.bytes());

// The parts of the layout that the client version and the game features
// decide; set them as the reader will be set.
struct DatLayout
{
    uint16_t clientVersion = 1098;
    bool spritesU32 = true;         // feature 18: sprite ids of 32 bits
    bool enhancedAnimations = true; // feature 59: animation blocks
    bool frameGroups = false;       // feature 71: creatures carry frame groups
    uint32_t signature = 0x4A10B2C3;
};

struct DatAnimation
{
    uint8_t synchronized = 1;
    int32_t loopCount = 0;
    int8_t startPhase = 0;
    // (minimum, maximum) per phase; empty: 100 ms for every phase.
    std::vector<std::pair<uint32_t, uint32_t>> durations;
};

struct DatFrameGroup
{
    uint8_t type = 0; // written only for creatures with frame groups
    uint8_t width = 1;
    uint8_t height = 1;
    uint8_t realSize = 64; // written only when width or height is above 1
    uint8_t layers = 1;
    uint8_t patternX = 1;
    uint8_t patternY = 1;
    uint8_t patternZ = 1; // written from client version 755 on
    uint8_t phases = 1;
    // Written when phases > 1 and the layout has animation blocks; the
    // default one is used when none is given.
    std::optional<DatAnimation> animation;
    // Empty: the writer numbers the group's sprites itself (1, 2, 3 ...).
    std::vector<uint32_t> sprites;

    uint64_t spriteCount() const
    {
        return uint64_t{ width } * height * layers * patternX * patternY * patternZ * phases;
    }
};

class DatThing
{
public:
    DatThing() : m_groups(1) {}

    // An attribute without payload.
    DatThing& flag(uint8_t raw);
    // An attribute followed by 16-bit values.
    DatThing& withU16(uint8_t raw, uint16_t value) { return withU16s(raw, { value }); }
    DatThing& withU16s(uint8_t raw, std::initializer_list<uint16_t> values);
    DatThing& market(uint8_t raw, uint16_t category, uint16_t tradeAs, uint16_t showAs, std::string_view name,
                     uint16_t restrictVocation, uint16_t requiredLevel);
    // Bytes placed in the attribute list as they are (the end byte follows).
    DatThing& rawAttributes(std::string_view bytes);
    // Leaves out the end byte of the attribute list.
    DatThing& withoutEnd();

    DatFrameGroup& group(size_t index = 0) { return m_groups.at(index); }
    DatFrameGroup& addGroup() { return m_groups.emplace_back(); }
    template<typename F>
    void forEachGroup(F&& f)
    {
        for (DatFrameGroup& group : m_groups)
            f(group);
    }
    DatThing& clearGroups()
    {
        m_groups.clear();
        return *this;
    }

    void writeTo(std::string& out, const DatLayout& layout, bool creature, uint32_t& nextSprite) const;

private:
    std::string m_attributes;
    bool m_end = true;
    std::vector<DatFrameGroup> m_groups;
};

class DatWriter
{
public:
    enum Category { Items = 0, Creatures = 1, Effects = 2, Missiles = 3 };

    explicit DatWriter(DatLayout layout = {}) : m_layout(layout) {}

    // Things get consecutive ids: items from 100, the others from 1.
    DatThing& addItem() { return add(Items); }
    DatThing& addCreature() { return add(Creatures); }
    DatThing& addEffect() { return add(Effects); }
    DatThing& addMissile() { return add(Missiles); }
    DatThing& add(Category category) { return m_things[category].emplace_back(); }
    size_t count(Category category) const { return m_things[category].size(); }

    // Runs f on every frame group of every thing.
    template<typename F>
    void forEachGroup(F&& f)
    {
        for (auto& things : m_things)
            for (DatThing& thing : things)
                thing.forEachGroup(f);
    }

    // Writes this count in the header instead of the one the things give.
    void setCount(Category category, uint16_t count) { m_countOverride[category] = count; }

    const DatLayout& layout() const { return m_layout; }
    std::string bytes() const;

private:
    DatLayout m_layout;
    std::array<std::vector<DatThing>, 4> m_things;
    std::array<std::optional<uint16_t>, 4> m_countOverride;
};

} // namespace testsupport
