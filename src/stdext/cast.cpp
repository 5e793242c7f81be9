#include "stdext/cast.h"

#include <charconv>
#include <cstdlib>
#include <iostream>

namespace stdext::detail {

bool try_cast_bool(std::string_view text, bool& out)
{
    if (text == "true")
        out = true;
    else if (text == "false")
        out = false;
    else
        return false;
    return true;
}

bool try_cast_int32(std::string_view text, int32_t& out)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c == '-' && i == 0)))
            return false;
    }
    // atol with a 32-bit long: the empty text and a lone '-' give 0, values
    // beyond the range saturate.
    const bool negative = !text.empty() && text[0] == '-';
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min()) : std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude >= limit) {
            magnitude = limit;
            break;
        }
    }
    out = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

bool try_cast_double(std::string_view text, double& out)
{
    size_t dots = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (++dots > 1 || i == 0 || i + 1 == text.size())
                return false;
        } else if (!((c >= '0' && c <= '9') || (c == '-' && i == 0)))
            return false;
    }
    // Both read the nearest double of a plain decimal; atof stays for the
    // texts the checks above let through that from_chars refuses ("", "-").
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        value = std::atof(std::string(text).c_str());
    // Digits beyond the double range are no number this program can use.
    if (value - value != 0.0)
        return false;
    out = value;
    return true;
}

bool try_cast_rect(std::string_view text, TRect<int>& out)
{
    std::istringstream in{ std::string(text) };
    int x = 0, y = 0, w = 0, h = 0;
    in >> x >> y >> w >> h;
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        return false;
    // Corners computed in 64 bits and wrapped to 32, so extreme values stay defined.
    const auto corner = [](int origin, int length) { return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(origin) + length - 1)); };
    out.setCoords(x, y, corner(x, w), corner(y, h));
    return true;
}

void print_cast_error(const cast_exception& e)
{
    std::cout << "CAST ERROR: " << e.what() << std::endl;
}

bool try_cast_int_pair(std::string_view text, int& first, int& second)
{
    // from_chars takes an optional '-' and digits, and nothing else.
    const auto number = [](std::string_view part, int& out) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
        return error == std::errc() && end == part.data() + part.size();
    };
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos)
        return false;
    int x = 0, y = 0;
    if (!number(text.substr(0, blank), x) || !number(text.substr(blank + 1), y))
        return false;
    first = x;
    second = y;
    return true;
}

bool try_cast_color(std::string_view text, Color& out)
{
    // The usual form, "#rrggbb" or "#rrggbbaa" and nothing else, read without
    // a stream: the same components the stream's extraction gives.
    if ((text.size() == 7 || text.size() == 9) && text.front() == '#') {
        // Unsigned, so from_chars takes hexadecimal digits only: no sign, no
        // prefix, no blank.
        uint32_t packed = 0;
        const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), packed, 16);
        if (error == std::errc() && end == text.data() + text.size()) {
            if (text.size() == 7)
                packed = packed << 8 | 0xFF;
            const auto component = [packed](int shift) { return static_cast<int>(packed >> shift & 0xFF); };
            // Every component survives the float form, so the packed value
            // is the one the four setters would compute.
            out = Color(component(24), component(16), component(8), component(0));
            return true;
        }
    }
    return try_cast_stream(text, out);
}

} // namespace stdext::detail
