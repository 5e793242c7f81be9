/*
 * Pins how a ZAML node tree behaves in memory: which child wins when tags meet, how raw text turns
 * into typed values, and how copying, merging and sharing treat nodes. Tree tests build a few
 * nodes, act on them and compare a dumpTree string, in which ! marks a unique node, = precedes the
 * value and @ the line taken from the source. The dump leaves out the node it is given and cannot
 * show identity, so those are checked through accessors and pointer comparisons. The sharing
 * merges and some point and size reads take their expected result from another route, such as
 * clone followed by merge, or the stream cast.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "stdext/Color.h"
#include "stdext/Point.h"
#include "stdext/Size.h"
#include "stdext/cast.h"
#include "zaml/ZAMLDocument.h"
#include "zaml/ZAMLException.h"
#include "zaml/ZamlTestDocuments.h"
#include "support/ZamlTreeDump.h"

using zamltest::dumpTree;
using zamltest::valued;

namespace {

// A null-valued node (a "~" value).
ZAMLNodePtr nulled(const std::string& tag, bool unique = false)
{
    const ZAMLNodePtr node = ZAMLNode::create(tag, unique);
    node->setNull(true);
    return node;
}

// Returns the message of the exception that value<T>() raises for the raw text. A read that
// succeeds gives "(no error)", so a comparison with the expected message then fails with readable
// output. With the default empty source the message has no "in '...'" part.
template<typename T>
std::string castError(const std::string& raw, const std::string& source = {})
{
    const ZAMLNodePtr node = valued("x", raw);
    node->setSource(source);
    try {
        node->value<T>();
    } catch (const ZAMLException& e) {
        return e.what();
    }
    return "(no error)";
}

// valued makes a unique node unless told otherwise, so the second size takes the slot of the
// first, ahead of other, instead of going to the end.
TEST(ZAMLNode, UniqueChildReplacesItsNamesakeInPlace)
{
    const ZAMLNodePtr root = ZAMLNode::create();
    root->addChild(valued("size", "1"));
    root->addChild(valued("other", "x"));
    root->addChild(valued("size", "2"));
    EXPECT_EQ(dumpTree(*root), "size! =2 @\nother! =x @\n");
}

// Replacement needs at least one unique node of the pair. Children without a tag share the empty
// tag, so list items must be plain to be able to pile up like this.
TEST(ZAMLNode, NamesakesStaySideBySideWhenNeitherIsUnique)
{
    const ZAMLNodePtr root = ZAMLNode::create();
    root->addChild(valued("", "1", false));
    root->addChild(valued("", "2", false));
    root->addChild(ZAMLNode::create("a"));
    root->addChild(ZAMLNode::create("a"));
    EXPECT_EQ(dumpTree(*root), "- =1 @\n- =2 @\na @\na @\n");
}

// The incoming unique node removes both plain namesakes, not just the first it meets. It lands at
// index 0, where the first one stood, and b keeps its order after it.
TEST(ZAMLNode, UniqueChildTakesTheFirstPlaceAndRemovesEveryOtherNamesake)
{
    const ZAMLNodePtr root = ZAMLNode::create();
    root->addChild(valued("a", "1", false));
    root->addChild(ZAMLNode::create("b"));
    root->addChild(valued("a", "2", false));
    root->addChild(valued("a", "new"));
    EXPECT_EQ(dumpTree(*root), "a! =new @\nb @\n");
}

// Both nodes called Window have children, so they are merged and not swapped: x comes from the new
// node, y survives from the old one, the value v stays and the source becomes the new one, hence
// @7.
TEST(ZAMLNode, ReplacingANodeWithChildrenMergesThem)
{
    const ZAMLNodePtr root = ZAMLNode::create();
    root->addChild(ZAMLNode::create("before"));
    const ZAMLNodePtr oldWindow = valued("Window", "v");
    oldWindow->writeAt("x", 1);
    oldWindow->writeAt("y", 1);
    oldWindow->setSource("old:1");
    root->addChild(oldWindow);

    const ZAMLNodePtr newWindow = ZAMLNode::create("Window", true);
    newWindow->writeAt("x", 2);
    newWindow->setSource("new:7");
    root->addChild(newWindow);

    EXPECT_EQ(dumpTree(*root), "before @\nWindow! =v @7\n  x! =2 @\n  y! =1 @\n");
    // The old node the caller still holds is left as it was.
    EXPECT_EQ(dumpTree(*oldWindow), "x! =1 @\ny! =1 @\n");
}

// Two ways of counting exist side by side. get, find, children and hasChildren pass over
// null-valued nodes, while size and atIndex count them. An index into children() is therefore not
// an index for atIndex: here "later" is at 0 in the first and at 1 in the second.
TEST(ZAMLNode, LookupsSkipNullValuedChildren)
{
    const ZAMLNodePtr root = ZAMLNode::create();
    const ZAMLNodePtr nullA = nulled("a");
    root->addChild(nullA);
    root->addChild(valued("a", "later", false));
    root->addChild(ZAMLNode::create("b"));
    EXPECT_EQ(root->get("a")->value(), "later");
    EXPECT_EQ(root->size(), 3);
    EXPECT_EQ(root->children().size(), 2u);
    EXPECT_TRUE(root->hasChildren());
    EXPECT_EQ(root->atIndex(0), nullA);
    // Tags are compared with case, so "A" does not find "a". get answers a miss with a null
    // pointer, in contrast to at, which raises.
    EXPECT_EQ(root->get("A"), nullptr);
    EXPECT_EQ(root->find("a"), root->get("a").get());
    EXPECT_EQ(root->find("A"), nullptr);
    // Same length and first letter, other text.
    root->addChild(valued("bx", "1"));
    EXPECT_EQ(root->get("by"), nullptr);
    EXPECT_EQ(root->find("by"), nullptr);
    EXPECT_EQ(root->valueAt<std::string>("bx", "-"), "1");
    EXPECT_EQ(root->valueAt<std::string>("by", "-"), "-");

    const ZAMLNodePtr onlyNull = ZAMLNode::create();
    onlyNull->addChild(nullA);
    EXPECT_FALSE(onlyNull->hasChildren());
    // A child that is present but null counts as absent, so the default is returned just as for a
    // tag that does not exist.
    EXPECT_EQ(onlyNull->valueAt<int>("a", 42), 42);
    EXPECT_EQ(onlyNull->valueAt<int>("missing", 7), 7);
}

TEST(ZAMLNode, MissingChildrenRaiseWithTheirTagOrIndex)
{
    const ZAMLNodePtr root = ZAMLNode::create("r");
    root->addChild(ZAMLNode::create("a"));
    // The inner catch checks the message and then throws again. Without that rethrow EXPECT_THROW
    // would see no exception and fail.
    EXPECT_THROW(
        {
            try {
                root->at("size");
            } catch (const ZAMLException& e) {
                EXPECT_STREQ(e.what(), "ZAML error: child node with tag 'size' not found");
                throw;
            }
        },
        ZAMLException);
    // With one child the valid index is 0, so -1 and 1 are the nearest wrong values on either
    // side.
    for (int index : { -1, 1 }) {
        try {
            root->atIndex(index);
            // Reached when atIndex returns normally, so a missing exception is reported and does
            // not pass unnoticed.
            ADD_FAILURE() << index;
        } catch (const ZAMLException& e) {
            EXPECT_EQ(std::string(e.what()), "ZAML error: child node with index '" + std::to_string(index) + "' not found");
        }
    }
    // Once the parent has a source, the message names it. It is the source of the node being
    // searched, as the missing child has none to give.
    root->setSource("/a.zaml:3");
    try {
        root->at("size");
        ADD_FAILURE();
    } catch (const ZAMLException& e) {
        EXPECT_STREQ(e.what(), "ZAML error in '/a.zaml:3': child node with tag 'size' not found");
    }
}

// The default of valueAt covers absent and null children. Text that is there but cannot be read
// raises, so a typing error in a value is not hidden behind the default 1.
TEST(ZAMLNode, MalformedValueOfAPresentChildRaises)
{
    const ZAMLNodePtr root = ZAMLNode::create();
    root->addChild(valued("n", "x"));
    EXPECT_THROW(root->valueAt<int>("n", 1), ZAMLException);
}

TEST(ZAMLNode, IntegerValues)
{
    // Empty text and a lone minus read as 0, and leading zeros do not switch to octal. Numbers
    // beyond the range stop at its ends: 99999999999 becomes 2147483647. The lowest int is written
    // as a subtraction because the literal 2147483648 does not fit an int.
    const std::pair<const char*, int> good[] = {
        { "12", 12 }, { "", 0 }, { "-", 0 }, { "007", 7 }, { "-15", -15 }, { "99999999999", 2147483647 }, { "-99999999999", -2147483647 - 1 },
    };
    for (const auto& [text, expected] : good)
        EXPECT_EQ(valued("x", text)->value<int>(), expected) << text;
    // The whole text must be digits with at most one minus in front. Spaces, a plus sign and
    // quotes are not stripped before an integer is read.
    for (const char* text : { "+1", "1-2", "1 ", " 1", "\"1\"", "1.0", "0x10", "--1" })
        EXPECT_THROW(valued("x", text)->value<int>(), ZAMLException) << text;
}

TEST(ZAMLNode, DecimalValues)
{
    // A minus may be followed directly by the point, so "-.5" reads, although ".5" without a sign
    // is refused below. EXPECT_DOUBLE_EQ treats negative zero and zero as equal.
    const std::pair<const char*, double> good[] = { { "-.5", -0.5 }, { "1.25", 1.25 }, { "", 0.0 }, { "3", 3.0 }, { "-0.0", 0.0 } };
    for (const auto& [text, expected] : good)
        EXPECT_DOUBLE_EQ(valued("x", text)->value<double>(), expected) << text;
    // A point needs digits after it, and there may be just one. Exponents are refused too, so
    // "1e5" is an error and not 100000.
    for (const char* text : { ".5", "5.", "1.2.3", "1e5", "+1", "1-", " 1" })
        EXPECT_THROW(valued("x", text)->value<double>(), ZAMLException) << text;
    EXPECT_FLOAT_EQ(valued("x", "0.25")->value<float>(), 0.25f);
    EXPECT_THROW(valued("x", "a")->value<float>(), ZAMLException);
}

TEST(ZAMLNode, BoolValuesAreTheLowerCaseWordsOnly)
{
    EXPECT_TRUE(valued("x", "true")->value<bool>());
    EXPECT_FALSE(valued("x", "false")->value<bool>());
    // Empty text reads as 0 for numbers but has no meaning as a bool, so it raises here. The
    // trailing space in the last entry shows that the text is not trimmed.
    for (const char* text : { "True", "1", "", "yes", "true " })
        EXPECT_THROW(valued("x", text)->value<bool>(), ZAMLException) << text;
}

TEST(ZAMLNode, PointSizeAndColorValues)
{
    EXPECT_EQ(valued("x", "3 4")->value<Size>(), Size(3, 4));
    EXPECT_EQ(valued("x", "-3 4")->value<Point>(), Point(-3, 4));
    const PointF p = valued("x", "1.5 -2")->value<PointF>();
    EXPECT_FLOAT_EQ(p.x, 1.5f);
    EXPECT_FLOAT_EQ(p.y, -2.0f);
    // The eight hex digits are red, green, blue and alpha in that order: ff is 255, 80 is 128, 00
    // is 0 and the last 80 is an alpha of 128.
    EXPECT_EQ(valued("x", "#ff800080")->value<Color>(), Color(255, 128, 0, 128));
    EXPECT_EQ(valued("x", "orange")->value<Color>(), Color::orange);
    // A size must use up its text completely, so the trailing space in "3 4 " is already an error,
    // as are a missing second number and quotes around the pair.
    for (const char* text : { "3 4 ", "3", "3 x", "\"3 4\"" })
        EXPECT_THROW(valued("x", text)->value<Size>(), ZAMLException) << text;
    for (const char* text : { "#fff", "Red", "red x" })
        EXPECT_THROW(valued("x", text)->value<Color>(), ZAMLException) << text;
}

// Points and sizes read as stream extraction reads them, whatever the form.
TEST(ZAMLNode, IntegerPairsReadAsTheStreamReadsThem)
{
    // The list states no expected results, as the stream cast supplies them. It mixes signs,
    // unusual white space, the limits of int and one step past them, missing separators such as
    // "12-3", and text left over after the second number.
    const char* texts[] = { "3 4", "-3 +4", "  7\t-8", "0012 0", "1\n2", "999999999 -999999999", "2147483647 -2147483648",
                            "2147483648 1", "1 -2147483649", "12-3", "1  2", "3 4 ", "3", "", " ", "3 x", "x 3", "- 1",
                            "1 -", "+ 1", "1.5 2", "0x10 2", "1e3 2", "\"3 4\"", "3,4", "12345678901 1" };
    for (const char* text : texts) {
        Point streamPoint;
        const bool streamRead = stdext::detail::try_cast_stream<Point>(text, streamPoint);
        Size streamSize;
        // The outcome of this cast is not looked at: whether the Point was read decides for both
        // types. The call is there to fill streamSize for the comparison below.
        stdext::detail::try_cast_stream<Size>(text, streamSize);
        if (!streamRead) {
            EXPECT_THROW(valued("x", text)->value<Point>(), ZAMLException) << text;
            EXPECT_THROW(valued("x", text)->value<Size>(), ZAMLException) << text;
            continue;
        }
        EXPECT_EQ(valued("x", text)->value<Point>(), streamPoint) << text;
        EXPECT_EQ(valued("x", text)->value<Size>(), streamSize) << text;
    }
}

// The message quotes the raw text, not the resolved one, so the quotes around 1 in the last case
// appear in it. The type is named as it is written in C++.
TEST(ZAMLNode, CastErrorsNameTheRawValueTheTypeAndTheSource)
{
    EXPECT_EQ(castError<int>("x", "/data/setup:7"), "ZAML error in '/data/setup:7': failed to cast node value 'x' to type 'int'");
    EXPECT_EQ(castError<bool>("True"), "ZAML error: failed to cast node value 'True' to type 'bool'");
    EXPECT_EQ(castError<double>("\"1\""), "ZAML error: failed to cast node value '\"1\"' to type 'double'");
}

TEST(ZAMLNode, StringValueResolvesQuotesAndEscapesInPasses)
{
    // The outer quotes go first, and the escapes are then replaced in passes over the whole text,
    // not in one scan. A doubled backslash is already single when backslash-n is looked for, so a
    // quoted value cannot yield a literal backslash followed by n.
    const std::pair<const char*, const char*> cases[] = {
        { "\"a\\tb\"", "a\tb" },
        { "a\\tb", "a\\tb" },          // unquoted: unchanged
        { "\"\"", "" },
        { "\"", "" },                   // a lone quote is first and last character
        { "\"x", "\"x" },
        { "\"\\\\n\"", "\n" },          // backslash-backslash-n ends as a line feed
        { "\"say \\\"hi\\\"\"", "say \"hi\"" },
        { "\"it\\'s\"", "it's" },
        { "\"a\\\\b\"", "a\\b" },
        { "\"  padded \"", "  padded " },
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(valued("x", raw)->value<std::string>(), expected) << raw;
}

// writeAt adds a unique child, so the second size replaces the first. writeIn adds a plain child
// without a tag, so the two items stay side by side. Values are stored as text: Point(1, 2)
// becomes "1 2".
TEST(ZAMLNode, WritersStoreTextAndAddByTheUniquenessRules)
{
    const ZAMLNodePtr root = ZAMLNode::create();
    root->writeAt("size", 1);
    root->writeAt("size", 2);
    root->writeAt("flag", true);
    root->writeIn(Point(1, 2));
    root->writeIn(std::string("x"));
    EXPECT_EQ(dumpTree(*root), "size! =2 @\nflag! =true @\n- =1 2 @\n- =x @\n");
    // write changes the value of the node itself, so it keeps its tag, its place and its children.
    root->at("size")->write(1.5);
    EXPECT_EQ(root->at("size")->value(), "1.5");
}

TEST(ZAMLNode, CloneIsDeepAndIndependent)
{
    const ZAMLNodePtr root = valued("r", "v");
    root->setSource("s:1");
    const ZAMLNodePtr nullChild = nulled("n", true);
    // A null child is included because lookups pass over it, and a clone built through them would
    // lose it.
    root->addChild(nullChild);
    root->writeAt("a", 1);
    root->at("a")->writeIn(2);

    const ZAMLNodePtr copy = root->clone();
    EXPECT_EQ(dumpTree(*copy), dumpTree(*root));
    // These fields of the top node do not appear in a dump, so equal dumps alone would not show
    // that they were cloned.
    EXPECT_EQ(copy->source(), "s:1");
    EXPECT_TRUE(copy->isUnique());
    EXPECT_EQ(copy->value(), "v");
    EXPECT_NE(copy->atIndex(0), root->atIndex(0));
    // Changes are made at two depths, child and grandchild, as a clone that copied just the first
    // level would still share the grandchild with root.
    copy->at("a")->setValue("changed");
    copy->at("a")->atIndex(0)->setValue("changed");
    EXPECT_EQ(root->at("a")->value(), "1");
    EXPECT_EQ(root->at("a")->atIndex(0)->value(), "2");
}

// Both calls take the tag and source of b. merge keeps the value, uniqueness and null flag of a
// and adds b's children by the usual rules, so y stays. copy takes those fields from b as well and
// drops a's children first, so y is gone.
TEST(ZAMLNode, CopyAndMerge)
{
    const ZAMLNodePtr a = valued("a", "va");
    a->setSource("a:1");
    a->writeAt("x", 1);
    a->writeAt("y", 1);
    const ZAMLNodePtr b = valued("b", "vb", false);
    b->setSource("b:2");
    b->setNull(true);
    b->writeAt("x", 2);
    b->writeIn(3);

    const ZAMLNodePtr merged = a->clone();
    merged->merge(*b);
    EXPECT_EQ(merged->tag(), "b");
    EXPECT_EQ(merged->source(), "b:2");
    EXPECT_EQ(merged->value(), "va");
    EXPECT_TRUE(merged->isUnique());
    EXPECT_FALSE(merged->isNull());
    EXPECT_EQ(dumpTree(*merged), "x! =2 @\ny! =1 @\n- =3 @\n");

    const ZAMLNodePtr copied = a->clone();
    copied->copy(*b);
    EXPECT_EQ(copied->tag(), "b");
    EXPECT_EQ(copied->value(), "vb");
    EXPECT_FALSE(copied->isUnique());
    EXPECT_TRUE(copied->isNull());
    EXPECT_EQ(dumpTree(*copied), "x! =2 @\n- =3 @\n");
    // copy clones the children, so later changes to the copied tree do not reach b.
    EXPECT_NE(copied->atIndex(0), b->atIndex(0));
}

// Classifiers that count their calls: the tag's length, and its first byte.
int lengthCalls = 0;
int firstByteCalls = 0;
// The comma operator counts the call before the result is returned. The counters are shared by the
// whole program, so a test must reset them before relying on their values.
uint16_t byLength(std::string_view tag) { return ++lengthCalls, uint16_t(tag.size()); }
uint16_t byFirstByte(std::string_view tag) { return ++firstByteCalls, uint16_t(tag.empty() ? 0 : tag.front()); }

// A node keeps one class together with the classifier that gave it. Asking with another classifier
// displaces that answer, which is why the count for byLength rises to 2 after byFirstByte was
// used, and not because the tag changed.
TEST(ZAMLNode, TagClassIsWorkedOutOncePerTagAndClassifier)
{
    lengthCalls = firstByteCalls = 0;
    const ZAMLNodePtr node = valued("abc", "1");
    EXPECT_EQ(node->tagClass(byLength), 3);
    EXPECT_EQ(node->tagClass(byLength), 3);
    EXPECT_EQ(lengthCalls, 1);

    // Another classifier gets its own answer, and the first one asks again.
    EXPECT_EQ(node->tagClass(byFirstByte), 'a');
    EXPECT_EQ(node->tagClass(byLength), 3);
    EXPECT_EQ(lengthCalls, 2);
    EXPECT_EQ(firstByteCalls, 1);

    // Every way the tag changes is seen.
    node->setTag("abcdef");
    // Each new tag has a different length from the one before it, 3, 6, 2, 4 and then 5, so a
    // class left over from an earlier tag would show up as a wrong number.
    EXPECT_EQ(node->tagClass(byLength), 6);
    const ZAMLNodePtr other = valued("xy", "2");
    node->merge(*other);
    EXPECT_EQ(node->tagClass(byLength), 2);
    node->copy(*valued("wxyz", "3"));
    EXPECT_EQ(node->tagClass(byLength), 4);
    const ZAMLNodePtr over = ZAMLNode::mergedSharing(*node, *valued("uvwxy", "4"), [](const ZAMLNode&) { return true; });
    EXPECT_EQ(over->tagClass(byLength), 5);

    // A unique namesake taking an old node's place merges into it under the
    // old node's tag.
    const ZAMLNodePtr parent = ZAMLNode::create("p");
    const ZAMLNodePtr old = ZAMLNode::create("k", true);
    old->writeAt("a", 1);
    parent->addChild(old);
    const ZAMLNodePtr newer = ZAMLNode::create("k", true);
    newer->writeAt("b", 2);
    // Asking here makes newer hold a class of its own before it is merged into the place of old.
    EXPECT_EQ(newer->tagClass(byLength), 1);
    parent->addChild(newer);
    EXPECT_EQ(parent->atIndex(0)->tagClass(byLength), 1);

    // A clone keeps the class of its (same) tag; changing it then is its own.
    lengthCalls = 0;
    // The clone is asked right after the counter went to zero. A count still at 0 shows that the
    // class came along with the tag and was not worked out again.
    const ZAMLNodePtr copy = node->clone();
    EXPECT_EQ(copy->tagClass(byLength), 4);
    EXPECT_EQ(lengthCalls, 0);
    copy->setTag("a");
    EXPECT_EQ(copy->tagClass(byLength), 1);
    // The class is not shared between the two: setting a new tag on the copy leaves the 4 of node
    // in place.
    EXPECT_EQ(node->tagClass(byLength), 4);
}

// A typed read is kept for the next read of that type; any other type, and
// any change of the value, reads the text again.
TEST(ZAMLNode, TypedReadsFollowEveryChangeOfTheValue)
{
    // The reads alternate between types on purpose. The text "12" is a valid int and float but no
    // bool, so a kept result returned for the wrong type would give a value where an exception is
    // due.
    const ZAMLNodePtr node = valued("k", "12");
    EXPECT_EQ(node->value<int>(), 12);
    EXPECT_EQ(node->value<int>(), 12);
    EXPECT_EQ(node->value<float>(), 12.0f);
    EXPECT_THROW(node->value<bool>(), ZAMLException);
    EXPECT_EQ(node->value<int>(), 12);
    EXPECT_THROW(node->value<bool>(), ZAMLException); // a failure is not kept

    node->setValue("13");
    // setValue, write and copy each replace the text by a different route, and the int read just
    // before each of them must not be returned afterwards.
    EXPECT_EQ(node->value<int>(), 13);
    node->write(14);
    EXPECT_EQ(node->value<int>(), 14);
    node->copy(*valued("other", "15"));
    EXPECT_EQ(node->value<int>(), 15);
    node->setValue("x");
    EXPECT_THROW(node->value<int>(), ZAMLException);

    // Colours start from white, and every type keeps its own form.
    const ZAMLNodePtr color = valued("c", "#ff000080");
    EXPECT_EQ(color->value<Color>(), Color(255, 0, 0, 128));
    EXPECT_EQ(color->value<Color>(), Color(255, 0, 0, 128));
    // Point and Size hold the same two numbers, so a kept result must be told apart by its type,
    // not by its content. Going back to Point after Size checks both directions.
    const ZAMLNodePtr pair = valued("p", "3 4");
    EXPECT_EQ(pair->value<Point>(), Point(3, 4));
    EXPECT_EQ(pair->value<Size>(), Size(3, 4));
    EXPECT_EQ(pair->value<Point>(), Point(3, 4));

    // A namesake merged over a node with children takes the old value, which
    // is read afresh.
    const ZAMLNodePtr parent = ZAMLNode::create("p");
    const ZAMLNodePtr old = valued("n", "1");
    old->writeAt("a", 1);
    parent->addChild(old);
    const ZAMLNodePtr newer = valued("n", "2");
    newer->writeAt("b", 2);
    // Reading before the merge leaves 2 as a kept result in newer. The merged node has the text
    // "1" from old, so carrying that result over would make the read below return 2.
    EXPECT_EQ(newer->value<int>(), 2);
    parent->addChild(newer);
    EXPECT_EQ(parent->atIndex(0)->value<int>(), 1);

    // A clone reads its own value.
    const ZAMLNodePtr copy = pair->clone();
    copy->setValue("5 6");
    EXPECT_EQ(copy->value<Point>(), Point(5, 6));
    EXPECT_EQ(pair->value<Point>(), Point(3, 4));
}

// Points and sizes read as the general casts read them, whichever way the
// text is taken: the usual two runs of digits, and every form beside it.
TEST(ZAMLNode, PointsAndSizesReadAsTheGeneralCastsDo)
{
    // Length matters here: nine digits cannot overflow an int, while ten may, as 2147483647 fits
    // and 2147483648 does not. The rest are neighbours of the plain "1 2" form, with signs, extra
    // or other white space, missing parts and trailing text.
    const char* const texts[] = {
        "7 0", "0 0", "12 345", "123456789 987654321", "1234567890 1", "1 1234567890", "2147483647 2147483647",
        "2147483648 1", "-1 2", "1 -2", "-0 0", "+1 2", "1  2", " 1 2", "1 2 ", "1\t2", "1", "", " ", "a b", "1 2x",
        "1x 2", "0x10 2", "1 2 3", "007 08",
    };
    // The argument gives both the type to read and the value that the cast starts from. It is
    // passed by value, so T is plain Point or Size and the cast can overwrite it to become the
    // expected result.
    const auto readsAsTheCast = [](const char* text, auto start) {
        using T = decltype(start);
        const bool read = stdext::try_cast(text, start);
        const ZAMLNodePtr node = valued("k", text);
        if (read)
            EXPECT_EQ(node->value<T>(), start);
        else
            EXPECT_THROW(node->value<T>(), ZAMLException);
    };
    for (const char* text : texts) {
        // The quotes make leading and trailing spaces visible when a case fails.
        SCOPED_TRACE(std::string("'") + text + "'");
        // Starting from -5 -5 and not from zero lets a component that the cast leaves unset show
        // up as a difference.
        readsAsTheCast(text, Point(-5, -5));
        readsAsTheCast(text, Size(-5, -5));
    }
}

TEST(ZAMLNode, SharingCopyTakesTheChosenChildrenThemselvesAndClonesTheRest)
{
    // The predicate picks plain nodes, whatever the lambda is called. The children made by writeAt
    // are unique and get cloned, while W and C are plain and are taken over as the same objects.
    const auto shareTagged = [](const ZAMLNode& node) { return !node.isUnique(); };
    const ZAMLNodePtr base = valued("base", "v");
    base->setSource("base:1");
    base->writeAt("x", 1);
    const ZAMLNodePtr baseWidget = ZAMLNode::create("W");
    baseWidget->writeAt("id", "inner");
    base->addChild(baseWidget);

    const ZAMLNodePtr widget = ZAMLNode::create("top");
    widget->setSource("top:5");
    widget->writeAt("x", 2);
    const ZAMLNodePtr child = ZAMLNode::create("C");
    widget->addChild(child);
    // A plain node that replaces a unique namesake is made unique and merged
    // with it: the caller's node must not be the one changed.
    const ZAMLNodePtr replacing = ZAMLNode::create("W");
    replacing->writeAt("id", "outer");
    const ZAMLNodePtr uniqueW = ZAMLNode::create("W", true);
    uniqueW->writeAt("k", 1);

    const ZAMLNodePtr copy = base->cloneSharing(shareTagged);
    copy->mergeSharing(*widget, shareTagged);
    // The expected tree comes from a full clone and merge. The lambda returns a temporary pointer
    // that lives until the end of the statement, long enough for dumpTree to read through it.
    const std::string expected = dumpTree(*[&] {
        const ZAMLNodePtr plain = base->clone();
        plain->merge(*widget);
        return plain;
    }());
    EXPECT_EQ(dumpTree(*copy), expected);
    EXPECT_EQ(copy->tag(), "top");
    EXPECT_EQ(copy->source(), "top:5");
    // Equal dumps do not tell shared from cloned, so identity is compared: x is unique and must be
    // a new node, while W and C must be the very nodes of base and widget.
    EXPECT_NE(copy->get("x"), widget->get("x"));
    EXPECT_EQ(copy->get("W"), baseWidget);
    EXPECT_EQ(copy->get("C"), child);
    // Made at once, the same node with the same children shared.
    const ZAMLNodePtr atOnce = ZAMLNode::mergedSharing(*base, *widget, shareTagged);
    EXPECT_EQ(dumpTree(*atOnce), expected);
    EXPECT_EQ(atOnce->tag(), "top");
    EXPECT_EQ(atOnce->value(), "v");
    EXPECT_EQ(atOnce->source(), "top:5");
    EXPECT_NE(atOnce->get("x"), widget->get("x"));
    EXPECT_EQ(atOnce->get("W"), baseWidget);
    EXPECT_EQ(atOnce->get("C"), child);

    const ZAMLNodePtr holder = ZAMLNode::create();
    holder->addChild(uniqueW);
    // Here sharing would be allowed for replacing, as it is plain, but uniqueW stands in its place
    // and both have children. The outcome must be a third node, with k from the old one first and
    // id after it.
    holder->mergeSharing(*[&] {
        const ZAMLNodePtr other = ZAMLNode::create();
        other->addChild(replacing);
        return other;
    }(), shareTagged);
    EXPECT_EQ(dumpTree(*holder), "W! @\n  k! =1 @\n  id! =outer @\n");
    // Neither input may show traces of the merge: replacing stays plain with one child, and
    // uniqueW does not gain id.
    EXPECT_FALSE(replacing->isUnique());
    EXPECT_EQ(dumpTree(*replacing), "id! =outer @\n");
    EXPECT_EQ(dumpTree(*uniqueW), "k! =1 @\n");

    // A unique node takes a namesake's place as it is, unless both have
    // children to merge.
    const auto shareAll = [](const ZAMLNode&) { return true; };
    // The order in target decides the result, not the order in source. The unique y drops both
    // plain ones and stands where the first was, and x keeps its place in front although source
    // lists it later.
    const ZAMLNodePtr target = ZAMLNode::create();
    target->writeAt("x", 1);
    target->addChild(ZAMLNode::create("y"));
    target->addChild(ZAMLNode::create("y"));
    target->addChild(uniqueW);
    const ZAMLNodePtr source = ZAMLNode::create();
    source->writeAt("y", 2);
    source->writeAt("x", 3);
    const ZAMLNodePtr uniqueW2 = ZAMLNode::create("W", true);
    uniqueW2->writeAt("k", 2);
    source->addChild(uniqueW2);
    target->mergeSharing(*source, shareAll);
    EXPECT_EQ(dumpTree(*target), "x! =3 @\ny! =2 @\nW! @\n  k! =2 @\n");
    // x and y have no children to combine, so the nodes of source are taken as they are. W has
    // children on both sides, so a new node is needed, and neither original is changed.
    EXPECT_EQ(target->get("x"), source->get("x"));
    EXPECT_EQ(target->get("y"), source->get("y"));
    EXPECT_NE(target->get("W"), uniqueW2);
    EXPECT_EQ(dumpTree(*uniqueW), "k! =1 @\n");
}

// A merged copy appends the children whose tags are new without looking for
// namesakes; tags that share the marker of one already there ("x" and "av"
// do) still go through the full rules. Either way it equals clone and merge.
TEST(ZAMLNode, SharingMergeEqualsCloneAndMergeWhateverTheTags)
{
    struct Child
    {
        const char* tag;
        bool unique;
        bool withChild;
    };
    // Values and extra keys carry the position in the list, so the dump tells which child won: a
    // third child with withChild set has the value 3 and a child k3 with the value 3.
    const auto build = [](const std::vector<Child>& children) {
        const ZAMLNodePtr node = ZAMLNode::create("n");
        int i = 0;
        for (const Child& c : children) {
            const ZAMLNodePtr child = valued(c.tag, std::to_string(++i), c.unique);
            if (c.withChild)
                child->writeAt("k" + std::to_string(i), i);
            // The lists go through the normal rules while they are built, so a node can end up
            // with fewer children than listed. A unique x followed by a plain x leaves a single x.
            node->addChild(child);
        }
        return node;
    };
    // Each case is the children of the base followed by those merged over it. They cover new tags,
    // replacement in place and out of order, plain duplicates, items without a tag and an empty
    // base.
    const std::vector<std::pair<std::vector<Child>, std::vector<Child>>> cases{
        { { { "x", true, false } }, { { "av", true, false } } },
        { { { "x", true, false }, { "av", true, false } }, { { "av", true, false }, { "x", false, false } } },
        { { { "x", true, true } }, { { "x", true, true }, { "x", false, false } } },
        { { { "W", false, false }, { "W", false, false } }, { { "W", true, false } } },
        { { { "", false, false }, { "a", true, false } }, { { "", false, false }, { "a", false, true } } },
        { {}, { { "S1", false, true }, { "S1", false, true }, { "id", true, false } } },
        // Unique keys replacing unique ones, beside plain namesakes of others.
        { { { "a", true, false }, { "b", true, false }, { "c", false, false }, { "c", false, false } },
          { { "b", true, false }, { "a", true, false }, { "c", true, false } } },
        // A plain namesake made unique by a replacement is replaced in turn.
        { { { "b", false, false }, { "c", false, false } }, { { "b", true, true }, { "b", false, false }, { "c", false, true } } },
    };
    for (const auto& [baseChildren, overChildren] : cases) {
        const ZAMLNodePtr base = build(baseChildren);
        const ZAMLNodePtr over = build(overChildren);
        SCOPED_TRACE(dumpTree(*base) + "+\n" + dumpTree(*over));
        const ZAMLNodePtr plain = base->clone();
        plain->merge(*over);
        // Which children of a merged node are the base's or over's own.
        const auto sharedOnes = [&base, &over](const ZAMLNode& merged) {
            // Gives one letter per child in order, s for a node found by address in base or over
            // and c for a fresh one. Merging av over x gives "ss" when everything may be shared
            // and "cc" when nothing may.
            std::string marks;
            for (int i = 0; i < merged.size(); ++i) {
                const ZAMLNode* child = merged.atIndex(i).get();
                bool own = false;
                for (const ZAMLNode* source : { base.get(), over.get() })
                    for (int j = 0; j < source->size(); ++j)
                        own = own || source->atIndex(j).get() == child;
                marks += own ? 's' : 'c';
            }
            return marks;
        };
        // Sharing may change who owns a child but not what the tree contains, so both settings are
        // held to the same plain result.
        for (const bool shareAll : { false, true }) {
            const auto share = [shareAll](const ZAMLNode&) { return shareAll; };
            const ZAMLNodePtr childByChild = ZAMLNode::mergedSharing(*base, *over, share);
            EXPECT_EQ(dumpTree(*childByChild), dumpTree(*plain));
            EXPECT_EQ(dumpTree(*base->cloneSharing(share)), dumpTree(*base));
            // What was found of the base's list first: taken whole where every
            // child is shared and none replaces another, child by child where
            // one is copied or two tags share a bit; the same node either way,
            // sharing the same children.
            const ZAMLNode::SharedList baseList = base->sharedList(share);
            // The list belongs to this base and this predicate, so it is made anew for each
            // setting of shareAll and passed along with the same two.
            const ZAMLNodePtr fromList = ZAMLNode::mergedSharing(*base, *over, share, nullptr, &baseList);
            EXPECT_EQ(dumpTree(*fromList), dumpTree(*plain));
            // The dump cannot reveal a child that was cloned where it should be shared, so the
            // marks of the two routes are compared as well.
            EXPECT_EQ(sharedOnes(*fromList), sharedOnes(*childByChild));
        }
    }
}

// Null children stand at the start, between the others and at the end, so the view has to skip
// them at each of these points, including while looking for its first child and its end.
TEST(ZAMLNode, ChildrenAreReadInPlaceAndOutliveATemporaryParent)
{
    const ZAMLNodePtr root = ZAMLNode::create();
    const ZAMLNodePtr nullChild = nulled("n");
    root->addChild(nullChild);
    root->addChild(ZAMLNode::create("a"));
    root->addChild(nullChild->clone());
    root->addChild(ZAMLNode::create("b"));
    root->addChild(nullChild->clone());

    std::string tags;
    for (const ZAMLNodePtr& child : root->children())
        tags += child->tag();
    EXPECT_EQ(tags, "ab");
    EXPECT_EQ(root->children().front()->tag(), "a");
    // Storing the view in a ZAMLNodeList gives a list of its own, with the null children already
    // left out, that can be indexed.
    const ZAMLNodeList kept = root->children();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1]->tag(), "b");

    // A loop that removes as it goes never reads past the end.
    int visited = 0;
    for (const ZAMLNodePtr& child : root->children()) {
        ++visited;
        // The loop variable refers to an entry of the list being changed, so a separate pointer is
        // passed to keep the child alive and the argument valid during the removal.
        root->removeChild(ZAMLNodePtr(child));
    }
    // Removing shifts the remaining children under the running loop, so one may be passed over.
    // The test therefore sets an upper limit and no exact count.
    EXPECT_LE(visited, 2);

    const ZAMLNodePtr onlyNull = ZAMLNode::create("r");
    onlyNull->addChild(nullChild);
    EXPECT_TRUE(onlyNull->children().empty());
    // There is no first child to return once the null one is skipped, so front raises just as it
    // would for a missing child.
    EXPECT_THROW(onlyNull->children().front(), ZAMLException);

    std::istringstream in("A\n  x: 1\nB\n");
    tags.clear();
    // The document is a temporary that nothing else holds, and the loop keeps just the view
    // returned by children(). The view has to keep the document alive, or the loop would read
    // freed nodes. B has no x, so it adds the default "-".
    for (const ZAMLNodePtr& child : ZAMLDocument::parse(in, "t.zaml")->children())
        tags += child->tag() + child->valueAt<std::string>("x", "-");
    EXPECT_EQ(tags, "A1B-");
}

TEST(ZAMLNode, ADocumentsChildrenViewKeepsTheDocumentUntilTheViewGoes)
{
    // A weak pointer watches the document without owning it, so it does not affect the lifetime
    // being tested.
    std::weak_ptr<ZAMLNode> watched;
    {
        const ZAMLNodeChildren view = [&] {
            std::istringstream in("A\nB\n");
            const ZAMLDocumentPtr doc = ZAMLDocument::parse(in, "t.zaml");
            watched = doc;
            return doc->children();
        }();
        // The lambda has returned and its own pointer is gone, so the view is what still holds the
        // document.
        EXPECT_FALSE(watched.expired());
        std::string tags;
        for (const ZAMLNodePtr& child : view)
            tags += child->tag();
        EXPECT_EQ(tags, "AB");
    }
    // The view went out of scope with the block above, and with it the last owner. A document
    // still alive here would mean that a reference is kept somewhere.
    EXPECT_TRUE(watched.expired());
}

TEST(ZAMLNode, RemoveChildComparesIdentity)
{
    const ZAMLNodePtr root = ZAMLNode::create();
    const ZAMLNodePtr first = ZAMLNode::create("a");
    root->addChild(first);
    root->addChild(ZAMLNode::create("a"));
    // The clone has the same tag and content as first, yet nothing is removed, and no error is
    // raised for a node that is not a child.
    root->removeChild(first->clone());
    EXPECT_EQ(root->size(), 2);
    root->removeChild(first);
    ASSERT_EQ(root->size(), 1);
    // The node left is the other a, which shows that removal by tag did not take the wrong one or
    // both.
    EXPECT_NE(root->atIndex(0), first);
}

TEST(ZAMLNode, DocumentIsAnEmptyRoot)
{
    const ZAMLDocumentPtr doc = ZAMLDocument::create();
    EXPECT_TRUE(doc->tag().empty());
    EXPECT_TRUE(doc->value().empty());
    EXPECT_TRUE(doc->source().empty());
    EXPECT_EQ(doc->size(), 0);
    // Even without children the text ends with a line feed, so an empty document gives one empty
    // line and not an empty string.
    EXPECT_EQ(doc->emit(), "\n");
}

} // namespace
