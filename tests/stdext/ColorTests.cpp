/*
 * Pins down how Color is read from text, packed into 32 bits, scaled to floats and printed. Table
 * rows go through stdext::try_cast or the text constructor, and a shared helper compares the
 * resulting components and packed word. The two routes differ on unreadable text: the casts report
 * failure while the constructor falls back to white, yet a broken hex pair throws from both.
 * Stream extraction is tested directly, because a failed read has to leave the stream usable and
 * the colour unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "stdext/Color.h"
#include "stdext/cast.h"

namespace {

// Expected channels as plain ints; the brace lists in the tables rely on this order.
struct Components { int r, g, b, a; };

// Checks the four accessors, then rebuilds the packed word from the same numbers, so a wrong byte
// order shows up too. For { 255, 140, 0, 255 } the word is 0xFF008CFF. Alpha is cast before its
// shift because 255 << 24 does not fit in a signed int.
void expectComponents(const Color& c, Components e, const std::string& what)
{
    EXPECT_EQ(c.r(), e.r) << what;
    EXPECT_EQ(c.g(), e.g) << what;
    EXPECT_EQ(c.b(), e.b) << what;
    EXPECT_EQ(c.a(), e.a) << what;
    EXPECT_EQ(c.rgba(), static_cast<uint32_t>(e.r | e.g << 8 | e.b << 16) | static_cast<uint32_t>(e.a) << 24) << what;
}

} // namespace

TEST(ColorValue, TheNineteenNamesHaveTheirComponents)
{
    struct Case { const char* name; Components c; };
    const Case cases[] = {
        { "alpha", { 0, 0, 0, 0 } }, { "black", { 0, 0, 0, 255 } }, { "white", { 255, 255, 255, 255 } },
        { "red", { 255, 0, 0, 255 } }, { "darkRed", { 128, 0, 0, 255 } }, { "green", { 0, 255, 0, 255 } },
        { "darkGreen", { 0, 128, 0, 255 } }, { "blue", { 0, 0, 255, 255 } }, { "darkBlue", { 0, 0, 128, 255 } },
        { "pink", { 255, 0, 255, 255 } }, { "darkPink", { 128, 0, 128, 255 } }, { "yellow", { 255, 255, 0, 255 } },
        { "darkYellow", { 128, 128, 0, 255 } }, { "teal", { 0, 255, 255, 255 } }, { "darkTeal", { 0, 128, 128, 255 } },
        { "gray", { 160, 160, 160, 255 } }, { "darkGray", { 128, 128, 128, 255 } }, { "lightGray", { 192, 192, 192, 255 } },
        { "orange", { 255, 140, 0, 255 } },
    };
    for (const auto& c : cases) {
        // Starts from zeros, so a cast that returned true without writing would fail for the rows
        // other than alpha.
        Color color(0, 0, 0, 0);
        ASSERT_TRUE(stdext::try_cast<Color>(c.name, color)) << c.name;
        expectComponents(color, c.c, c.name);
        expectComponents(Color(c.name), c.c, c.name);
    }
    // The float form is the byte divided by 255, for example 128 / 255 = 0.50196.
    EXPECT_FLOAT_EQ(Color::darkRed.rF(), 0.5019608f);
    EXPECT_FLOAT_EQ(Color::gray.rF(), 0.627451f);
    EXPECT_FLOAT_EQ(Color::lightGray.rF(), 0.7529413f);
    EXPECT_FLOAT_EQ(Color::orange.gF(), 0.5490196f);
}

TEST(ColorValue, HexTextsGiveTheirComponents)
{
    struct Case { const char* text; Components c; };
    // Six digits imply alpha 255; with eight, the last pair is the alpha, so 80 gives 128.
    const Case cases[] = {
        { "#ff8000", { 255, 128, 0, 255 } }, { "#ff800080", { 255, 128, 0, 128 } }, { "#FF8000", { 255, 128, 0, 255 } },
        { "#00000000", { 0, 0, 0, 0 } },
        // A pair whose second character is no digit reads only its first one.
        { "#1g0000", { 1, 0, 0, 255 } },
    };
    for (const auto& c : cases) {
        Color color;
        ASSERT_TRUE(stdext::try_cast<Color>(c.text, color)) << c.text;
        expectComponents(color, c.c, c.text);
    }
}

TEST(ColorValue, EveryComponentValueSurvivesTheFloatForm)
{
    for (int n = 0; n <= 255; ++n) {
        std::ostringstream text;
        text << "#" << std::hex;
        // The width holds for one insertion only, so it is set after the '#' and directly before
        // the number: 10 becomes "0a".
        text.width(2);
        text.fill('0');
        text << n << "0000ff";
        Color color;
        ASSERT_TRUE(stdext::try_cast<Color>(text.str(), color)) << text.str();
        EXPECT_EQ(color.r(), n);
        // Exact equality on purpose: dividing by 255 instead of multiplying by this constant could
        // differ in the last bit.
        EXPECT_EQ(color.rF(), static_cast<float>(n) * 0.003921569f);
        EXPECT_EQ(stdext::cast<std::string>(color), text.str());
    }
}

TEST(ColorValue, UnreadableTextsFailEveryCast)
{
    // A cast has to use up the whole text, which is why "red " and "red blue" fail although they
    // begin with a valid name.
    for (const char* text : { "#fff", "Red", "#ff000", "#ff00000", "", "#", "nonsense", "red ", "red blue", "#ff0000 " }) {
        Color color = Color::blue;
        EXPECT_FALSE(stdext::try_cast<Color>(text, color)) << text;
        EXPECT_THROW(stdext::cast<Color>(text), stdext::cast_exception) << text;
    }
    // The constructor reads what it can and leaves white otherwise.
    for (const char* text : { "#fff", "Red", "", "#", "nonsense" })
        EXPECT_EQ(Color(text), Color::white) << text;
    EXPECT_EQ(Color("red blue"), Color::red);
    // Leading blanks before a name are skipped by the word read.
    Color color;
    EXPECT_TRUE(stdext::try_cast<Color>("  red", color));
    EXPECT_EQ(color, Color::red);
}

// The bad pair sits in the first, second and third place in turn. Its first character is no digit,
// so the error escapes even from try_cast, unlike a wrong length, which just returns false.
TEST(ColorValue, BadHexPairRaisesInvalidHexadecimalInput)
{
    for (const char* text : { "#g10000", "#00zz00", "#0000-100" }) {
        Color color;
        try {
            stdext::try_cast<Color>(text, color);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid hexadecimal input") << text;
        }
        EXPECT_THROW(Color{ text }, std::runtime_error);
    }
}

TEST(ColorValue, ExtractionPutsBackWhatItCannotRead)
{
    {
        std::istringstream in("#fff rest");
        Color color = Color::blue;
        in >> color;
        EXPECT_FALSE(in.fail());
        // tellg would give -1 on a failed stream, so this shows both that the stream is good and
        // that nothing was consumed.
        EXPECT_EQ(in.tellg(), 0);
        EXPECT_EQ(color, Color::blue);
    }
    {
        std::istringstream in("Red");
        Color color = Color::blue;
        in >> color;
        EXPECT_FALSE(in.fail());
        // Reading the word "Red" reaches the end of the text, so putting it back must clear the
        // end flag as well.
        EXPECT_FALSE(in.eof());
        EXPECT_EQ(in.tellg(), 0);
        EXPECT_EQ(color, Color::blue);
    }
    {
        // A name followed by more text is read; the rest stays in the stream.
        std::istringstream in("red blue");
        Color color;
        in >> color;
        EXPECT_EQ(color, Color::red);
        std::string rest;
        in >> rest;
        EXPECT_EQ(rest, "blue");
    }
    {
        std::istringstream in("#ff0000 #00ff00");
        Color first, second;
        in >> first >> std::ws >> second;
        EXPECT_EQ(first, Color::red);
        EXPECT_EQ(second, Color::green);
    }
}

TEST(ColorValue, PrintsFourLowerCaseHexComponentsAndRestoresTheStream)
{
    EXPECT_EQ(stdext::cast<std::string>(Color(1, 2, 3, 4)), "#01020304");
    EXPECT_EQ(stdext::cast<std::string>(Color::white), "#ffffffff");
    EXPECT_EQ(stdext::cast<std::string>(Color::alpha), "#00000000");
    EXPECT_EQ(stdext::cast<std::string>(Color(171, 205, 239, 16)), "#abcdef10");
    std::ostringstream out;
    // The 255 must come out in decimal and the 7 padded with blanks, which proves that number base
    // and fill character were put back.
    out << Color::red << 255;
    out.width(4);
    out << 7;
    EXPECT_EQ(out.str(), "#ff0000ff255   7");
}

TEST(ColorValue, PackedValueHoldsRedInTheLowestByte)
{
    EXPECT_EQ(Color(1, 2, 3, 4).rgba(), 0x04030201u);
    EXPECT_EQ(Color().rgba(), 0xFFFFFFFFu);
    // 0.5 * 255 is 127.5 and is cut off to 127, or 0x7F, not rounded up.
    EXPECT_EQ(Color(1.0f, 0.0f, 0.5f, 1.0f).rgba(), 0xFF7F00FFu);
    // Floats outside 0..1 or NaN still pack to a defined value.
    Color odd;
    odd.setRed(std::nanf(""));
    odd.setGreen(1e30f);
    EXPECT_EQ(odd.r(), 0);
    EXPECT_EQ(odd.g(), 0);
}

TEST(ColorValue, From8bitIsASixCubeWithStepsOf51)
{
    struct Case { int index; float brightness; Components c; };
    // The index is 36 * red + 6 * green + blue with steps 0 to 5: 100 = 2 * 36 + 4 * 6 + 4 gives
    // 102, 204, 204. Index 0 and anything outside 0..215 are fully transparent, while a NaN
    // brightness gives opaque black.
    const Case cases[] = {
        { 215, 1.0f, { 255, 255, 255, 255 } }, { 1, 1.0f, { 0, 0, 51, 255 } }, { 0, 1.0f, { 0, 0, 0, 0 } },
        { 216, 1.0f, { 0, 0, 0, 0 } }, { -1, 1.0f, { 0, 0, 0, 0 } }, { 215, 0.5f, { 127, 127, 127, 255 } },
        { 100, 1.0f, { 102, 204, 204, 255 } }, { 36, 1.0f, { 51, 0, 0, 255 } }, { 6, 1.0f, { 0, 51, 0, 255 } },
        { 215, std::nanf(""), { 0, 0, 0, 255 } },
    };
    for (const auto& c : cases)
        expectComponents(Color::from8bit(c.index, c.brightness), c.c, std::to_string(c.index));
    EXPECT_EQ(Color::from8bit(0), Color::alpha);
}
