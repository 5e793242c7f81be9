// The words of styles for alignments, anchor edges, states and focus policies.
#include <gtest/gtest.h>

#include "ui/Translator.h"
#include "zaml/ZAMLNode.h"

namespace {

TEST(Translator, WordsAreCaseInsensitiveAndTrimmedButOtherwiseExact)
{
    EXPECT_EQ(Fw::translateAlignment("  TopLeft "), 5);
    // Only the outer blanks are trimmed; the hyphen makes the word unknown, which gives 0 for an
    // alignment.
    EXPECT_EQ(Fw::translateAlignment("top-left"), 0);
    EXPECT_EQ(Fw::translateAlignment("Center"), 48);
    EXPECT_EQ(Fw::translateAlignment("bottom"), 24);
    // An edge has to name its axis, so the plain word that is valid as an alignment gives 0 here.
    EXPECT_EQ(Fw::translateAnchorEdge("Center"), 0);
    EXPECT_EQ(Fw::translateAnchorEdge("VerticalCenter"), 5);
    EXPECT_EQ(Fw::translateAnchorEdge("right"), 4);
    EXPECT_EQ(Fw::translateState("hover"), 4);
    EXPECT_EQ(Fw::translateState("Mobile"), 8192);
    // An unknown state gives -1 and not 0, and starting with a known word is not enough.
    EXPECT_EQ(Fw::translateState("hovered"), -1);
    EXPECT_EQ(Fw::translateAutoFocusPolicy("LAST"), 2);
    EXPECT_EQ(Fw::translateAutoFocusPolicy("first"), 1);
    EXPECT_EQ(Fw::translateAutoFocusPolicy("none"), 0);
}

TEST(Translator, ABooleanWrittenTwiceLeavesOneChild)
{
    const ZAMLNodePtr node = ZAMLNode::create("style");
    node->writeAt("__unique", true);
    node->writeAt("__unique", false);
    // Fatal, because front() below needs a child to exist.
    ASSERT_EQ(node->children().size(), 1u);
    EXPECT_EQ(node->children().front()->value(), "false");
    EXPECT_TRUE(node->children().front()->isUnique());
}

} // namespace
