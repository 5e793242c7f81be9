/*
 * Tests FileStream in its two modes: direct, where each call goes to PhysFS, and cached, where
 * calls work on a buffer in memory. Both must read the same values and name the file in their
 * errors, though the rest of the message can differ. For writing, a cached stream has to be
 * flushed before its bytes are in the file. The fixture mounts one temporary folder for reading
 * and writing, so tests can prepare input and inspect output as ordinary files.
 */
#include "core/FileStream.h"
#include "core/ResourceManager.h"
#include "support/ExceptionMessage.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <cerrno>
#include <functional>

using testsupport::messageOf;

namespace {

// A fresh virtual file system over a temporary folder, which is also the
// write directory.
class FileStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes GoogleTest skip the test body, so no test runs on a
        // half-built file system.
        ASSERT_TRUE(PHYSFS_init(program_invocation_name));
        ASSERT_TRUE(PHYSFS_mount(dir.path().c_str(), nullptr, 1));
        ASSERT_TRUE(PHYSFS_setWriteDir(dir.path().c_str()));
    }
    void TearDown() override { PHYSFS_deinit(); }

    FileStreamPtr open(const std::string& name, const std::string& bytes)
    {
        dir.write(name, bytes);
        // The leading slash makes the virtual path, which is why the expected errors say '/name'.
        return resources.openFile("/" + name);
    }

    testsupport::TempDir dir;
    ResourceManager resources;
};

// Builds a string as getString reads it: a 16-bit length, low byte first, then that many fill
// bytes. Length 8191 (0x1FFF) starts with FF 1F.
std::string withLength(uint16_t length, char fill)
{
    std::string bytes;
    bytes.push_back(static_cast<char>(length & 0xFF));
    bytes.push_back(static_cast<char>(length >> 8));
    bytes.append(length, fill);
    return bytes;
}

} // namespace

TEST_F(FileStreamTest, LittleEndianReadersGiveTheSameValuesInBothModes)
{
    const std::string bytes("\x01\x02\x03\x04\x05\x06\x07", 7);
    for(bool cached : { false, true }) {
        SCOPED_TRACE(cached ? "cached" : "direct");
        auto fin = open("le.bin", bytes);
        if(cached)
            fin->cache();
        EXPECT_EQ(fin->size(), 7u);
        EXPECT_EQ(fin->getU8(), 0x01);
        EXPECT_EQ(fin->getU16(), 0x0302);
        // Starts at offset 3, so the value is also read from an unaligned place.
        EXPECT_EQ(fin->getU32(), 0x07060504u);
        EXPECT_EQ(fin->tell(), 7u);
    }
}

TEST_F(FileStreamTest, ReadPastTheEndNamesTheFileAndKeepsThePosition)
{
    // Three bytes left for a four-byte read.
    auto cached = open("short.bin", "\x09\x01\x02\x03");
    cached->cache();
    cached->seek(1);
    EXPECT_EQ(messageOf([&] { cached->getU32(); }), "in file '/short.bin': read failed");
    // A failed read consumes nothing, not even the three bytes that were there.
    EXPECT_EQ(cached->tell(), 1u);

    // Direct mode reports PhysFS's own text after the message.
    auto direct = open("short2.bin", "\x09\x01\x02\x03");
    direct->seek(1);
    const std::string message = messageOf([&] { direct->getU32(); });
    // Finding the text at position 0 is a prefix test. PhysFS words the remainder, so the test
    // only asks that something follows.
    EXPECT_EQ(message.rfind("in file '/short2.bin': read failed: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("in file '/short2.bin': read failed: ").size());
}

TEST_F(FileStreamTest, SeekInCachingModeStopsAtTheEndOfTheBuffer)
{
    auto fin = open("seek.bin", "abcd");
    fin->cache();
    // One past the last byte is a valid position, as for a stream read to its end; 5 is the first
    // that fails.
    fin->seek(4);
    EXPECT_EQ(fin->tell(), 4u);
    EXPECT_EQ(messageOf([&] { fin->seek(5); }), "in file '/seek.bin': seek failed");
    fin->seek(1);
    fin->skip(2);
    EXPECT_EQ(fin->tell(), 3u);
    // From 3, skipping 2 would reach 5 in a buffer of 4.
    EXPECT_EQ(messageOf([&] { fin->skip(2); }), "in file '/seek.bin': seek failed");
}

TEST_F(FileStreamTest, StringsHoldAtMost8191Bytes)
{
    struct Case
    {
        const char* label;
        std::string bytes;
        std::string expected; // the string, or the error text
        bool fails;
    };
    const Case cases[] = {
        { "empty", withLength(0, 'x') + "rest", "", false },
        { "longest", withLength(8191, 'y'), std::string(8191, 'y'), false },
        { "too long", withLength(8192, 'z'), "in file '/s.bin': [FileStream::getString] - Read failed because string is too big", true },
    };
    for(bool cached : { false, true }) {
        for(const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (cached ? " cached" : " direct"));
            auto fin = open("s.bin", c.bytes);
            if(cached)
                fin->cache();
            if(c.fails) {
                EXPECT_EQ(messageOf([&] { fin->getString(); }), c.expected);
                continue;
            }
            EXPECT_EQ(fin->getString(), c.expected);
            // Two length bytes plus the text. In the empty case the position stops at 2, and the
            // trailing "rest" is left unread.
            EXPECT_EQ(fin->tell(), 2u + c.expected.size());
        }
    }
}

TEST_F(FileStreamTest, TruncatedStringFails)
{
    // The prefix promises 10 bytes, but after the cut only 5 follow it.
    auto cached = open("t.bin", withLength(10, 'a').substr(0, 7));
    cached->cache();
    EXPECT_EQ(messageOf([&] { cached->getString(); }), "in file '/t.bin': [FileStream::getString] - Read failed");

    auto direct = open("t2.bin", withLength(10, 'a').substr(0, 7));
    EXPECT_EQ(messageOf([&] { direct->getString(); }).rfind("in file '/t2.bin': read failed: ", 0), 0u);
}

TEST_F(FileStreamTest, CacheKeepsThePositionReachedDirectly)
{
    std::string bytes;
    // Each byte equals its own offset, so the value 10 read at the end proves where the cached
    // stream continued.
    for(int i = 0; i < 20; ++i)
        bytes.push_back(static_cast<char>(i));
    auto fin = open("pos.bin", bytes);
    char buffer[10];
    EXPECT_EQ(fin->read(buffer, 1, 10), 10);
    fin->cache();
    EXPECT_TRUE(fin->isCaching());
    EXPECT_EQ(fin->tell(), 10u);
    EXPECT_EQ(fin->getU8(), 10);
}

TEST_F(FileStreamTest, CachedReadCopiesWholeItemsOnly)
{
    auto fin = open("items.bin", std::string(9, '\x5a'));
    fin->cache();
    char buffer[12] = {};
    // The result counts items, not bytes: 9 bytes hold two items of 4, and the ninth byte stays
    // unread with the position at 8.
    EXPECT_EQ(fin->read(buffer, 4, 3), 2);
    EXPECT_EQ(fin->tell(), 8u);
}

TEST_F(FileStreamTest, CachedWriterFlushesItsBuffer)
{
    auto out = resources.createFile("out.bin");
    out->cache();
    out->addU32(1);
    out->addU16(2);
    out->flush();
    out->close();
    // The explicit length is needed because the expected bytes contain zeros.
    EXPECT_EQ(testsupport::readFile(dir / "out.bin"), std::string("\x01\x00\x00\x00\x02\x00", 6));
}

TEST_F(FileStreamTest, CachedAddU16OverwritesWhileAddU8Appends)
{
    auto out = resources.createFile("mix.bin");
    out->cache();
    out->addU32(0xAAAAAAAA);
    out->seek(1);
    // Replaces offsets 1 and 2 with 02 01, low byte first, and leaves the size at 4.
    out->addU16(0x0102);
    EXPECT_EQ(out->tell(), 3u);
    out->addU8(0x07); // appended at the end, not at the position
    // Writing at position 3 would have kept the size at 4.
    EXPECT_EQ(out->size(), 5u);
    out->flush();
    out->close();
    EXPECT_EQ(testsupport::readFile(dir / "mix.bin"), std::string("\xAA\x02\x01\xAA\x07", 5));
}

TEST_F(FileStreamTest, DirectWritersWriteLittleEndian)
{
    auto out = resources.createFile("direct.bin");
    out->addU8(0x11);
    out->addU16(0x2233);
    out->addU32(0x44556677);
    out->write("xy", 2);
    out->flush();
    out->close();
    EXPECT_EQ(testsupport::readFile(dir / "direct.bin"), std::string("\x11\x33\x22\x77\x66\x55\x44xy", 9));
}

TEST_F(FileStreamTest, FlushOfAReadStreamIsRefusedWithoutPhysfsText)
{
    auto fin = open("r.bin", "abc");
    // The exact match shows that nothing is added after the message, unlike a failed direct read.
    EXPECT_EQ(messageOf([&] { fin->flush(); }), "in file '/r.bin': filestream is not writeable");
}

TEST_F(FileStreamTest, StreamOutlivingThePhysfsShutdownDoesNotClose)
{
    auto fin = open("late.bin", "abc");
    PHYSFS_deinit();
    fin.reset(); // must neither crash nor throw
    // Started again so that TearDown finds PhysFS running, as after any other test.
    ASSERT_TRUE(PHYSFS_init(program_invocation_name));
}
