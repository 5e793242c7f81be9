// The minimap cache file: what a save writes, what a load restores, and how
// damaged or foreign files are answered.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>

#include <sys/resource.h>
#include <zlib.h>

#include "map/MinimapTestSupport.h"
#include "support/GraphicsFixtures.h"
#include "support/ZammWriter.h"

using minimaptest::MinimapTest;
using minimaptest::record;
using testsupport::minimapRecords;
using testsupport::ZammWriter;

namespace {

// Reads two bytes as a little-endian number: "\x16\0" gives 0x16 + 0 = 22. The casts to uint8_t
// matter where char is signed, since a byte such as 0xFF would otherwise widen to -1 and fill the
// high bits. There is no bounds check, so the caller must know that at + 1 lies inside the string.
uint16_t u16(const std::string& bytes, size_t at) { return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); }

// One entry as it stands in the file. The records stay compressed, so that the save test can
// compare the very stream that was written.
struct Entry
{
    uint16_t x, y;
    uint8_t floor;
    std::string compressed;
};

// The entries of a file the minimap wrote, in file order, up to the end marker.
std::vector<Entry> entriesOf(const std::string& file)
{
    std::vector<Entry> entries;
    // Starts at the offset stored in bytes 4 and 5, not at a fixed one, so the length of the
    // description does not matter. The condition only promises the five bytes of a key: x, y and
    // floor.
    for (size_t at = u16(file, 4); at + 5 <= file.size();) {
        Entry entry{ u16(file, at), u16(file, at + 2), uint8_t(file[at + 4]), {} };
        // The end marker is a bare key of five 0xFF bytes with no size behind it, so it has to be
        // recognised before the size is read.
        if (entry.x == 0xFFFF && entry.y == 0xFFFF && entry.floor == 0xFF) {
            // EXPECT rather than ASSERT, because a fatal assertion returns without a value and
            // cannot be used in a function that returns one.
            EXPECT_EQ(at + 5, file.size()) << "bytes after the end marker";
            return entries;
        }
        const uint16_t size = u16(file, at + 5);
        // substr stops at the end of the file when the size promises more than is there. The step
        // below then carries the offset past the end, the loop ends, and the missing marker is
        // reported.
        entry.compressed = file.substr(at + 7, size);
        entries.push_back(entry);
        at += 7 + size;
    }
    ADD_FAILURE() << "no end marker";
    return entries;
}

// The raw bytes of the block's records, taken with an explicit length because zero bytes are
// ordinary content here. Comparing two such strings compares every field of every record at once.
std::string recordsOf(const MinimapBlock& block)
{
    return std::string(reinterpret_cast<const char*>(block.tiles.data()), MinimapBlock::RecordBytes);
}

// Records that differ from position to position, so that any shift shows.
std::string patterned(int seed)
{
    // Packs three byte-sized values into one number. With seed 1, x = 1 and y = 2 they are (1 + 2
    // + 1) % 8 = 4, (7 + 6 + 1) % 256 = 14 and (1 ^ 2) + 1 = 4, giving 0x040E04. Different seeds
    // give different blocks, so records that land in the wrong block show as well.
    return minimapRecords([seed](int x, int y) {
        return uint32_t((x + y + seed) % 8) << 16 | uint32_t((x * 7 + y * 3 + seed) % 256) << 8 | uint32_t((x ^ y) + seed) % 256;
    });
}

} // namespace

TEST_F(MinimapTest, ASaveWritesTheHeaderEachSeenBlockAtLevelThreeAndTheEndMarker)
{
    // Blocks start at multiples of 64, which is where the keys expected below come from: 100 falls
    // in the block at 64, 200 in the one at 192, and 65534 in the last one, at 65472.
    minimap.updateTile(Position(100, 200, 7), record(MinimapTileSeen, 40, 15));
    minimap.updateTile(Position(65534, 65534, 15), record(MinimapTileSeen | MinimapTileBlocksWalk, 180, 11));
    // This record lacks the seen flag, yet its block is expected in the file: an update is enough
    // to make a block count, whatever flags it carries.
    minimap.updateTile(Position(0, 0, 0), record(MinimapTileBlocksPath | MinimapTileBlocksWalk, 255, 10));
    // Painted only: no entry.
    dir.write("paint.png", testsupport::solidPng(1, 1, 0xFF0000FF));
    ASSERT_TRUE(minimap.loadImage("/paint.png", Position(1000, 1000, 7), 1.0f));

    minimap.saveZamm("/minimap.zamm");
    const std::string file = read("minimap.zamm");
    ASSERT_GE(file.size(), 22u);
    // The length is passed because the literal contains zero bytes and would end at the first of
    // them. Bytes 4 and 5 hold 22, the offset of the first entry, which is also the length of this
    // header.
    EXPECT_EQ(file.substr(0, 22), std::string("ZAMM\x16\0\1\0\0\0\0\0\x08\0ZAMM 1.0", 22));

    std::map<std::tuple<int, int, int>, std::string> found;
    for (const Entry& entry : entriesOf(file))
        found[{ entry.x, entry.y, entry.floor }] = entry.compressed;
    ASSERT_EQ(found.size(), 3u);
    for (const Position& origin : { Position(64, 192, 7), Position(65472, 65472, 15), Position(0, 0, 0) }) {
        SCOPED_TRACE(origin);
        const std::string records = recordsOf(minimap.getBlock(origin));
        const auto key = std::make_tuple(origin.x, origin.y, int(origin.z));
        ASSERT_TRUE(found.count(key));
        // zlib gives the same stream for the same records at the same level.
        std::string expected(compressBound(records.size()), '\0');
        // compress2 takes the room available in size and hands back the length it used, so the
        // buffer must be cut to that before the comparison.
        uLongf size = expected.size();
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(expected.data()), &size, reinterpret_cast<const Bytef*>(records.data()),
                            records.size(), 3),
                  Z_OK);
        expected.resize(size);
        EXPECT_EQ(found[key], expected);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "minimap.zamm.part"));
}

TEST_F(MinimapTest, SaveCleanAndLoadRestoreEverySeenBlockByteForByte)
{
    // The first and the last block of the coordinate range are both here, on floors 0 and 15. The
    // position at x = 30000 is no block origin: its block starts at 29952, and getBlock is
    // expected to find it from any position inside.
    const Position origins[] = { Position(0, 0, 0), Position(64, 0, 7), Position(1024, 2048, 7), Position(65472, 65472, 15),
                                 Position(30000, 128, 3) };
    int seed = 0;
    for (const Position& origin : origins) {
        // The update comes first so that the block counts as seen and gets saved. The copy then
        // overwrites all its records, including the one just set, with a pattern of its own seed.
        minimap.updateTile(origin, record(MinimapTileSeen, 1, 1));
        std::memcpy(minimap.getBlock(origin).tiles.data(), patterned(++seed).data(), MinimapBlock::RecordBytes);
    }
    // Copied before the clean, since the blocks themselves are gone after it.
    std::map<std::tuple<int, int, int>, std::string> saved;
    for (const Position& origin : origins)
        saved[{ origin.x, origin.y, origin.z }] = recordsOf(minimap.getBlock(origin));

    minimap.saveZamm("/minimap.zamm");
    minimap.clean();
    // A block the file does not hold stays as it is.
    minimap.updateTile(Position(5000, 5000, 8), record(MinimapTileSeen, 77, 9));

    ASSERT_TRUE(minimap.loadZamm("/minimap.zamm"));
    EXPECT_EQ(minimap.getBlockCount(), std::size(origins) + 1);
    for (const Position& origin : origins) {
        SCOPED_TRACE(origin);
        MinimapBlock& block = minimap.getBlock(origin);
        EXPECT_EQ(recordsOf(block), (saved[{ origin.x, origin.y, origin.z }]));
        EXPECT_TRUE(block.seen);
        EXPECT_TRUE(block.imageOutdated);
    }
    EXPECT_EQ(minimap.getTile(Position(5000, 5000, 8)), record(MinimapTileSeen, 77, 9));
}

TEST_F(MinimapTest, ADataStartBeyondTheDescriptionAndARepeatedKeyAreRead)
{
    const std::string first = patterned(1), second = patterned(2);
    // The longer description and the padding push the first entry beyond offset 22, so a reader
    // has to follow the stored data start. The padding is not zero, so reading it as entries would
    // not pass unnoticed.
    ZammWriter::Header header;
    header.description = "a longer description";
    header.padding = std::string(37, '\x5A');
    ZammWriter zamm(header);
    // Two positions of one block: the later entry replaces the earlier.
    zamm.block(128, 64, 7, first).block(130, 100, 7, second).block(0, 0, 2, first).end();
    dir.write("wide.zamm", zamm.bytes());

    // A replaced block is no new one: two blocks fit under a ceiling of two.
    Minimap limited(2);
    limited.init();
    luatest::LogCapture log;
    ASSERT_TRUE(limited.loadZamm("/wide.zamm"));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(limited.getBlockCount(), 2u);
    EXPECT_EQ(recordsOf(limited.getBlock(Position(128, 64, 7))), second);
    EXPECT_EQ(recordsOf(limited.getBlock(Position(0, 0, 2))), first);
}

TEST_F(MinimapTest, FilesThatAreNoCacheOrAreCutShortFailWithOneLine)
{
    const std::string records = patterned(3);
    const std::string good = ZammWriter().block(64, 64, 7, records).end().bytes();
    ZammWriter::Header withMagic, withVersion;
    withMagic.magic = "ZAMX";
    withVersion.version = 2;
    // header.zamm ends at byte 17, before the first entry could start. entry.zamm drops the end
    // marker and keeps 5 + 20 = 25 bytes of its second entry, which are the 7 bytes of key and
    // size and 18 of the compressed records. marker.zamm has three of the marker's five bytes.
    const struct
    {
        std::string name;
        std::string bytes;
        std::string error;
    } cases[] = {
        { "magic.zamm", ZammWriter(withMagic).end().bytes(), "invalid ZAMM file" },
        { "version.zamm", ZammWriter(withVersion).end().bytes(), "ZAMM version not supported" },
        { "empty.zamm", "", "invalid ZAMM file" },
        { "header.zamm", good.substr(0, 17), "seek failed" },
        // The first entry is read; the second is cut inside its records.
        { "entry.zamm", ZammWriter().block(64, 64, 7, records).block(0, 64, 7, records).bytes().substr(0, good.size() + 20),
          "read failed" },
        { "marker.zamm", good.substr(0, good.size() - 2), "read failed" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without blocks. The last one, marker.zamm, is not cleaned up
        // afterwards, and its block is the one checked after the loop.
        minimap.clean();
        dir.write(c.name, c.bytes);
        luatest::LogCapture log;
        EXPECT_FALSE(minimap.loadZamm("/" + c.name));
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        // rfind with position 0 can only match at the very start, so this asks whether the line
        // begins with the prefix.
        EXPECT_EQ(lines[0].rfind("ERROR: failed to load ZAMM minimap: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.error), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("/" + c.name), std::string::npos) << lines[0];
    }
    // What was read before the cut stays.
    EXPECT_EQ(recordsOf(minimap.getBlock(Position(64, 64, 7))), records);

    luatest::LogCapture log;
    EXPECT_FALSE(minimap.loadZamm("/missing.zamm"));
    const auto lines = log.matching("failed to load ZAMM minimap: unable to open file '/missing.zamm'");
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(MinimapTest, ALoadStoppedAtABadEntryKeepsWhatCameBeforeAndWarnsOnce)
{
    const std::string records = patterned(4);
    // A valid zlib stream of only the first 100 bytes of records: it inflates without an error but
    // leaves the block incomplete, which must count as a failure too.
    std::string inflatesShort(compressBound(100), '\0');
    uLongf shortSize = inflatesShort.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(inflatesShort.data()), &shortSize,
                        reinterpret_cast<const Bytef*>(records.data()), 100, 3),
              Z_OK);
    inflatesShort.resize(shortSize);
    // Skips the 22 bytes of the header and the 7 of key and size, leaving the bare stream. It
    // inflates to three bytes more than a block holds.
    const std::string inflatesLong = ZammWriter().block(0, 0, 0, records + "xyz").bytes().substr(29);

    const struct
    {
        std::string name;
        std::function<void(ZammWriter&)> badEntry;
        std::string reason;
        // Cases that name no limit take the default. Only the ceiling case sets one: with a limit
        // of 1, the good block in front already fills it.
        size_t blockLimit = Minimap::DefaultBlockLimit;
    } cases[] = {
        { "floor", [&](ZammWriter& z) { z.block(0, 0, 16, records); }, "is on floor 16, above the last floor 15" },
        { "size", [&](ZammWriter& z) { z.rawEntry(0, 0, 7, std::string(12305, 'x')); }, "holds 12305 bytes" },
        { "short", [&](ZammWriter& z) { z.rawEntry(0, 0, 7, inflatesShort); }, "does not inflate" },
        { "long", [&](ZammWriter& z) { z.rawEntry(0, 0, 7, inflatesLong); }, "does not inflate" },
        { "garbage", [&](ZammWriter& z) { z.rawEntry(0, 0, 7, std::string(300, '\x42')); }, "does not inflate" },
        { "nothing", [&](ZammWriter& z) { z.rawEntry(0, 0, 7, ""); }, "does not inflate" },
        { "ceiling", [&](ZammWriter& z) { z.block(0, 0, 7, records); }, "would make more than 1 blocks", 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Minimap limited(c.blockLimit);
        limited.init();
        ZammWriter zamm;
        // A good entry stands on each side of the bad one. The first must survive, and the last
        // must stay unread, since its position after a damaged entry gives it no credit.
        zamm.block(0, 64, 7, records);
        c.badEntry(zamm);
        zamm.block(64, 64, 7, records).end();
        dir.write(c.name + ".zamm", zamm.bytes());

        luatest::LogCapture log;
        // Stopping at a bad entry still counts as a load, with a warning, unlike a file cut short,
        // which returns false with an error.
        EXPECT_TRUE(limited.loadZamm("/" + c.name + ".zamm"));
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("WARNING: Minimap::loadZamm: stopped reading '/" + c.name + ".zamm': ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        EXPECT_EQ(limited.getBlockCount(), 1u);
        EXPECT_EQ(recordsOf(limited.getBlock(Position(0, 64, 7))), records);
        EXPECT_FALSE(limited.hasBlock(Position(64, 64, 7)));
        EXPECT_FALSE(limited.hasBlock(Position(0, 0, 7)));
    }
}

// A save that fails half-way (here: the file-size limit) leaves the previous
// cache in place, whole.
TEST_F(MinimapTest, AFailedSaveKeepsTheOldCache)
{
    minimap.updateTile(Position(64, 64, 7), record(MinimapTileSeen, 40, 10));
    minimap.saveZamm("/minimap.zamm");
    const std::string before = read("minimap.zamm");
    ASSERT_FALSE(before.empty());
    // Far more than the file-size limit below: records that do not compress.
    for (int i = 0; i < 20; ++i) {
        const Position origin(i * 64, 1024, 7);
        minimap.updateTile(origin, record(MinimapTileSeen, 1, 1));
        uint32_t state = 2463534242u + uint32_t(i);
        for (MinimapTile& tile : minimap.getBlock(origin).tiles) {
            // A xorshift generator: its output looks random to zlib but is the same on every run.
            // Its state must not be zero, or it would stay zero for good.
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            tile = record(uint8_t(state), uint8_t(state >> 8), uint8_t(state >> 16));
        }
    }

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with an error instead, so this must come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old;
    // Only the soft limit is lowered, because a process without privileges can raise that again
    // but not the hard one. It holds for the whole process, so it is restored right after the
    // save.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    luatest::LogCapture log;
    minimap.saveZamm("/minimap.zamm");
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(log.matching("ERROR: failed to save ZAMM minimap: ").size(), 1u);
    EXPECT_EQ(read("minimap.zamm"), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "minimap.zamm.part"));
    minimap.clean();
    EXPECT_TRUE(minimap.loadZamm("/minimap.zamm"));
    // The old cache held one block, while the failed save had 21 in memory, so the count tells
    // which of the two was read.
    EXPECT_EQ(minimap.getBlockCount(), 1u);
}

TEST_F(MinimapTest, SavesStayInsideTheWriteDirectory)
{
    minimap.updateTile(Position(64, 64, 7), record(MinimapTileSeen, 40, 10));
    // A sibling of the temporary folder that carries its name, so a stray file can be traced to
    // this test and does not meet those of another run.
    const std::filesystem::path outside = dir.path().parent_path() / (dir.path().filename().string() + "-escaped.zamm");
    for (const std::string& name : { "../" + outside.filename().string(), "/../" + outside.filename().string(), outside.string() + "/.." }) {
        SCOPED_TRACE(name);
        luatest::LogCapture log;
        minimap.saveZamm(name);
        EXPECT_EQ(log.matching("ERROR: failed to save ZAMM minimap: ").size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(outside));
        // The temporary file must not appear outside either, even if the save fails later on.
        EXPECT_FALSE(std::filesystem::exists(outside.string() + ".part"));
    }
}
