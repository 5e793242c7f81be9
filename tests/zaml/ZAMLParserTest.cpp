/*
 * Checks what the ZAML parser builds from text by comparing a dump of the parsed tree, or the
 * message of the thrown exception, with a literal written next to the input. Two tables drive
 * parameterised tests: a good row is parsed and dumped, then separately emitted and parsed again,
 * while a bad row goes through parseError. The plain tests after them cover what a row cannot
 * express, namely a source without a name, a stream that has already failed, the source reported
 * by single nodes, and a long generated sibling list compared with a tree built through addChild.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLException.h"
#include "zaml/ZamlTestDocuments.h"
#include "support/ZamlTreeDump.h"

using zamltest::dumpTree;
using zamltest::DumpMode;
using zamltest::parseText;

namespace {

// Turns the outcome into a string so that a bad row is a single comparison. Text that parses gives
// "(no error)", which matches no expected message and so shows up as an ordinary mismatch.
// Exceptions of types unrelated to ZAMLException pass through and fail the test in gtest itself.
// The default source is the 't.zaml' that the messages in badCases quote.
std::string parseError(const std::string& text, const std::string& source = "t.zaml")
{
    try {
        parseText(text, source);
    } catch (const ZAMLException& e) {
        return e.what();
    }
    return "(no error)";
}

struct GoodCase
{
    // Becomes the last part of the gtest name, so it must be unique within the table and made of
    // letters, digits or underscores.
    const char* name;
    const char* text;
    // Expected dump, one line per node, with two blanks per level and the source line after '@'.
    // Line feeds inside a value appear as a backslash and an n, so a node stays on one line. For
    // example, "size: 1", "other", "size: 2" gives "size! =2 @3" and then "other @2": the later
    // node takes over the first one's place but keeps its own line number.
    const char* tree;
};

// Each document with the tree it gives (see support/ZamlTreeDump.h for the form).
const GoodCase goodCases[] = {
    { "TagsValuesAndBareTags", "a: 1\nb: hello world\nc\n", "a! =1 @1\nb! =hello world @2\nc @3\n" },
    { "EmptyDocument", "", "" },
    { "OnlyLineFeeds", "\n\n", "" },
    { "TagWithColonAndNoValueIsUnique", "a:\nb\n", "a! @1\nb @2\n" },
    { "TagIsTheTextBeforeTheFirstColonTrimmed", "  \nurl  :  http://x:80/  \n", "url! =http://x:80/ @2\n" },
    { "TagAloneIsTheWholeLine", "a b c", "a b c @1\n" },
    { "EmptyTagWithColon", ": x", "-! =x @1\n" },
    { "Nesting", "a\n  b\n    c: 1\n  d\n", "a @1\n  b @2\n    c! =1 @3\n  d @4\n" },
    { "GoingBackSeveralLevelsAtOnceAttachesToTheDocument", "a\n  b\n    c\n      d: 1\ne: 2\n",
      "a @1\n  b @2\n    c @3\n      d! =1 @4\ne! =2 @5\n" },
    { "ListItems", "- x\n- a: b\n-\n- ~\n", "- =x @1\n-! =a: b @2\n- @3\n- ~ @4\n" },
    { "CommentsAreSkippedAtAnyEvenIndentation", "// c\n# c\na\n      // deep\n  #x\n  b\n",
      "a @3\n  b @6\n" },
    { "TextAfterAValueBelongsToIt", "a: 1 // not a comment", "a! =1 // not a comment @1\n" },
    { "CarriageReturnsAreTrimmed", "a: 1\r\nb\r\n  c: \"x\" \r\n", "a! =1 @1\nb @2\n  c! =\"x\" @3\n" },
    { "BlankLinesNeedNoIndentation", "a\n\n     \n\t\n  b\n", "a @1\n  b @5\n" },
    { "QuotesAndEscapesStayInTheRawValue", "q: \"  a\\tb \"\nr: a\\tb\n", "q! =\"  a\\tb \" @1\nr! =a\\tb @2\n" },
    { "NullValue", "n: ~\nm:~", "n! ~ @1\nm! ~ @2\n" },
    { "InlineList", "list: [a, , b ]\nempty: []\none: [x]\n",
      "list! @1\n  - =a @1\n  - @1\n  - =b @1\nempty! @2\none! @3\n  - =x @3\n" },
    { "InlineListWithTrailingComma", "l: [a,]", "l! @1\n  - =a @1\n  - @1\n" },
    { "InlineListItemsAreNotInterpreted", "l: [~, |, [x]]", "l! @1\n  - =~ @1\n  - =| @1\n  - =[x] @1\n" },
    { "SquareBracketsMustEnclose", "a: [x\nb: x]\nc: [", "a! =[x @1\nb! =x] @2\nc! =[ @3\n" },
    { "UniqueKeyReplacesInPlace", "size: 1\nother\nsize: 2\n", "size! =2 @3\nother @2\n" },
    { "SameTagsSideBySideWhenNeitherIsUnique", "a\na\n", "a @1\na @2\n" },
    { "UniqueKeyRemovesLaterNamesakes", "a\nb\na\na: 1\n", "a! =1 @4\nb @2\n" },
    { "BareTagReplacesAUniqueNamesakeAndBecomesUnique", "a: 1\na\n", "a! @2\n" },
    { "UniqueKeyReplacesANullNamesake", "a: ~\nb\na: 3", "a! =3 @3\nb @2\n" },
    { "ChildrenOfAReplacedNodeAreNotKept", "a: 1\n  x: 1\na: 2\n  y: 2\n", "a! =2 @3\n  y! =2 @4\n" },
    { "InlineListsOfOneKeyAreMerged", "l: [a]\nl: [b]\n", "l! @2\n  - =a @1\n  - =b @2\n" },
    { "ChildrenOfAnInlineListNode", "l: [a]\n  - b\n  k: v\n", "l! @1\n  - =a @1\n  - =b @2\n  k! =v @3\n" },
    { "LiteralBlockKeepsOneLineFeed", "text: |\n  a\n  b\n\n\nnext: 1\n", "text! =a\\nb\\n @1\nnext! =1 @6\n" },
    { "StrippedBlock", "text: |-\n  a\n  b\n\n\nnext: 1\n", "text! =a\\nb @1\nnext! =1 @6\n" },
    { "KeptBlock", "text: |+\n  a\n  b\n\n\nnext: 1\n", "text! =a\\nb\\n\\n\\n @1\nnext! =1 @6\n" },
    { "KeptBlockAtTheEndOfAFileGetsTheLastLineFeed", "t: |+\n  a\n", "t! =a\\n\\n @1\n" },
    { "StrippedBlockAtTheEndOfAFile", "t: |-\n  a", "t! =a @1\n" },
    { "BlockLinesKeepBlanksTabsAndOddIndentation", "t: |\n   odd\n  \ttab\n    deep  \n",
      "t! = odd\\n\\ttab\\n  deep  \\n @1\n" },
    { "BlockKeepsCarriageReturns", "t: |-\n  a\r\n  b\r\n", "t! =a\\r\\nb\\r @1\n" },
    { "NestedBlockEndsAtTheTagsDepth", "a\n  t: |-\n    x\n      y\n  b: 1\n", "a @1\n  t! =x\\n  y @2\n  b! =1 @5\n" },
    { "BlockWithoutLines", "t: |\nb", "t! =\\n @1\nb @2\n" },
    { "EmptyBlockAtTheEnd", "t: |-", "t! @1\n" },
    { "BlockHoldingANull", "t: |-\n  ~\n", "t! ~ @1\n" },
    { "BlockHoldingAnInlineList", "t: |-\n  [a, b]\n", "t! @1\n  - =a @1\n  - =b @1\n" },
    { "BlockOfAListItem", "- |\n  x\n- y", "- =x\\n @1\n- =y @3\n" },
    { "ItemLinesDeeperThanABlockBelongToIt", "t: |\n  - a\n  b: c\n", "t! =- a\\nb: c\\n @1\n" },
};

// Empty, but it ties both tests below to one suite, so a single instantiation runs each row
// through both of them.
class GoodDocument : public testing::TestWithParam<GoodCase>
{};

TEST_P(GoodDocument, GivesTheExpectedTree)
{
    const ZAMLDocumentPtr doc = parseText(GetParam().text);
    EXPECT_EQ(dumpTree(*doc), GetParam().tree);
}

// Needs no expected text of its own: the first parse is the reference for the second. A new row in
// goodCases therefore also has to survive emit().
TEST_P(GoodDocument, ReadsBackTheSameAfterEmitting)
{
    const ZAMLDocumentPtr doc = parseText(GetParam().text);
    const std::string emitted = doc->emit();
    // Declared outside the assertion because the macro runs its statement in a scope of its own,
    // and the result is needed afterwards.
    ZAMLDocumentPtr again;
    // ASSERT rather than EXPECT, since going on after a throw would dereference a null pointer.
    // The emitted text is streamed into the message because it appears nowhere else.
    ASSERT_NO_THROW(again = parseText(emitted)) << emitted;
    // The ReadBack form leaves out sources, as emitting may move a node to another line than it
    // had in the original text.
    EXPECT_EQ(dumpTree(*again, DumpMode::ReadBack), dumpTree(*doc, DumpMode::ReadBack)) << emitted;
}

// Names each test after its row instead of its index, as in
// ZAMLParser/GoodDocument.GivesTheExpectedTree/EmptyDocument.
INSTANTIATE_TEST_SUITE_P(ZAMLParser, GoodDocument, testing::ValuesIn(goodCases),
                         [](const testing::TestParamInfo<GoodCase>& info) { return std::string(info.param.name); });

struct BadCase
{
    const char* name;
    const char* text;
    // The whole what() text, so a change to the wording, the source or the line number breaks the
    // row.
    const char* error;
};

const BadCase badCases[] = {
    { "IndentedFirstLine", "  a: 1\n", "ZAML error in 't.zaml' at line 1: invalid indentation depth, are you indenting correctly?" },
    { "IndentedAfterOnlyComments", "// c\n  a\n", "ZAML error in 't.zaml' at line 2: invalid indentation depth, are you indenting correctly?" },
    { "TwoLevelsDeeper", "a\n    b\n", "ZAML error in 't.zaml' at line 2: invalid indentation depth, are you indenting correctly?" },
    { "OddIndentation", "a\n b\n", "ZAML error in 't.zaml' at line 2: must indent every 2 spaces" },
    { "OddlyIndentedComment", "a\n   // c\n", "ZAML error in 't.zaml' at line 2: must indent every 2 spaces" },
    { "TabIndentation", "a\n\tb\n", "ZAML error in 't.zaml' at line 2: indentation with tabs are not allowed" },
    { "TabAfterOneBlankIsReportedAsATab", "a\n \tb\n", "ZAML error in 't.zaml' at line 2: indentation with tabs are not allowed" },
    { "OddLineEndingABlock", "t: |\n  x\n\n y\n", "ZAML error in 't.zaml' at line 4: must indent every 2 spaces" },
    { "TooDeepAfterABlock", "t: |\n  x\nu\n    v\n", "ZAML error in 't.zaml' at line 4: invalid indentation depth, are you indenting correctly?" },
};

class BadDocument : public testing::TestWithParam<BadCase>
{};

// parseError returns a std::string, so this compares characters and not pointers.
TEST_P(BadDocument, RaisesTheExactError) { EXPECT_EQ(parseError(GetParam().text), GetParam().error); }

INSTANTIATE_TEST_SUITE_P(ZAMLParser, BadDocument, testing::ValuesIn(badCases),
                         [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(ZAMLParser, ErrorsOfADocumentWithoutSourceNameNeitherSourceNorLine)
{
    EXPECT_EQ(parseError("a\n b", ""), "ZAML error: must indent every 2 spaces");
}

TEST(ZAMLParser, StreamThatIsNotGoodIsRefused)
{
    std::istringstream in("a: 1");
    // The text itself is valid, so the stream state is the sole cause of the error. The expected
    // message has a source but no line.
    in.setstate(std::ios::failbit);
    try {
        ZAMLDocument::parse(in, "/data/setup");
        // Records a failure and leaves the test, so a parse that succeeds cannot pass unnoticed.
        FAIL() << "no error";
    } catch (const ZAMLException& e) {
        EXPECT_STREQ(e.what(), "ZAML error in '/data/setup': cannot read from input stream");
    }
}

TEST(ZAMLParser, NodesNameTheirSourceAndLine)
{
    const ZAMLDocumentPtr doc = parseText("a\n  b: |\n    x\n  c: [1]\n", "/data/setup");
    EXPECT_EQ(doc->source(), "/data/setup");
    EXPECT_EQ(doc->at("a")->source(), "/data/setup:1");
    EXPECT_EQ(doc->at("a")->at("b")->source(), "/data/setup:2");
    EXPECT_EQ(doc->at("a")->at("c")->source(), "/data/setup:4");
    EXPECT_EQ(doc->at("a")->at("c")->atIndex(0)->source(), "/data/setup:4");
    try {
        // '1' does not convert to bool, which shows that errors raised long after parsing still
        // carry the node's source and line.
        doc->at("a")->at("c")->atIndex(0)->value<bool>();
        FAIL() << "no error";
    } catch (const ZAMLException& e) {
        EXPECT_STREQ(e.what(), "ZAML error in '/data/setup:4': failed to cast node value '1' to type 'bool'");
    }
}

// Large sibling lists take another road through the parser than small ones;
// both must give what adding the same nodes one by one gives.
TEST(ZAMLParser, ManySiblingsFollowTheSameUniquenessRulesAsAddChild)
{
    std::string text;
    const ZAMLNodePtr expected = ZAMLNode::create();
    // A fixed seed gives the same sequence on every run, so a failure can be reproduced.
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Takes the higher bits because the low bits of such a generator repeat after short
        // periods. The result lies between 0 and 32767.
        return (seed >> 16) & 0x7fff;
    };
    for (int i = 0; i < 3000; ++i) {
        // With 40 possible tags over 3000 rounds, namesakes of different kinds meet many times.
        // The tag is drawn before the kind, even for list items that do not use it.
        const std::string tag = "k" + std::to_string(next() % 40);
        ZAMLNodePtr node;
        // Each case appends one line of text and builds the node that line should give, so both
        // sides must be changed together. Draws 3 and 4 share the default, making tags with plain
        // values twice as likely as any other kind.
        switch (next() % 5) {
            case 0:
                text += tag + "\n";
                node = ZAMLNode::create(tag);
                break;
            case 1:
                text += "- " + std::to_string(i) + "\n";
                node = ZAMLNode::create();
                node->setValue(std::to_string(i));
                break;
            case 2:
                text += tag + ": [" + std::to_string(i) + "]\n";
                node = ZAMLNode::create(tag, true);
                node->writeIn(std::to_string(i));
                break;
            default:
                text += tag + ": " + std::to_string(i) + "\n";
                node = ZAMLNode::create(tag, true);
                node->setValue(std::to_string(i));
                break;
        }
        // Added in the order of the text lines, since which namesake survives, and where, depends
        // on that order.
        expected->addChild(node);
    }
    const ZAMLDocumentPtr doc = parseText(text, "");
    // Sources differ (the nodes built in code have none); the read-back form
    // ignores them but also a list item's unique flag, which is never set here.
    EXPECT_EQ(dumpTree(*doc, DumpMode::ReadBack), dumpTree(*expected, DumpMode::ReadBack));
    // Keeps the comparison above from passing on two trees that both ended up nearly empty. About
    // a fifth of the rounds add untagged items, which stay side by side.
    EXPECT_GT(doc->size(), 16);
}

} // namespace
