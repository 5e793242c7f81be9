/*
 * Pins down how the stdext helpers turn text into values and back: formatting, exception messages,
 * readable type names, casts and typed splitting. The throwing cast, the bool-returning try_cast
 * and cast_or_default are checked mostly through tables of accepted and refused texts, because the
 * grammar differs by target type. Failure messages are compared whole with what castMessage
 * builds, so type names and wording are part of the contract. The tests share only constants and
 * that helper, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "stdext/Position.h"
#include "stdext/cast.h"

namespace {

// The spelling libstdc++ gives std::string under its newer ABI, inline namespace and space before
// the last bracket included. Comparisons are exact, so another standard library would need another
// constant.
const std::string StringTypeName = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";

std::string castMessage(const std::string& from, const std::string& to)
{
    return "failed to cast value of type '" + from + "' to type '" + to + "'";
}

// A scoped enum does not convert to a number implicitly, so format_string has to convert it itself
// before "%d" can print 7.
enum class Sample : uint8_t { A = 7 };

} // namespace

TEST(FormatString, FormatsLongAndEmptyResultsAndTakesStringArguments)
{
    EXPECT_EQ(stdext::format_string("unhandled opcode %d in message %s", 200, std::string("login")), "unhandled opcode 200 in message login");
    EXPECT_EQ(stdext::format_string("%s", ""), "");
    EXPECT_EQ(stdext::format_string(""), "");
    // The view ends before "ef" with no terminator there. A formatter that handed its raw pointer
    // to "%s" would give "[bcdef]".
    EXPECT_EQ(stdext::format_string("[%s]", std::string_view("abcdef").substr(1, 3)), "[bcd]");
    // 1.25 is exact in binary, so one decimal is a tie, and rounding to even gives 1.2 rather than
    // 1.3.
    EXPECT_EQ(stdext::format_string("%d %d %.1f", static_cast<uint8_t>(250), static_cast<int16_t>(-3), 1.25f), "250 -3 1.2");
    EXPECT_EQ(stdext::format_string("%d", Sample::A), "7");
    EXPECT_EQ(stdext::format_string("100%%"), "100%");
    // Long enough that a result cut to a small fixed buffer would show up.
    const std::string longText(5000, 'x');
    EXPECT_EQ(stdext::format_string("<%s>", longText), "<" + longText + ">");
}

TEST(StdextException, CarriesPlainAndFormattedMessagesAndCopies)
{
    // With no further arguments the text is taken literally, so the trailing percent sign survives
    // and is not read as a conversion.
    const stdext::exception plain("plain text with 100%");
    EXPECT_STREQ(plain.what(), "plain text with 100%");
    const stdext::exception formatted("corrupt data (id: %d, category: %d, count: %d, lastAttr: %d)", 1, 2, 3, 4);
    EXPECT_STREQ(formatted.what(), "corrupt data (id: 1, category: 2, count: 3, lastAttr: 4)");
    const stdext::exception copy = formatted;
    EXPECT_STREQ(copy.what(), formatted.what());
    EXPECT_STREQ(stdext::exception(std::string("from string")).what(), "from string");
}

TEST(StdextException, CastExceptionMessageNamesBothTypes)
{
    stdext::cast_exception e;
    EXPECT_STREQ(e.what(), "");
    // The template arguments go source first, then target. Until this call what() is the empty
    // string.
    e.setMessage<std::string, int>();
    EXPECT_EQ(std::string(e.what()), castMessage(StringTypeName, "int"));
    // Reading through the base reference shows that what() is overridden, so handlers for
    // std::exception see the same message.
    const std::exception& asStd = e;
    EXPECT_EQ(std::string(asStd.what()), castMessage(StringTypeName, "int"));
}

TEST(CppTypeName, NamesAreDemangledAndCached)
{
    EXPECT_EQ(stdext::cpp_type_name<int>(), "int");
    EXPECT_EQ(stdext::cpp_type_name<std::string>(), StringTypeName);
    EXPECT_EQ(stdext::cpp_type_name<std::string_view>(), "std::basic_string_view<char, std::char_traits<char> >");
    EXPECT_EQ(stdext::cpp_type_name<uint8_t>(), "unsigned char");
    EXPECT_EQ(stdext::cpp_type_name<Color>(), "Color");
    EXPECT_EQ(stdext::cpp_type_name<TPoint<int>>(), "TPoint<int>");
    EXPECT_EQ(stdext::cpp_type_name<Position>(), "Position");
    EXPECT_EQ(stdext::cpp_type_name<std::shared_ptr<Color>>(), "std::shared_ptr<Color>");
    // Addresses are compared, not text: repeated lookups must return the one stored string, and
    // cpp_type_name must share it with demangle_type.
    EXPECT_EQ(&stdext::demangle_type(typeid(Color)), &stdext::demangle_type(typeid(Color)));
    EXPECT_EQ(&stdext::cpp_type_name<Color>(), &stdext::demangle_type(typeid(Color)));
}

TEST(CppTypeName, ConcurrentLookupsAgree)
{
    std::vector<std::thread> threads;
    std::vector<const std::string*> seen(8);
    // Each thread writes only its own slot, and i is captured by value because the loop goes on
    // changing it. The slots are read only after the joins.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = &stdext::demangle_type(typeid(std::vector<double>)); });
    for (auto& t : threads)
        t.join();
    for (const auto* name : seen) {
        EXPECT_EQ(name, seen[0]);
        EXPECT_EQ(*name, "std::vector<double, std::allocator<double> >");
    }
}

// Empty text and a lone minus read as zero, and numbers out of range clamp to the nearest limit
// instead of failing: 2147483648 becomes 2147483647.
TEST(CastInt, FollowsTheIntegerRule)
{
    struct Case { std::string text; int expected; };
    const Case cases[] = {
        { "12", 12 }, { "-5", -5 }, { "", 0 }, { "-", 0 }, { "007", 7 }, { "-0", 0 },
        { "2147483647", 2147483647 }, { "2147483648", std::numeric_limits<int>::max() },
        { "-2147483648", std::numeric_limits<int>::min() }, { "-2147483649", std::numeric_limits<int>::min() },
        { "99999999999999999999999999", std::numeric_limits<int>::max() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::cast<int>(c.text), c.expected) << c.text;
}

TEST(CastInt, RejectsOtherTextsWithTheCastException)
{
    // A minus is allowed only once and in front, and blanks, plus signs, fractions and hex
    // prefixes are refused. ADD_FAILURE records without leaving the loop, so the remaining texts
    // are still tried.
    for (const char* text : { "1-2", "12a", " 12", "12 ", "+1", "1.5", "--1", "0x10" }) {
        try {
            stdext::cast<int>(std::string(text));
            ADD_FAILURE() << "no exception for " << text;
        } catch (const stdext::cast_exception& e) {
            EXPECT_EQ(std::string(e.what()), castMessage(StringTypeName, "int")) << text;
        }
    }
}

TEST(CastInt, LongClampsToThirtyTwoBitsAsTheFormatExpects)
{
    // 5000000000 would fit a 64-bit long, yet the result stops at the 32-bit maximum.
    EXPECT_EQ(stdext::cast<long>("5000000000"), 2147483647L);
    EXPECT_EQ(stdext::cast<long>("-42"), -42L);
    EXPECT_THROW(stdext::cast<long>("4-2"), stdext::cast_exception);
}

TEST(TryCast, BoolAcceptsExactlyTrueAndFalse)
{
    bool out = false;
    EXPECT_TRUE(stdext::try_cast<bool>("true", out));
    EXPECT_TRUE(out);
    EXPECT_TRUE(stdext::try_cast<bool>("false", out));
    EXPECT_FALSE(out);
    for (const char* text : { "True", "1", "", "false ", "yes" }) {
        // Reset to true before each text, so a failed parse that stored false would be noticed.
        out = true;
        EXPECT_FALSE(stdext::try_cast<bool>(text, out)) << text;
        EXPECT_TRUE(out) << "output changed by " << text;
    }
}

TEST(TryCast, DoubleFollowsTheDecimalRule)
{
    struct Case { std::string text; bool ok; double value; };
    // A leading dot is accepted only after a minus: "-.5" reads as -0.5 while ".5" is refused.
    // Empty text is a valid zero, whereas exponents, a trailing dot, "nan" and "inf" are not
    // numbers here.
    const Case cases[] = {
        { "-.5", true, -0.5 }, { "1.25", true, 1.25 }, { "", true, 0.0 }, { "-3", true, -3.0 }, { "0.5", true, 0.5 },
        { ".5", false, 0 }, { "5.", false, 0 }, { "1.2.3", false, 0 }, { "1e5", false, 0 }, { "1-", false, 0 },
        { " 1", false, 0 }, { "nan", false, 0 }, { "inf", false, 0 },
        // Beyond the double range: no usable number.
        { "1" + std::string(400, '0'), false, 0 },
    };
    for (const auto& c : cases) {
        // A marker that no case expects, so the check below can tell an untouched output from a
        // written one.
        double out = 123.0;
        EXPECT_EQ(stdext::try_cast<double>(c.text, out), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(out, c.value) << c.text;
        else
            EXPECT_EQ(out, 123.0) << c.text;
    }
}

TEST(TryCast, FloatRefusesValuesBeyondTheFloatRange)
{
    float out = 0;
    EXPECT_TRUE(stdext::try_cast<float>("3.5", out));
    EXPECT_EQ(out, 3.5f);
    // One followed by 40 zeros fits a double but exceeds the float maximum of about 3.4e38, so the
    // range check must be made against float.
    EXPECT_FALSE(stdext::try_cast<float>("1" + std::string(40, '0'), out));
    EXPECT_THROW(stdext::cast<float>("-1" + std::string(40, '0')), stdext::cast_exception);
}

TEST(TryCast, StreamCastsMustConsumeTheWholeText)
{
    struct Case { const char* text; bool ok; int x; int y; };
    // Blanks before a number are skipped as a stream does, but a single blank after the last one
    // makes the cast fail. 99999999999 does not fit an int, so it fails too instead of clamping as
    // cast<int> does.
    const Case cases[] = {
        { "1 2", true, 1, 2 }, { "  -3   4", true, -3, 4 },
        { "1 2 ", false, 0, 0 }, { "1", false, 0, 0 }, { "1 2 3", false, 0, 0 }, { "a b", false, 0, 0 },
        { "99999999999 1", false, 0, 0 }, { "", false, 0, 0 }, { "1,2", false, 0, 0 },
    };
    for (const auto& c : cases) {
        Point point;
        EXPECT_EQ(stdext::try_cast<Point>(c.text, point), c.ok) << c.text;
        Size size;
        EXPECT_EQ(stdext::try_cast<Size>(c.text, size), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(point, Point(c.x, c.y));
            EXPECT_EQ(size, Size(c.x, c.y));
        }
    }
    PointF pointF;
    EXPECT_TRUE(stdext::try_cast<PointF>("1.5 -2", pointF));
    EXPECT_EQ(pointF, PointF(1.5f, -2.0f));
}

// Decimals are read as atof reads the same text, to the last bit.
TEST(TryCast, DecimalsReadAsAtofReadsThem)
{
    for (const char* text : { "0.1", "-0", "0.30000000000000004", "123456789012345678901234567890", "2.2250738585072014",
                              "-", "", "7", "1.7976931348623157", "0.000000000000000000000000000001" }) {
        double value = 42;
        ASSERT_TRUE(stdext::try_cast<double>(text, value)) << text;
        const double expected = std::atof(text);
        // Bytes are compared because == treats -0.0 and 0.0 as equal, and "-0" must keep its sign.
        EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
    }
}

// Plain pairs are read without a stream; they must give what the stream gives.
TEST(TryCast, PlainIntegerPairsReadAsTheStreamReadsThem)
{
    for (const char* text : { "-0 7", "123456789 -987654321", "1234567890 1", "0123 10", "+1 2", "- 1", "1 -", "1  2", "-1 -2" }) {
        Point expected;
        std::istringstream in{ std::string(text) };
        in >> expected;
        // The fail() test must come first: peek() also reports end of file on a stream that has
        // already failed, as with "- 1".
        const bool streamOk = !in.fail() && in.peek() == std::char_traits<char>::eof();
        Point point;
        EXPECT_EQ(stdext::try_cast<Point>(text, point), streamOk) << text;
        Size size;
        EXPECT_EQ(stdext::try_cast<Size>(text, size), streamOk) << text;
        if (streamOk) {
            EXPECT_EQ(point, expected) << text;
            EXPECT_EQ(size, Size(expected.x, expected.y)) << text;
        }
    }
}

TEST(TryCast, RectReadsPositionAndSize)
{
    Rect rect;
    ASSERT_TRUE(stdext::try_cast<Rect>("10 20 30 40", rect));
    EXPECT_EQ(rect.left(), 10);
    EXPECT_EQ(rect.top(), 20);
    // The right and bottom edges are inclusive: 10 + 30 - 1 = 39 and 20 + 40 - 1 = 59.
    EXPECT_EQ(rect.right(), 39);
    EXPECT_EQ(rect.bottom(), 59);
    EXPECT_FALSE(stdext::try_cast<Rect>("10 20 30", rect));
    EXPECT_FALSE(stdext::try_cast<Rect>("10 20 30 40 ", rect));
    // Extreme corners wrap instead of overflowing.
    ASSERT_TRUE(stdext::try_cast<Rect>("2147483647 0 3 1", rect));
    // 2147483647 + 3 - 1 is two past the maximum, which wraps to the minimum plus one.
    EXPECT_EQ(rect.right(), std::numeric_limits<int>::min() + 1);
}

TEST(CastColor, RaisesFromStringToColorAndStartsWhite)
{
    EXPECT_EQ(stdext::cast<Color>("red"), Color::red);
    EXPECT_EQ(stdext::cast<Color>("#00ff0080"), Color(0, 255, 0, 128));
    try {
        stdext::cast<Color>("#fff");
        ADD_FAILURE() << "no exception";
    } catch (const stdext::cast_exception& e) {
        // The source is named as std::string although a literal was passed.
        EXPECT_EQ(std::string(e.what()), castMessage(StringTypeName, "Color"));
    }
    EXPECT_THROW(stdext::cast<Color>("red "), stdext::cast_exception);
    EXPECT_THROW(stdext::cast<Color>("#zz0000"), std::runtime_error);
}

TEST(CastOrDefault, PrintsTheCastErrorAndReturnsZero)
{
    EXPECT_EQ(stdext::cast_or_default<uint32_t>("42"), 42u);
    // Leading blanks are skipped here, unlike in cast<int>. Trailing blanks and empty text count
    // as errors.
    EXPECT_EQ(stdext::cast_or_default<uint32_t>("  42"), 42u);
    for (const char* text : { "abc", "42 ", "4 2", "" }) {
        // Reading the captured output ends the capture, so it is started again for each text.
        testing::internal::CaptureStdout();
        EXPECT_EQ(stdext::cast_or_default<uint32_t>(text), 0u) << text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "CAST ERROR: " + castMessage("std::basic_string_view<char, std::char_traits<char> >", "unsigned int") + "\n");
    }
    // Captured only to keep the expected error line out of the test log.
    testing::internal::CaptureStdout();
    EXPECT_EQ(stdext::cast_or_default<int>("x", 9), 9);
    testing::internal::GetCapturedStdout();
}

TEST(CastToString, WritesValuesAsAStreamDoes)
{
    EXPECT_EQ(stdext::cast<std::string>(Position(100, -2, 7)), "100 -2 7");
    EXPECT_EQ(stdext::cast<std::string>(Point(3, 4)), "3 4");
    EXPECT_EQ(stdext::cast<std::string>(Size(5, 6)), "5 6");
    EXPECT_EQ(stdext::cast<std::string>(Color::red), "#ff0000ff");
    EXPECT_EQ(stdext::cast<std::string>(-5), "-5");
    // Written as a number, where a plain stream would emit the character with code 7.
    EXPECT_EQ(stdext::cast<std::string>(static_cast<uint8_t>(7)), "7");
    EXPECT_EQ(stdext::cast<std::string>(2.5), "2.5");
    EXPECT_EQ(stdext::cast<std::string>("text"), "text");
    // A null C string is treated as empty text, hence "" and, by the integer rule, 0.
    const char* none = nullptr;
    EXPECT_EQ(stdext::cast<std::string>(none), "");
    EXPECT_EQ(stdext::cast<int>(none), 0);
    // Booleans are written so that they read back.
    EXPECT_EQ(stdext::cast<std::string>(true), "true");
    EXPECT_EQ(stdext::cast<std::string>(false), "false");
    bool back = false;
    EXPECT_TRUE(stdext::try_cast<bool>(stdext::cast<std::string>(true), back));
    EXPECT_TRUE(back);
}

TEST(CastNumber, DoubleToIntegerIsAlwaysDefined)
{
    // A plain C++ conversion of NaN or an out-of-range double to an integer is undefined, so NaN
    // is pinned to 0 and the rest to the nearest limit. Values in range drop their fraction: -2.7
    // gives -2.
    EXPECT_EQ(stdext::cast<int>(std::nan("")), 0);
    EXPECT_EQ(stdext::cast<int>(1e300), std::numeric_limits<int>::max());
    EXPECT_EQ(stdext::cast<int>(-1e300), std::numeric_limits<int>::min());
    EXPECT_EQ(stdext::cast<int>(std::numeric_limits<double>::infinity()), std::numeric_limits<int>::max());
    EXPECT_EQ(stdext::cast<int>(-2.7), -2);
    EXPECT_EQ(stdext::cast<uint8_t>(300.0), 255);
    EXPECT_EQ(stdext::cast<uint32_t>(-1.0), 0u);
    // The int64_t maximum is about 9.22e18, so 9.3e18 lies just beyond it.
    EXPECT_EQ(stdext::cast<int64_t>(9.3e18), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(stdext::saturating_cast<int32_t>(2147483647.9), 2147483647);
}

TEST(SplitTyped, FloatsReadEmptyPiecesAsZeroAndColoursRaise)
{
    // Two blanks in a row enclose an empty piece, which is kept and reads as 0.
    EXPECT_EQ(stdext::split<float>("1  2", " "), (std::vector<float>{ 1.0f, 0.0f, 2.0f }));
    EXPECT_EQ(stdext::split<float>("-.5,2.25", ","), (std::vector<float>{ -0.5f, 2.25f }));
    try {
        stdext::split<float>("1,x", ",");
        ADD_FAILURE() << "no exception";
    } catch (const stdext::cast_exception& e) {
        EXPECT_EQ(std::string(e.what()), castMessage(StringTypeName, "float"));
    }
    EXPECT_EQ(stdext::split<Color>("red,#00ff00", ","), (std::vector<Color>{ Color::red, Color::green }));
    try {
        // The same empty piece is no colour, so the whole split throws.
        stdext::split<Color>("red  blue", " ");
        ADD_FAILURE() << "no exception";
    } catch (const stdext::cast_exception& e) {
        EXPECT_EQ(std::string(e.what()), castMessage(StringTypeName, "Color"));
    }
    EXPECT_EQ(stdext::split<std::string>("a,b", ","), (std::vector<std::string>{ "a", "b" }));
    // Empty input gives no elements, not a single zero from one empty piece.
    EXPECT_TRUE(stdext::split<int>("", ",").empty());
}
