/*
 * Converts colours to and from text and keeps the packed 32-bit value in step with the four
 * floats. Extraction handles either a '#' with hexadecimal digits or a name from a fixed table,
 * and the text constructor runs that same extraction on its argument. Packing and insertion share
 * one float-to-byte conversion, so the written text agrees with the packed value. Input that is
 * not recognised leaves the colour as it was.
 */
#include "stdext/Color.h"

#include <array>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

#include "stdext/string.h"

namespace {

struct NamedColor
{
    std::string_view name;
    const Color* color;
};

// Built on the first call and then shared; the entries point at the static constants, so nothing
// is copied until a name matches.
const std::array<NamedColor, 19>& namedColors()
{
    static const std::array<NamedColor, 19> names{ {
        { "alpha", &Color::alpha },
        { "black", &Color::black },
        { "white", &Color::white },
        { "red", &Color::red },
        { "darkRed", &Color::darkRed },
        { "green", &Color::green },
        { "darkGreen", &Color::darkGreen },
        { "blue", &Color::blue },
        { "darkBlue", &Color::darkBlue },
        { "pink", &Color::pink },
        { "darkPink", &Color::darkPink },
        { "yellow", &Color::yellow },
        { "darkYellow", &Color::darkYellow },
        { "teal", &Color::teal },
        { "darkTeal", &Color::darkTeal },
        { "gray", &Color::gray },
        { "darkGray", &Color::darkGray },
        { "lightGray", &Color::lightGray },
        { "orange", &Color::orange },
    } };
    return names;
}

// A float component as its 8-bit value: times 255, truncated, low 8 bits.
// Out-of-range and NaN floats stay defined.
uint32_t floatToComponent(float value)
{
    // 0.5 gives 127.5 and so 127; 1.5 gives 382, whose low 8 bits are 126.
    const float scaled = value * 255.0f;
    // Only NaN differs from itself.
    if (!(scaled == scaled))
        return 0;
    // Casting a float outside the int32_t range is undefined, so such values must leave before the
    // cast.
    if (scaled >= 2147483648.0f || scaled <= -2147483648.0f)
        return 0;
    return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFF;
}

int brightened(int component, float brightness)
{
    const float value = static_cast<float>(component) * brightness;
    if (!(value == value) || value <= -2147483648.0f || value >= 2147483648.0f)
        return 0;
    return static_cast<int>(value);
}

} // namespace

Color::Color(const char* text)
{
    // The default member values already make a consistent white.
    if (!text)
        return;
    std::istringstream in{ std::string(text) };
    in >> *this;
    update();
}

void Color::update()
{
    // Each component is at most 0xFF, so the shifted bytes cannot overlap.
    m_rgba = floatToComponent(m_r) | floatToComponent(m_g) << 8 | floatToComponent(m_b) << 16 | floatToComponent(m_a) << 24;
}

Color Color::from8bit(int index, float brightness)
{
    if (!isPaletteIndex(index))
        return alpha;
    // The index is read as three base-6 digits, red first: 100 is 2, 4, 4 and gives (102, 204,
    // 204) at brightness 1.
    const int r = (index / 36) % 6 * 51;
    const int g = (index / 6) % 6 * 51;
    const int b = index % 6 * 51;
    return { brightened(r, brightness), brightened(g, brightness), brightened(b, brightness), 255 };
}

std::istream& operator>>(std::istream& in, Color& color)
{
    // peek does not skip blanks, so the '#' must be the very next character to select this branch.
    if (in.peek() == '#') {
        in.ignore();
        std::string word;
        in >> word;
        if (word.length() == 6 || word.length() == 8) {
            // All components are converted before the first setter runs, so a pair that raises
            // leaves the colour untouched.
            const auto component = [&](size_t pair) { return static_cast<int>(stdext::hex_to_dec(std::string_view(word).substr(pair * 2, 2)) & 0xFF); };
            const int r = component(0), g = component(1), b = component(2);
            const int a = word.length() == 8 ? component(3) : 255;
            color.setRed(Color::componentToFloat(r));
            color.setGreen(Color::componentToFloat(g));
            color.setBlue(Color::componentToFloat(b));
            color.setAlpha(Color::componentToFloat(a));
        } else
            in.seekg(-static_cast<std::streamoff>(word.length()) - 1, std::ios_base::cur);
        return in;
    }

    std::string word;
    in >> word;
    for (const auto& named : namedColors()) {
        // The match is exact, including case.
        if (named.name == word) {
            color = *named.color;
            return in;
        }
    }
    // Reading a last word sets the end-of-file flag; seekg clears it, so a caller can tell that
    // text remains.
    in.seekg(-static_cast<std::streamoff>(word.length()), std::ios_base::cur);
    return in;
}

std::ostream& operator<<(std::ostream& out, const Color& color)
{
    // The width lasts for one insertion and is repeated, while base and fill persist and are set
    // to decimal and blank at the end. Orange is written as "#ff8c00ff".
    out << '#' << std::hex << std::setfill('0')
        << std::setw(2) << floatToComponent(color.rF())
        << std::setw(2) << floatToComponent(color.gF())
        << std::setw(2) << floatToComponent(color.bF())
        << std::setw(2) << floatToComponent(color.aF())
        << std::dec << std::setfill(' ');
    return out;
}
