/*
 * Checks how uuids are parsed, printed and generated. The parsing cases print each accepted text
 * back and compare it with one canonical form. The random case rebuilds the expected bytes from a
 * second engine with the same seed, and the name-based case compares with fixed results.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "stdext/Uuid.h"
#include "stdext/random.h"

namespace {

// Both optionals are dereferenced unchecked during static initialisation, before a test could
// report a failure, so the texts must stay parseable.
const uuids::uuid DnsNamespace = *uuids::uuid::from_string("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
const uuids::uuid UrlNamespace = *uuids::uuid::from_string("6ba7b811-9dad-11d1-80b4-00c04fd430c8");

} // namespace

TEST(Uuid, NilFormatsAsZeros)
{
    const uuids::uuid nil;
    EXPECT_TRUE(nil.is_nil());
    EXPECT_EQ(uuids::to_string(nil), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, ParsingIsLenientAboutCaseBracesAndDashes)
{
    const std::string canonical = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    // Dashes may lead, trail, double or stand between two bytes, but braces count only as a pair
    // around the whole text.
    for (const char* text : {
             "6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
             "6ba7b8109dad11d180b400c04fd430c8", "6b-a7-b8-10-9d-ad-11-d1-80-b4-00-c0-4f-d4-30-c8-", "--6ba7b810--9dad-11d1-80b4-00c04fd430c8",
             "{6ba7b8109dad11d180b400c04fd430c8}" }) {
        const auto id = uuids::uuid::from_string(text);
        ASSERT_TRUE(id.has_value()) << text;
        EXPECT_EQ(uuids::to_string(*id), canonical) << text;
    }
}

TEST(Uuid, ParsingRefusesMalformedTexts)
{
    // Among these are 31 and 33 digits, a blank at either end or in place of a dash, and a lone
    // brace.
    for (const char* text : {
             "", "{6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "6ba7b810-9dad-11d1-80b4-00c04fd430c",
             "6ba7b810-9dad-11d1-80b4-00c04fd430c8a", "6ba7b810-9dad-11d1-80b4-00c04fd430c8 ", " 6ba7b810-9dad-11d1-80b4-00c04fd430c8",
             "6ba7b810-9dad-11d1 80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430g8", "{6ba7b810-9dad-{11d1-80b4-00c04fd430c8}", "{}", "{",
             "-" }) {
        EXPECT_FALSE(uuids::uuid::from_string(text).has_value()) << text;
    }
}

TEST(Uuid, RandomUuidsAreVersionFourFromFourEngineOutputs)
{
    std::mt19937 engine(42);
    // Each pass must draw exactly four outputs here too, or the later uuids are compared with the
    // wrong words.
    std::mt19937 replay(42);
    uuids::basic_uuid_random_generator<std::mt19937> generator(engine);
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const uuids::uuid id = generator();
        const std::string text = uuids::to_string(id);
        // With dashes counted, index 14 is the high digit of byte 6 and index 19 that of byte 8.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        seen.insert(text);
        // Bytes are the four outputs, least significant byte first, with the
        // version and variant bits set.
        uint32_t words[4];
        for (auto& w : words)
            w = replay();
        for (size_t k = 0; k < 16; ++k) {
            uint8_t expected = static_cast<uint8_t>(words[k / 4] >> (8 * (k % 4)));
            // 0xAB would become 0x4B: the low half stays random.
            if (k == 6)
                expected = static_cast<uint8_t>((expected & 0x0F) | 0x40);
            // Only the top two bits are fixed, as 10, so 0xFF becomes 0xBF and the digit is 8, 9,
            // a or b.
            if (k == 8)
                expected = static_cast<uint8_t>((expected & 0x3F) | 0x80);
            ASSERT_EQ(id.bytes()[k], expected) << k;
        }
    }
    EXPECT_EQ(seen.size(), 200u);
    uuids::basic_uuid_random_generator<std::mt19937> perThread(stdext::random_generator());
    EXPECT_EQ(perThread().version(), 4);
}

TEST(Uuid, NameBasedUuidsMatchPublishedVectors)
{
    const uuids::name_generator dns(DnsNamespace);
    EXPECT_EQ(uuids::to_string(dns("www.example.com")), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
    EXPECT_EQ(uuids::to_string(dns("python.org")), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
    EXPECT_EQ(dns("www.example.com"), dns("www.example.com"));
    EXPECT_EQ(dns("x").version(), 5);
    const uuids::name_generator url(UrlNamespace);
    EXPECT_NE(url("www.example.com"), dns("www.example.com"));
    EXPECT_EQ(uuids::to_string(dns("")).substr(14, 1), "5");
}
