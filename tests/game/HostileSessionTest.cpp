// A game server that floods the client: a million messages that fail to
// parse, and 120,000 creatures it never tells the client to forget. The
// fake game server on 127.0.0.1 sends them over a logged-in session of the
// real game layer; the test thread plays the draw thread's poll. What the
// client keeps stays bounded and it keeps pace: a ping sent after the flood
// is answered at once.
#include "support/GameSessionTestSupport.h"

#include <atomic>
#include <fstream>
#include <thread>
#include <malloc.h>
#include <unistd.h>

#include "game/Creature.h"
#include "lua/LuaInterface.h"
#include "map/Map.h"
#include "map/Minimap.h"
#include "map/Tile.h"
#include "protocol/ParseFailureRecord.h"
#include "support/Eventually.h"

using namespace gametest;
using namespace std::chrono_literals;

namespace {

// The generation the bundled client speaks by default: XTEA, checksums, the
// pending game and the client's own ping (its answer to the server's is 0x1E).
GameWireProfile floodProfile()
{
    return profile({1, 3, 12, 13, 14, 15, 18, 22, 24, 31, 35, 36, 41, 42, 44, 54, 59, 63, 67, 68, 71, 73, 95});
}

// The resident memory of this process, in bytes.
int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The bytes the allocator has handed out and not had back, every thread's.
int64_t liveHeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return int64_t(info.uordblks + info.hblkhd);
}

class HostileSession : public SessionTest
{
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        // The floors and aware range of the default configuration, and the
        // minimap's floors, as the client's start-up makes them.
        g_map.init();
        g_map.clean();
        g_minimap.init();
    }
    void TearDown() override
    {
        SessionTest::TearDown();
        g_minimap.clean();
        g_map.clean();
        g_map.setCentralPosition(Position());
    }

    // Logs in to a server of the flood profile that answers as servers do.
    void enterTheWorld()
    {
        startServer(floodProfile(), [](FakeGameServer& s, const FakeLogin& login) { s.answerLogin(login); });
        ASSERT_TRUE(loginUntilOnline());
        ASSERT_TRUE(pollUntil([] { return g_map.getCentralPosition() == Position(100, 100, 7); }));
    }

    // Sends the bodies from a thread of its own, framed, in writes of many
    // frames, while this thread polls the client (and runs eachPoll after
    // every round); then the server's ping. The time from the ping's write
    // to the client's answer at the server.
    std::chrono::milliseconds flood(size_t count, const std::function<std::string(size_t)>& body,
                                    const std::function<void()>& eachPoll = {})
    {
        std::atomic<bool> sent{false};
        std::chrono::steady_clock::time_point pingSent;
        const size_t before = server->received().size();
        std::thread writer([&] {
            std::string batch;
            for (size_t i = 0; i < count; ++i) {
                batch += server->frame(body(i));
                if (batch.size() >= 64 * 1024 || i + 1 == count) {
                    if (!server->sendRaw(batch))
                        break;
                    batch.clear();
                }
            }
            server->send(std::string(1, '\x1D'));
            pingSent = std::chrono::steady_clock::now();
            sent = true;
        });
        std::chrono::steady_clock::time_point answeredAt;
        const bool answered = testsupport::eventually(
            [&] {
                if (!sent || !server->waitForOpcode(0x1E, before, 0ms))
                    return false;
                answeredAt = std::chrono::steady_clock::now();
                return true;
            },
            120s,
            [&] {
                testsupport::pollNetworkOnce();
                if (eachPoll)
                    eachPoll();
            },
            0s);
        writer.join();
        EXPECT_TRUE(answered) << "the client answered the ping sent after the flood";
        return answered ? std::chrono::duration_cast<std::chrono::milliseconds>(answeredAt - pingSent) : 120s;
    }
};

} // namespace

// A million one-byte messages of an unknown opcode: packet.log stops at its
// limit with a line saying so, the log holds the first failures of each
// second and a count of the rest, and the client stays in step with the
// server.
TEST_F(HostileSession, AMillionMessagesThatFailKeepPacketLogAndTheLogBoundedAndThePingAnswered)
{
    enterTheWorld();
    testsupport::LogCapture log;
    const auto answer = flood(1000000, [](size_t) { return std::string(1, '\xFF'); });
    EXPECT_LT(answer, 1000ms);

    // The lines of the last second come with its end.
    pollUntil([&] { return log.contains("more messages failed to parse in the last second"); }, 3s);
    size_t failures = 0, summaries = 0;
    for (const std::string& line : log.lines) {
        failures += line.find("ProtocolGame parse message exception") != std::string::npos;
        summaries += line.find("ProtocolGame::parseMessage: ") != std::string::npos &&
                     line.find("more messages failed to parse in the last second") != std::string::npos;
    }
    EXPECT_LT(log.lines.size(), 300u);
    EXPECT_GE(failures, 3u);
    EXPECT_GE(summaries, 1u);

    const auto size = std::filesystem::file_size(cwd.path() / "packet.log");
    EXPECT_LE(size, ParseFailureRecord::PacketLogLimit);
    EXPECT_GT(size, ParseFailureRecord::PacketLogLimit - 1024);
    std::ifstream file(cwd.path() / "packet.log");
    std::string line, last;
    size_t lines = 0;
    while (std::getline(file, line)) {
        last = line;
        ++lines;
        if (lines == 1) {
            EXPECT_EQ(line.rfind("ProtocolGame parse message exception (", 0), 0u) << line;
            EXPECT_NE(line.find("last opcode is 0xff (255), prev opcode is 0xffffffff (-1), proto: 1098): unhandled "
                                "opcode 255"),
                      std::string::npos)
                << line;
        }
    }
    EXPECT_NE(last.find("packet.log reached its limit of 8388608 bytes for this session"), std::string::npos) << last;
    EXPECT_TRUE(log.contains("packet.log reached its limit"));
    EXPECT_TRUE(g_game.isOnline());
}

// Messages that parse but log a line each from one place: feature messages
// of 32,000 invalid features each (100 wrote 331 MB and held the ping back
// for seconds), health messages for creatures the client never met (a
// million wrote 129 MB), answers to pings never sent (40 MB) and effects of
// ids no type has (71 MB). The log takes the first few lines of a second and
// a count of the rest, and the ping after each flood is answered within a
// second.
TEST_F(HostileSession, LinesFromOnePlaceAreBoundedHoweverManyMessagesLogThem)
{
    enterTheWorld();
    struct Case
    {
        const char* what;
        size_t messages;
        std::function<std::string(size_t)> body;
        const char* line;
    };
    const Case cases[] = {
        {"invalid features", 100,
         [&](size_t) {
             testsupport::GameMessageBuilder out = server->builder();
             out.opcode(0x43).u16(32000);
             for (int i = 0; i < 32000; ++i)
                 out.u8(200).u8(1);
             return out.take();
         },
         "ProtocolGame::parseFeatures: invalid game feature 200"},
        {"health of unknown creatures", 300000,
         [&](size_t i) { return server->builder().opcode(0x8C).u32(uint32_t(0x50000000 + i)).u8(50).take(); },
         "ProtocolGame::parseCreatureHealth: could not get creature with id"},
        // The server's own answers to pings the client never sent (the
        // client pings with 0x1D in this generation, the server answers 0x1E).
        {"answers to pings never sent", 300000, [](size_t) { return std::string(1, '\x1E'); },
         "got an invalid ping from server"},
        {"effects of unknown ids", 300000,
         [&](size_t) { return server->builder().opcode(0x83).position({100, 100, 7}).u8(255).take(); },
         "invalid effect id 255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LogCapture log;
        const auto started = std::chrono::steady_clock::now();
        const auto answer = flood(c.messages, c.body);
        EXPECT_LT(answer, 1000ms);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
        ASSERT_TRUE(pollUntil([&] { return log.contains("lines like this one were left out in the last second"); }, 3s));
        size_t bytes = 0, lines = 0;
        for (const std::string& line : log.lines) {
            bytes += line.size() + 1;
            lines += line.rfind(std::string("ERROR: ") + c.line, 0) == 0;
        }
        // A second's first lines for each second begun, and their counts.
        const size_t secondsBegun = size_t(seconds.count()) + 2;
        EXPECT_LE(lines, secondsBegun * LogRepeatLimit::LinesPerPlace);
        EXPECT_LE(bytes, secondsBegun * 4096);
        std::printf("%s: %zu bytes of log, the ping answered in %lld ms\n", c.what, bytes,
                    static_cast<long long>(answer.count()));
    }
    EXPECT_TRUE(g_game.isOnline());
}

// 120,000 new creatures on the tiles around the player, none of them ever
// to be forgotten by the server's word: the table of known creatures stops
// at its limit, with one warning, memory grows by what that many creatures
// hold (the heap by 7.5-7.8 MB, the resident pages by 11-15 MB, where they
// grew by some 200 MB without the limit), and every creature standing on a
// tile of the screen is still known by its id.
TEST_F(HostileSession, CreaturesAServerNeverForgetsStayBoundedAndThoseOnTheScreenStayKnown)
{
    enterTheWorld();
    g_luaInterface.collectGarbage();
    const int64_t start = residentBytes();
    const int64_t heapStart = liveHeapBytes();
    testsupport::LogCapture log;
    constexpr size_t Creatures = 120000;
    constexpr size_t PerMessage = 50;
    const AwareRange range = g_map.getAwareRange();
    const auto answer = flood(Creatures / PerMessage, [&](size_t message) {
        testsupport::GameMessageBuilder out = server->builder();
        for (size_t i = 0; i < PerMessage; ++i) {
            const size_t n = message * PerMessage + i;
            testsupport::WireCreature creature;
            creature.marker = testsupport::WireCreature::Unknown;
            creature.removeId = 0;
            creature.id = uint32_t(0x40000000 + n);
            creature.type = 1;
            creature.name = "Rat";
            creature.outfit.lookType = 1;
            // Across the aware area around the player, floor 7.
            const int x = 100 - range.left + int(n % (range.left + 1u + range.right));
            const int y = 100 - range.top + int(n / 7 % (range.top + 1u + range.bottom));
            out.opcode(0x6A).position({x, y, 7}).u8(255).creature(creature);
        }
        return out.take();
    });
    (void)answer; // the client kept up: the ping after them was answered

    EXPECT_LE(g_map.getCreatures().size(), Map::KnownCreatureLimit);
    size_t warnings = 0;
    for (const std::string& line : log.lines)
        warnings += line.find("creatures are known; the one known longest") != std::string::npos;
    EXPECT_EQ(warnings, 1u);

    // Everything on the screen is still there, found by its id.
    size_t onScreen = 0;
    for (int x = 100 - range.left; x <= 100 + range.right; ++x) {
        for (int y = 100 - range.top; y <= 100 + range.bottom; ++y) {
            const TilePtr& tile = g_map.getTile(Position(x, y, 7));
            if (!tile)
                continue;
            for (const CreaturePtr& creature : tile->getCreatures()) {
                ++onScreen;
                EXPECT_EQ(g_map.getCreatureById(creature->getId()), creature) << x << " " << y;
            }
        }
    }
    EXPECT_GT(onScreen, 100u);

    g_luaInterface.collectGarbage();
    const int64_t grown = residentBytes() - start;
    // What the heap holds beside what the pages hold: the limit's creatures
    // at about 1.9 KB each (7.5 to 7.8 MB in measured runs).
    const int64_t heapGrown = liveHeapBytes() - heapStart;
    EXPECT_LT(heapGrown, int64_t(Map::KnownCreatureLimit) * 2560) << heapGrown / 1024 << " KiB";
    EXPECT_LT(grown, int64_t(24) << 20) << grown / 1024 << " KiB";
    EXPECT_TRUE(g_game.isOnline());
}

namespace {

// Floors 7 to 0, as a description above ground covers them.
const std::vector<int> kFloorsAboveGround = {7, 6, 5, 4, 3, 2, 1, 0};

// A tile holding the fake server's ground and nothing else.
testsupport::WireTile groundTile()
{
    testsupport::WireItem ground;
    ground.id = testsupport::FakeGameTypes::Ground;
    return testsupport::WireTile{std::nullopt, {ground}};
}

// A ground on every eighth position of floor 7: a description that holds
// tiles, most of its positions skipped.
std::optional<testsupport::WireTile> sparseGround(const testsupport::WirePosition& p)
{
    if (p.z != 7 || (p.x + p.y) % 8 != 0)
        return std::nullopt;
    return groundTile();
}

} // namespace

// The server sets an aware area of 255 x 255 tiles and then describes it
// again and again at centres far apart, nearly every position skipped: the
// area is kept at the limit with a line saying so, a description costs what
// its tiles cost (no event, no allocation per skipped position: half a
// million each before), and memory comes back when the area has moved on.
TEST_F(HostileSession, AHugeAwareAreaIsBoundedAndADescriptionCostsItsTilesNotItsSkips)
{
    enterTheWorld();
    testsupport::LogCapture log;
    ASSERT_TRUE(server->send(server->builder().opcode(0x33).u8(255).u8(255).take()));
    ASSERT_TRUE(pollUntil([&] {
        return log.contains("ProtocolGame::parseChangeMapAwareRange: an aware area of 255 x 255 tiles is larger than "
                            "any view shows; it is kept at 127 x 127");
    }));
    EXPECT_EQ(g_map.getAwareRange(), (AwareRange{63, 63, 63, 63}));

    g_textDispatcher.poll();
    g_luaInterface.collectGarbage();
    const int64_t heapStart = liveHeapBytes();
    int64_t heapPeak = 0;
    const int side = Map::AwareAreaSideLimit;
    // The text events a description posts are not run meanwhile, as on a
    // frame that takes long: what they hold shows in the heap.
    const auto answer = flood(
        60,
        [&](size_t i) {
            const int x = 1000 + int(i) * 500;
            testsupport::GameMessageBuilder out = server->builder();
            out.opcode(0x64).position({x, 1000, 7});
            out.area(x - 63, 1000 - 63, kFloorsAboveGround, side, side, [](int floor) { return 7 - floor; },
                     &sparseGround);
            return out.take();
        },
        [&] { heapPeak = std::max(heapPeak, liveHeapBytes() - heapStart); });
    EXPECT_LT(answer, 1000ms);
    EXPECT_EQ(g_map.getCentralPosition(), Position(1000 + 59 * 500, 1000, 7));
    // The last area's grounds are on the map, no other tile.
    size_t grounds = 0;
    for (int x = -63; x <= 63; ++x)
        for (int y = -63; y <= 63; ++y)
            grounds += (1000 + 59 * 500 + x + 1000 + y) % 8 == 0;
    EXPECT_EQ(g_map.getTiles(-1).size(), grounds);
    // The minimap keeps what was seen, about 9 blocks an area; the rest is
    // what the last areas hold (measured: 2.4 MB at the peak).
    const int64_t minimapBytes = int64_t(g_minimap.getBlockCount() * sizeof(MinimapBlock));
    EXPECT_LT(heapPeak - minimapBytes, int64_t(8) << 20) << heapPeak / 1024 << " KiB";

    g_textDispatcher.poll();
    g_luaInterface.collectGarbage();
    const int64_t heapLeft = liveHeapBytes() - heapStart - minimapBytes;
    EXPECT_LT(heapLeft, int64_t(4) << 20) << heapLeft / 1024 << " KiB";
    std::printf("huge aware area: heap peak %lld KiB, left %lld KiB beside %lld KiB of minimap, the ping answered in "
                "%lld ms\n",
                static_cast<long long>(heapPeak / 1024), static_cast<long long>(heapLeft / 1024),
                static_cast<long long>(minimapBytes / 1024), static_cast<long long>(answer.count()));
    EXPECT_TRUE(g_game.isOnline());
}

// VIP changes for ids the server never added, then far more VIP entries
// than a list holds, short or with long names: the changes are dropped with
// one line, the list stops at its limits with one warning a session, and
// the client keeps pace.
TEST_F(HostileSession, VipEntriesStayBoundedWhateverTheServerSends)
{
    struct Case
    {
        const char* what;
        size_t nameBytes;
        size_t entries;
    };
    for (const Case& c : {Case{"short names", 20, Game::VipLimit + 2000},
                          Case{"names of 60,000 bytes", 60000, Game::VipTextLimit / 60000 + 50}}) {
        SCOPED_TRACE(c.what);
        g_game.processDisconnect();
        enterTheWorld();
        testsupport::LogCapture log;
        g_luaInterface.collectGarbage();
        const int64_t heapStart = liveHeapBytes();

        // An entry the server added takes its state; others are dropped.
        ASSERT_TRUE(server->send(server->builder().opcode(0xD2).u32(7).string("Known").u8(0).take()));
        const auto vipState = [&](size_t i) {
            testsupport::GameMessageBuilder out = server->builder();
            for (uint32_t k = 0; k < 100; ++k)
                out.opcode(0xD3).u32(uint32_t(i * 100 + k + 100)).u8(1);
            return out.opcode(0xD3).u32(7).u8(1).take();
        };
        EXPECT_LT(flood(2000, vipState), 1000ms);
        ASSERT_EQ(g_game.getVips().size(), 1u);
        EXPECT_EQ(std::get<1>(g_game.getVips().at(7)), 1u);

        const auto answer = flood(c.entries, [&](size_t i) {
            const std::string name = std::to_string(i) + std::string(c.nameBytes, 'v');
            return server->builder().opcode(0xD2).u32(uint32_t(i + 100)).string(name).u8(1).take();
        });
        EXPECT_LT(answer, 1000ms);
        EXPECT_LE(g_game.getVips().size(), Game::VipLimit);
        EXPECT_GE(g_game.getVips().size(), std::min(Game::VipLimit, Game::VipTextLimit / (c.nameBytes + 6)));
        clearEvents();
        g_luaInterface.collectGarbage();
        const int64_t grown = liveHeapBytes() - heapStart;
        EXPECT_LT(grown, int64_t(Game::VipTextLimit) * 2) << grown / 1024 << " KiB";

        pollRounds();
        size_t unknown = 0, full = 0;
        for (const std::string& line : log.lines) {
            unknown += line.find("Game::processVipStateChange: VIP 100 was never added") != std::string::npos;
            full += line.find("Game::processVipAdd: the VIP list is full") != std::string::npos;
        }
        EXPECT_EQ(unknown, 1u);
        EXPECT_EQ(full, 1u);
        EXPECT_TRUE(g_game.isOnline());
    }
}

namespace {

// A ground on every fourth position in x and in y, on every floor.
std::optional<testsupport::WireTile> groundGrid(const testsupport::WirePosition& p)
{
    if (p.x % 4 != 0 || p.y % 4 != 0)
        return std::nullopt;
    return groundTile();
}

} // namespace

// A server that moves the player across the whole world without end, every
// floor described with tiles, with and without the feature that keeps the
// tiles out of sight: the map and the minimap stop at their limits, the
// farthest blocks forgotten first, and memory stays under a figure (with
// no limit the heap grew by 130 KB a description, and with the tiles kept
// by 440 KB, without end).
TEST_F(HostileSession, ATeleportFloodKeepsTheMapAndTheMinimapBounded)
{
    for (const bool keepTiles : {false, true}) {
        SCOPED_TRACE(keepTiles ? "tiles kept out of sight" : "tiles swept");
        g_game.processDisconnect();
        enterTheWorld();
        g_minimap.clean();
        if (keepTiles) {
            ASSERT_TRUE(server->send(server->builder().opcode(0x43).u16(1).u8(Zan::GameKeepUnawareTiles).u8(1).take()));
            ASSERT_TRUE(pollUntil([] { return g_game.getFeature(Zan::GameKeepUnawareTiles); }));
        }
        testsupport::LogCapture log;
        g_luaInterface.collectGarbage();
        const int64_t heapStart = liveHeapBytes();
        int64_t heapPeak = 0;
        uint32_t state = 2463534242u;
        Position last;
        // Four bursts of 100 descriptions, a ping after each: both limits
        // are passed by the last (about 12 minimap blocks and 18 blocks of
        // tiles a description).
        const auto description = [&](size_t) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            last = Position(int(100 + state % 60000), int(100 + (state >> 8) % 60000), 7);
            return server->builder().mapDescription({last.x, last.y, 7}, &groundGrid).take();
        };
        const auto sample = [&] { heapPeak = std::max(heapPeak, liveHeapBytes() - heapStart); };
        std::chrono::milliseconds answer{0};
        for (int burst = 0; burst < 4; ++burst)
            answer = std::max(answer, flood(100, description, sample));
        EXPECT_LT(answer, 1000ms);
        EXPECT_EQ(g_map.getCentralPosition(), last);
        g_textDispatcher.poll();
        g_luaInterface.collectGarbage();
        heapPeak = std::max(heapPeak, liveHeapBytes() - heapStart);

        EXPECT_LE(g_minimap.getBlockCount(), Minimap::DefaultBlockLimit);
        EXPECT_GT(g_minimap.getBlockCount(), Minimap::DefaultBlockLimit / 2);
        // What is near stays: the player's own block on every floor.
        for (int z = 0; z <= 7; ++z)
            EXPECT_TRUE(g_minimap.hasBlock(Position(last.x + 7 - z, last.y + 7 - z, uint8_t(z)))) << z;
        // A 32 x 32 block of this world holds 64 grounds.
        const size_t tiles = g_map.getTiles(-1).size();
        EXPECT_LE(tiles, Map::KeptTileBlockLimit * 64);
        if (!keepTiles)
            EXPECT_LE(tiles, 8u * 18 * 14 / 16 + 64) << "only the aware area";
        EXPECT_TRUE(g_map.getTile(Position(last.x - last.x % 4, last.y - last.y % 4, 7)));
        EXPECT_TRUE(log.contains("Minimap: 4096 blocks are kept, as many as the minimap holds"));
        EXPECT_EQ(log.contains("blocks of tiles out of sight are kept, more than the map holds"), keepTiles);
        // The minimap's 48 MB, and with the tiles kept 2,048 blocks of 16 KB
        // and their tiles (measured: 52 and 95 MB).
        EXPECT_LT(heapPeak, int64_t(keepTiles ? 112 : 64) << 20) << heapPeak / 1024 << " KiB";
        EXPECT_TRUE(g_game.isOnline());
        std::printf("teleport flood, %s: heap grew by %lld KiB at most, the ping answered in %lld ms\n",
                    keepTiles ? "tiles kept" : "tiles swept", static_cast<long long>(heapPeak / 1024),
                    static_cast<long long>(answer.count()));
    }
}
