/*
 * Works on byte strings without keeping state of its own: cleaning and splitting text, converting
 * between encodings, and reading paths, hexadecimal numbers and URLs. Both UTF-8 validation and
 * the UTF-16 conversion step through their input with decodeUtf8, which marks malformed input with
 * U+FFFD instead of failing; appendUtf8 is its counterpart for writing. The Latin-1 conversions
 * use neither, as they need only one and two byte sequences. Bad input is reported in different
 * ways: resolve_path and hex_to_dec throw, while parseURI and the UTF-16 conversions return an
 * empty result.
 */
#include "stdext/string.h"

#include <cctype>
#include <stdexcept>

namespace stdext {

void tolower(std::string& str)
{
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, and a plain char above 0x7F may be negative.
    for (char& c : str)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void trim(std::string& str)
{
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t end = str.size();
    // Text made only of white space brings end down to 0, so the second loop does not run and the
    // result is empty.
    while (end > 0 && isSpace(str[end - 1]))
        --end;
    size_t begin = 0;
    while (begin < end && isSpace(str[begin]))
        ++begin;
    // The tail goes first: erasing the front would shift the text and make end point to the wrong
    // place.
    str.erase(end);
    str.erase(0, begin);
}

std::vector<std::string> split(std::string_view text, std::string_view separator)
{
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    // An empty separator is found at every position without moving start on, so the loop below
    // would never end. The text is returned whole instead.
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    size_t start = 0;
    while (true) {
        const size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, found - start));
        // After a separator at the very end start equals the text's size, which substr accepts and
        // turns into the last, empty piece. "a,,b," split at "," gives "a", "", "b" and "".
        start = found + separator.size();
    }
}

namespace {

// Printable ASCII, or one of the three control characters text may carry.
bool isPlainAscii(uint8_t c)
{
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r';
}

bool isContinuation(uint8_t c)
{
    return c >= 0x80 && c <= 0xBF;
}

constexpr char32_t Replacement = 0xFFFD;
constexpr size_t MaxCodeUnits = 65535;

std::string_view untilNul(std::string_view text)
{
    // Without a NUL, find gives npos and substr keeps the whole text.
    return text.substr(0, text.find('\0'));
}

// Decodes one code point at text[i], advancing i; a malformed sequence gives
// U+FFFD and consumes its longest valid-looking start (Unicode's "maximal
// subpart" rule), so truncated input never reads past the end.
char32_t decodeUtf8(std::string_view text, size_t& i)
{
    // The caller must pass i below text.size(), since the lead byte is read unchecked.
    const auto byte = [&](size_t at) { return static_cast<uint8_t>(text[at]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t need = 0;
    // The range allowed for the next byte. Some leads narrow it for the second byte only: E0 and
    // F0 raise lo to refuse overlong forms, ED lowers hi to refuse surrogates, and F4 lowers hi to
    // stay within U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or anything above F4 cannot start a character. It is
        // consumed alone, so that the caller's loop moves on.
        ++i;
        return Replacement;
    }
    ++i;
    for (size_t k = 0; k < need; ++k) {
        if (i >= text.size())
            return Replacement;
        const uint8_t c = byte(i);
        // The offending byte is not consumed: it may itself start the next character.
        if (c < lo || c > hi)
            return Replacement;
        // Each continuation byte adds six bits. E2 82 AC starts with 2, becomes 0x82 and then
        // 0x20AC.
        cp = cp << 6 | (c & 0x3F);
        lo = 0x80;
        hi = 0xBF;
        ++i;
    }
    return cp;
}

void appendUtf8(std::string& out, char32_t cp)
{
    // The lead byte carries the bits left over after the six-bit groups: 0x20AC gives E2, 82, AC.
    // Surrogates are not refused here, so utf16_to_utf8 replaces them before the call.
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::string utf8_to_latin1(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (isPlainAscii(c)) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == 0xC2 || c == 0xC3) {
            if (i + 1 < text.size()) {
                const auto next = static_cast<uint8_t>(text[i + 1]);
                // C2 leads U+0080 to U+00BF, where the second byte already is the Latin-1 value;
                // C3 leads the next 64, hence the 0x40. C3 A9 gives A9 + 40 = E9.
                out += static_cast<char>(c == 0xC2 ? next : static_cast<uint8_t>(next + 0x40));
            }
            // For a lead byte at the very end this steps one past the size, which the loop
            // condition allows for.
            i += 2;
        } else {
            ++i;
            // The continuation bytes go with their lead, so a character outside Latin-1 such as E2
            // 82 AC vanishes whole.
            while (i < text.size() && isContinuation(static_cast<uint8_t>(text[i])))
                ++i;
        }
    }
    return out;
}

std::string latin1_to_utf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        if (isPlainAscii(c))
            out += ch;
        else {
            // The reverse of the two-byte case in utf8_to_latin1: E9 gives C3, then 80 + 29 = A9.
            out += static_cast<char>(c >= 0xC0 ? 0xC3 : 0xC2);
            out += static_cast<char>(0x80 + (c & 0x3F));
        }
    }
    return out;
}

bool is_utf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = i;
        // A replacement that is not the three bytes of U+FFFD itself marks
        // a malformed sequence.
        if (decodeUtf8(text, i) == Replacement && text.substr(at, i - at) != "\xEF\xBF\xBD")
            return false;
    }
    return true;
}

std::u16string utf8_to_utf16(std::string_view text)
{
    text = untilNul(text);
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = decodeUtf8(text, i);
        if (cp >= 0x10000) {
            // Code points beyond 16 bits become a surrogate pair. U+1F600 less 0x10000 is 0xF600:
            // its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else
            out += static_cast<char16_t>(cp);
        // Text that is too long yields nothing rather than a cut-off part. Exactly 65535 units
        // still pass.
        if (out.size() > MaxCodeUnits)
            return {};
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    text = text.substr(0, text.find(u'\0'));
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. Either half alone becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = Replacement;
        appendUtf8(out, cp);
        // The limit counts the UTF-8 bytes written, not the UTF-16 units read.
        if (out.size() > MaxCodeUnits)
            return {};
    }
    return out;
}

std::string resolve_path(std::string_view filePath, std::string_view sourcePath)
{
    // An absolute name returns before the source is looked at, so its source may lack a directory.
    if (!filePath.empty() && filePath.front() == '/')
        return std::string(filePath);
    const size_t slash = sourcePath.rfind('/');
    if (slash == std::string_view::npos)
        throw std::runtime_error("Invalid source path '" + std::string(sourcePath) + "' for file '" + std::string(filePath) + "'");
    // The slash is kept, so "/a/b.txt" with "c.txt" gives "/a/c.txt". Parts such as ".." are
    // joined as they stand.
    std::string resolved(sourcePath.substr(0, slash + 1));
    resolved += filePath;
    return resolved;
}

uint64_t hex_to_dec(std::string_view text)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // Checked ahead of the loop, which would otherwise return 0 for text without a leading digit.
    if (text.empty() || digit(text.front()) < 0)
        throw std::runtime_error("Invalid hexadecimal input");
    uint64_t value = 0;
    for (const char c : text) {
        const int d = digit(c);
        // Reading stops quietly at the first other character: "1fz" gives 31, and "0x10" gives 0
        // because of the x.
        if (d < 0)
            break;
        // If the top four bits are in use, the shift would lose them. Leading zeros do not count
        // towards the limit.
        if (value >> 60 != 0)
            throw std::runtime_error("Invalid hexadecimal input");
        value = value << 4 | static_cast<uint64_t>(d);
    }
    return value;
}

// The whole text must match, case-insensitively,
//   (([httpsw]{2,5})://)?([^/ :]+)(:(\d+))?(/(.+)?)?
// ('.' being any character but a line end). The matcher below walks that
// form directly: the expression has only one way to match a given text, and a
// hand walk cannot exhaust the stack on a long URL as a backtracking regex
// engine can.
ParsedURI parseURI(const std::string& url)
{
    const std::string_view text(url);
    const auto isProtocolLetter = [](char c) {
        switch (c) {
            case 'h': case 't': case 'p': case 's': case 'w':
            case 'H': case 'T': case 'P': case 'S': case 'W':
                return true;
            default:
                return false;
        }
    };

    size_t pos = 0;
    std::string_view protocol;
    size_t letters = 0;
    while (letters < text.size() && isProtocolLetter(text[letters]))
        ++letters;
    // Without "://" after them the letters belong to the host, so pos stays at 0: "http" alone is
    // a host name.
    if (letters >= 2 && letters <= 5 && text.substr(letters, 3) == "://") {
        protocol = text.substr(0, letters);
        pos = letters + 3;
    }

    const size_t hostBegin = pos;
    while (pos < text.size() && text[pos] != '/' && text[pos] != ' ' && text[pos] != ':')
        ++pos;
    if (pos == hostBegin)
        return {};
    const std::string_view domain = text.substr(hostBegin, pos - hostBegin);

    std::string_view port;
    if (pos < text.size() && text[pos] == ':') {
        const size_t portBegin = ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if (pos == portBegin)
            return {};
        port = text.substr(portBegin, pos - portBegin);
    }

    std::string_view query;
    if (pos < text.size()) {
        // Only a path may follow the host or port, so "host:80x" is refused.
        if (text[pos] != '/')
            return {};
        query = text.substr(pos);
        if (query.find_first_of("\r\n") != std::string_view::npos)
            return {};
    }

    ParsedURI result;
    result.protocol = protocol.empty() ? "http" : std::string(protocol);
    result.domain = std::string(domain);
    if (!port.empty())
        result.port = std::string(port);
    else
        result.port = (result.protocol == "https" || result.protocol == "wss") ? "443" : "80";
    result.query = query.empty() ? "/" : std::string(query);
    return result;
}

std::string escape_controls(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged; as a signed char they would be negative and look like
        // controls. Backslashes in the text are not doubled.
        if (byte >= 0x20 && byte != 0x7F) {
            out.push_back(c);
            continue;
        }
        out.push_back('\\');
        switch (byte) {
        case '\n': out.push_back('n'); break;
        case '\r': out.push_back('r'); break;
        case '\t': out.push_back('t'); break;
        default:
            out.push_back('x');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 15]);
        }
    }
    return out;
}

uint32_t adler32(const uint8_t* data, size_t length)
{
    constexpr uint32_t Modulus = 65521;
    // The longest run of bytes, even if all are 255, for which b cannot overflow 32 bits before it
    // is reduced. A longer run would give wrong sums.
    constexpr size_t MaxRun = 5552;
    uint32_t a = 1, b = 0;
    while (length > 0) {
        const size_t run = length < MaxRun ? length : MaxRun;
        for (size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        a %= Modulus;
        b %= Modulus;
        data += run;
        length -= run;
    }
    // Both sums are below 65521 and fit 16 bits each. The single byte 0x61 gives a = b = 0x62,
    // thus 0x00620062; no data gives 1.
    return b << 16 | a;
}

} // namespace stdext
