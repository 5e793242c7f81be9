// The bundled client in the world of a game server that sends positions on
// floors the map does not have, and a script that points the map's camera
// at one: each is refused with a line naming where it entered, and the
// client goes on drawing the map (a tile the server changes afterwards is
// shown changed), answers the server's ping at once and leaves when asked.
#include "BundledClientFixture.h"

#include "support/BundledGameWorld.h"

namespace {

using testsupport::FakeGameServer;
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
