#include "stdext/cast.h"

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
    const double value = std::atof(std::string(text).c_str());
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

bool try_cast_color(std::string_view text, Color& out)
{
    return try_cast_stream(text, out);
}

} // namespace stdext::detail
