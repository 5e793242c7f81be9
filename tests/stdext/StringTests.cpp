/*
 * Covers the free helpers for text, encodings, paths, URLs, checksums, random numbers and
 * sleeping. Table rows give an input and the exact output, including malformed, empty and
 * oversized inputs, since the helpers differ in how they answer those: some drop or replace bytes,
 * some return an empty result and some throw. Two functions are also held against an independent
 * reference, the URL parser against a regular expression and the checksum against zlib.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <chrono>
#include <random>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "stdext/random.h"
#include "stdext/string.h"
#include "stdext/time.h"

namespace {

// Builds a string from byte values. It avoids hex escapes in literals, which swallow any hex
// digits that follow, and lets values above 127 be written without a cast at each use.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s += static_cast<char>(v);
    return s;
}

} // namespace

TEST(StringCase, TolowerLowersAsciiOnly)
{
    struct Case { std::string in, out; };
    const Case cases[] = { { "HeLLo World", "hello world" }, { "", "" }, { "ABC123_-", "abc123_-" }, { bytes({ 0xC9, 'A' }), bytes({ 0xC9, 'a' }) } };
    // Copies each row, because tolower changes its argument in place. Byte 0xC9, a capital letter
    // in Latin-1, has to stay as it is.
    for (auto c : cases) {
        stdext::tolower(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(StringTrim, RemovesCWhiteSpaceAtBothEnds)
{
    struct Case { std::string in, out; };
    // The six characters that isspace accepts in the C locale are removed. Byte 0xA0, the Latin-1
    // no-break space, is not among them and stays.
    const Case cases[] = {
        { "  a b  ", "a b" }, { "\t\n\v\f\r x \r\n", "x" }, { "", "" }, { " \t ", "" }, { "x", "x" }, { bytes({ 0xA0, 'x', 0xA0 }), bytes({ 0xA0, 'x', 0xA0 }) },
    };
    for (auto c : cases) {
        stdext::trim(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(StringSplit, KeepsEmptyPiecesBetweenAndAtTheEnds)
{
    using V = std::vector<std::string>;
    struct Case { std::string text, sep; V pieces; };
    // Each separator adds one piece, so "," gives two empty ones; the empty text is the exception
    // and gives none. A longer separator matches only as a whole: "a:b::c" splits at "::" and
    // keeps the single colon.
    const Case cases[] = {
        { "a,b,", ",", { "a", "b", "" } }, { "", ",", {} }, { "a,,b", ",", { "a", "", "b" } }, { ",a", ",", { "", "a" } },
        { "abc", ",", { "abc" } }, { "a::b::c", "::", { "a", "b", "c" } }, { "a:b::c", "::", { "a:b", "c" } }, { ",", ",", { "", "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::split(c.text, c.sep), c.pieces) << c.text;
}

TEST(Latin1, Utf8ToLatin1KeepsWhatLatin1HoldsAndDropsTheRest)
{
    struct Case { std::string in, out; };
    // C3 A9 decodes to (3 << 6) | 0x29 = 0xE9. The euro sign and the emoji lie above 0xFF and
    // vanish, as do control characters other than tab, line feed and carriage return. The literal
    // "a\x01" "b\x7F" is split so that the b is not read as part of the first escape, and the
    // explicit length 3 keeps the zero byte in the text.
    const Case cases[] = {
        { bytes({ 0xC3, 0xA9 }), bytes({ 0xE9 }) },
        { bytes({ 0xC2, 0xA0 }), bytes({ 0xA0 }) },
        { bytes({ 0xE2, 0x82, 0xAC }), "" },
        { "a" + bytes({ 0xF0, 0x9F, 0x98, 0x80 }) + "b", "ab" },
        { "a\x01" "b\x7F", "ab" },
        { "tab\tline\ncr\r", "tab\tline\ncr\r" },
        // A truncated two-byte sequence at the end is dropped.
        { "x" + bytes({ 0xC3 }), "x" },
        { bytes({ 0x80, 0x81, 'a' }), "a" },
        { bytes({ 0xE2, 0x82 }), "" },
        { std::string("a\0b", 3), "ab" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::utf8_to_latin1(c.in), c.out);
}

TEST(Latin1, Latin1ToUtf8EncodesEveryByteOutsidePlainAscii)
{
    struct Case { std::string in, out; };
    const Case cases[] = {
        { bytes({ 0xE9 }), bytes({ 0xC3, 0xA9 }) }, { bytes({ 0x01 }), bytes({ 0xC2, 0x81 }) }, { "abc\t\n", "abc\t\n" },
        { bytes({ 0xFF }), bytes({ 0xC3, 0xBF }) }, { bytes({ 0x80 }), bytes({ 0xC2, 0x80 }) }, { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::latin1_to_utf8(c.in), c.out);
    // From 0xA0 up, each byte survives the trip there and back; 0xA0 to 0xBF use the lead byte C2,
    // the rest C3.
    for (int b = 0xA0; b <= 0xFF; ++b) {
        const std::string one = bytes({ b });
        EXPECT_EQ(stdext::utf8_to_latin1(stdext::latin1_to_utf8(one)), one) << b;
    }
}

TEST(Utf16, Utf8ToUtf16DecodesAndReplacesMalformedInput)
{
    struct Case { std::string in; std::u16string out; };
    // U+1F600 becomes a surrogate pair: less 0x10000 it is 0xF600, whose upper ten bits give D83D
    // and lower ten DE00. A sequence that is merely cut short costs one U+FFFD for all its bytes.
    // An overlong form, an encoded surrogate or a value above U+10FFFF costs one per byte. The 'a'
    // after a broken lead byte is kept, and a zero byte ends the conversion.
    const Case cases[] = {
        { "a" + bytes({ 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80 }), { u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00 } },
        { bytes({ 0xE2, 0x82 }), { 0xFFFD } },
        { "x" + bytes({ 0xF0, 0x9F, 0x98 }), { u'x', 0xFFFD } },
        { bytes({ 0xC0, 0x80 }), { 0xFFFD, 0xFFFD } },
        { bytes({ 0xED, 0xA0, 0x80 }), { 0xFFFD, 0xFFFD, 0xFFFD } },
        { bytes({ 0xF4, 0x90, 0x80, 0x80 }), { 0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD } },
        { bytes({ 0xE2, 'a' }), { 0xFFFD, u'a' } },
        { std::string("a\0b", 3), { u'a' } },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::utf8_to_utf16(c.in), c.out);
}

TEST(Utf16, Utf16ToUtf8EncodesAndReplacesLoneSurrogates)
{
    struct Case { std::u16string in; std::string out; };
    // EF BF BD is U+FFFD in UTF-8 and replaces a surrogate without its partner; the unit after it
    // is still converted. A zero unit ends the text.
    const Case cases[] = {
        { { u'a', 0xE9, 0x20AC, 0xD83D, 0xDE00 }, "a" + bytes({ 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80 }) },
        { { 0xD83D }, bytes({ 0xEF, 0xBF, 0xBD }) },
        { { 0xDE00, u'a' }, bytes({ 0xEF, 0xBF, 0xBD }) + "a" },
        { { u'a', 0, u'b' }, "a" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::utf16_to_utf8(c.in), c.out);
}

// The limit counts units of the output, not of the input, and going over it gives an empty result
// rather than a shortened one.
TEST(Utf16, ResultsBeyond65535UnitsAreEmpty)
{
    EXPECT_EQ(stdext::utf8_to_utf16(std::string(65535, 'a')).size(), 65535u);
    EXPECT_TRUE(stdext::utf8_to_utf16(std::string(65536, 'a')).empty());
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string(65535, u'a')).size(), 65535u);
    // 32768 two-byte characters need 65536 bytes.
    EXPECT_TRUE(stdext::utf16_to_utf8(std::u16string(32768, char16_t(0xE9))).empty());
    // 32767 * 2 = 65534 bytes is the longest result that fits with two-byte characters.
    EXPECT_EQ(stdext::utf16_to_utf8(std::u16string(32767, char16_t(0xE9))).size(), 65534u);
}

TEST(ResolvePath, TakesRelativeNamesFromTheSourceDirectory)
{
    struct Case { const char* file; const char* source; const char* out; };
    // The directory is the source up to and including its last slash, and the name is simply
    // appended, so ".." stays in the result. An absolute name is returned as it is, which is why
    // "whatever" without a slash causes no error there.
    const Case cases[] = {
        { "x.png", "/a/b.lua", "/a/x.png" }, { "/abs/x.png", "whatever", "/abs/x.png" }, { "x", "/b.lua", "/x" },
        { "../x", "/a/b/c.lua", "/a/b/../x" }, { "", "/a/b.lua", "/a/" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::resolve_path(c.file, c.source), c.out);
    // A relative name with a source that has no slash leaves no directory to use; the message has
    // to name both.
    try {
        stdext::resolve_path("x.png", "b.lua");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid source path 'b.lua' for file 'x.png'");
    }
}

TEST(HexToDec, ReadsLeadingDigitsAndRefusesBadInput)
{
    struct Case { const char* text; uint64_t value; };
    // Reading stops at the first character that is no hex digit, so "0x10" yields 0. Leading zeros
    // do not count toward the 64-bit limit.
    const Case cases[] = {
        { "ff", 255 }, { "1g", 1 }, { "FF", 255 }, { "0x10", 0 }, { "DeadBeef", 0xDEADBEEF }, { "ffffffffffffffff", 0xFFFFFFFFFFFFFFFFull },
        { "00000000000000000000001", 1 }, { "7 8", 7 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::hex_to_dec(c.text), c.value) << c.text;
    // At least one digit must come first, with no sign or blank before it. The last text is 2 to
    // the power of 64, one more than fits.
    for (const char* text : { "g1", "", "-1", " 1", "10000000000000000" }) {
        try {
            stdext::hex_to_dec(text);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid hexadecimal input") << text;
        }
    }
}

TEST(ParseURI, SplitsTheUrlForms)
{
    struct Case { std::string url, protocol, domain, port, query; };
    // A text that does not fit the form leaves all four parts empty. A colon after the domain
    // needs digits up to the slash or the end, the query may not contain a line break, and a
    // protocol has two to five letters. The protocol keeps its letter case, and only lower case
    // "https" and "wss" default to port 443.
    const Case cases[] = {
        { "example.com", "http", "example.com", "80", "/" },
        { "wss://example.com:9000/x", "wss", "example.com", "9000", "/x" },
        { "https://example.com", "https", "example.com", "443", "/" },
        { "wss://example.com", "wss", "example.com", "443", "/" },
        { "HTTPS://example.com/", "HTTPS", "example.com", "80", "/" },
        { "http://a.b:8080/login.php?x=1 2", "http", "a.b", "8080", "/login.php?x=1 2" },
        { "example.com:81", "http", "example.com", "81", "/" },
        { "ws://h/", "ws", "h", "80", "/" },
        { "exa mple.com", "", "", "", "" },
        { "ftp://example.com", "", "", "", "" },
        { "example.com:/x", "", "", "", "" },
        { "example.com:80x", "", "", "", "" },
        { "/path", "", "", "", "" },
        { "http://", "", "", "", "" },
        { "", "", "", "", "" },
        { "a/b\nc", "", "", "", "" },
        { "hhhhhh://x", "", "", "", "" },
    };
    for (const auto& c : cases) {
        const auto uri = stdext::parseURI(c.url);
        EXPECT_EQ(uri.protocol, c.protocol) << c.url;
        EXPECT_EQ(uri.domain, c.domain) << c.url;
        EXPECT_EQ(uri.port, c.port) << c.url;
        EXPECT_EQ(uri.query, c.query) << c.url;
    }
}

TEST(ParseURI, AgreesWithTheRegularExpressionOnRandomTexts)
{
    // Reference for the parser: group 2 is the protocol, 3 the domain, 5 the port digits and 6 the
    // query with its slash.
    const std::regex expression(R"((([httpsw]{2,5})://)?([^/ :]+)(:(\d+))?(/(.+)?)?)", std::regex::ECMAScript | std::regex::icase);
    // Holds the characters the expression treats differently, so short random texts reach its
    // branches often.
    const std::string alphabet = "htpswHT:/ 09a.\n";
    // The fixed seed yields the same texts on each run, so a failure can be repeated.
    std::mt19937 engine(12345);
    for (int i = 0; i < 20000; ++i) {
        std::string url;
        const size_t length = engine() % 14;
        for (size_t k = 0; k < length; ++k)
            url += alphabet[engine() % alphabet.size()];
        // Random characters seldom form "://", so every third text is given a valid protocol.
        if (i % 3 == 0)
            url = "https://" + url;
        std::smatch m;
        const auto uri = stdext::parseURI(url);
        if (std::regex_match(url, m, expression)) {
            const std::string protocol = m[2].str().empty() ? "http" : m[2].str();
            EXPECT_EQ(uri.protocol, protocol) << url;
            EXPECT_EQ(uri.domain, m[3].str()) << url;
            EXPECT_EQ(uri.port, m[5].str().empty() ? (protocol == "https" || protocol == "wss" ? "443" : "80") : m[5].str()) << url;
            EXPECT_EQ(uri.query, m[6].str().empty() ? "/" : m[6].str()) << url;
        } else {
            EXPECT_TRUE(uri.protocol.empty() && uri.domain.empty() && uri.port.empty() && uri.query.empty()) << url;
        }
    }
}

TEST(ParseURI, LongUrlsAreHandled)
{
    // A matcher that recursed once per character could run out of stack on a text this long.
    const std::string host(200000, 'a');
    const auto uri = stdext::parseURI("http://" + host + "/" + std::string(200000, 'p'));
    EXPECT_EQ(uri.domain, host);
    // The slash belongs to the query, hence one more than 200000.
    EXPECT_EQ(uri.query.size(), 200001u);
}

TEST(EscapeControls, WritesEveryControlCharacterAsAnEscape)
{
    // Line feed, carriage return and tab get their short escapes; other control characters, 0x7F
    // included, become \x and two lower case digits. Backslashes are not doubled, so an escaped
    // text cannot always be turned back. The length 14 carries the text past its embedded zero
    // byte.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"plain text, Latin-1 \xe9 kept", "plain text, Latin-1 \xe9 kept"},
        {"two\nlines\r\n", "two\\nlines\\r\\n"},
        {"tab\there", "tab\\there"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string_view("nul\0bell\a del\x7f", 14), "nul\\x00bell\\x07 del\\x7f"},
        {"back\\slash", "back\\slash"},
        {"", ""},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(stdext::escape_controls(text), escaped) << text;
}

TEST(Adler32, MatchesTheReferenceChecksum)
{
    // The checksum of no bytes is its starting value 1.
    EXPECT_EQ(stdext::adler32(nullptr, 0), 1u);
    const std::string wiki = "Wikipedia";
    EXPECT_EQ(stdext::adler32(reinterpret_cast<const uint8_t*>(wiki.data()), wiki.size()), 0x11E60398u);
    // Long runs of high bytes exercise the reduction after every 5552 bytes.
    for (const size_t length : { size_t(5551), size_t(5552), size_t(5553), size_t(1 << 20) }) {
        std::vector<uint8_t> data(length, 0xFF);
        // Every seventh byte gets the low byte of its index, for example 3 at index 259, so the
        // data is not uniform.
        for (size_t i = 0; i < length; i += 7)
            data[i] = static_cast<uint8_t>(i);
        // The leading :: selects zlib's function, whose call with Z_NULL returns the starting
        // value.
        const uLong expected = ::adler32(::adler32(0L, Z_NULL, 0), data.data(), static_cast<uInt>(data.size()));
        EXPECT_EQ(stdext::adler32(data.data(), data.size()), static_cast<uint32_t>(expected)) << length;
    }
}

TEST(RandomRange, CoversBothBoundsInEitherOrder)
{
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        // The bounds are given in reverse. With 2000 draws from five values, missing one is
        // practically impossible.
        const int32_t v = stdext::random_range(5, 1);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 5);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(stdext::random_range(7, 7), 7);
    EXPECT_EQ(stdext::random_range(-3, -3), -3);
    // The full int32 range is too wide for an int32 difference. A hundred draws from it hardly
    // ever repeat, so few distinct values would mean the range had collapsed.
    std::set<int32_t> wide;
    for (int i = 0; i < 100; ++i)
        wide.insert(stdext::random_range(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()));
    EXPECT_GT(wide.size(), 90u);
    for (int i = 0; i < 1000; ++i) {
        // From -2 to the maximum also overflows an int32 difference. The upper bound needs no
        // check, as the type cannot exceed it.
        const int32_t v = stdext::random_range(-2, std::numeric_limits<int32_t>::max());
        ASSERT_GE(v, -2);
    }
}

TEST(RandomRange, EachThreadHasItsOwnEngine)
{
    std::mt19937* mainEngine = &stdext::random_generator();
    std::mt19937* otherEngine = nullptr;
    uint32_t otherFirst = 0;
    // The join makes both results visible here before they are read. The other thread's engine
    // address is only compared afterwards, not dereferenced.
    std::thread([&] {
        otherEngine = &stdext::random_generator();
        otherFirst = (*otherEngine)();
    }).join();
    EXPECT_NE(mainEngine, otherEngine);
    EXPECT_EQ(mainEngine, &stdext::random_generator());
    // A further thread must start with a different number, so the engines may not share a fixed
    // seed; a chance match is about one in four billion.
    std::thread([&] { EXPECT_NE(stdext::random_generator()(), otherFirst); }).join();
}

TEST(Millisleep, SleepsAboutTheTimeAndReturnsAtOnceForZeroOrLess)
{
    using clock = std::chrono::steady_clock;
    auto start = clock::now();
    stdext::millisleep(0);
    stdext::millisleep(-100);
    // The smallest value would overflow if it were converted to a finer time unit before the check
    // for zero or less.
    stdext::millisleep(std::numeric_limits<int64_t>::min());
    EXPECT_LT(clock::now() - start, std::chrono::milliseconds(50));
    start = clock::now();
    stdext::millisleep(30);
    const auto slept = clock::now() - start;
    // The lower bound is strict, while the upper one is loose because a busy machine may wake the
    // thread late.
    EXPECT_GE(slept, std::chrono::milliseconds(30));
    EXPECT_LT(slept, std::chrono::milliseconds(1000));
}
