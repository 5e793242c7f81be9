#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace stdext {

namespace detail {

// Arguments are first made printf-compatible in two steps: texts without a
// terminating NUL become std::string temporaries (kept alive for the whole
// call), then strings become C strings and enumerations their numbers.
template<typename T>
decltype(auto) format_keep(const T& value)
{
    if constexpr (std::is_same_v<T, std::string_view>)
        return std::string(value);
    else
        return (value);
}

template<typename T>
auto format_arg(const T& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        return value.c_str();
    else if constexpr (std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(value);
    else if constexpr (std::is_array_v<T>)
        return static_cast<const std::remove_extent_t<T>*>(value);
    else {
        static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_null_pointer_v<T>,
                      "format_string takes numbers, pointers and strings only");
        return value;
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template<typename... Args>
std::string format_raw(const char* format, const Args&... args)
{
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0)
        return {};
    std::string result(static_cast<size_t>(n) + 1, '\0');
    const int written = std::snprintf(result.data(), result.size(), format, args...);
    result.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return result;
}
#pragma GCC diagnostic pop

template<typename... Args>
std::string format_kept(const char* format, const Args&... kept)
{
    return format_raw(format, format_arg(kept)...);
}

} // namespace detail

// printf-style formatting into a string; std::string and std::string_view
// arguments are accepted for %s, enumerations are passed as their numbers.
template<typename... Args>
std::string format_string(const char* format, const Args&... args)
{
    return detail::format_kept(format, detail::format_keep(args)...);
}

template<typename... Args>
std::string format_string(const std::string& format, const Args&... args)
{
    return format_string(format.c_str(), args...);
}

} // namespace stdext
