#pragma once

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "stdext/Color.h"
#include "stdext/Point.h"
#include "stdext/Rect.h"
#include "stdext/Size.h"
#include "stdext/exception.h"
#include "stdext/string.h"

// Conversions between text and values.
//   try_cast<T>(text, out)  reports failure by returning false (out may be
//                           partly written);
//   cast<T>(value)          raises stdext::cast_exception on failure;
//   cast_or_default<T>(text[, default]) prints "CAST ERROR: ..." and gives the
//                           default.
// Integers accept only "-0123456789" with '-' first and saturate to 32 bits
// as atol does on the platforms the format comes from; decimals accept only
// "-0123456789." with one inner '.'; points, sizes, rectangles and colours
// are read with stream extraction and must consume the whole text.
namespace stdext {

namespace detail {

template<typename T>
inline constexpr bool is_text_v = std::is_same_v<std::decay_t<T>, std::string> || std::is_same_v<std::decay_t<T>, std::string_view> ||
                                  std::is_same_v<std::decay_t<T>, const char*> || std::is_same_v<std::decay_t<T>, char*>;

template<typename T>
inline constexpr bool is_integer_v = std::is_integral_v<T> && !std::is_same_v<T, bool>;

bool try_cast_bool(std::string_view text, bool& out);
bool try_cast_int32(std::string_view text, int32_t& out);
bool try_cast_double(std::string_view text, double& out);
bool try_cast_rect(std::string_view text, TRect<int>& out);
bool try_cast_color(std::string_view text, Color& out);
// Two integers of the usual form, "x y" with one blank, each an optional '-'
// and digits within the int range: true with both read; false for any other
// text, which the stream extraction then reads.
bool try_cast_int_pair(std::string_view text, int& first, int& second);
void print_cast_error(const cast_exception& e);

// Reads one value with the stream's own extraction; succeeds only when no
// extraction failed and the whole text was consumed (a trailing blank fails).
template<typename T>
bool try_cast_stream(std::string_view text, T& out)
{
    std::istringstream in{ std::string(text) };
    in >> out;
    return !in.fail() && in.peek() == std::char_traits<char>::eof();
}

template<typename T>
bool try_cast_rect_stream(std::string_view text, TRect<T>& out)
{
    std::istringstream in{ std::string(text) };
    T x{}, y{}, w{}, h{};
    in >> x >> y >> w >> h;
    if (in.fail() || in.peek() != std::char_traits<char>::eof())
        return false;
    out = TRect<T>(x, y, w, h);
    return true;
}

} // namespace detail

// A double as an integer, always defined: NaN gives 0, values beyond the
// integer's range saturate, everything else is truncated toward zero.
template<typename T>
T saturating_cast(double value)
{
    static_assert(detail::is_integer_v<T>);
    if (!(value == value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // max() + 1 is a power of two and so exact as a double.
    if (value >= static_cast<double>(std::numeric_limits<T>::max()) + 1.0)
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

// A double narrowed to float; false when it lies beyond the float range.
inline bool narrow_to_float(double value, float& out)
{
    if (value > static_cast<double>(std::numeric_limits<float>::max()) || value < -static_cast<double>(std::numeric_limits<float>::max()))
        return false;
    out = static_cast<float>(value);
    return true;
}

template<typename T>
bool try_cast(std::string_view text, T& out)
{
    if constexpr (std::is_same_v<T, bool>)
        return detail::try_cast_bool(text, out);
    else if constexpr (detail::is_integer_v<T>) {
        int32_t value = 0;
        if (!detail::try_cast_int32(text, value))
            return false;
        out = static_cast<T>(value);
        return true;
    } else if constexpr (std::is_same_v<T, double>)
        return detail::try_cast_double(text, out);
    else if constexpr (std::is_floating_point_v<T>) {
        double value = 0;
        float narrowed = 0;
        if (!detail::try_cast_double(text, value) || !narrow_to_float(value, narrowed))
            return false;
        out = static_cast<T>(narrowed);
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        out.assign(text);
        return true;
    } else if constexpr (std::is_same_v<T, Color>)
        return detail::try_cast_color(text, out);
    else if constexpr (std::is_same_v<T, TRect<int>>)
        return detail::try_cast_rect(text, out);
    else if constexpr (std::is_same_v<T, TRect<float>>)
        return detail::try_cast_rect_stream(text, out);
    else if constexpr (std::is_same_v<T, TPoint<int>>) {
        if (detail::try_cast_int_pair(text, out.x, out.y))
            return true;
        return detail::try_cast_stream(text, out);
    } else if constexpr (std::is_same_v<T, TSize<int>>) {
        int width = 0, height = 0;
        if (detail::try_cast_int_pair(text, width, height)) {
            out.resize(width, height);
            return true;
        }
        return detail::try_cast_stream(text, out);
    } else
        return detail::try_cast_stream(text, out);
}

// Converts a value: text to a value (raising cast_exception from string to R
// on failure), a value to its text as a text stream writes it (bools as
// "true" and "false" so that they read back), or a number to another number
// (always defined).
template<typename R, typename T>
R cast(const T& value)
{
    if constexpr (std::is_same_v<R, std::string>) {
        if constexpr (std::is_pointer_v<T>)
            return value ? std::string(value) : std::string();
        else if constexpr (detail::is_text_v<T>)
            return std::string(value);
        else if constexpr (std::is_same_v<T, bool>)
            return value ? "true" : "false";
        else {
            std::ostringstream out;
            if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>)
                out << static_cast<int>(value);
            else
                out << value;
            return out.str();
        }
    } else if constexpr (detail::is_text_v<T> || std::is_array_v<T>) {
        R result{};
        std::string_view text;
        if constexpr (std::is_pointer_v<T>)
            text = value ? std::string_view(value) : std::string_view();
        else
            text = std::string_view(value);
        if (!try_cast<R>(text, result))
            throw make_cast_exception<std::string, R>();
        return result;
    } else if constexpr (std::is_arithmetic_v<R> && std::is_arithmetic_v<T>) {
        if constexpr (detail::is_integer_v<R> && std::is_floating_point_v<T>)
            return saturating_cast<R>(static_cast<double>(value));
        else
            return static_cast<R>(value);
    } else {
        static_assert(std::is_convertible_v<T, R>, "no conversion between these types");
        return static_cast<R>(value);
    }
}

// Reads a value with stream extraction; on failure writes "CAST ERROR: " and
// the cast message to standard output and returns the default.
template<typename T>
T cast_or_default(std::string_view text, T defaultValue = T())
{
    T value{};
    bool ok = false;
    if constexpr (std::is_same_v<T, TRect<int>> || std::is_same_v<T, TRect<float>>)
        ok = detail::try_cast_rect_stream(text, value);
    else
        ok = detail::try_cast_stream(text, value);
    if (ok)
        return value;
    try {
        throw make_cast_exception<std::string_view, T>();
    } catch (const cast_exception& e) {
        detail::print_cast_error(e);
    }
    return defaultValue;
}

// The pieces of stdext::split, each converted to T: colours by stream
// extraction, numbers by the decimal or integer rule (an empty piece reads as
// 0); a piece that fails raises cast_exception from string to T.
template<typename T>
std::vector<T> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces = split(text, separator);
    if constexpr (std::is_same_v<T, std::string>)
        return pieces;
    else {
        std::vector<T> result;
        result.reserve(pieces.size());
        for (const auto& piece : pieces) {
            T value{};
            if (!try_cast<T>(piece, value))
                throw make_cast_exception<std::string, T>();
            result.push_back(value);
        }
        return result;
    }
}

} // namespace stdext
