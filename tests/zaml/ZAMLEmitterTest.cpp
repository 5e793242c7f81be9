/*
 * Checks the text that nodes and documents emit, first against literal strings and then by round
 * trip: build a tree, emit it, parse the text and compare the outcome with the tree it came from.
 * The literal cases pin the layout, while the round trips leave the choice between plain, quoted
 * and block form to the emitter and judge what is read back. ZAMLEmitter::canWriteExactly says
 * beforehand whether a value survives the trip, and the tests hold it to both answers.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLEmitter.h"
#include "zaml/ZAMLException.h"
#include "zaml/ZamlTestDocuments.h"
#include "support/ZamlTreeDump.h"

using zamltest::dumpTree;
using zamltest::DumpMode;
using zamltest::parseText;
using zamltest::valued;

namespace {

// Compare the result with dumpTree(*doc, DumpMode::ReadBack), not with the default dump, so that
// both sides are printed in the same mode.
std::string readBack(const ZAMLDocumentPtr& doc) { return dumpTree(*parseText(doc->emit()), DumpMode::ReadBack); }

TEST(ZAMLEmitter, NodeLineWithItsSubtree)
{
    const ZAMLNodePtr w = valued("w", "x");
    w->writeAt("y", 1);
    EXPECT_EQ(w->emit(), "w: x\n  y: 1");
}

TEST(ZAMLEmitter, DocumentLinesEndWithOneLineFeed)
{
    const ZAMLDocumentPtr doc = ZAMLDocument::create();
    doc->writeAt("a", 1);
    doc->writeAt("b", 2);
    EXPECT_EQ(doc->emit(), "a: 1\nb: 2\n");
}

// The form follows from tag, value, uniqueness and null flag: a plain tag stands alone, a unique
// tag without a value gets a colon, and a node without a tag becomes a list item with a dash.
TEST(ZAMLEmitter, LineForms)
{
    const ZAMLDocumentPtr doc = ZAMLDocument::create();
    doc->addChild(ZAMLNode::create("bare"));
    doc->addChild(ZAMLNode::create("empty", true));
    const ZAMLNodePtr null = ZAMLNode::create("nothing", true);
    null->setNull(true);
    doc->addChild(null);
    doc->writeIn("item");
    const ZAMLNodePtr nullItem = ZAMLNode::create();
    nullItem->setNull(true);
    doc->addChild(nullItem);
    doc->addChild(ZAMLNode::create());
    EXPECT_EQ(doc->emit(), "bare\nempty:\nnothing: ~\n- item\n- ~\n-\n");
}

TEST(ZAMLEmitter, ValuesWithLineFeedsBecomeBlocks)
{
    const ZAMLDocumentPtr doc = ZAMLDocument::create();
    const ZAMLNodePtr outer = ZAMLNode::create("outer");
    outer->writeAt("stripped", std::string("a\nb"));
    outer->writeAt("clipped", std::string("a\nb\n"));
    // Two trailing line feeds need |+, and the second one shows up as a line that holds just the
    // four spaces of indent. One trailing line feed gives | and none gives |-.
    outer->writeAt("kept", std::string("a\n\n"));
    doc->addChild(outer);
    doc->writeAt("last", 1);
    EXPECT_EQ(doc->emit(), "outer\n  stripped: |-\n    a\n    b\n  clipped: |\n    a\n    b\n  kept: |+\n    a\n    \nlast: 1\n");
    EXPECT_EQ(readBack(doc), dumpTree(*doc, DumpMode::ReadBack));
}

TEST(ZAMLEmitter, ResolvedValueIsWritten)
{
    const ZAMLDocumentPtr doc = parseText("a: \"x\\ty\"\nb: \"plain\"\n");
    EXPECT_EQ(doc->emit(), "a: x\ty\nb: plain\n");
}

// Values that would read back as something else are written in quotes (or
// as a block), so that writing and reading again keeps them.
TEST(ZAMLEmitter, TrickyValuesReadBackTheSame)
{
    const std::string values[] = {
        " lead", "trail ", "\ttab", "cr\r", "~", "|", "|-", "|+", "[a, b]", "[]", "\"q\"", "\"", "\"x", "x\"",
        "a\nb", "a\n", "a\n\n", "\n", "\n\n\n", " a\n b ", "a\n \nb", "back\\slash", "tab\there", "x\\n",
        " \\n", "[\\t", "a: b", "- x", "// c", "# c", "\\", " \\", "\\\"", "x\\'", "ends\\",
    };
    for (const std::string& value : values) {
        // The last value of a document has no line after it, so trailing line feeds are tested
        // both there and in front of another node.
        for (bool asLast : { false, true }) {
            const ZAMLDocumentPtr doc = ZAMLDocument::create();
            const ZAMLNodePtr outer = ZAMLNode::create("outer");
            outer->writeAt("tagged", value);
            outer->writeIn(value);
            doc->addChild(outer);
            if (!asLast)
                doc->writeAt("after", 1);
            ASSERT_TRUE(ZAMLEmitter::canWriteExactly(value, false)) << value;
            // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of
            // its own.
            ZAMLDocumentPtr again;
            ASSERT_NO_THROW(again = parseText(doc->emit())) << doc->emit();
            EXPECT_EQ(dumpTree(*again, DumpMode::ReadBack), dumpTree(*doc, DumpMode::ReadBack))
                << "value [" << value << "] emitted as:\n" << doc->emit();
        }
    }
}

// The indented lines below n belong to its child, so the value stays on the tag's own line, with
// its line feed written as a backslash and n.
TEST(ZAMLEmitter, NodeWithChildrenAndAMultilineValueUsesQuotes)
{
    const ZAMLDocumentPtr doc = ZAMLDocument::create();
    const ZAMLNodePtr node = valued("n", "a\nb");
    node->writeAt("child", 1);
    doc->addChild(node);
    EXPECT_EQ(doc->emit(), "n: \"a\\nb\"\n  child: 1\n");
    EXPECT_EQ(readBack(doc), dumpTree(*doc, DumpMode::ReadBack));
}

// Every text over a small alphabet that the emitter says it can write reads
// back as exactly that text, as a tagged value and as a list item, in the
// middle and at the end of a document.
TEST(ZAMLEmitter, EveryWritableShortTextReadsBack)
{
    const char alphabet[] = { 'a', ' ', '\\', '"', 'n', 't', '\n', '~', '[', ']', '|', '\t' };
    // The braces list single characters without a terminating zero, so n is 12 and the four
    // lengths give 12 + 144 + 1728 + 20736 = 22620 texts.
    const size_t n = sizeof(alphabet);
    int written = 0;
    for (size_t length = 1; length <= 4; ++length) {
        size_t count = 1;
        for (size_t i = 0; i < length; ++i)
            count *= n;
        for (size_t code = 0; code < count; ++code) {
            std::string text;
            // The digits of code in base n pick the characters, lowest digit first: length 2 and
            // code 14 give digits 2 and 1, a backslash and then a space.
            for (size_t i = 0, c = code; i < length; ++i, c /= n)
                text += alphabet[c % n];
            const ZAMLDocumentPtr doc = ZAMLDocument::create();
            doc->writeAt("t", text);
            doc->writeIn(text);
            // The text is stored raw; what must survive is what it reads as.
            const std::string resolved = doc->atIndex(0)->value<std::string>();
            if (!ZAMLEmitter::canWriteExactly(resolved, false))
                continue;
            ++written;
            const std::string emitted = doc->emit();
            const ZAMLDocumentPtr again = parseText(emitted);
            ASSERT_EQ(again->size(), 2) << emitted;
            ASSERT_EQ(again->atIndex(0)->value<std::string>(), resolved) << emitted;
            ASSERT_EQ(again->atIndex(1)->value<std::string>(), resolved) << emitted;
        }
    }
    // Guards the test itself: if canWriteExactly refused nearly everything, the loop would skip
    // its checks and still pass.
    EXPECT_GT(written, 10000);
}

TEST(ZAMLEmitter, TextThatNoFormKeepsKeepsItsPlaceInTheTree)
{
    // Needs quotes (it looks like a list) but holds a backslash and n, which
    // the reader turns into a line feed inside quotes.
    const std::string text = "[\\n]";
    EXPECT_FALSE(ZAMLEmitter::canWriteExactly(text, false));
    const ZAMLDocumentPtr doc = ZAMLDocument::create();
    doc->writeAt("t", text);
    const ZAMLDocumentPtr again = parseText(doc->emit());
    ASSERT_EQ(again->size(), 1);
    // The value changes from four characters to three, but the line feed must not spill into the
    // structure as an extra child or node.
    EXPECT_EQ(again->atIndex(0)->size(), 0);
    EXPECT_EQ(again->atIndex(0)->value<std::string>(), "[\n]");
}

} // namespace
