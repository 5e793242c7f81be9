// The bundled client in the world of a game server that sends positions on
// floors the map does not have, and a script that points the map's camera
// at one: each is refused with a line naming where it entered, and the
// client goes on drawing the map (a tile the server changes afterwards is
// shown changed), answers the server's ping at once and leaves when asked.
// A flood of descriptions of a huge aware area and of teleports follows:
// the client keeps beating and drawing through it.
#include "BundledClientFixture.h"

#include "support/BundledGameWorld.h"

#include <limits>

namespace {

using testsupport::FakeGameServer;
using testsupport::GameAreaLayout;
using testsupport::GameMessageBuilder;
using testsupport::WirePosition;
using World = testsupport::BundledGameWorld;

// A module of the test's copy: it enters the world of the version in the
// work directory's "game-version" as the bundled client would after the
// character list, and every 50 ms runs the Lua the test left in
// "command.lua" there (removed first).
constexpr const char* kHostileModule = "Module\n  name: test_hostile\n  autoload: true\n  autoload-priority: 5000\n"
                                       "  scripts: [hostile]\n";
constexpr const char* kHostileScript = R"(
TestHostile = {}
function TestHostile.line(name)
  local file = io.open(name)
  local line = file:read('*l')
  file:close()
  return tonumber(line)
end
function TestHostile.start()
  local version = TestHostile.line('game-version')
  local ok, problem = ClientVersions.apply(version)
  if ok then ok, problem = GameAssets.load(version) end
  if ok then ok, problem = GameAssets.loadServerKey(version) end
  if not ok then print('hostile: ' .. tostring(problem)) return end
  g_game.loginWorld('player@example.org', 'pw', 'Aurora', '127.0.0.1', TestHostile.line('server-port'), 'Alice Fairwind',
                    '', '', '')
end
function TestHostile.poll()
  local file = io.open('command.lua')
  if not file then return end
  local command = file:read('*a')
  file:close()
  os.remove('command.lua')
  local chunk, problem = loadstring(command, '=command')
  if not chunk then print('hostile: ' .. problem) return end
  chunk()
end
-- A beat the test asks for: the clock and the frames of the last second.
function TestHostile.beat()
  print('hostile: beat ' .. g_clock.millis() .. ' ' .. g_app.getFps())
  io.stdout:flush()
end
TestHostile.event = g_dispatcher.cycleEvent(TestHostile.poll, 50)
g_dispatcher.scheduleEvent(TestHostile.start, 100)
)";

// A version whose floor changes carry no position (1098: they start from
// the map's centre) and one whose do (1220).
class HostileServer : public BundledClient, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        BundledClient::SetUp();
        World::writeGameFiles(m_work, GetParam());
        m_server = World::startServer(World::serverProfileOf(kData, GetParam()), "Alice Fairwind");
        m_dir.write("work/game-version", std::to_string(GetParam()) + "\n");
        m_dir.write("work/server-port", std::to_string(m_server->port()) + "\n");
        m_dir.write("work/modules/test_hostile/test_hostile.zamod", kHostileModule);
        m_dir.write("work/modules/test_hostile/hostile.lua", kHostileScript);
    }

    // Leaves Lua for the module to run, whole: written aside, then renamed.
    void command(const std::string& lua)
    {
        m_dir.write("work/command.tmp", lua);
        fs::rename(m_work / "command.tmp", m_work / "command.lua");
    }

    // The centre of the map widget's tile dy rows from the player's.
    std::pair<int, int> tileCentre(int dy)
    {
        const WidgetState& map = widget("gameRootPanel/gameMapPanel");
        const double tile = mapTileSide(map);
        return {int(map.x + map.width / 2.0), int(map.y + map.height / 2.0 + dy * tile)};
    }

    // Waits, bounded, for the pixel to show the colour.
    bool shows(std::pair<int, int> at, const Rgb& colour, std::string& seen)
    {
        return screenshotShows([&](const Screenshot& shot) {
            if (!shot.valid())
                return false;
            const Rgb c = shot.at(at.first, at.second);
            seen = describe(c);
            return near(c, colour, 24);
        });
    }

    std::unique_ptr<FakeGameServer> m_server;
};

Rgb groundColour(uint32_t rgba) { return {int(rgba >> 24), int(rgba >> 16 & 255), int(rgba >> 8 & 255)}; }

} // namespace

TEST_P(HostileServer, FloorsAboveTheMapAreRefusedAndTheClientDrawsAnswersAndLeaves)
{
    start();
    ASSERT_TRUE(m_server->waitForLogin(20s)) << m_client->output();
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        const auto map = widgets.find("root/gameRootPanel/gameMapPanel");
        return visible(widgets, "gameRootPanel") && map != widgets.end() && map->second.width > 0 &&
               !widgets.count("root/connectingBox");
    })) << m_client->output();
    // Full daylight, then the map as the server described it: the rows
    // alternate.
    GameMessageBuilder light = m_server->builder();
    ASSERT_TRUE(m_server->send(light.opcode(0x82).u8(255).u8(215).take()));
    std::string seen;
    ASSERT_TRUE(shows(tileCentre(-2), groundColour(World::EvenGround), seen)) << seen;

    // Without game feature 31 a floor change carries no position and starts
    // from the map's centre: a map description on that floor puts it there
    // first, and one around the player afterwards brings the world back.
    const bool positioned = m_server->options().profile.has(31);
    struct Case
    {
        const char* what;
        std::function<void(GameMessageBuilder&)> message; // empty: the script's call
        const char* script;
        std::optional<int> from; // the floor the centre must be on first
        const char* line;        // in the client's output
    };
    std::vector<Case> cases = {
        {"a map description on floor 255, then an update",
         [](auto& o) { o.opcode(0x64).position({100, 100, 255}); }, nullptr, std::nullopt,
         "ProtocolGame::parseMapDescription: position 100 100 255 lies above the highest floor 15"},
        {"a floor change up at floor 0", [&](auto& o) { o.opcode(0xBE); if (positioned) o.position({100, 100, 0}); },
         nullptr, 0, "ProtocolGame::parseFloorChangeUp: position 100 100 0 has no floor above it"},
        {"a floor change down at floor 15", [&](auto& o) { o.opcode(0xBF); if (positioned) o.position({100, 100, 15}); },
         nullptr, 15, "ProtocolGame::parseFloorChangeDown: position 99 99 16 lies above the highest floor 15"},
        {"the map's camera set on floor 255 by a script", nullptr,
         "g_ui.getRootWidget():recursiveGetChildById('gameMapPanel'):setCameraPosition({x = 100, y = 100, z = 255})",
         std::nullopt, "MapView::setCameraPosition: position 100 100 255 lies above the highest floor 15"},
    };
    if (positioned) {
        cases.push_back({"a floor change down at floor 254", [](auto& o) { o.opcode(0xBF).position({100, 100, 254}); },
                         nullptr, std::nullopt,
                         "ProtocolGame::parseFloorChangeDown: position 100 100 254 lies above the highest floor 15"});
        cases.push_back({"a floor change down at floor 16", [](auto& o) { o.opcode(0xBF).position({100, 100, 16}); },
                         nullptr, std::nullopt,
                         "ProtocolGame::parseFloorChangeDown: position 100 100 16 lies above the highest floor 15"});
    }
    const auto world = [this](const WirePosition& at) { return m_server->worldTile(at); };

    // The tile two rows north of the player, an even row, changes its ground
    // after each case; the map shows it only if the map is still drawn.
    const WirePosition changed{100, 98, 7};
    bool odd = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.from) {
            GameMessageBuilder out = m_server->builder();
            ASSERT_TRUE(m_server->send(out.mapDescription({100, 100, *c.from}, world).take()));
        }
        if (c.message) {
            GameMessageBuilder out = m_server->builder();
            c.message(out);
            ASSERT_TRUE(m_server->send(out.take()));
        } else {
            command(c.script);
        }
        ASSERT_TRUE(m_client->waitForOutput(c.line, 10s)) << m_client->output();
        if (c.from) {
            GameMessageBuilder out = m_server->builder();
            ASSERT_TRUE(m_server->send(out.mapDescription(World::Start, world).take()));
            odd = false;
        }

        odd = !odd;
        testsupport::WireItem ground;
        ground.id = odd ? 101 : 100;
        GameMessageBuilder out = m_server->builder();
        out.opcode(0x69).position(changed).tile(testsupport::WireTile{std::nullopt, {ground}}, 0);
        const size_t before = m_server->received().size();
        ASSERT_TRUE(m_server->send(out.take()));
        ASSERT_TRUE(m_server->send(std::string(1, '\x1D')));
        const auto pinged = std::chrono::steady_clock::now();
        ASSERT_TRUE(m_server->waitForOpcode(0x1E, before, 10s)) << m_client->output();
        EXPECT_LT(std::chrono::steady_clock::now() - pinged, 1s);

        EXPECT_TRUE(shows(tileCentre(-2), groundColour(odd ? World::OddGround : World::EvenGround), seen)) << seen;
    }

    // A flood meant to freeze the client: an aware area of 255 x 255, then
    // rounds of 10 descriptions of the area it is kept at, at centres far
    // apart with nearly every position skipped (each froze the client for
    // most of a second), and 75 of the usual area at random centres across
    // the world. The thread that reads the server and records the frames beats
    // every 250 ms throughout, frames are counted every second, the ping
    // after each round is answered within a second, and the map is drawn
    // again, and the player's area on the minimap, once the server sets the
    // usual area back.
    command("TestHostile.beatEvent = g_dispatcher.cycleEvent(TestHostile.beat, 250)");
    ASSERT_TRUE(m_client->waitForOutput("hostile: beat", 10s)) << m_client->output();
    const size_t floodFrom = m_client->output().size();
    GameAreaLayout wide = m_server->options().layout;
    wide.left = wide.top = wide.right = wide.bottom = 63;
    GameMessageBuilder far(m_server->options().profile, m_server->options().types, wide);
    const auto sparse = [](const WirePosition& at) -> std::optional<testsupport::WireTile> {
        if (at.z != 7 || (at.x + at.y) % 64 != 0)
            return std::nullopt;
        testsupport::WireItem ground;
        ground.id = 100;
        return testsupport::WireTile{std::nullopt, {ground}};
    };
    // Twelve rounds, each with a ping after it; the last sets the usual
    // area back and describes the player's.
    ASSERT_TRUE(m_server->send(m_server->builder().opcode(0x33).u8(255).u8(255).take()));
    uint32_t state = 2463534242u;
    std::chrono::steady_clock::duration slowest{};
    constexpr int Rounds = 12;
    for (int round = 0; round < Rounds; ++round) {
        std::string flood;
        for (int i = 0; i < 10; ++i)
            flood += m_server->frame(far.mapDescription({1000 + 500 * (round * 10 + i), 1000, 7}, sparse).take());
        for (int i = 0; i < 75; ++i) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            const WirePosition at{int(100 + state % 60000), int(100 + (state >> 8) % 60000), 7};
            flood += m_server->frame(m_server->builder().mapDescription(at, sparse).take());
        }
        if (round == Rounds - 1) {
            const GameAreaLayout& usual = m_server->options().layout;
            flood += m_server->frame(
                m_server->builder().opcode(0x33).u8(uint8_t(usual.width())).u8(uint8_t(usual.height())).take());
            flood += m_server->frame(m_server->builder().mapDescription(World::Start, world).take());
        }
        const size_t before = m_server->received().size();
        ASSERT_TRUE(m_server->sendRaw(flood));
        ASSERT_TRUE(m_server->send(std::string(1, '\x1D')));
        const auto pinged = std::chrono::steady_clock::now();
        ASSERT_TRUE(m_server->waitForOpcode(0x1E, before, 20s)) << m_client->output();
        slowest = std::max(slowest, std::chrono::steady_clock::now() - pinged);
    }
    EXPECT_LT(slowest, 1s);
    ASSERT_TRUE(m_client->waitForOutput("ProtocolGame::parseChangeMapAwareRange: an aware area of 255 x 255 tiles is "
                                        "larger than any view shows; it is kept at 127 x 127",
                                        10s))
        << m_client->output();
    // The row north of the player, an odd one, is the world's again.
    EXPECT_TRUE(shows(tileCentre(-1), groundColour(World::OddGround), seen)) << seen;
    // The minimap, at its limit of blocks, kept the player's area: it shows
    // its grounds again once it is drawn.
    const WidgetState minimap = widget("gameRootPanel/sidePanel/minimap");
    EXPECT_TRUE(screenshotShows([&](const Screenshot& shot) {
        return shot.valid() && shot.count(int(minimap.x), int(minimap.y), int(minimap.width), int(minimap.height),
                                          groundColour(World::EvenGround), 60) > 100;
    })) << "the minimap shows the player's area";
    // Two beats after the ping's answer, so the flood lies between beats.
    const auto beatsAfter = [&](size_t from) {
        std::vector<std::pair<int64_t, int>> beats;
        std::istringstream lines(m_client->output().substr(from));
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("hostile: beat ");
            long long millis = 0;
            int fps = 0;
            if (at != std::string::npos && std::sscanf(line.c_str() + at, "hostile: beat %lld %d", &millis, &fps) == 2)
                beats.emplace_back(millis, fps);
        }
        return beats;
    };
    const size_t answeredFrom = m_client->output().size();
    ASSERT_TRUE(testsupport::eventually([&] { return beatsAfter(answeredFrom).size() >= 2; }, 10s))
        << m_client->output().substr(floodFrom);
    const auto beats = beatsAfter(floodFrom);
    int64_t longest = 0;
    int fewestFrames = std::numeric_limits<int>::max();
    for (size_t i = 1; i < beats.size(); ++i) {
        longest = std::max(longest, beats[i].first - beats[i - 1].first);
        fewestFrames = std::min(fewestFrames, beats[i].second);
    }
    EXPECT_LT(longest, 1000);
    EXPECT_GT(fewestFrames, 0) << "frames counted in the second before each beat";
    std::printf("flood: pings answered in %lld ms at most, %zu beats, the longest %lld ms apart, at least %d frames "
                "a second\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()),
                beats.size(), static_cast<long long>(longest), fewestFrames);

    command("print('hostile: exiting') g_app.exit()");
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(m_client->waitForOutput("hostile: exiting", 10s)) << m_client->output();
    // Read every 50 ms, and the line reaches the test through a pipe.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    ASSERT_TRUE(m_client->wait(10s)) << m_client->output();
    // The exit is not held up by the draw thread: the client has ended its
    // session, its modules and its window within the second.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_EQ(m_client->exitStatus(), 0) << m_client->output();
}

INSTANTIATE_TEST_SUITE_P(Versions, HostileServer, ::testing::Values(1098, 1220));

// Broken game files, each in a folder of its own where the game files of its
// version belong: the bundled client's asset loader answers each with the
// file and what is wrong with it, the text its message box shows before
// anything is connected, where before a damaged sprite file ended "Enter
// game" in a Lua error and other damage loaded silently.
TEST(BrokenGameFiles, AreNamedWithWhatIsWrongBeforeAnythingIsConnected)
{
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    const fs::path work = dir.path() / "data";
    fs::copy(kData, work, fs::copy_options::recursive);
    World::writeGameFiles(work, 1098);
    World::writeGameFiles(work, 1310);
    const auto read = [&](const std::string& file) { return testsupport::readFile(work / "things" / file); };
    const std::string dat = read("1098/things.dat"), spr = read("1098/things.spr");
    std::string farSprite = spr;
    farSprite.replace(8 + 4, 4, std::string("\xff\xff\xff\x7f", 4)); // sprite 2's address

    struct Case
    {
        const char* name;
        int version;
        std::map<std::string, std::optional<std::string>> files; // none: removed
        std::string message;
    };
    const std::vector<Case> cases = {
        {"spr-empty", 1098, {{"things.spr", ""}},
         "The game file cases/spr-empty/things.spr could not be read as a file of version 1098:\nthe file is empty."},
        {"spr-one-byte", 1098, {{"things.spr", "\x01"}},
         "things.spr could not be read as a file of version 1098:\nthe file is cut: it ends after 1 bytes, inside its "
         "header of 8 bytes."},
        {"spr-count", 1098, {{"things.spr", spr.substr(0, 4) + std::string("\x40\x42\x0f\x00", 4) + std::string(12, 'x')}},
         "its count of 1000000 sprites needs an address table up to byte 4000008, past its end at byte 20."},
        {"spr-address", 1098, {{"things.spr", farSprite}},
         "sprite 2 starts at byte 2147483647, past its end at byte " + std::to_string(spr.size()) + "."},
        {"dat-empty", 1098, {{"things.dat", ""}}, "things.dat could not be read as a file of version 1098:\nthe file is empty."},
        {"dat-zeroed", 1098, {{"things.dat", std::string(12, '\0') + dat.substr(12)}},
         "things.dat could not be read as a file of version 1098:\nits header is all zeros"},
        {"dat-cut", 1098, {{"things.dat", dat.substr(0, dat.size() - 3)}}, "the file is cut"},
        {"catalog-empty", 1310, {{"catalog-content.json", ""}},
         "The appearance catalog cases/catalog-empty/catalog-content.json could not be read as the files of version "
         "1310:\ncatalog-content.json: the file is empty."},
        {"appearances-empty", 1310, {{"appearances.dat", ""}}, "1310:\nappearances.dat: the file is empty."},
        {"appearances-broken", 1310, {{"appearances.dat", "\xff\xff\xff"}},
         "1310:\nappearances.dat: Couldn't parse appearances lib."},
        {"sheet-missing", 1310, {{"sheet-1.bmp.lzma", std::nullopt}}, "1310:\nsheet-1.bmp.lzma: the sprite sheet is missing."},
        {"sheet-empty", 1310, {{"sheet-1.bmp.lzma", ""}}, "1310:\nsheet-1.bmp.lzma: the sprite sheet is empty."},
        {"sheet-cut", 1310, {{"sheet-1.bmp.lzma", std::string(10, '\0')}},
         "1310:\nsheet-1.bmp.lzma: the sprite sheet is cut: it ends after 10 bytes, inside its header of 19 bytes."},
        // The whole files load: a control for each generation.
        {"legacy-whole", 1098, {}, "loaded"},
        {"catalog-whole", 1310, {}, "loaded"},
    };
    std::string script = R"(
g_resources.addSearchPath(g_resources.getWorkDir() .. "modules", true)
dofile("/client_entergame/versions.lua")
dofile("/client_entergame/gameassets.lua")
local function try(name, version)
  GameAssets.folder = function() return "cases/" .. name .. "/" end
  local ok, problem = ClientVersions.apply(version)
  if ok then ok, problem = GameAssets.load(version) end
  print("case " .. name .. ": " .. (ok and "loaded" or tostring(problem)):gsub("\n", "|"))
end
)";
    fs::create_directories(work / "cases");
    for (const Case& c : cases) {
        const fs::path folder = work / "cases" / c.name;
        fs::copy(work / "things" / std::to_string(c.version), folder, fs::copy_options::recursive);
        for (const auto& [file, bytes] : c.files) {
            if (bytes)
                std::ofstream(folder / file, std::ios::binary) << *bytes;
            else
                fs::remove(folder / file);
        }
        script += "try('" + std::string(c.name) + "', " + std::to_string(c.version) + ")\n";
    }
    std::ofstream(work / "init.lua") << script << "g_app.exit()\n";

    ChildProcess client(kClient, {}, work);
    ASSERT_TRUE(client.wait(20s)) << client.output();
    const std::string out = client.output();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = "case " + std::string(c.name) + ": ";
        const size_t at = out.find(prefix);
        ASSERT_NE(at, std::string::npos) << out;
        std::string line = out.substr(at + prefix.size(), out.find('\n', at) - at - prefix.size());
        std::replace(line.begin(), line.end(), '|', '\n');
        EXPECT_NE(line.find(c.message), std::string::npos) << line;
    }
    EXPECT_EQ(out.find("Lua error"), std::string::npos) << out;
    // The log names the file too.
    EXPECT_NE(out.find("ERROR: Failed to read sprites '/cases/spr-empty/things.spr': the file is empty"), std::string::npos)
        << out;
    EXPECT_NE(out.find("ERROR: Failed to load '/cases/sheet-cut/' (Appearances): sheet-1.bmp.lzma: the sprite sheet is cut"),
              std::string::npos)
        << out;
}

namespace {

class BrokenGameFileOnScreen : public BundledClient
{
};

} // namespace

// The player's road with a things.spr left empty: "Enter game" at the
// character list shows a message box naming the file and what is wrong
// with it, the character list stays, and no connection is opened (it did
// nothing visible before, the loader's error ending in Lua).
TEST_F(BrokenGameFileOnScreen, AnEmptySpriteFileIsNamedInTheMessageBoxAtEnterGame)
{
    World::writeGameFiles(m_work, 1098);
    m_dir.write("work/things/1098/things.spr", "");
    const auto server = World::startServer(World::serverProfileOf(kData, 1098), "Alice Fairwind");
    testsupport::HttpsTestServer service(m_authority.issue({"127.0.0.1"}));
    serveAccounts(service, server->port());
    ASSERT_TRUE(service.start());
    start();
    ASSERT_TRUE(loginWindowReady()) << m_client->output();
    fillIn(service.baseUrl() + "/login", kEmail, kPassword);
    tap(XK_Return);
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "characterListWindow"); }))
        << m_client->output();

    tap(XK_Return);
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "messageBox"); })) << m_client->output();
    const std::string message = unescape(widget("messageBox/message").text);
    EXPECT_EQ(widget("messageBox/title").text, "Game files missing or damaged");
    EXPECT_NE(message.find("things.spr could not be read as a file of version 1098:\nthe file is empty."),
              std::string::npos)
        << message;
    EXPECT_TRUE(visible(m_widgets, "characterListWindow"));
    EXPECT_FALSE(visible(m_widgets, "gameRootPanel"));
    closeClient();
    EXPECT_EQ(server->connections(), 0);
    EXPECT_EQ(m_client->output().find("Lua error"), std::string::npos) << m_client->output();
}
