/*
 * Turns the tag of a style key into a number, so that code applying a style can choose by number
 * instead of comparing strings. A fixed list pairs tags with keys, and a hash table is built from
 * it on the first call and only read afterwards. Tags missing from the table are either anchors,
 * told by their prefix, or unknown. Compile-time and run-time checks hold the list, the key ranges
 * and the table to one another.
 */
#include "ui/UIStyleKey.h"

#include <array>
#include <utility>

#include "lua/CheckedBuild.h"

namespace {

// The keys by tag, in a table of fixed size with room to spare, found at
// the slot a cheap mix of the tag's length and its first, middle and last
// bytes gives (the keys differ nearly always in one of them) or in the
// slots right after it.
class KeyTable
{
public:
    // Inserts the pairs in list order; a tag whose slot is taken goes to the next free one,
    // wrapping from 511 to 0. "min-size" and "max-size" share their length and their first, middle
    // and last bytes, so they start at the same slot and the later one settles further on.
    template<size_t N>
    explicit KeyTable(const std::pair<std::string_view, UIStyleKey> (&keys)[N])
    {
        for (const auto& [tag, key] : keys) {
            size_t i = slotOf(tag);
            while (!m_slots[i].tag.empty())
                i = (i + 1) % Size;
            m_slots[i] = { tag, key };
        }
    }

    // Walks the same slots as the constructor did. As nothing is ever removed, a free slot proves
    // that the tag was not inserted, and the walk can stop there.
    UIStyleKey find(std::string_view tag) const
    {
        // An empty tag has no first or last byte for slotOf to read, and it is also the mark of a
        // free slot.
        if (tag.empty())
            return UIStyleKey::Unknown;
        for (size_t i = slotOf(tag);; i = (i + 1) % Size) {
            const Slot& slot = m_slots[i];
            if (slot.tag.empty())
                return UIStyleKey::Unknown;
            // The whole tag is compared, because tags that differ only in other bytes start at the
            // same slot.
            if (slot.tag == tag)
                return slot.key;
        }
    }

private:
    // Bound to the shift in slotOf: a 64-bit product shifted by 55 leaves 9 bits, and 2 to the 9th
    // is 512. Changing one means changing the other, or the index could pass the end of the array
    // or leave slots unused as starting points. It must also stay above the number of tags, since
    // the loop in find ends for an absent tag only at a free slot.
    static constexpr size_t Size = 512;
    struct Slot
    {
        // Empty while the slot is free. The view does not own its text, so what it points to must
        // outlive the table.
        std::string_view tag;
        UIStyleKey key = UIStyleKey::Unknown;
    };

    static size_t slotOf(std::string_view tag)
    {
        // The length fills the low byte and the three tag bytes the next three: "on" gives
        // 0x6E6E6F02, its middle and last byte both being "n". The casts to uint8_t keep a byte
        // above 127 from being sign-extended over the other fields where char is signed. The tag
        // must not be empty.
        const uint64_t mixed = tag.size() | uint64_t(uint8_t(tag.front())) << 8 | uint64_t(uint8_t(tag[tag.size() / 2])) << 16 |
                               uint64_t(uint8_t(tag.back())) << 24;
        return size_t((mixed * 0x9E3779B97F4A7C15ull) >> 55); // the top 9 bits: 0 to 511
    }

    std::array<Slot, Size> m_slots{};
};

using K = UIStyleKey;

// Every tag is a literal: the table's views stay valid.
constexpr std::pair<std::string_view, UIStyleKey> StyleKeyTags[] = {
    { "background-draw-order", K::BackgroundDrawOrder },
    { "border-draw-order", K::BorderDrawOrder },
    { "icon-draw-order", K::IconDrawOrder },
    { "image-draw-order", K::ImageDrawOrder },
    { "text-draw-order", K::TextDrawOrder },
    { "color", K::Color },
    { "shader", K::Shader },
    { "x", K::X },
    { "y", K::Y },
    { "pos", K::Pos },
    { "width", K::Width },
    { "height", K::Height },
    { "min-width", K::SizeLimit },
    { "max-width", K::SizeLimit },
    { "min-height", K::SizeLimit },
    { "max-height", K::SizeLimit },
    { "rect", K::Rect },
    { "size", K::Size },
    { "fixed-size", K::FixedSize },
    { "min-size", K::MinSize },
    { "max-size", K::MaxSize },
    { "icon", K::Icon },
    { "icon-source", K::Icon },
    { "icon-color", K::IconColor },
    { "icon-offset-x", K::IconOffsetX },
    { "icon-offset-y", K::IconOffsetY },
    { "icon-offset", K::IconOffset },
    { "icon-width", K::IconWidth },
    { "icon-height", K::IconHeight },
    { "icon-size", K::IconSize },
    { "icon-rect", K::IconRect },
    { "icon-clip", K::IconClip },
    { "icon-align", K::IconAlign },
    { "background", K::Background },
    { "background-color", K::Background },
    { "background-offset-x", K::BackgroundOffsetX },
    { "background-offset-y", K::BackgroundOffsetY },
    { "background-offset", K::BackgroundOffset },
    { "background-width", K::BackgroundWidth },
    { "background-height", K::BackgroundHeight },
    { "background-size", K::BackgroundSize },
    { "background-rect", K::BackgroundRect },
    { "opacity", K::Opacity },
    { "rotation", K::Rotation },
    { "enabled", K::Enabled },
    { "visible", K::Visible },
    { "checked", K::Checked },
    { "draggable", K::Draggable },
    { "on", K::On },
    { "focusable", K::Focusable },
    { "auto-focus", K::AutoFocus },
    { "phantom", K::Phantom },
    { "clipping", K::Clipping },
    { "border", K::Border },
    { "border-width", K::BorderWidth },
    { "border-width-top", K::BorderWidthTop },
    { "border-width-right", K::BorderWidthRight },
    { "border-width-bottom", K::BorderWidthBottom },
    { "border-width-left", K::BorderWidthLeft },
    { "border-color", K::BorderColor },
    { "border-color-top", K::BorderColorTop },
    { "border-color-right", K::BorderColorRight },
    { "border-color-bottom", K::BorderColorBottom },
    { "border-color-left", K::BorderColorLeft },
    { "margin-top", K::MarginTop },
    { "margin-right", K::MarginRight },
    { "margin-bottom", K::MarginBottom },
    { "margin-left", K::MarginLeft },
    { "margin", K::Margin },
    { "padding-top", K::PaddingTop },
    { "padding-right", K::PaddingRight },
    { "padding-bottom", K::PaddingBottom },
    { "padding-left", K::PaddingLeft },
    { "padding", K::Padding },
    { "layout", K::Layout },

    { "image-source", K::ImageSource },
    { "image-offset-x", K::ImageOffsetX },
    { "image-offset-y", K::ImageOffsetY },
    { "image-offset", K::ImageOffset },
    { "image-width", K::ImageWidth },
    { "image-height", K::ImageHeight },
    { "image-size", K::ImageSize },
    { "image-rect", K::ImageRect },
    { "image-clip", K::ImageClip },
    { "image-fixed-ratio", K::ImageFixedRatio },
    { "image-repeated", K::ImageRepeated },
    { "image-smooth", K::ImageSmooth },
    { "image-color", K::ImageColor },
    { "image-border-top", K::ImageBorderTop },
    { "image-border-right", K::ImageBorderRight },
    { "image-border-bottom", K::ImageBorderBottom },
    { "image-border-left", K::ImageBorderLeft },
    { "image-border", K::ImageBorder },
    { "image-auto-resize", K::ImageAutoResize },
    { "image-individual-animation", K::ImageIndividualAnimation },

    { "text", K::Text },
    { "text-align", K::TextAlign },
    { "text-offset", K::TextOffset },
    { "text-wrap", K::TextWrap },
    { "text-auto-resize", K::TextAutoResize },
    { "text-horizontal-auto-resize", K::TextHorizontalAutoResize },
    { "text-vertical-auto-resize", K::TextVerticalAutoResize },
    { "text-only-upper-case", K::TextOnlyUpperCase },
    { "font", K::Font },
    { "font-scale", K::FontScale },
};

// The groups told by range hold the keys whose tags say so: the image keys
// are the "image-" tags (but the draw order, a base key), the text keys the
// "text" and "font" tags (the same).
constexpr bool groupsMatchTheirTags()
{
    // The comparison works both ways: "image-color" must lie in the image range, and a key whose
    // tag lacks the prefix must lie outside it. "image-draw-order" and "text-draw-order" have the
    // prefixes but must stay outside both ranges.
    for (const auto& [tag, key] : StyleKeyTags) {
        const bool drawOrder = tag.ends_with("-draw-order");
        if (isImageStyleKey(key) != (tag.starts_with("image-") && !drawOrder))
            return false;
        if (isTextStyleKey(key) != ((tag.starts_with("text") || tag.starts_with("font")) && !drawOrder))
            return false;
    }
    return true;
}
// Fails the build when a key is added or moved so that its range and its tag disagree.
static_assert(groupsMatchTheirTags(), "a style key lies outside the range of its group");

// The general look-up beside the table: a search of the list.
[[maybe_unused]] UIStyleKey searchStyleKeys(std::string_view tag)
{
    // Returns the first match, as the table does, so the two can be compared for any tag, the
    // empty one included.
    for (const auto& [known, key] : StyleKeyTags)
        if (known == tag)
            return key;
    return UIStyleKey::Unknown;
}

} // namespace

uint16_t classifyStyleKey(std::string_view tag)
{
    // Made on first use: a style may be applied before the static objects
    // of this file are constructed.
    static const KeyTable styleKeys(StyleKeyTags);
    // The local static is constructed once, even when several threads make the first call
    // together.
    const UIStyleKey key = styleKeys.find(tag);
    ZANTOR_CHECK(key == searchStyleKeys(tag), "the style key table finds what a search of its keys finds");
    if (key != UIStyleKey::Unknown)
        return uint16_t(key);
    // Reached only after the table has missed, so a listed tag takes precedence over the prefix.
    // Whatever follows the dot is not examined here: "anchors.top" is an Anchor, while "anchors"
    // without the dot is Unknown.
    return uint16_t(tag.starts_with("anchors.") ? UIStyleKey::Anchor : UIStyleKey::Unknown);
}
