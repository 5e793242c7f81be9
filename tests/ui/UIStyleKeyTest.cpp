// The style keys a widget reads itself, told apart by their tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/UIStyleKey.h"

namespace {

TEST(UIStyleKey, EachTagGivesItsKeyAndAnyOtherTextNone)
{
    const std::vector<std::pair<std::string, UIStyleKey>> cases{
        { "color", UIStyleKey::Color },
        { "x", UIStyleKey::X },
        { "min-width", UIStyleKey::SizeLimit },
        { "max-width", UIStyleKey::SizeLimit },
        { "margin-left", UIStyleKey::MarginLeft },
        { "margin-right", UIStyleKey::MarginRight },
        { "background-color", UIStyleKey::Background },
        { "image-source", UIStyleKey::ImageSource },
        { "image-individual-animation", UIStyleKey::ImageIndividualAnimation },
        { "text-offset", UIStyleKey::TextOffset },
        { "font-scale", UIStyleKey::FontScale },
        { "anchors.top", UIStyleKey::Anchor },
        { "anchors.", UIStyleKey::Anchor },
        // Near misses, some of them sharing a key's slot (length, first,
        // middle and last byte): "mxx-width" with "min-width".
        { "mxx-width", UIStyleKey::Unknown },
        { "mix-width", UIStyleKey::Unknown },
        { "Color", UIStyleKey::Unknown },
        { "colo", UIStyleKey::Unknown },
        { "color ", UIStyleKey::Unknown },
        { "anchors", UIStyleKey::Unknown },
        { "id", UIStyleKey::Unknown },
        { "", UIStyleKey::Unknown },
        { std::string("col\0r", 5), UIStyleKey::Unknown },
    };
    for (const auto& [tag, key] : cases) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(UIStyleKey(classifyStyleKey(tag)), key);
        const ZAMLNodePtr node = ZAMLNode::create(tag, true);
        EXPECT_EQ(styleKey(*node), key);
    }
}

} // namespace
