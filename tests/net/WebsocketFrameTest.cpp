/*
 * Checks the WebSocket framing code on byte strings in memory, without a socket. The encoder is
 * run with a fixed mask, so its output can be compared byte for byte. The reader is fed frames
 * built by serverFrame or written out by hand, and must either append messages to the caller's
 * vector or fail with an error text and a close code. A FrameReader keeps its state from one feed
 * to the next, so each stream starts with a new reader.
 */
#include <gtest/gtest.h>

#include "net/WebsocketFrame.h"
#include "support/NetFixtures.h"

#include <string>
#include <vector>

using namespace websocket;
using testsupport::bytes;

namespace {

// Four different bytes, so a payload byte masked with the wrong one of them shows up in the
// comparison.
const std::array<uint8_t, 4> Mask = {0x11, 0x22, 0x33, 0x44};

// A frame as a server sends it: unmasked.
std::string serverFrame(uint8_t first, const std::string& payload)
{
    // The first byte holds the final-frame bit and the opcode: 0x81 is a whole text message, 0x01
    // a text message with more to follow, 0x80 its last continuation.
    std::string frame(1, static_cast<char>(first));
    // The length takes its shortest form: one byte up to 125, 0x7E and two bytes up to 65535,
    // otherwise 0x7F and eight bytes, high byte first. A payload of 70000 bytes gets 7F 00 00 00
    // 00 00 01 11 70.
    if (payload.size() <= 125) {
        frame.push_back(static_cast<char>(payload.size()));
    } else if (payload.size() <= 0xFFFF) {
        frame += "\x7E";
        frame.push_back(static_cast<char>(payload.size() >> 8));
        frame.push_back(static_cast<char>(payload.size() & 0xFF));
    } else {
        frame += "\x7F";
        // The size is widened to 64 bits before the shift, because shifting a 32-bit size_t by 56
        // would be undefined.
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF));
    }
    return frame + payload;
}

} // namespace

TEST(WebsocketFrame, ClientFramesAreMaskedWithTheShortestLength)
{
    struct Case
    {
        size_t size;
        std::string header;
    };
    // The sizes lie on both sides of each change of length form. The second byte also carries the
    // mask bit 0x80, so 125 (0x7D) becomes 0xFD, and 126 becomes 0xFE followed by 00 7E.
    const std::vector<Case> cases = {
        {0, bytes({0x81, 0x80})},
        {125, bytes({0x81, 0xFD})},
        {126, bytes({0x81, 0xFE, 0x00, 0x7E})},
        {65535, bytes({0x81, 0xFE, 0xFF, 0xFF})},
        {65536, bytes({0x81, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string payload(c.size, 'x');
        const std::string frame = encodeClientFrame(0x81, payload, Mask);
        // The 4 is the mask key between header and payload. This has to be an ASSERT, because the
        // loop below indexes the frame up to this size.
        ASSERT_EQ(frame.size(), c.header.size() + 4 + c.size);
        EXPECT_EQ(frame.substr(0, c.header.size()), c.header);
        EXPECT_EQ(frame.substr(c.header.size(), 4), bytes({0x11, 0x22, 0x33, 0x44}));
        for (size_t i = 0; i < c.size; ++i)
            ASSERT_EQ(static_cast<uint8_t>(frame[c.header.size() + 4 + i]), 'x' ^ Mask[i % 4]);
    }
    // The close frame is masked too.
    EXPECT_EQ(encodeClientFrame(0x88, "", Mask), bytes({0x88, 0x80, 0x11, 0x22, 0x33, 0x44}));
}

TEST(WebsocketFrame, ReaderJoinsSplitAndFragmentedFramesInOrder)
{
    const std::string big(70000, 'b');
    // The pong sits between the two halves of "fragmented", so it must be reported before the
    // joined text. The 70000-byte binary frame needs the eight-byte length, and the text after the
    // close frame must be ignored.
    const std::string stream = serverFrame(0x81, "hello") + serverFrame(0x89, "ping!") + serverFrame(0x01, "frag")
                               + serverFrame(0x8A, "pong") + serverFrame(0x80, "mented") + serverFrame(0x82, big)
                               + serverFrame(0x88, bytes({0x03, 0xE8}) + "bye") + serverFrame(0x81, "after close");
    // One byte at a time splits every header and length field, three bytes cut at shifting places,
    // and the last step delivers everything in one call.
    for (size_t step : {size_t(1), size_t(3), stream.size()}) {
        SCOPED_TRACE(step);
        FrameReader reader;
        std::vector<Message> messages;
        for (size_t pos = 0; pos < stream.size(); pos += step)
            ASSERT_TRUE(reader.feed(std::string_view(stream).substr(pos, step), messages)) << reader.error();
        // Eight frames give six messages: two fragments join into one, and the frame after the
        // close is dropped.
        ASSERT_EQ(messages.size(), 6u);
        EXPECT_EQ(messages[0].opcode, Text);
        EXPECT_EQ(messages[0].payload, "hello");
        EXPECT_EQ(messages[1].opcode, Ping);
        EXPECT_EQ(messages[1].payload, "ping!");
        EXPECT_EQ(messages[2].opcode, Pong);
        EXPECT_EQ(messages[3].opcode, Text);
        EXPECT_EQ(messages[3].payload, "fragmented");
        EXPECT_EQ(messages[4].opcode, Binary);
        EXPECT_EQ(messages[4].payload, big);
        EXPECT_EQ(messages[5].opcode, Close);
        // The payload bytes 03 E8 are 1000, high byte first.
        EXPECT_EQ(messages[5].closeCode, 1000);
        EXPECT_EQ(messages[5].closeReason, "bye");
        EXPECT_TRUE(reader.closed());
        EXPECT_EQ(reader.bufferedBytes(), 0u);
    }
}

TEST(WebsocketFrame, ReaderRefusesFramesAgainstTheProtocol)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;
        // 1002 reports a protocol error; the cases whose payload is not valid UTF-8 override it
        // with 1007.
        uint16_t closeCode = 1002;
    };
    // Puts the code in front of the reason as two bytes, high byte first: 999 becomes 03 E7.
    const auto close = [](int code, const std::string& reason = {}) {
        return serverFrame(0x88, bytes({code >> 8, code & 0xFF}) + reason);
    };
    const std::vector<Case> cases = {
        {"masked server frame", bytes({0x81, 0x81, 1, 2, 3, 4, 'a'}), "masked"},
        {"reserved bit", bytes({0xC1, 0x00}), "reserved"},
        {"unknown opcode", bytes({0x83, 0x00}), "unknown opcode"},
        {"fragmented ping", bytes({0x09, 0x00}), "control frame"},
        {"ping over 125 bytes", serverFrame(0x89, std::string(126, 'p')), "control frame"},
        {"continuation first", serverFrame(0x80, "x"), "continuation"},
        {"message inside a message", serverFrame(0x01, "a") + serverFrame(0x81, "b"), "inside a fragmented"},
        {"64-bit length with the top bit", bytes({0x82, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0}), "64th bit"},
        {"length beyond the limit", bytes({0x82, 0x7F, 0, 0, 0, 1, 0, 0, 0, 0}), "larger than"},
        {"one-byte close", bytes({0x88, 0x01, 0x03}), "one-byte"},
        {"close code below the defined ones", close(999), "code 999"},
        {"close code 1004", close(1004), "code 1004"},
        {"close code 1005, never sent", close(1005), "code 1005"},
        {"close code 1006, never sent", close(1006), "code 1006"},
        {"close code 1015, never sent", close(1015), "code 1015"},
        {"close code 2999", close(2999), "code 2999"},
        {"close code 5000", close(5000), "code 5000"},
        {"close reason not UTF-8", close(1000, "bad \xff"), "not UTF-8", 1007},
        {"text with an overlong form", serverFrame(0x81, "\xC0\xAF"), "not UTF-8", 1007},
        {"text with a surrogate", serverFrame(0x81, "\xED\xA0\x80"), "not UTF-8", 1007},
        {"text beyond U+10FFFF", serverFrame(0x81, "\xF4\x90\x80\x80"), "not UTF-8", 1007},
        {"text cut inside a character", serverFrame(0x01, "ok") + serverFrame(0x80, "\xE2\x82"), "not UTF-8", 1007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is 1 MiB. The case beyond it announces 2^32 bytes and sends none of them, so
        // the header alone must bring the refusal.
        FrameReader reader(1 << 20);
        std::vector<Message> messages;
        EXPECT_FALSE(reader.feed(c.bytes, messages));
        EXPECT_NE(reader.error().find(c.error), std::string::npos) << reader.error();
        EXPECT_EQ(reader.errorCloseCode(), c.closeCode);
        EXPECT_TRUE(messages.empty());
        // This frame is valid in itself, so only the earlier failure can make feed return false.
        EXPECT_FALSE(reader.feed("\x81\x01x", messages)) << "a failed reader stays failed";
        EXPECT_EQ(reader.bufferedBytes(), 0u);
    }
}

TEST(WebsocketFrame, CloseInsideAFragmentedMessageDropsTheUnfinishedPart)
{
    FrameReader reader;
    std::vector<Message> messages;
    ASSERT_TRUE(reader.feed(serverFrame(0x01, "half") + serverFrame(0x88, ""), messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].opcode, Close);
    // A close frame without a payload carries no code; the reader reports that as 1005, a value it
    // refuses when a peer really sends it.
    EXPECT_EQ(messages[0].closeCode, 1005);
    EXPECT_EQ(reader.bufferedBytes(), 0u);
}

TEST(WebsocketFrame, TextIsCheckedWholeAndOnlyText)
{
    FrameReader reader;
    std::vector<Message> messages;
    // A character split between fragments, the highest code point, and
    // bytes that are not UTF-8 in a binary message.
    ASSERT_TRUE(reader.feed(serverFrame(0x01, "5 \xE2\x82") + serverFrame(0x80, "\xAC \xF4\x8F\xBF\xBF")
                                + serverFrame(0x82, "\xff\xfe") + serverFrame(0x88, bytes({0x0F, 0xA0}) + "r\xC3\xA9"),
                            messages))
        << reader.error();
    // The first fragment ends after two of the three bytes of a character, so the check must look
    // at the joined message and not at each fragment.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].payload, "5 \xE2\x82\xAC \xF4\x8F\xBF\xBF");
    EXPECT_EQ(messages[1].payload, "\xff\xfe");
    // 0F A0 is 4000, from the range left to applications, and must be accepted.
    EXPECT_EQ(messages[2].closeCode, 4000);
    EXPECT_EQ(messages[2].closeReason, "r\xC3\xA9");
}
