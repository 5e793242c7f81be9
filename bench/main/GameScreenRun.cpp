/*
 * Prepares a temporary copy of the data directory with generated game files and a Lua module,
 * starts a fake game server, and has measure() run the client there. During the run, control is
 * split: the module inside the client asks for steps and lines and takes samples, while the serve
 * callback answers as the server and samples the process's memory. They meet over the connection,
 * and through text files that the module writes and this code reads back after the client has
 * ended. The server must be up before the module is written, as the script contains its port.
 */
#include "GameScreenRun.h"

#include "support/BundledGameWorld.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

namespace benchrun {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using World = testsupport::BundledGameWorld;

// The speed at which a step on the world's ground (speed 150) takes 350 ms:
// the login's speed formula makes it a step speed of 464, 150,000 / 464 is
// 323 ms, which the server's beat of 50 ms rounds up.
constexpr uint16_t PlayersSpeed = 200;

// How each kind of run walks and talks.
struct Walk
{
    int stepMillis = 0;  // 0: no step
    int talkMillis = 0;  // 0: no line said
    uint16_t speed = 0;  // 0: the world's own
};

// The zeros switch things off further on: a step or talk period of 0 keeps the module from
// starting that timer, and a speed of 0 means no speed change is sent. Player::Walking, for
// example, steps every 200 ms, says nothing and keeps the world's speed.
Walk walkOf(Player player)
{
    switch (player) {
    case Player::Walking: return {200, 0, 0};
    case Player::WalkingAsAPlayer: return {WalkingAsAPlayerStepMillis, 4000, PlayersSpeed};
    default: return {};
    }
}

// A grid of 5 by 4 tiles over the 15 by 11 of the view around the start,
// the player's tile left out.
std::vector<testsupport::WirePosition> twentyTorches()
{
    std::vector<testsupport::WirePosition> torches;
    // Row 100 is missing from the y values, which keeps (100, 100) free although column 100 is
    // used: 5 columns by 4 rows, 20 torches.
    for (const int x : {94, 97, 100, 103, 106})
        for (const int y : {96, 98, 102, 104})
            torches.push_back({x, y, 7});
    return torches;
}

// 10 ms of the flood: 10 effects, 10 missiles (unless the generation's 0x85
// is the one read and dropped) and 10 animated texts.
std::string effectFloodBatch(const testsupport::FakeGameServer& server, std::mt19937& random)
{
    testsupport::GameMessageBuilder out = server.builder();
    const testsupport::GameWireProfile& p = out.profile();
    const auto somewhere = [&random] {
        // The remainders 0 to 14 and 0 to 10 give x from 93 to 107 and y from 95 to 105, the 15 by
        // 11 tiles centred on (100, 100).
        return testsupport::WirePosition{93 + int(random() % 15), 95 + int(random() % 11), 7};
    };
    // The id is 1 in either width. The width has to follow the profile's feature, since a byte too
    // many or too few would shift everything after it in the message.
    const auto id = [&](bool wide) { wide ? out.u16(1) : out.u8(1); };
    for (int i = 0; i < 10; ++i) {
        out.opcode(0x83).position(somewhere());
        id(p.has(16));
        if (!p.has(95)) {
            out.opcode(0x85).position(somewhere()).position(somewhere());
            id(p.has(77));
        }
        out.opcode(0x84).position(somewhere()).u8(uint8_t(1 + random() % 215)).string(std::to_string(random() % 1000));
    }
    return out.take();
}

// The words are needed because the result is pasted into Lua source: std::to_string(false) would
// give 0, and Lua counts 0 as true.
std::string luaFlag(bool value) { return value ? "true" : "false"; }

// The module that enters the world, walks and talks as the run asks, counts
// the passes of the draw loop when asked to, samples the frame rates and
// ends the program after `runMillis`. At the end it writes "screen.txt":
// the window's size, the map's rectangle (as the map widget keeps its
// visible tiles' aspect ratio, centred inside its padding), its visible
// tiles and the local player's step.
void writeModule(testsupport::TempDir& dir, int port, long runMillis, const Walk& walk, DrawFrames drawFrames)
{
    const std::string version = std::to_string(GameScreenVersion);
    dir.write("modules/bench_game/bench_game.zamod", "Module\n  name: bench_game\n  autoload: true\n"
                                                     "  autoload-priority: 5000\n  scripts: [game]\n");
    // Numbers are pasted in as text, so a walk without steps reads "if 0 > 0 then". "draw-thread"
    // is written and closed before "ready", so it is complete once "ready" exists. screen()
    // shrinks one side to the tiles' ratio: with 15 by 11 tiles in 1000 by 600 pixels, the wanted
    // width is floor(15 * 600 / 11) = 818, so w becomes 818; in 700 by 600, w is below 818 and h
    // becomes floor(11 * 700 / 15) = 513. The order of its nine numbers is the one readScreen()
    // expects.
    dir.write("modules/bench_game/game.lua", R"(
BenchGame = { samples = {}, luaMemory = {}, passes = 0, north = true, lines = 0 }
local function fail(text)
  print("bench_game: " .. tostring(text))
  g_app.exit()
end
local function writeFile(name, text)
  local file = io.open(name, 'w')
  file:write(text)
  file:close()
end
function BenchGame.start()
  local ok, problem = ClientVersions.apply()" + version + R"()
  if ok then ok, problem = GameAssets.load()" + version + R"() end
  if ok then ok, problem = GameAssets.loadServerKey()" + version + R"() end
  if not ok then return fail(problem) end
  g_game.loginWorld("bench@example.org", "pw", "Aurora", "127.0.0.1", )" + std::to_string(port) + R"(,
                    "Bench", "", "", "")
end
-- Stops at the exit: the dispatcher's shutdown runs plain events until none
-- is left.
function BenchGame.countPass()
  if BenchGame.exiting then return end
  BenchGame.passes = BenchGame.passes + 1
  g_dispatcher.addEvent(BenchGame.countPass)
end
function BenchGame.sample()
  BenchGame.samples[#BenchGame.samples + 1] =
    string.format('%d %d %d', g_clock.millis() - BenchGame.startMillis, g_app.getFps(), BenchGame.passes)
end
function BenchGame.sampleLuaMemory()
  BenchGame.luaMemory[#BenchGame.luaMemory + 1] =
    string.format('%d %.1f', g_clock.millis() - BenchGame.startMillis, collectgarbage('count'))
end
function BenchGame.step()
  g_game.walk(BenchGame.north and 0 or 2)
  BenchGame.north = not BenchGame.north
end
function BenchGame.say()
  BenchGame.lines = BenchGame.lines + 1
  g_game.talk('line ' .. BenchGame.lines .. ' of the walk')
end
local function screen()
  local window = g_window.getSize()
  local map = g_ui.getRootWidget():recursiveGetChildById('gameMapPanel')
  local r = map:getRect()
  local x1, y1 = r.x + map:getPaddingLeft(), r.y + map:getPaddingTop()
  local x2 = r.x + r.width - 1 - map:getPaddingRight()
  local y2 = r.y + r.height - 1 - map:getPaddingBottom()
  local w, h = x2 - x1 - 1, y2 - y1 - 1
  local tiles = map:getVisibleDimension()
  if map:isKeepAspectRatioEnabled() then
    local wanted = math.floor(tiles.width * h / tiles.height)
    if w < wanted then h = math.floor(tiles.height * w / tiles.width) else w = wanted end
  end
  local cx, cy = math.floor((x1 + x2) / 2), math.floor((y1 + y2) / 2)
  local player = g_game.getLocalPlayer()
  return string.format('%d %d %d %d %d %d %d %d %d\n', window.width, window.height,
    cx - math.floor((w - 1) / 2), cy - math.floor((h - 1) / 2), w, h, tiles.width, tiles.height,
    player and player:getStepDuration() or 0)
end
function BenchGame.exit()
  BenchGame.exiting = true
  writeFile('samples.txt', table.concat(BenchGame.samples, '\n') .. '\n')
  writeFile('screen.txt', screen())
  writeFile('lua-memory.txt', table.concat(BenchGame.luaMemory, '\n') .. '\n')
  g_app.exit()
end
ClientUI.connect(g_game, "onGameStart", function()
  -- Scripts run on the draw thread: the first field of this thread's stat
  -- is its id.
  local stat = io.open('/proc/thread-self/stat')
  writeFile('draw-thread', tostring(stat:read('*n')) .. '\n')
  stat:close()
  writeFile('ready', 'ready\n')
  BenchGame.startMillis = g_clock.millis()
  if )" + luaFlag(drawFrames == DrawFrames::Counted) + R"( then
    g_dispatcher.addEvent(BenchGame.countPass)
  end
  BenchGame.sampling = g_dispatcher.cycleEvent(BenchGame.sample, 250)
  BenchGame.sampleLuaMemory()
  BenchGame.luaSampling = g_dispatcher.cycleEvent(BenchGame.sampleLuaMemory, 2000)
  if )" + std::to_string(walk.stepMillis) + R"( > 0 then
    BenchGame.walking = g_dispatcher.cycleEvent(BenchGame.step, )" + std::to_string(walk.stepMillis) + R"()
  end
  -- The first line a quarter of the period in, then one each period: a
  -- first line at the period itself would race the exit of a run as short
  -- as the test suite's. The dispatcher holds its functions weakly, so the
  -- table keeps them.
  if )" + std::to_string(walk.talkMillis) + R"( > 0 then
    BenchGame.firstLine = function()
      BenchGame.say()
      BenchGame.talking = g_dispatcher.cycleEvent(BenchGame.say, )" + std::to_string(walk.talkMillis) + R"()
    end
    g_dispatcher.scheduleEvent(BenchGame.firstLine, )" + std::to_string(walk.talkMillis / 4) + R"()
  end
  g_dispatcher.scheduleEvent(BenchGame.exit, )" + std::to_string(runMillis) + R"()
end)
g_dispatcher.scheduleEvent(BenchGame.start, 100)
)");
}

// 0x8F: the local player's speed, its base speed first in this generation.
std::string speedChange(const testsupport::FakeGameServer& server, uint16_t speed)
{
    testsupport::GameMessageBuilder out = server.builder();
    out.opcode(0x8F).u32(server.options().world.playerId).u16(speed).u16(speed);
    return out.take();
}

// What the client said in a talk request (0x96: the mode, then the text), or
// nothing when the body is none.
std::optional<std::string> spokenText(const std::string& body)
{
    // Four bytes are the least a talk request has here: opcode, mode and a two-byte length.
    if (body.size() < 4 || body[0] != '\x96')
        return std::nullopt;
    const size_t length = uint8_t(body[2]) | size_t(uint8_t(body[3])) << 8;
    // substr stops at the end of the body if the length claims more, and gives an empty text when
    // the body is exactly four bytes.
    return body.substr(4, length);
}

// The module's "lua-memory.txt": the milliseconds since the game's start and
// the Lua state's KiB.
std::vector<LuaMemorySample> readLuaMemory(const fs::path& file)
{
    std::vector<LuaMemorySample> samples;
    std::ifstream in(file);
    // Reading stops at the first pair that does not parse, so a file that is absent gives an empty
    // list. Times are moved to the window's start and KiB become MiB: 20480 KiB is 20 MiB.
    for (double millis = 0.0, kib = 0.0; in >> millis >> kib;)
        samples.push_back({millis / 1000.0 - SettleSeconds, kib / 1024.0});
    return samples;
}

MapOnScreen readScreen(const fs::path& file)
{
    MapOnScreen s;
    // The fields are read in the order in which the module's screen() formats them; change both
    // together. If the file cannot be opened, they all stay 0.
    std::ifstream(file) >> s.windowWidth >> s.windowHeight >> s.mapX >> s.mapY >> s.mapWidth >> s.mapHeight >>
        s.tilesWide >> s.tilesHigh >> s.stepMillis;
    return s;
}

} // namespace

// A failure is reported in m.error, and the results read from the module's files after that point
// keep their defaults. What serve gathered, such as steps and memory samples, stays in the result.
GameScreenRun measureGameScreen(double window, Player player, DrawFrames drawFrames)
{
    GameScreenRun run;
    testsupport::TempDir dir;
    fs::copy(ZANTOR_DATA_DIR, dir.path(), fs::copy_options::recursive);
    World::writeGameFiles(dir.path(), GameScreenVersion);
    const testsupport::GameWireProfile profile = World::profileOf(ZANTOR_DATA_DIR, GameScreenVersion);
    const std::unique_ptr<testsupport::FakeGameServer> server =
        player == Player::StandingStillAmongTwentyTorches
            ? World::startServer(profile, "Bench", true, World::torchesAt(twentyTorches()))
            : World::startServer(profile, "Bench", true, player == Player::StandingStillBesideATorch);
    const Walk walk = walkOf(player);
    // The module counts this time from the game's start and then exits the client by itself.
    writeModule(dir, server->port(), static_cast<long>(runSeconds(window) * 1000.0), walk, drawFrames);

    // The server's side of the player's position. It, the count of bodies already handled and the
    // deadlines live outside the callback, so they carry over from one call to the next.
    testsupport::WirePosition at = World::Start;
    size_t answered = 0;
    // A fixed seed, so each run draws the same sequence of flood positions, colours and numbers.
    std::mt19937 random(3000);
    // The first call comes as the program is up, at the start of the
    // settling time.
    std::optional<std::chrono::steady_clock::time_point> up;
    auto nextBatch = std::chrono::steady_clock::now();
    auto nextMemorySample = nextBatch;
    const During serve = [&](int pid, std::chrono::steady_clock::time_point until) {
        if (!up) {
            // The deadlines restart here. Otherwise the time the client took to come up would
            // count as overdue batches, which the flood would then send in a burst.
            up = nextBatch = nextMemorySample = std::chrono::steady_clock::now();
            if (walk.speed != 0)
                server->send(speedChange(*server, walk.speed));
        }
        while (std::chrono::steady_clock::now() < until) {
            const auto now = std::chrono::steady_clock::now();
            if (player == Player::InAnEffectFlood && now >= nextBatch) {
                server->send(effectFloodBatch(*server, random));
                run.floodBatches += 1;
                // Counted from the last deadline, not from now, so a late pass is made up for. One
                // pass sends at most one batch, but passes are about 5 ms apart and can catch up
                // with a period of 10 ms.
                nextBatch += 10ms;
            }
            if (now >= nextMemorySample) {
                // The first sample is taken at once, at about minus SettleSeconds; 0 is the start
                // of the window.
                const double seconds = std::chrono::duration<double>(now - *up).count() - SettleSeconds;
                run.memory.push_back({seconds, residentMemory(pid)});
                nextMemorySample += 2s;
            }
            const std::vector<std::string> received = server->received();
            for (; answered < received.size(); ++answered) {
                const std::string& body = received[answered];
                // A step request is a single byte, 0x65 for north and 0x67 for south. Bodies that
                // are neither a step nor speech are passed over, yet still count as handled.
                if (body.size() == 1 && (body[0] == '\x65' || body[0] == '\x67')) {
                    const int dy = body[0] == '\x65' ? -1 : 1;
                    // The answer is built from the tile the player leaves, so the position moves
                    // only afterwards: from y = 100, a step north is answered with 100 and leaves
                    // 99 for the next one.
                    server->send(World::stepAnswer(*server, at, dy));
                    at.y += dy;
                    ++run.steps;
                } else if (const std::optional<std::string> text = spokenText(body)) {
                    testsupport::GameMessageBuilder out = server->builder();
                    out.talk("Bench", 8, 1, at, *text);
                    server->send(out.take());
                    ++run.linesSaid;
                }
            }
            std::this_thread::sleep_for(5ms);
        }
    };
    run.m = measure(ZANTOR_CLIENT_PATH, {}, dir.path(), window, serve);
    if (!run.m.error.empty())
        return run;
    // A negative time means that no draw thread was measured. It would make the costs per frame
    // negative, so the run ends as failed.
    if (run.m.drawThreadCpuSeconds < 0.0) {
        run.m.error = "the client did not name its draw thread";
        return run;
    }
    // readFrameSamples can set the error in run.m itself, hence the second test below.
    const FrameRates rates = readFrameSamples(dir.path(), window, run.m);
    if (!run.m.error.empty())
        return run;
    run.framesPerSecond = rates.loopPerSecond;
    run.drawFramesPerSecond = rates.countedPerSecond;
    run.screen = readScreen(dir.path() / "screen.txt");
    run.luaMemory = readLuaMemory(dir.path() / "lua-memory.txt");
    // Zero passes are an error only when counting was asked for; otherwise the module never raises
    // its counter and 0 is the expected rate.
    if (drawFrames == DrawFrames::Counted && run.drawFramesPerSecond <= 0.0)
        run.m.error = "the client counted no pass of its draw loop in the window";
    return run;
}

} // namespace benchrun
