/*
 * Registers the free-standing Lua helpers: conversions between text and geometry or color values,
 * IPv4 address tools, word capitalising and regular expression search. The helpers keep no state
 * between calls. The address functions share one number format and do their arithmetic in host
 * order, converting on the way in and out.
 */
#include "bindings/framework/FrameworkBindings.h"

// Has to be defined before pcre2.h is included, because it makes the generic pcre2_ names stand
// for the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Logger.h"
#include "lua/LuaInterface.h"
#include "lua/luabinder.h"
#include "stdext/cast.h"
#include "stdext/exception.h"
#include "stdext/format.h"

namespace {

// Address numbers carry the first octet of the dotted text in their least
// significant byte: the four bytes in network order, read little-endian.
uint32_t numberToHostOrder(uint32_t number)
{
    return static_cast<uint32_t>(number & 0xFF) << 24 | (number >> 8 & 0xFF) << 16 | (number >> 16 & 0xFF) << 8 | (number >> 24);
}
// Reversing the bytes twice restores them, so the same function serves both directions.
uint32_t hostOrderToNumber(uint32_t host) { return numberToHostOrder(host); }

std::string ipToString(uint32_t number)
{
    in_addr address{};
    const uint32_t host = numberToHostOrder(number);
    address.s_addr = htonl(host);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return text;
}

uint32_t stringToIp(const std::string& text)
{
    in_addr address{};
    // inet_pton accepts only the full four-part decimal form, so "10.1" or a host name ends in the
    // exception.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        throw stdext::exception(stdext::format_string("stringtoip: '%s' is not a dotted IPv4 address", text));
    return hostOrderToNumber(ntohl(address.s_addr));
}

// Subnets wider than /16 would list millions of addresses (a /0 never ends).
constexpr int narrowestListedPrefix = 16;

std::vector<uint32_t> listSubnetAddresses(uint32_t address, uint8_t prefix)
{
    // A /32 is the address itself, returned even if it ends in 0 or 255. Handling 32 and above
    // here also keeps the shift count below from going negative.
    if (prefix >= 32)
        return { address };
    if (prefix < narrowestListedPrefix) {
        g_logger.error(stdext::format_string("listSubnetAddresses: the prefix /%d is too wide, at least /%d is listed",
                                             static_cast<int>(prefix), narrowestListedPrefix));
        return {};
    }
    // A /24 gives 255 and a /29 gives 7. The prefix is between 16 and 31 at this point, so the
    // shift stays between 1 and 16.
    const uint32_t hostBits = (1u << (32 - prefix)) - 1;
    const uint32_t base = numberToHostOrder(address) & ~hostBits;
    std::vector<uint32_t> result;
    result.reserve(hostBits + 1);
    for (uint32_t i = 0; i <= hostBits; ++i) {
        const uint32_t candidate = base | i;
        const uint32_t lastOctet = candidate & 0xFF;
        // Drops .0 and .255 of every 256-address block, not just the ends of the subnet: a /24
        // lists 254 addresses, a /16 lists 65024, and the /29 above keeps all eight.
        if (lastOctet != 0 && lastOctet != 255)
            result.push_back(hostOrderToNumber(candidate));
    }
    return result;
}

std::string ucwords(std::string text)
{
    bool wordStart = true;
    for (char& c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            wordStart = true;
        } else if (wordStart) {
            // Only ASCII letters are raised and the rest of the word is left alone: "hello wORLD"
            // becomes "Hello WORLD". A word starting with a digit, such as "3d", stays as it is,
            // since the digit already ends the word start.
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            wordStart = false;
        }
    }
    return text;
}

// The matcher keeps its backtracking state on the heap (never on the call
// stack, whatever the length of the text), with the JavaScript flavour of the
// syntax; its memory is bounded, and running into the bound ends the search
// like any other matching error.
constexpr int maximumMatches = 10000;
// PCRE2 counts this limit in kibibytes, so it amounts to 64 MiB.
constexpr uint32_t matcherHeapLimitKiB = 64 * 1024;

// Returns one entry per match, holding the whole match followed by its groups. Pattern "[a-z](\d)"
// on "a1b2" gives {"a1", "1"} and {"b2", "2"}, with start moving from 0 to 2 to 4.
std::vector<std::vector<std::string>> regexMatch(const std::string& text, const std::string& pattern)
{
    std::vector<std::vector<std::string>> entries;
    if (text.empty() || pattern.empty())
        return entries;

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    const uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &errorCode, &errorOffset, nullptr),
        &pcre2_code_free);
    // A pattern that does not compile gives an empty list, which the caller cannot tell from a
    // text without matches.
    if (!code)
        return entries;
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    if (!match || !context)
        return entries;
    pcre2_set_heap_limit(context.get(), matcherHeapLimitKiB);
    uint32_t groups = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);

    // Each search sees the rest of the text as a whole new text, so a start
    // anchor matches there again and an empty match repeats until the limit.
    size_t start = 0;
    while (static_cast<int>(entries.size()) < maximumMatches) {
        const int found = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data() + start), text.size() - start, 0, 0,
                                      match.get(), context.get());
        // Covers both "no match" and matching errors; the entries found so far are still returned.
        if (found < 0)
            break;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
        std::vector<std::string> entry;
        entry.reserve(groups + 1);
        for (uint32_t g = 0; g <= groups; ++g) {
            // Groups that took no part become empty strings, so each entry has groups + 1
            // elements. For "(a)|(b)", matching "a" returns 2 and leaves group 2 beyond the count,
            // while matching "b" returns 3 with group 1 marked unset.
            if (static_cast<int>(g) >= found || ovector[2 * g] == PCRE2_UNSET)
                entry.emplace_back();
            else
                entry.emplace_back(text, start + ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]);
        }
        entries.push_back(std::move(entry));
        // The offsets are relative to the searched rest, so the match end is added to start, not
        // assigned.
        start += ovector[1];
    }
    return entries;
}

} // namespace

void registerGlobalFunctions()
{
    auto& lua = g_luaInterface;
    lua.addGlobalFunction("torect", [](const std::string& text) { return stdext::cast_or_default<Rect>(text, Rect()); });
    lua.addGlobalFunction("topoint", [](const std::string& text) { return stdext::cast_or_default<Point>(text, Point()); });
    // The fallback for colors is white and for sizes it is -1 by -1, while rects and points fall
    // back to default-built values.
    lua.addGlobalFunction("tocolor", [](const std::string& text) { return stdext::cast_or_default<Color>(text, Color::white); });
    lua.addGlobalFunction("tosize", [](const std::string& text) { return stdext::cast_or_default<Size>(text, Size(-1, -1)); });
    lua.addGlobalFunction("recttostring", [](const Rect& rect) { return stdext::cast<std::string>(rect); });
    lua.addGlobalFunction("pointtostring", [](const Point& point) { return stdext::cast<std::string>(point); });
    lua.addGlobalFunction("colortostring", [](const Color& color) { return stdext::cast<std::string>(color); });
    lua.addGlobalFunction("sizetostring", [](const Size& size) { return stdext::cast<std::string>(size); });
    lua.addGlobalFunction("iptostring", &ipToString);
    lua.addGlobalFunction("stringtoip", &stringToIp);
    lua.addGlobalFunction("listSubnetAddresses", &listSubnetAddresses);
    lua.addGlobalFunction("ucwords", &ucwords);
    lua.addGlobalFunction("regexMatch", &regexMatch);
}
