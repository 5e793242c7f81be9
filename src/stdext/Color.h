#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

// An RGBA colour: four floats 0..1 and the same colour packed into 32 bits
// (red in the lowest byte, alpha in the highest). Text form: "#rrggbb",
// "#rrggbbaa" or one of the colour names; written as "#rrggbbaa".
class Color
{
public:
    // White.
    constexpr Color() = default;
    constexpr Color(int r, int g, int b, int a = 255)
        : m_r(componentToFloat(r)), m_g(componentToFloat(g)), m_b(componentToFloat(b)), m_a(componentToFloat(a)),
          m_rgba(static_cast<uint32_t>(r & 0xFF) | static_cast<uint32_t>(g & 0xFF) << 8 | static_cast<uint32_t>(b & 0xFF) << 16 | static_cast<uint32_t>(a & 0xFF) << 24)
    {}
    Color(float r, float g, float b, float a = 1.0f) : m_r(r), m_g(g), m_b(b), m_a(a) { update(); }
    // Reads the colour text; white when it cannot be read. A bad hexadecimal
    // pair raises std::runtime_error("Invalid hexadecimal input").
    explicit Color(const char* text);

    // The palette colour of an 8-bit index (a 6x6x6 cube with steps of 51);
    // indexes outside 1..215 give the transparent colour.
    static Color from8bit(int index, float brightness = 1.0f);
    // Whether the index names a colour of that palette.
    static constexpr bool isPaletteIndex(int index) { return index >= 1 && index <= 215; }

    uint8_t r() const { return static_cast<uint8_t>(m_rgba & 0xFF); }
    uint8_t g() const { return static_cast<uint8_t>(m_rgba >> 8 & 0xFF); }
    uint8_t b() const { return static_cast<uint8_t>(m_rgba >> 16 & 0xFF); }
    uint8_t a() const { return static_cast<uint8_t>(m_rgba >> 24 & 0xFF); }
    constexpr float rF() const { return m_r; }
    constexpr float gF() const { return m_g; }
    constexpr float bF() const { return m_b; }
    constexpr float aF() const { return m_a; }
    constexpr uint32_t rgba() const { return m_rgba; }

    void setRed(int r) { m_r = componentToFloat(r); update(); }
    void setGreen(int g) { m_g = componentToFloat(g); update(); }
    void setBlue(int b) { m_b = componentToFloat(b); update(); }
    void setAlpha(int a) { m_a = componentToFloat(a); update(); }
    void setRed(float r) { m_r = r; update(); }
    void setGreen(float g) { m_g = g; update(); }
    void setBlue(float b) { m_b = b; update(); }
    void setAlpha(float a) { m_a = a; update(); }

    constexpr bool operator==(const Color& other) const { return m_rgba == other.m_rgba; }
    constexpr bool operator!=(const Color& other) const { return m_rgba != other.m_rgba; }

    // A component n of 0..255 is kept as the float n * (1/255 rounded to a float).
    static constexpr float componentToFloat(int n) { return static_cast<float>(n & 0xFF) * 0.003921569f; }

    static const Color alpha, black, white, red, darkRed, green, darkGreen, blue, darkBlue, pink, darkPink,
        yellow, darkYellow, teal, darkTeal, gray, darkGray, lightGray, orange;

private:
    // Recomputes the packed value from the floats.
    void update();

    float m_r{ 1.0f };
    float m_g{ 1.0f };
    float m_b{ 1.0f };
    float m_a{ 1.0f };
    uint32_t m_rgba{ 0xFFFFFFFF };
};

inline constexpr Color Color::alpha{ 0, 0, 0, 0 };
inline constexpr Color Color::black{ 0, 0, 0, 255 };
inline constexpr Color Color::white{ 255, 255, 255, 255 };
inline constexpr Color Color::red{ 255, 0, 0, 255 };
inline constexpr Color Color::darkRed{ 128, 0, 0, 255 };
inline constexpr Color Color::green{ 0, 255, 0, 255 };
inline constexpr Color Color::darkGreen{ 0, 128, 0, 255 };
inline constexpr Color Color::blue{ 0, 0, 255, 255 };
inline constexpr Color Color::darkBlue{ 0, 0, 128, 255 };
inline constexpr Color Color::pink{ 255, 0, 255, 255 };
inline constexpr Color Color::darkPink{ 128, 0, 128, 255 };
inline constexpr Color Color::yellow{ 255, 255, 0, 255 };
inline constexpr Color Color::darkYellow{ 128, 128, 0, 255 };
inline constexpr Color Color::teal{ 0, 255, 255, 255 };
inline constexpr Color Color::darkTeal{ 0, 128, 128, 255 };
inline constexpr Color Color::gray{ 160, 160, 160, 255 };
inline constexpr Color Color::darkGray{ 128, 128, 128, 255 };
inline constexpr Color Color::lightGray{ 192, 192, 192, 255 };
inline constexpr Color Color::orange{ 255, 140, 0, 255 };

// Colour extraction: never sets the fail state for a bad length or an unknown
// name, it puts the stream back instead; callers check the stream's end.
std::istream& operator>>(std::istream& in, Color& color);
// Colour insertion: "#" and four two-digit lower-case hexadecimal components.
std::ostream& operator<<(std::ostream& out, const Color& color);
