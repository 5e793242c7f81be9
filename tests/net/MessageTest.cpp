#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net/InputMessage.h"
#include "net/OutputMessage.h"
#include "core/Crypt.h"
#include "support/ExceptionMessage.h"
#include "support/NetFixtures.h"
#include "support/RsaTestKey.h"

using testsupport::bytes;
using testsupport::messageOf;

TEST(InputMessage, NewMessageIsEmptyAndRefusesReads)
{
    InputMessage message;
    EXPECT_TRUE(message.eof());
    EXPECT_EQ(message.getUnreadSize(), 0);
    EXPECT_EQ(message.getReadSize(), 0);
    EXPECT_EQ(messageOf([&] { message.getU8(); }), "InputMessage eof reached");
}

TEST(InputMessage, ReadsLittleEndianValuesAndKeepsTheWholeBuffer)
{
    InputMessage message;
    message.setBuffer(bytes({1, 2, 3}));
    EXPECT_EQ(message.getU16(), 0x0201);
    EXPECT_EQ(message.getUnreadSize(), 1);
    EXPECT_EQ(message.getU8(), 3);
    EXPECT_TRUE(message.eof());
    EXPECT_EQ(message.getBuffer(), bytes({1, 2, 3}));

    message.setBuffer(bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(message.peekU64(), 0x0807060504030201ull);
    EXPECT_EQ(message.getU64(), 0x0807060504030201ull);
    EXPECT_EQ(message.getReadSize(), 8);
    EXPECT_EQ(message.peekU32(), 0x0C0B0A09u);
    EXPECT_EQ(message.getU32(), 0x0C0B0A09u);
    EXPECT_EQ(messageOf([&] { message.peekU8(); }), "InputMessage eof reached");
}

TEST(InputMessage, SetBufferLimitAndStringFailures)
{
    InputMessage message;
    EXPECT_EQ(messageOf([&] { message.setBuffer(std::string(65529, 'x')); }), "InputMessage max buffer size reached");
    EXPECT_EQ(message.getMessageSize(), 0u);
    message.setBuffer(std::string(65528, 'x'));
    EXPECT_EQ(message.getMessageSize(), 65528u);
    message.skipBytes(65528);
    EXPECT_TRUE(message.eof());

    // A length field past the unread bytes fails after the field was read.
    message.setBuffer(bytes({5, 0, 'a'}));
    EXPECT_EQ(messageOf([&] { message.getString(); }), "InputMessage eof reached");
    EXPECT_EQ(message.getReadSize(), 2);

    message.setBuffer(bytes({2, 0, 'a', 'b', 0, 'z'}));
    EXPECT_EQ(message.getString(), "ab");
    EXPECT_EQ(message.getU8(), 0);
}

TEST(InputMessage, PositionsPastTheEndNeverWrapBackIntoTheBuffer)
{
    InputMessage message;
    message.setBuffer(std::string(65528, 'y'));
    // 8 + 65528 + 65535 would wrap to a valid 16-bit position: the skip is
    // checked like a read and leaves the position where it was.
    message.skipBytes(65528);
    EXPECT_EQ(messageOf([&] { message.skipBytes(65535); }), "InputMessage eof reached");
    EXPECT_EQ(message.getReadSize(), 65528);
    EXPECT_EQ(messageOf([&] { message.getU8(); }), "InputMessage eof reached");

    // The count keeps all 32 bits: 0x10002 is not taken as 2.
    message.setBuffer(std::string(10, 'y'));
    EXPECT_EQ(messageOf([&] { message.skipBytes(0x10002); }), "InputMessage eof reached");
    message.skipBytes(10);
    EXPECT_TRUE(message.eof());

    // A full buffer: the received bytes fill all 65536 of it.
    InputMessage full;
    full.reset(0);
    const std::string block(65536, 'z');
    full.fillBuffer(reinterpret_cast<const uint8_t*>(block.data()), 65536);
    EXPECT_EQ(full.getMessageSize(), 65536u);
    EXPECT_EQ(full.getBuffer().size(), 65536u);
    full.setReadPos(1);
    EXPECT_EQ(messageOf([&] { full.fillBuffer(reinterpret_cast<const uint8_t*>(block.data()), 65536); }),
              "InputMessage max buffer size reached");
}

TEST(InputMessage, AWideReadNeedsAllItsBytesBeforeTheMessageOrTheBufferEnds)
{
    struct Read
    {
        uint32_t width;
        std::function<void(InputMessage&)> read;
    };
    const std::vector<Read> reads{{2, [](InputMessage& m) { m.getU16(); }},
                                  {4, [](InputMessage& m) { m.getU32(); }},
                                  {8, [](InputMessage& m) { m.getU64(); }},
                                  {8, [](InputMessage& m) { m.peekU64(); }}};
    for (const Read& r : reads) {
        SCOPED_TRACE(r.width);
        // One byte short of the message's end: the read fails where it stood.
        InputMessage message;
        message.setBuffer(std::string(4 + r.width - 1, 'x'));
        message.skipBytes(4);
        EXPECT_EQ(messageOf([&] { r.read(message); }), "InputMessage eof reached");
        EXPECT_EQ(message.getReadSize(), 4);

        // A size the transport set beyond the buffer still ends every read
        // at the buffer's last byte.
        InputMessage claimed;
        claimed.reset(0);
        claimed.setMessageSize(InputMessage::BufferSize + 100);
        claimed.setReadPos(InputMessage::BufferSize - r.width + 1);
        EXPECT_EQ(messageOf([&] { r.read(claimed); }), "InputMessage eof reached");
        claimed.setReadPos(InputMessage::BufferSize - r.width);
        EXPECT_EQ(messageOf([&] { r.read(claimed); }), "no exception");
    }
}

TEST(InputMessage, ASkipOfSeveralValuesEndsWhereTheirReadsWouldAtTheMessagesEnd)
{
    // The reads are the reference: a skip of `count` values fails with the
    // same text and leaves the same bytes unread as that many reads, for
    // a message that ends on a value's boundary, inside a value, or after
    // the run; a position already past the end stays where it was.
    const auto readOne = [](InputMessage& m, uint32_t width) {
        switch (width) {
        case 1: m.getU8(); break;
        case 2: m.getU16(); break;
        case 4: m.getU32(); break;
        default: m.getU64(); break;
        }
    };
    for (const uint32_t width : {1u, 2u, 4u, 8u}) {
        for (const uint32_t count : {1u, 2u, 3u, 7u}) {
            for (uint32_t size = 0; size <= width * (count + 1); ++size) {
                for (const uint32_t start : {0u, size + 3}) {
                    SCOPED_TRACE(testing::Message() << width << " x " << count << " in " << size << " from " << start);
                    InputMessage readMessage;
                    InputMessage skipMessage;
                    readMessage.setBuffer(std::string(size, 'x'));
                    skipMessage.setBuffer(std::string(size, 'x'));
                    readMessage.setReadPos(InputMessage::MaxHeaderSize + start);
                    skipMessage.setReadPos(InputMessage::MaxHeaderSize + start);
                    const std::string readError = messageOf([&] {
                        for (uint32_t i = 0; i < count; ++i)
                            readOne(readMessage, width);
                    });
                    EXPECT_EQ(messageOf([&] { skipMessage.skipValues(width, count); }), readError);
                    EXPECT_EQ(skipMessage.getUnreadSize(), readMessage.getUnreadSize());
                }
            }
        }
    }

    // A size the transport set beyond the buffer ends the run at the
    // buffer's last whole value, as it ends the reads.
    InputMessage claimed;
    claimed.reset(0);
    claimed.setMessageSize(InputMessage::BufferSize + 100);
    claimed.setReadPos(InputMessage::BufferSize - 10);
    EXPECT_EQ(messageOf([&] { claimed.skipValues(4, 3); }), "InputMessage eof reached");
    EXPECT_EQ(claimed.getReadPos(), InputMessage::BufferSize - 2);
}

TEST(InputMessage, GetDoubleAppliesPrecisionAroundTheBias)
{
    struct Case
    {
        uint8_t precision;
        uint32_t raw;
        double expected;
    };
    // The top of the range lies above int32: 0xFFFFFFFF is 2^31, not -2^31.
    for (const Case& c : {Case{2, 0x7FFFFFFFu + 100, 1.0}, Case{0, 0x7FFFFFFFu, 0.0}, Case{0, 0, -2147483647.0},
                          Case{3, 0x7FFFFFFFu - 1500, -1.5}, Case{0, 0xFFFFFFFFu, 2147483648.0},
                          Case{1, 0xFFFFFFFFu, 214748364.8}, Case{0, 0x80000000u, 1.0}}) {
        InputMessage message;
        message.setBuffer(bytes({c.precision, int(c.raw & 0xFF), int((c.raw >> 8) & 0xFF), int((c.raw >> 16) & 0xFF),
                                 int(c.raw >> 24)}));
        EXPECT_DOUBLE_EQ(message.getDouble(), c.expected) << int(c.precision) << " " << c.raw;
    }
}

TEST(OutputMessage, WritesLittleEndianValuesAndStrings)
{
    OutputMessage message;
    message.addU16(4660);
    EXPECT_EQ(message.getBuffer(), bytes({0x34, 0x12}));
    EXPECT_EQ(message.getWritePos(), 10u);
    message.addString("ab");
    message.addU32(0x01020304);
    message.addU64(1);
    message.addU8(9);
    EXPECT_EQ(message.getBuffer(), bytes({0x34, 0x12, 2, 0, 'a', 'b', 4, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 9}));

    message.addPaddingBytes(0, 7);
    message.addPaddingBytes(-3, 7);
    EXPECT_EQ(message.getMessageSize(), 19u);
    message.addPaddingBytes(2, 7);
    EXPECT_EQ(message.getMessageSize(), 21u);

    message.reset();
    EXPECT_EQ(message.getMessageSize(), 0u);
    EXPECT_EQ(message.getWritePos(), 8u);
    EXPECT_EQ(message.getBuffer(), "");

    message.setBuffer("xyz");
    message.addU8('!');
    EXPECT_EQ(message.getBuffer(), "xyz!");
}

TEST(OutputMessage, LimitsOfStringsAndTheBuffer)
{
    OutputMessage message;
    EXPECT_EQ(messageOf([&] { message.addString(std::string(65537, 'a')); }), "string length > 65536");
    EXPECT_EQ(messageOf([&] { message.addString(std::string(65536, 'a')); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(message.getMessageSize(), 0u);
    message.addString(std::string(65526, 'a'));
    EXPECT_EQ(message.getWritePos(), 65536u);
    EXPECT_EQ(message.getMessageSize(), 65528u);
    EXPECT_EQ(messageOf([&] { message.addU8(1); }), "OutputMessage max buffer size reached");

    EXPECT_EQ(messageOf([&] { message.setBuffer(std::string(65529, 'b')); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(message.getMessageSize(), 0u);

    // Whatever a script stores, reading the buffer stays inside it.
    message.setMessageSize(65535);
    EXPECT_EQ(message.getBuffer().size(), 65528u);
}

TEST(MessageRsa, EncryptedBlockDecryptsWithTheKeyPair)
{
    const auto key = testsupport::RsaTestKey::generate(1024);
    ASSERT_TRUE(key.key);
    g_crypt.rsaSetPublicKey(key.n, key.e);
    g_crypt.rsaSetPrivateKey(key.p, key.q, key.d);
    ASSERT_EQ(g_crypt.rsaGetSize(), 128);

    OutputMessage out;
    EXPECT_EQ(messageOf([&] { out.encryptRsa(); }), "insufficient bytes in buffer to encrypt");
    out.addU8(0);
    out.addString("secret");
    out.addPaddingBytes(128 - 9, 0x55);
    out.encryptRsa();
    const std::string sealed = out.getBuffer();
    EXPECT_NE(sealed.substr(1, 8), bytes({6, 0, 's', 'e', 'c', 'r', 'e', 't'}));

    // A write position moved below the key size cannot reach before the buffer.
    OutputMessage moved;
    moved.addPaddingBytes(200, 1);
    moved.setWritePos(4);
    EXPECT_EQ(messageOf([&] { moved.encryptRsa(); }), "rsa encryption failed");

    InputMessage in;
    in.setBuffer(sealed);
    EXPECT_TRUE(in.decryptRsa(128));
    EXPECT_EQ(in.getString(), "secret");

    // Another size decrypts nothing but still tests one byte.
    InputMessage other;
    other.setBuffer(bytes({1, 0}));
    EXPECT_FALSE(other.decryptRsa(2));
    EXPECT_EQ(other.getReadSize(), 1);
}
