#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stdext {

// Lowers ASCII letters in place (the "C" locale's tolower).
void tolower(std::string& str);
// Removes leading and trailing C white space in place.
void trim(std::string& str);

// The pieces between occurrences of the whole separator; an empty text gives
// no pieces, a separator at either end gives an empty piece there.
std::vector<std::string> split(std::string_view text, std::string_view separator);

// Latin-1 is the program's one-byte text inside; these convert at the edges.
// Characters Latin-1 cannot hold and control characters other than tab, line
// feed and carriage return are dropped.
std::string utf8_to_latin1(std::string_view text);
std::string latin1_to_utf8(std::string_view text);

// True when the whole text is well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF); NUL bytes are characters here.
bool is_utf8(std::string_view text);

// Both read up to the first NUL and give an empty result when it would need
// more than 65535 code units; malformed input becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// The path of a file named from inside another file: absolute names stay,
// relative ones are taken from the source's directory. Raises
// std::runtime_error when the source has no directory part.
std::string resolve_path(std::string_view filePath, std::string_view sourcePath);

// The value of the hexadecimal digits at the start of the text. Raises
// std::runtime_error("Invalid hexadecimal input") when there is no digit or
// the value does not fit 64 bits.
uint64_t hex_to_dec(std::string_view text);

struct ParsedURI
{
    std::string protocol;
    std::string domain;
    std::string port;
    std::string query;
};

// Splits "[protocol://]host[:port][/path]"; all fields empty when the text
// does not have that form.
ParsedURI parseURI(const std::string& url);

// The text with every control character (bytes below 0x20, and 0x7F) written
// as an escape: \n, \r and \t, any other as \x and two hexadecimal digits.
// Text from outside the program goes into a log line through it, so that
// one line stays one line and no terminal sequence reaches a console.
std::string escape_controls(std::string_view text);

// The Adler-32 checksum (RFC 1950).
uint32_t adler32(const uint8_t* data, size_t length);

} // namespace stdext
