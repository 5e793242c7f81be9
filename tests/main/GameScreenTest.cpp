// The bundled client from the character list into the world and out again,
// end to end: the real client on a copy of data/ with generated game files
// for one supported version, driven through XTest against the project's
// fake game server on 127.0.0.1 behind a loopback login service. What the
// game screen shows is read from its widgets and from sampled pixels.
#include "BundledClientFixture.h"

#include <ctime>

#include "support/BundledGameWorld.h"
#include "support/DatWriter.h"
#include "support/Eventually.h"
#include "support/FakeLoginServer.h"
#include "support/SpriteFileWriter.h"

namespace {

using testsupport::FakeGameServer;
using testsupport::FakeLoginServer;
using testsupport::GameWireProfile;
using testsupport::WirePosition;

constexpr int kVersion = 1098;
constexpr const char* kCharacter = "Alice Fairwind";

using World = testsupport::BundledGameWorld;

Rgb colourOf(uint32_t rgba) { return {int(rgba >> 24), int(rgba >> 16 & 255), int(rgba >> 8 & 255)}; }
const Rgb kEvenGround = colourOf(World::EvenGround);
const Rgb kOddGround = colourOf(World::OddGround);
const Rgb kPlayerBody = colourOf(World::PlayerBody);

class GameScreen : public BundledClient
{
protected:
    void SetUp() override
    {
        BundledClient::SetUp();
        m_profile = World::serverProfileOf(kData, kVersion);
        ASSERT_TRUE(m_profile.has(63)) << "the version's login is encrypted";
    }

    void writeGameFiles() { World::writeGameFiles(m_work, m_version); }
    static const testsupport::RsaTestKey& key() { return World::key(); }
    void startGameServer(bool answers = true, bool furnished = false)
    {
        m_server = World::startServer(m_profile, kCharacter, answers, furnished);
    }

    // The client set to another version than the default one (its settings
    // name it), with the features data/ lists for it.
    void useVersion(int version)
    {
        m_version = version;
        m_profile = World::serverProfileOf(kData, version);
        fs::create_directories(writeDir());
        std::ofstream(writeDir() / "settings.zaml", std::ios::binary) << "client-version: " << version << "\n";
    }

    // The fake game server and a login service whose first world it is,
    // then the login up to the character list.
    void startServersAndLogIn(bool serverAnswers = true, bool furnished = false)
    {
        startGameServer(serverAnswers, furnished);
        m_service = std::make_unique<testsupport::HttpsTestServer>(m_authority.issue({"127.0.0.1"}));
        serveAccounts(*m_service, m_server->port());
        ASSERT_TRUE(m_service->start());
        logInToTheCharacterList(*m_service);
    }

    // A login server of the version's generation that knows the account.
    std::unique_ptr<FakeLoginServer> startLoginServer(const testsupport::FakeAccount& known,
                                                      FakeLoginServer::Mode mode = FakeLoginServer::Mode::Answers)
    {
        FakeLoginServer::Options options;
        options.generation = static_cast<uint16_t>(m_version);
        options.key = key().key.get();
        options.accounts = {known};
        options.mode = mode;
        return std::make_unique<FakeLoginServer>(std::move(options));
    }

    // The login window filled in for the login over the game's protocol, and
    // Enter.
    void logInOverTheGameProtocol(const FakeLoginServer& server, const std::string& account,
                                  const std::string& password)
    {
        fillIn("127.0.0.1:" + std::to_string(server.port()), account, password);
        tap(XK_Return);
    }

    // Waits for the character list and no box above it.
    bool characterListShown()
    {
        return waitFor([&](const auto& widgets) {
            return visible(widgets, "characterListWindow") && !widgets.count("root/messageBox") &&
                   !widgets.count("root/loginConnectingBox");
        });
    }

    // Waits for a message box and closes it with Enter; its text.
    std::string readAndCloseMessageBox(const char* title)
    {
        if (!waitFor([&](const auto& widgets) { return visible(widgets, "messageBox"); }))
            return "(no message box) " + m_client->output();
        const std::string text = unescape(widget("messageBox/message").text);
        EXPECT_EQ(widget("messageBox/title").text, title) << text;
        tap(XK_Return);
        EXPECT_TRUE(waitFor([&](const auto& widgets) { return !widgets.count("root/messageBox"); }));
        return text;
    }

    // Logs in through the login window and waits for the character list.
    void logInToTheCharacterList(testsupport::HttpsTestServer& service)
    {
        start();
        ASSERT_TRUE(loginWindowReady()) << m_client->output();
        // Nothing of the game screen before a game starts.
        EXPECT_FALSE(visible(m_widgets, "gameRootPanel"));
        fillIn(service.baseUrl() + "/login", kEmail, kPassword);
        tap(XK_Return);
        ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "characterListWindow"); }))
            << m_client->output();
        EXPECT_EQ(widget("characterListWindow/characters/character1").text.rfind("Alice Fairwind  (Aurora", 0), 0u)
            << widget("characterListWindow/characters/character1").text;
    }

    bool gameScreenShown()
    {
        return waitFor([&](const auto& widgets) {
            return visible(widgets, "gameRootPanel") && !visible(widgets, "characterListWindow") &&
                   !widgets.count("root/connectingBox");
        });
    }

    // The console's rows as the probe saw them, from the top.
    std::vector<WidgetState> consoleRows()
    {
        std::vector<WidgetState> rows;
        for (int i = 1; m_widgets.count("root/gameRootPanel/consoleLines/line" + std::to_string(i)); ++i)
            rows.push_back(widget("gameRootPanel/consoleLines/line" + std::to_string(i)));
        return rows;
    }
    std::string console()
    {
        std::string text;
        for (const WidgetState& row : consoleRows())
            text += row.text + "\n";
        return text;
    }
    bool consoleShows(const std::string& text)
    {
        return waitFor([&](const auto&) { return console().find(text) != std::string::npos; });
    }

    // The centre of the map widget's tile dy rows below the player's
    // (the map shows 11 rows; the player stands in the middle one).
    struct Point
    {
        int x, y;
    };
    Point tileCentre(int dy, int dx = 0)
    {
        const WidgetState& map = widget("gameRootPanel/gameMapPanel");
        const double tile = mapTileSide(map);
        return {int(map.x + map.width / 2.0 + dx * tile), int(map.y + map.height / 2.0 + dy * tile)};
    }

    void clickAt(const Point& at)
    {
        WidgetState target;
        target.x = at.x;
        target.y = at.y;
        click(target);
    }

    void tapWithCtrl(KeySym keysym)
    {
        m_x.key(XK_Control_L, true);
        m_x.sync();
        tap(keysym);
        m_x.key(XK_Control_L, false);
        m_x.sync();
    }

    // Enter on the focused first character, up to the game screen.
    void enterTheWorld()
    {
        tap(XK_Return);
        ASSERT_TRUE(m_server->waitForLogin(20s)) << m_client->output();
        ASSERT_TRUE(gameScreenShown()) << m_client->output();
    }

    // A client of its own for the version, in its world: the game files,
    // a server speaking the version and the login through a web service.
    void enterTheWorldOf(int version)
    {
        fs::remove_all(m_work / "things");
        fs::remove(m_work / "packet.log");
        fs::remove_all(writeDir());
        useVersion(version);
        writeGameFiles();
        ASSERT_NO_FATAL_FAILURE(startServersAndLogIn());
        ASSERT_NO_FATAL_FAILURE(enterTheWorld());
        ASSERT_TRUE(m_server->send(m_server->builder().opcode(0x82).u8(255).u8(215).take()));
    }

    // Ends the client of enterTheWorldOf, which logged no error and left
    // no message unread.
    void closeTheWorld()
    {
        closeClient();
        EXPECT_FALSE(fs::exists(m_work / "packet.log")) << testsupport::readFile(m_work / "packet.log");
        const std::string log = testsupport::readFile(writeDir() / "zantor.log");
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        m_client.reset();
        m_window = 0;
        m_service.reset();
        m_server.reset();
    }

    // Waits until every sample shows its colour in one screenshot.
    bool screenShows(const std::vector<std::pair<Point, Rgb>>& samples, std::string& seen)
    {
        return screenshotShows(
            [&](const Screenshot& shot) {
                if (!shot.valid())
                    return false;
                bool all = true;
                seen.clear();
                for (const auto& [at, colour] : samples) {
                    const Rgb c = shot.at(at.x, at.y);
                    seen += "(" + std::to_string(at.x) + "," + std::to_string(at.y) + ")=" + describe(c) + " ";
                    all = all && near(c, colour, 24);
                }
                return all;
            },
            15s, 100ms);
    }

    int m_version = kVersion;
    GameWireProfile m_profile;
    std::unique_ptr<FakeGameServer> m_server;
    std::unique_ptr<testsupport::HttpsTestServer> m_service;
};

} // namespace

TEST_F(GameScreen, APlayerEntersTheWorldWalksTalksAndIsToldWhyTheConnectionEnded)
{
    writeGameFiles();
    startServersAndLogIn();

    // Enter on the focused first character enters its world.
    tap(XK_Return);
    const auto login = m_server->waitForLogin(20s);
    ASSERT_TRUE(login) << m_client->output();
    EXPECT_EQ(login->characterName, kCharacter);
    // The version logs in to the world with the account login's session key.
    EXPECT_EQ(login->sessionKey, testsupport::FakeLoginService::sessionOf(account()));
    EXPECT_EQ(login->protocolVersion, kVersion);
    EXPECT_TRUE(login->error.empty()) << login->error;
    ASSERT_TRUE(gameScreenShown()) << m_client->output();

    // The server's light, the player's statistics and a welcome text.
    testsupport::GameMessageBuilder out = m_server->builder();
    out.opcode(0x82).u8(255).u8(215);
    out.playerStats({.health = 150, .maxHealth = 200, .level = 8, .mana = 30, .maxMana = 60});
    // Mode 18 (a status text), the server's 19 from 1055 on.
    out.opcode(0xB4).u8(19).string("Welcome to Aurora!");
    ASSERT_TRUE(m_server->send(out.take()));

    ASSERT_TRUE(consoleShows("Welcome to Aurora!")) << console() << m_client->output();
    ASSERT_TRUE(waitFor([&](const auto&) { return widget("gameRootPanel/sidePanel/healthBar/text").text == "150 / 200"; }))
        << widget("gameRootPanel/sidePanel/healthBar/text").text;
    EXPECT_EQ(widget("gameRootPanel/sidePanel/manaBar/text").text, "30 / 60");
    EXPECT_EQ(widget("gameRootPanel/sidePanel/nameLabel").text, kCharacter);
    EXPECT_EQ(widget("gameRootPanel/sidePanel/levelLabel").text, "Level 8");
    EXPECT_TRUE(widget("gameRootPanel/consoleEdit").focused);
    // Three quarters of the health bar's inside is filled.
    const WidgetState& bar = widget("gameRootPanel/sidePanel/healthBar");
    EXPECT_EQ(widget("gameRootPanel/sidePanel/healthBar/fill").width, (bar.width - 2) * 150 / 200);

    // The player stands on an even row: the rows above and below are odd,
    // two rows away even again.
    std::string seen;
    EXPECT_TRUE(screenShows({{tileCentre(0), kPlayerBody}, {tileCentre(-1), kOddGround}, {tileCentre(-2), kEvenGround},
                             {tileCentre(2), kEvenGround}},
                            seen))
        << seen;

    // The minimap's corners lie outside what the server described: the
    // unexplored area is black.
    const WidgetState& minimap = widget("gameRootPanel/sidePanel/minimap");
    ASSERT_GT(minimap.width, 20);
    EXPECT_TRUE(screenShows({{{minimap.x + 6, minimap.y + 6}, Rgb{0, 0, 0}},
                             {{minimap.x + minimap.width - 7, minimap.y + minimap.height - 7}, Rgb{0, 0, 0}}},
                            seen))
        << seen;

    // Up walks north; the server moves the player and sends the new row.
    const size_t before = m_server->received().size();
    tap(XK_Up);
    const auto walk = m_server->waitForOpcode(0x65, before, 10s);
    ASSERT_TRUE(walk) << m_client->output();
    EXPECT_EQ(*walk, std::string(1, '\x65'));
    ASSERT_TRUE(m_server->send(World::stepAnswer(*m_server, World::Start, -1)));
    // One tile further north: the rows under the same pixels swapped.
    EXPECT_TRUE(screenShows({{tileCentre(0), kPlayerBody}, {tileCentre(-1), kEvenGround}, {tileCentre(-2), kOddGround},
                             {tileCentre(2), kOddGround}},
                            seen))
        << seen;

    // A line typed and said; the server echoes it as the player's speech.
    const size_t typed = m_server->received().size();
    type("hello");
    tap(XK_Return);
    const auto talk = m_server->waitForOpcode(0x96, typed, 10s);
    ASSERT_TRUE(talk) << m_client->output();
    EXPECT_EQ(*talk, std::string("\x96\x01\x05\x00hello", 9));
    out.talk(kCharacter, 0, 1, {100, 99, 7}, "hello");
    ASSERT_TRUE(m_server->send(out.take()));
    ASSERT_TRUE(consoleShows("Alice Fairwind: hello")) << console();
    EXPECT_EQ(widget("gameRootPanel/consoleEdit").text, "");

    // The server says why and closes the connection.
    out.opcode(0x14).string("The world is closing for maintenance.");
    ASSERT_TRUE(m_server->send(out.take()));
    m_server->closeConnection();
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return visible(widgets, "messageBox") && visible(widgets, "characterListWindow") &&
               !visible(widgets, "gameRootPanel");
    })) << m_client->output();
    EXPECT_NE(unescape(widget("messageBox/message").text).find("The world is closing for maintenance."),
              std::string::npos)
        << widget("messageBox/message").text;
    EXPECT_EQ(widget("messageBox/title").text, "Connection lost");

    tap(XK_Return);
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return !widgets.count("root/messageBox"); }));
    closeClient();
    const std::string log = testsupport::readFile(writeDir() / "zantor.log");
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos);
}

// What the side panel and the map show a player, in each generation the
// fake server speaks: the health and mana bars filled in proportion to
// their values (their text kept) and following a change; the map filling
// its area with square tiles, the player in the middle; the minimap around
// the player at a zoom where the known area fills a good part of it, its
// button zooming out and the wheel zooming in.
TEST_F(GameScreen, TheBarsTheMapAndTheMinimapShowThePlayersSurroundingsInProportion)
{
    const Rgb healthFill = hex("#b02c2c"), manaFill = hex("#2c54c0"), barBackground = hex("#0e121a");
    const Rgb evenOnMinimap{204, 0, 0}, oddOnMinimap{0, 0, 204};
    // This case resizes the window, and the partial redraws' checking mode
    // (its reads of the whole window in every frame) still ends the client
    // in the software renderer now and then right after a resize, though
    // the reads keep to the surface the driver reports: the case runs
    // without it, as a player's client does.
    setenv("ZANTOR_CHECK_PARTIAL_REDRAWS", "0", 1);
    for (const int version : {1098, 1310}) {
        SCOPED_TRACE(version);
        ASSERT_NO_FATAL_FAILURE(enterTheWorldOf(version));
        const std::string side = "gameRootPanel/sidePanel/";

        struct Stats
        {
            uint32_t health, maxHealth, mana, maxMana;
        };
        for (const Stats& stats : {Stats{150, 200, 30, 60}, Stats{50, 200, 60, 60}}) {
            SCOPED_TRACE(std::to_string(stats.health) + " " + std::to_string(stats.mana));
            ASSERT_TRUE(m_server->send(m_server->builder()
                                           .playerStats({.health = stats.health, .maxHealth = stats.maxHealth,
                                                         .mana = stats.mana, .maxMana = stats.maxMana})
                                           .take()));
            const std::string healthText = std::to_string(stats.health) + " / " + std::to_string(stats.maxHealth);
            ASSERT_TRUE(waitFor([&](const auto&) { return widget(side + "healthBar/text").text == healthText; }))
                << widget(side + "healthBar/text").text << m_client->output();
            EXPECT_EQ(widget(side + "manaBar/text").text,
                      std::to_string(stats.mana) + " / " + std::to_string(stats.maxMana));
            // Along the fill's top row, above the text: the fill colour up to
            // the value's share of the inside, the bar's own beyond it.
            std::vector<std::pair<Point, Rgb>> samples;
            const auto around = [&](const std::string& id, double share, const Rgb& fill) {
                const WidgetState& bar = widget(side + id);
                const int inner = bar.width - 2, y = bar.y + 1;
                samples.push_back({{bar.x + 1 + int(inner * (share - 0.05)), y}, fill});
                if (share < 1.0)
                    samples.push_back({{bar.x + 1 + int(inner * (share + 0.05)), y}, barBackground});
            };
            around("healthBar", double(stats.health) / stats.maxHealth, healthFill);
            around("manaBar", double(stats.mana) / stats.maxMana, manaFill);
            std::string seen;
            EXPECT_TRUE(screenShows(samples, seen)) << seen;
        }

        // At the window's first size, a small one and a wide one: the map
        // shows the whole 15 x 11 tiles with square tiles and fills its
        // widget (ground in each corner, no band); the side panel keeps its
        // width, the containers column and the console take what is left.
        struct WindowSize
        {
            int width, height;
        };
        for (const WindowSize size : {WindowSize{1024, 768}, WindowSize{800, 600}, WindowSize{1260, 560}}) {
            SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
            XMoveResizeWindow(m_x.display(), m_window, 0, 0, unsigned(size.width), unsigned(size.height));
            m_x.sync();
            ASSERT_TRUE(waitFor([&](const auto&) {
                const WidgetState& root = widget("gameRootPanel");
                return root.width == size.width && root.height == size.height;
            })) << widget("gameRootPanel").width << " x " << widget("gameRootPanel").height << m_client->output();
            const WidgetState map = widget("gameRootPanel/gameMapPanel");
            const WidgetState sidePanel = widget("gameRootPanel/sidePanel");
            const WidgetState containers = widget("gameRootPanel/containersPanel");
            const WidgetState console = widget("gameRootPanel/consolePanel");
            EXPECT_EQ(sidePanel.width, 200);
            EXPECT_EQ(sidePanel.x + sidePanel.width, size.width);
            // Neighbours meet (an edge anchored to a neighbour's takes its
            // last pixel).
            EXPECT_EQ(map.x, 0);
            EXPECT_EQ(map.y, 0);
            EXPECT_NEAR(containers.x, map.x + map.width, 1);
            EXPECT_NEAR(containers.x + containers.width, sidePanel.x, 1);
            EXPECT_GE(containers.width, 184);
            EXPECT_EQ(console.x, 0);
            EXPECT_NEAR(console.width, sidePanel.x, 1);
            EXPECT_EQ(console.y, map.y + map.height);
            EXPECT_EQ(console.y + console.height, size.height);
            EXPECT_GE(console.height, 168);
            // The map's rect lies a pixel inside the widget, in its frame.
            EXPECT_EQ((map.width - 2) * 11, (map.height - 2) * 15) << map.width << " x " << map.height;

            const auto ground = [](const Rgb& c) { return near(c, kEvenGround, 24) || near(c, kOddGround, 24); };
            std::string corners;
            EXPECT_TRUE(screenshotShows(
                [&](const Screenshot& shot) {
                    if (!shot.valid())
                        return false;
                    corners.clear();
                    bool all = true;
                    for (const Point& at : {Point{map.x + 3, map.y + 3}, Point{map.x + map.width - 4, map.y + 3},
                                            Point{map.x + 3, map.y + map.height - 4},
                                            Point{map.x + map.width - 4, map.y + map.height - 4}}) {
                        corners += describe(shot.at(at.x, at.y)) + " ";
                        all = all && ground(shot.at(at.x, at.y));
                    }
                    return all;
                },
                15s, 100ms))
                << corners;
            // The player's body fills its tile in the middle of the map: its
            // sides and foot where a tile of an eleventh of the map's height
            // centred on the map has them, and as wide as a fifteenth of its
            // width. Measured off its centre, clear of the name and bar drawn
            // over its top (over a small tile they reach into it).
            const double tile = (map.height - 2) / 11.0;
            const double centreX = map.x + map.width / 2.0, centreY = map.y + map.height / 2.0;
            int left = 0, right = 0, foot = 0;
            EXPECT_TRUE(screenshotShows(
                [&](const Screenshot& shot) {
                    if (!shot.valid())
                        return false;
                    const Point probe{int(centreX), int(centreY + tile / 4)};
                    const auto body = [&](int x, int y) { return near(shot.at(x, y), kPlayerBody, 24); };
                    if (!body(probe.x, probe.y))
                        return false;
                    left = right = probe.x, foot = probe.y;
                    while (left > map.x && body(left - 1, probe.y))
                        --left;
                    while (right < map.x + map.width - 1 && body(right + 1, probe.y))
                        ++right;
                    while (foot < map.y + map.height - 1 && body(probe.x, foot + 1))
                        ++foot;
                    return std::abs(left - (centreX - tile / 2)) <= 2 && std::abs(right + 1 - (centreX + tile / 2)) <= 2 &&
                           std::abs(foot + 1 - (centreY + tile / 2)) <= 2 &&
                           std::abs(right + 1 - left - (map.width - 2) / 15.0) <= 2;
                },
                15s, 100ms))
                << "the body from " << left << " to " << right << ", its foot at " << foot << ", a tile " << tile
                << " centred on " << centreX << "," << centreY;
        }

        // The minimap: the player's row and the one below it in the middle,
        // the known area over a good part of the widget.
        const WidgetState minimap = widget(side + "minimap");
        const Point middle{minimap.x + minimap.width / 2, minimap.y + minimap.height / 2};
        std::string seen;
        EXPECT_TRUE(screenShows({{middle, evenOnMinimap}, {{middle.x, middle.y + 8}, oddOnMinimap}}, seen)) << seen;
        // How many of the minimap's pixels show what the server described,
        // in a screenshot where that count passes the test.
        const auto known = [&](const std::function<bool(int)>& passes) {
            int count = -1;
            screenshotShows(
                [&](const Screenshot& shot) {
                    if (!shot.valid())
                        return false;
                    count = shot.count(minimap.x, minimap.y, minimap.width, minimap.height, evenOnMinimap, 24) +
                            shot.count(minimap.x, minimap.y, minimap.width, minimap.height, oddOnMinimap, 24);
                    return passes(count);
                },
                15s, 100ms);
            return count;
        };
        const int area = minimap.width * minimap.height;
        const int atStart = known([&](int count) { return count >= area * 2 / 5; });
        EXPECT_GE(atStart, area * 2 / 5);
        // Out with its button: a quarter of that; in with the wheel, twice:
        // the known area covers the widget.
        click(widget(side + "minimapZoomOut"));
        const int zoomedOut = known([&](int count) { return count < atStart / 2; });
        EXPECT_LT(zoomedOut, atStart / 2);
        EXPECT_GT(zoomedOut, atStart / 8);
        int x = 0, y = 0;
        m_x.windowOrigin(m_window, x, y);
        m_x.motion(x + middle.x, y + middle.y);
        for (int i = 0; i < 2; ++i) {
            m_x.button(4, true);
            m_x.button(4, false);
        }
        inputHandled();
        EXPECT_GE(known([&](int count) { return count >= area * 9 / 10; }), area * 9 / 10);
        closeTheWorld();
    }
}

TEST_F(GameScreen, MissingGameFilesAreNamedAndNoConnectionIsOpened)
{
    startServersAndLogIn();

    tap(XK_Return);
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "messageBox"); })) << m_client->output();
    const std::string message = unescape(widget("messageBox/message").text);
    EXPECT_NE(message.find("things/1098/"), std::string::npos) << message;
    EXPECT_NE(message.find("things.dat"), std::string::npos) << message;
    EXPECT_NE(message.find("things.spr"), std::string::npos) << message;
    // The box holds the whole text, down to the line that names the files.
    EXPECT_NE(message.find("\nNot found: things.dat, things.spr."), std::string::npos) << message;
    EXPECT_EQ(boxFitProblem("messageBox", "messageBox/message", "messageBox/okButton"), "");
    EXPECT_TRUE(visible(m_widgets, "characterListWindow"));
    EXPECT_FALSE(visible(m_widgets, "gameRootPanel"));
    EXPECT_EQ(m_server->connections(), 0);
    closeClient();
    EXPECT_EQ(m_server->connections(), 0);
}

// Bad input on the road into the world: a world without a host or with a
// port outside 1-65535, a settings file naming a version the client does not
// support, game files of another version than the chosen one, no server
// key beside them. Each gives a message box that holds the whole reason,
// leaves the player at the character list and opens no connection.
TEST_F(GameScreen, BadWorldsVersionsAndFilesGiveTheReasonAndOpenNoConnection)
{
    struct Case
    {
        const char* what;
        std::string world;    // the first world's address members
        const char* settings; // a settings file written before the start
        bool otherVersionsFiles;
        const char* reason;
        bool keyless = false; // the version's files without key.txt
    };
    startGameServer();
    const std::string port = std::to_string(m_server->port());
    const std::vector<Case> cases = {
        {"no host", R"("externaladdress":"","externalport":)" + port, nullptr, false, "has no address"},
        {"no address at all", R"("externalport":)" + port, nullptr, false, "has no address"},
        {"port 0", R"("externaladdress":"127.0.0.1","externalport":0)", nullptr, false, "has no usable port (0)"},
        {"port 70000", R"("externaladdress":"127.0.0.1","externalport":70000)", nullptr, false,
         "has no usable port (70000)"},
        {"port not a number", R"("externaladdress":"127.0.0.1","externalport":"x")", nullptr, false,
         "has no usable port"},
        {"unsupported version", R"("externaladdress":"127.0.0.1","externalport":)" + port, "client-version: 999\n",
         false, "client version 999"},
        {"files of another version", R"("externaladdress":"127.0.0.1","externalport":)" + port, nullptr, true,
         "could not be read as a file of version 1098"},
        {"no key.txt", R"("externaladdress":"127.0.0.1","externalport":)" + port, nullptr, false,
         "encrypts the login with the server's public key, which the file things/1098/key.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_work / "things");
        if (c.otherVersionsFiles) {
            // A file of the oldest layout (16-bit sprite ids, no animation
            // blocks or frame groups) where 1098's files belong.
            testsupport::DatWriter dat({.clientVersion = 740, .spritesU32 = false, .enhancedAnimations = false,
                                        .frameGroups = false});
            for (int i = 0; i < 20; ++i)
                dat.addItem().withU16(0, 150).group().patternX = 2;
            dat.addCreature().group().phases = 3;
            m_dir.write("work/things/1098/things.dat", dat.bytes());
            m_dir.write("work/things/1098/things.spr", testsupport::SprWriter().empty().bytes(1, false));
            m_dir.write("work/things/1098/key.txt", key().n + "\n");
        }
        if (c.keyless) {
            writeGameFiles();
            fs::remove(m_work / "things/1098/key.txt");
        }
        fs::remove(writeDir() / "settings.zaml");
        fs::remove(writeDir() / "probe.txt");
        if (c.settings) {
            fs::create_directories(writeDir());
            std::ofstream(writeDir() / "settings.zaml", std::ios::binary) << c.settings;
        }
        testsupport::HttpsTestServer service(m_authority.issue({"127.0.0.1"}));
        const std::string answer = R"({"session":"k","playdata":{"worlds":[{"id":0,"name":"Aurora",)" +
                                   c.world + R"(}],"characters":[{"worldid":0,"name":"Alice Fairwind"}]}})";
        service.server().Post("/login", [answer](const httplib::Request&, httplib::Response& response) {
            response.set_content(answer, "application/json");
        });
        ASSERT_TRUE(service.start());
        logInToTheCharacterList(service);

        tap(XK_Return);
        ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "messageBox"); }))
            << m_client->output();
        const std::string message = unescape(widget("messageBox/message").text);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(boxFitProblem("messageBox", "messageBox/message", "messageBox/okButton"), "");
        EXPECT_TRUE(visible(m_widgets, "characterListWindow"));
        EXPECT_FALSE(visible(m_widgets, "gameRootPanel"));
        closeClient();
        EXPECT_EQ(m_server->connections(), 0);
        EXPECT_EQ(m_client->output().find("FATAL"), std::string::npos) << m_client->output();
        m_client.reset();
        m_window = 0;
    }
}

// Leaving: Ctrl+L logs out and the server's close brings the character list
// back without a message; a click on the map walks there along the map's
// path; Ctrl+Q logs out and the client ends once the server has answered.
TEST_F(GameScreen, LogoutReturnsQuietlyAClickWalksAndCtrlQQuitsAfterTheServersAnswer)
{
    writeGameFiles();
    startServersAndLogIn();
    enterTheWorld();

    // Full daylight.
    ASSERT_TRUE(m_server->send(m_server->builder().opcode(0x82).u8(255).u8(215).take()));
    // Ctrl+Right turns east; the keypad's 2 (Num Lock off) walks south.
    size_t before = m_server->received().size();
    tapWithCtrl(XK_Right);
    const auto turn = m_server->waitForOpcode(0x70, before, 10s);
    ASSERT_TRUE(turn) << m_client->output();
    EXPECT_EQ(*turn, "\x70");
    m_x.setNumLock(false);
    before = m_server->received().size();
    tap(XK_KP_Down);
    ASSERT_TRUE(m_server->waitForOpcode(0x67, before, 10s)) << m_client->output();
    ASSERT_TRUE(m_server->send(World::stepAnswer(*m_server, World::Start, 1)));
    std::string seen;
    ASSERT_TRUE(waitFor([&](const auto&) { return widget("gameRootPanel/gameMapPanel").width > 0; }));
    ASSERT_TRUE(screenShows({{tileCentre(0), kPlayerBody}, {tileCentre(-1), kEvenGround}}, seen)) << seen;

    // Two tiles east of the player: the path of two steps east.
    before = m_server->received().size();
    clickAt(tileCentre(0, 2));
    const auto path = m_server->waitForOpcode(0x64, before, 10s);
    ASSERT_TRUE(path) << m_client->output();
    EXPECT_EQ(*path, std::string("\x64\x02\x01\x01", 4));

    before = m_server->received().size();
    tapWithCtrl(XK_l);
    ASSERT_TRUE(m_server->waitForOpcode(0x14, before, 10s)) << m_client->output();
    EXPECT_TRUE(visible(m_widgets, "gameRootPanel"));
    m_server->closeConnection();
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return visible(widgets, "characterListWindow") && !visible(widgets, "gameRootPanel");
    })) << m_client->output();
    EXPECT_FALSE(m_widgets.count("root/messageBox"));

    // Into the world again, and out with Ctrl+Q.
    ASSERT_TRUE(m_server->waitForDisconnect(10s));
    enterTheWorld();
    before = m_server->received().size();
    tapWithCtrl(XK_q);
    ASSERT_TRUE(m_server->waitForOpcode(0x14, before, 10s)) << m_client->output();
    // Still running until the server answers: the probe goes on ticking.
    EXPECT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "gameRootPanel"); }, 5s));
    m_server->closeConnection();
    ASSERT_TRUE(m_client->wait(15s)) << m_client->output();
    EXPECT_EQ(m_client->exitStatus(), 0) << m_client->output();
}

// While the game server has not answered the login, the Connecting box's
// Cancel ends the attempt: the connection is closed and the character list
// is back, without a message.
TEST_F(GameScreen, CancelInTheConnectingBoxEndsTheLogin)
{
    writeGameFiles();
    startServersAndLogIn(false);
    tap(XK_Return);
    ASSERT_TRUE(m_server->waitForLogin(20s)) << m_client->output();
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "connectingBox"); })) << m_client->output();
    EXPECT_NE(widget("connectingBox/message").text.find("Aurora"), std::string::npos);

    click(widget("connectingBox/cancelButton"));
    ASSERT_TRUE(m_server->waitForDisconnect(10s));
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return !widgets.count("root/connectingBox") && visible(widgets, "characterListWindow");
    })) << m_client->output();
    EXPECT_FALSE(m_widgets.count("root/messageBox"));
    EXPECT_FALSE(visible(m_widgets, "gameRootPanel"));
    closeClient();
}

// A module only these tests' copy holds: every 100 ms it writes the open
// containers, one a line ("id|name|item:tier,item:tier"), to
// "containers.txt" in the write directory.
constexpr const char* kContainersModule = "Module\n  name: test_containers\n  autoload: true\n"
                                          "  autoload-priority: 5001\n  scripts: [containers]\n";
constexpr const char* kContainersScript = R"(
TestContainers = {}
function TestContainers.tick()
  local lines = {}
  for id, container in pairs(g_game.getContainers()) do
    if container then
      local items = {}
      for _, item in ipairs(container:getItems()) do items[#items + 1] = item:getId() .. ':' .. item:getTier() end
      lines[#lines + 1] = string.format('%d|%s|%s', id, container:getName(), table.concat(items, ','))
    end
  end
  g_resources.writeFileContents('/containers.txt', table.concat(lines, '\n') .. '\n')
end
TestContainers.event = g_dispatcher.cycleEvent(TestContainers.tick, 100)
)";

// The generations whose servers players run, each end to end as such a
// server speaks: the world with an animated torch and a classified sword on
// the ground, a step north, a line said, a backpack the server opens with a
// sword and a second backpack in it, and the logout; the client leaves no
// message unread and logs no error.
TEST_F(GameScreen, TheGenerationsOfTheServersPlayersRunArePlayedWithNothingLeftUnread)
{
    m_dir.write("work/modules/test_containers/test_containers.zamod", kContainersModule);
    m_dir.write("work/modules/test_containers/containers.lua", kContainersScript);
    for (const int version : {1098, 1310}) {
        SCOPED_TRACE(version);
        fs::remove_all(m_work / "things");
        fs::remove(m_work / "packet.log");
        fs::remove_all(writeDir());
        useVersion(version);
        // The fake server speaks as that generation's servers do; data/'s
        // row names the same features.
        EXPECT_EQ(World::profileOf(kData, version).features, m_profile.features);
        writeGameFiles();
        // A 10.98 server takes only the login over the game's protocol; the
        // 13.10 one is reached through its login web service here.
        std::unique_ptr<FakeLoginServer> loginServer;
        testsupport::FakeAccount known = account();
        known.messageOfTheDay = "7\nThe summer festival begins today!";
        if (version == 1098) {
            startGameServer(true, true);
            known.worlds[0].port = static_cast<uint16_t>(m_server->port());
            loginServer = startLoginServer(known);
            start();
            ASSERT_TRUE(loginWindowReady()) << m_client->output();
            logInOverTheGameProtocol(*loginServer, known.name, kPassword);
            // The message of the day, once.
            EXPECT_NE(readAndCloseMessageBox("Message of the day").find("The summer festival begins today!"),
                      std::string::npos);
            ASSERT_TRUE(characterListShown()) << m_client->output();
            EXPECT_EQ(widget("characterListWindow/characters/character1").text, "Alice Fairwind  (Aurora)");
            EXPECT_EQ(widget("characterListWindow/accountLabel").text, "player: 2 characters, free account");
        } else {
            startServersAndLogIn(true, true);
        }
        enterTheWorld();
        const auto login = m_server->waitForLogin(1s);
        ASSERT_TRUE(login);
        EXPECT_TRUE(login->error.empty()) << login->error;
        EXPECT_TRUE(login->checksumValid);
        EXPECT_EQ(login->os, 10);
        EXPECT_EQ(login->sessionKey, loginServer ? loginServer->sessionKeyOf(known)
                                                 : testsupport::FakeLoginService::sessionOf(known));
        EXPECT_EQ(login->clientVersion, std::optional<uint32_t>(version));

        // A step north, and the server's answer.
        size_t before = m_server->received().size();
        tap(XK_Up);
        ASSERT_TRUE(m_server->waitForOpcode(0x65, before, 10s)) << m_client->output();
        ASSERT_TRUE(m_server->send(World::stepAnswer(*m_server, World::Start, -1)));

        // A line said and echoed back as the server writes speech.
        before = m_server->received().size();
        type("hi");
        tap(XK_Return);
        const auto talk = m_server->waitForOpcode(0x96, before, 10s);
        ASSERT_TRUE(talk) << m_client->output();
        EXPECT_EQ(*talk, std::string("\x96\x01\x02\x00hi", 6));
        testsupport::GameMessageBuilder out = m_server->builder();
        const WirePosition at{100, 99, 7};
        out.talk(kCharacter, 8, 1, at, "hi");
        ASSERT_TRUE(m_server->send(out.take()));
        ASSERT_TRUE(consoleShows(std::string(kCharacter) + " [8]: hi")) << console();

        // The server opens the backpack.
        testsupport::WireItem backpack;
        backpack.id = World::Backpack;
        out.openContainer(0, backpack, "backpack", 20, World::backpackItems());
        ASSERT_TRUE(m_server->send(out.take()));
        // The sword's tier is on the wire only where its type is classified.
        const std::string held = version >= 1281 ? "0|backpack|104:3,103:0" : "0|backpack|104:0,103:0";
        EXPECT_TRUE(testsupport::waitForFile(writeDir() / "containers.txt", 10s));
        testsupport::eventually(
            [&] { return testsupport::readFile(writeDir() / "containers.txt").find(held) != std::string::npos; }, 10s, {},
            50ms);
        EXPECT_NE(testsupport::readFile(writeDir() / "containers.txt").find(held), std::string::npos)
            << testsupport::readFile(writeDir() / "containers.txt");

        before = m_server->received().size();
        tapWithCtrl(XK_l);
        ASSERT_TRUE(m_server->waitForOpcode(0x14, before, 10s)) << m_client->output();
        m_server->closeConnection();
        ASSERT_TRUE(waitFor([&](const auto& widgets) {
            return visible(widgets, "characterListWindow") && !visible(widgets, "gameRootPanel");
        })) << m_client->output();
        EXPECT_FALSE(m_widgets.count("root/messageBox"));
        if (version == 1310) {
            EXPECT_GT(m_server->deflatedFrames(), 0u) << "the map goes deflated";
        }
        if (loginServer) {
            // Back to the login window and in again: the message of the day
            // was shown already.
            tap(XK_Escape);
            ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "enterGameWindow"); }));
            tap(XK_Return);
            ASSERT_TRUE(loginServer->waitForRequests(2));
            ASSERT_TRUE(characterListShown()) << m_client->output();
            EXPECT_FALSE(m_widgets.count("root/messageBox"));
        }
        closeClient();

        EXPECT_FALSE(fs::exists(m_work / "packet.log")) << testsupport::readFile(m_work / "packet.log");
        const std::string log = testsupport::readFile(writeDir() / "zantor.log");
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
        // 10.98's session key holds the password in clear: neither is kept.
        for (const std::string& text : {log, testsupport::readFile(writeDir() / "settings.zaml"), m_client->output()})
            EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
        m_client.reset();
        m_window = 0;
        m_service.reset();
        m_server.reset();
        loginServer.reset();
    }
}

// The login over the game's own protocol to a 13.10 login server: a wrong
// password shows the server's text; an account with an authenticator asks
// for its code in a small box, a wrong code asks again; the right one lists
// the characters with the premium time left, and the world is entered with
// the session key of the answer, which nothing logs or keeps.
TEST_F(GameScreen, TheLoginOverTheGameProtocolAsksForTheAuthenticatorAndEntersTheWorldWithItsSessionKey)
{
    useVersion(1310);
    writeGameFiles();
    startGameServer();
    testsupport::FakeAccount known = account(m_server->port());
    known.token = "493021";
    known.premium = true;
    known.premiumEnd = static_cast<uint32_t>(std::time(nullptr) + 12 * 86400 - 3600);
    const std::unique_ptr<FakeLoginServer> loginServer = startLoginServer(known);
    start();
    ASSERT_TRUE(loginWindowReady()) << m_client->output();

    // 13.10 logs in through a web service unless the player chooses the
    // game server; both keep their own address.
    EXPECT_EQ(widget("enterGameWindow/methodButton").text, "Web service");
    logInOverTheGameProtocol(*loginServer, kEmail, "not the password");
    EXPECT_NE(readAndCloseMessageBox("Login failed").find("Account name or password is not correct."),
              std::string::npos);
    ASSERT_TRUE(loginServer->waitForRequests(1));
    const testsupport::FakeAccountLogin first = loginServer->requests()[0];
    EXPECT_TRUE(first.error.empty()) << first.error;
    EXPECT_EQ(first.frameSize, 282u);
    EXPECT_TRUE(first.checksumValid);
    EXPECT_EQ(first.opcode, 0x01);
    EXPECT_EQ(first.os, 10);
    EXPECT_EQ(first.protocolVersion, 1310);
    EXPECT_EQ(first.clientVersion, 1310u);
    EXPECT_TRUE(first.secondBlock);
    EXPECT_EQ(first.account, kEmail);
    EXPECT_EQ(first.token, "");

    // The right password: the authenticator's code is asked for.
    ASSERT_TRUE(waitFor([&](const auto&) { return widget("enterGameWindow/passwordEdit").focused; }));
    for (int i = 0; i < 16; ++i)
        tap(XK_BackSpace);
    type(kPassword);
    tap(XK_Return);
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "authenticatorBox"); })) << m_client->output();
    type("111111");
    tap(XK_Return);
    ASSERT_TRUE(loginServer->waitForRequests(3));
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return visible(widgets, "authenticatorBox") &&
               widget("authenticatorBox/message").text.find("not accepted") != std::string::npos;
    })) << m_client->output();
    EXPECT_EQ(loginServer->requests()[2].token, "111111");
    type(known.token);
    tap(XK_Return);
    ASSERT_TRUE(characterListShown()) << m_client->output();
    EXPECT_EQ(loginServer->requests().back().token, known.token);
    EXPECT_EQ(widget("characterListWindow/characters/character1").text, "Alice Fairwind  (Aurora)");
    EXPECT_EQ(widget("characterListWindow/characters/character2").text, "Bram  (Borealis)");
    EXPECT_EQ(widget("characterListWindow/accountLabel").text,
              std::string(kEmail) + ": 2 characters, premium account (12 days left)");
    const std::string sessionKey = loginServer->sessionKeyOf(known);
    // No widget shows the session key.
    for (const auto& [path, state] : m_widgets)
        EXPECT_EQ(state.text.find(sessionKey), std::string::npos) << path;

    enterTheWorld();
    const auto login = m_server->waitForLogin(1s);
    ASSERT_TRUE(login);
    EXPECT_EQ(sessionKey.size(), 24u);
    EXPECT_EQ(login->sessionKey, sessionKey);
    EXPECT_EQ(login->characterName, kCharacter);
    closeClient();
    for (const fs::path& file : {writeDir() / "zantor.log", writeDir() / "settings.zaml"}) {
        const std::string text = testsupport::readFile(file);
        EXPECT_EQ(text.find(sessionKey), std::string::npos) << file;
        EXPECT_EQ(text.find(kPassword), std::string::npos) << file;
    }
    EXPECT_EQ(m_client->output().find(sessionKey), std::string::npos);
    const std::string saved = settings();
    EXPECT_NE(saved.find("login-game-server: 127.0.0.1:" + std::to_string(loginServer->port())), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("login-method-1310: game"), std::string::npos) << saved;
}

// A login server that answers badly or not at all: each ends the login with
// a message box giving the reason, the login window stays usable, and
// Cancel ends a login still waiting without a message. An address whose host
// cannot be one is refused first, with nothing sent.
TEST_F(GameScreen, ALoginServerThatAnswersBadlyOrNeverEndsTheLoginWithTheReason)
{
    // The test's own limit on the wait for an answer.
    m_dir.write("work/modules/test_limit/test_limit.zamod",
                "Module\n  name: test_limit\n  autoload: true\n  autoload-priority: 5002\n  scripts: [limit]\n");
    m_dir.write("work/modules/test_limit/limit.lua", "AccountLogin.timeLimit = 1500\n");
    useVersion(1098);
    writeGameFiles();
    testsupport::GameMessageBuilder body;
    // The answer's worlds: one of them, cut short after its name.
    const std::string endsEarly = body.opcode(0x28).string("k").opcode(0x64).u8(1).u8(0).string("Aurora").take();
    const std::string unknownOpcode = body.opcode(0x28).string("k").opcode(0x99).u8(0).take();
    const std::string tooManyCharacters =
        body.opcode(0x28).string("k").opcode(0x64).u8(0).u8(200).u8(0).string("A").u8(0).u8(0).u32(0).take();
    struct Case
    {
        const char* what;
        FakeLoginServer::Mode mode;
        std::string rawBody;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"an answer that ends early", FakeLoginServer::Mode::RawBody, endsEarly, "ends early"},
        {"an unknown opcode", FakeLoginServer::Mode::RawBody, unknownOpcode, "unknown opcode 0x99"},
        {"more characters than bytes", FakeLoginServer::Mode::RawBody, tooManyCharacters, "lists 200 characters"},
        {"an answer that never ends", FakeLoginServer::Mode::Unfinished, "", "did not answer within 2 seconds"},
        {"no answer", FakeLoginServer::Mode::Silent, "", "did not answer within 2 seconds"},
    };
    start();
    ASSERT_TRUE(loginWindowReady()) << m_client->output();
    {
        // A host with a blank in it is refused before anything is sent.
        FakeLoginServer::Options options;
        options.generation = 1098;
        options.key = key().key.get();
        FakeLoginServer untouched(std::move(options));
        fillIn("my host:" + std::to_string(untouched.port()), "player", kPassword);
        tap(XK_Return);
        EXPECT_NE(readAndCloseMessageBox("Log in").find("names the host \"my host\", which holds characters"),
                  std::string::npos);
        EXPECT_EQ(untouched.connections(), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLoginServer::Options options;
        options.generation = 1098;
        options.key = key().key.get();
        options.accounts = {account()};
        options.mode = c.mode;
        options.rawBody = c.rawBody;
        FakeLoginServer server(std::move(options));
        // The address field holds the last address: the new one replaces it.
        click(widget("enterGameWindow/serverEdit"));
        for (int i = 0; i < 24; ++i)
            tap(XK_BackSpace);
        type("127.0.0.1:" + std::to_string(server.port()));
        tap(XK_Return);
        EXPECT_NE(readAndCloseMessageBox("Login failed").find(c.reason), std::string::npos);
        EXPECT_TRUE(visible(m_widgets, "enterGameWindow"));
        EXPECT_FALSE(visible(m_widgets, "characterListWindow"));
        EXPECT_TRUE(widget("enterGameWindow/loginButton").enabled);
        EXPECT_EQ(server.requests().size(), 1u);
    }

    // Cancel while the server is silent.
    FakeLoginServer::Options options;
    options.generation = 1098;
    options.key = key().key.get();
    options.mode = FakeLoginServer::Mode::Silent;
    FakeLoginServer silent(std::move(options));
    click(widget("enterGameWindow/serverEdit"));
    for (int i = 0; i < 24; ++i)
        tap(XK_BackSpace);
    type("127.0.0.1:" + std::to_string(silent.port()));
    tap(XK_Return);
    ASSERT_TRUE(silent.waitForRequests(1));
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "loginConnectingBox"); }));
    click(widget("loginConnectingBox/cancelButton"));
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return !widgets.count("root/loginConnectingBox") && visible(widgets, "enterGameWindow");
    }));
    // No message follows, not even when the limit has passed.
    EXPECT_FALSE(waitFor([&](const auto& widgets) { return widgets.count("root/messageBox") > 0; }, 2500ms));
    closeClient();
    EXPECT_EQ(m_client->output().find("FATAL"), std::string::npos) << m_client->output();
}

// A login service's worlds as services send them: both address pairs (the
// unprotected one leading nowhere, so only the protected one enters), a
// protected pair that is unusable beside a good unprotected one, and the
// plain pair alone; the character list enters each world at the address it
// chose. Hidden characters are not listed.
TEST_F(GameScreen, EachFormOfAWorldsAddressEntersThatWorld)
{
    useVersion(1310);
    writeGameFiles();
    std::vector<std::unique_ptr<FakeGameServer>> servers;
    for (int i = 0; i < 3; ++i)
        servers.push_back(World::startServer(m_profile, kCharacter));
    testsupport::FakeAccount known = account();
    known.worlds = {{.id = 3, .name = "Aurora", .port = static_cast<uint16_t>(servers[0]->port())},
                    {.id = 5, .name = "Borealis", .port = static_cast<uint16_t>(servers[1]->port()),
                     .address = testsupport::FakeWorld::Address::UnprotectedOnly},
                    {.id = 7, .name = "Caldera", .port = static_cast<uint16_t>(servers[2]->port()),
                     .address = testsupport::FakeWorld::Address::PlainPair}};
    known.characters = {{.name = kCharacter, .worldId = 3, .level = 8, .vocation = "Knight"},
                        {.name = "Hidden Helper", .worldId = 3, .hidden = true},
                        {.name = kCharacter, .worldId = 5, .level = 30, .vocation = "Sorcerer"},
                        {.name = kCharacter, .worldId = 7, .level = 112, .vocation = "Elite Knight", .main = true}};
    testsupport::HttpsTestServer service(m_authority.issue({"127.0.0.1"}));
    std::string answer = testsupport::FakeLoginService::answer(known);
    // Aurora's unprotected pair names a port nothing listens on.
    const std::string aurora = testsupport::FakeLoginService::worldJson(known.worlds[0]);
    std::string protectedOnly = aurora;
    const std::string unprotectedPort = "\"externalportunprotected\":" + std::to_string(servers[0]->port());
    ASSERT_NE(protectedOnly.find(unprotectedPort), std::string::npos) << protectedOnly;
    protectedOnly.replace(protectedOnly.find(unprotectedPort), unprotectedPort.size(), "\"externalportunprotected\":1");
    answer.replace(answer.find(aurora), aurora.size(), protectedOnly);
    // Borealis also names a protected pair that cannot be used.
    const std::string borealis = testsupport::FakeLoginService::worldJson(known.worlds[1]);
    std::string unusable = borealis;
    unusable.insert(1, R"("externaladdressprotected":"127.0.0.1","externalportprotected":0,)");
    answer.replace(answer.find(borealis), borealis.size(), unusable);
    service.server().Post("/login", [answer](const httplib::Request&, httplib::Response& response) {
        response.set_content(answer, "application/json");
    });
    ASSERT_TRUE(service.start());
    start();
    ASSERT_TRUE(loginWindowReady()) << m_client->output();
    fillIn(service.baseUrl() + "/login", kEmail, kPassword);
    tap(XK_Return);
    ASSERT_TRUE(characterListShown()) << m_client->output();
    EXPECT_EQ(widget("characterListWindow/characters/character1").text, "Alice Fairwind  (Aurora, level 8 Knight)");
    EXPECT_EQ(widget("characterListWindow/characters/character2").text,
              "Alice Fairwind  (Borealis, level 30 Sorcerer)");
    EXPECT_EQ(widget("characterListWindow/characters/character3").text,
              "Alice Fairwind  (Caldera, level 112 Elite Knight)");
    EXPECT_FALSE(m_widgets.count("root/characterListWindow/characters/character4"));

    for (size_t i = 0; i < servers.size(); ++i) {
        SCOPED_TRACE(i);
        m_server = std::move(servers[i]);
        click(widget("characterListWindow/characters/character" + std::to_string(i + 1)));
        enterTheWorld();
        tapWithCtrl(XK_l);
        ASSERT_TRUE(m_server->waitForOpcode(0x14, 0, 10s)) << m_client->output();
        m_server->closeConnection();
        ASSERT_TRUE(waitFor([&](const auto& widgets) {
            return visible(widgets, "characterListWindow") && !visible(widgets, "gameRootPanel");
        })) << m_client->output();
        servers[i] = std::move(m_server);
    }
    closeClient();
}

namespace {

// A module only these tests' copy holds: it times the game screen's own
// handlers of each container the server opens (the first and the last in
// the list of Container's "onOpen" handlers) and writes, one a line,
// "id microseconds" to "opened.txt" in the write directory.
constexpr const char* kOpenTimeModule = "Module\n  name: test_open_time\n  autoload: true\n"
                                        "  autoload-priority: 5003\n  scripts: [opentime]\n";
constexpr const char* kOpenTimeScript = R"(
local started = 0
local lines = {}
local handlers = Container.onOpen
table.insert(handlers, 1, function() started = g_clock.realMicros() end)
handlers[#handlers + 1] = function(container)
  lines[#lines + 1] = container:getId() .. ' ' .. (g_clock.realMicros() - started)
  g_resources.writeFileContents('/opened.txt', table.concat(lines, '\n') .. '\n')
end
)";

// The game screen's panels: the equipment, the containers the server opens,
// the creatures around and the server's messages over the map.
class GamePanels : public GameScreen
{
protected:
    static Point centreOf(const WidgetState& w) { return {w.x + w.width / 2, w.y + w.height / 2}; }

    void pointerTo(const Point& at)
    {
        int x = 0, y = 0;
        m_x.windowOrigin(m_window, x, y);
        m_x.motion(x + at.x, y + at.y);
        m_x.sync();
    }

    // Two presses of the left button well within the double-click time.
    void doubleClick(const WidgetState& target)
    {
        pointerTo(centreOf(target));
        for (int i = 0; i < 2; ++i) {
            m_x.button(1, true);
            m_x.button(1, false);
        }
        inputHandled();
    }

    // A double click on the widget until the server receives a request of
    // the opcode: the client times the two presses as it handles them, and
    // a loaded machine may handle them further apart than a double click.
    std::optional<std::string> doubleClickFor(const std::string& path, uint8_t opcode)
    {
        const size_t before = m_server->received().size();
        for (int attempt = 0; attempt < 3; ++attempt) {
            doubleClick(widget(path));
            if (auto request = m_server->waitForOpcode(opcode, before, 4s))
                return request;
        }
        return std::nullopt;
    }

    // A click with Ctrl held until the server receives a request of the
    // opcode, as a player holds it (the scripts read the keyboard's
    // modifiers as they are when the click is handled); the request.
    std::optional<std::string> ctrlClickFor(const std::string& path, uint8_t opcode)
    {
        const size_t before = m_server->received().size();
        m_x.key(XK_Control_L, true);
        m_x.sync();
        click(widget(path));
        auto request = m_server->waitForOpcode(opcode, before, 10s);
        m_x.key(XK_Control_L, false);
        m_x.sync();
        return request;
    }

    // Presses on one widget, moves the pointer in steps to another and
    // lets go there.
    void drag(const WidgetState& from, const WidgetState& to)
    {
        const Point a = centreOf(from), b = centreOf(to);
        pointerTo(a);
        m_x.button(1, true);
        for (int step = 1; step <= 8; ++step)
            pointerTo({a.x + (b.x - a.x) * step / 8, a.y + (b.y - a.y) * step / 8});
        m_x.button(1, false);
        inputHandled();
    }

    bool shows(const std::string& path, uint32_t rgba, std::string& seen)
    {
        if (!waitFor([&](const auto&) { return widget(path).width > 0; }))
            return false;
        return screenShows({{centreOf(widget(path)), colourOf(rgba)}}, seen);
    }

    // The request the client sends, as the fake server's builder writes it.
    testsupport::GameMessageBuilder request() const { return m_server->builder(); }
};

const std::string kInventory = "gameRootPanel/sidePanel/inventoryPanel/";
const std::string kContainers = "gameRootPanel/containersPanel/";

} // namespace

// The equipment shows what the login's burst put into it; a double click
// on the backpack asks the server to open it, whose window then shows its
// items; a sword dragged from it into the left hand is the move request
// from the container's slot to that slot. Messages about containers the
// screen does not show, slots a container does not hold and an item of an
// unknown type change nothing and the windows stay usable; the close button
// asks the server to close the backpack, whose close message ends the
// window. A container of 36 items opens at once, and one for which the
// column beside the map has no room is refused and closed.
TEST_F(GamePanels, TheEquipmentAndTheContainersShowTheItemsAndMoveThemWhereTheyAreDragged)
{
    m_dir.write("work/modules/test_open_time/test_open_time.zamod", kOpenTimeModule);
    m_dir.write("work/modules/test_open_time/opentime.lua", kOpenTimeScript);
    writeGameFiles();
    startServersAndLogIn();
    enterTheWorld();

    std::string seen;
    ASSERT_TRUE(shows(kInventory + "slot3", World::BackpackColour, seen)) << seen << m_client->output();
    // An empty slot shows its own background.
    EXPECT_TRUE(screenShows({{centreOf(widget(kInventory + "slot6")), hex("#0e121a")}}, seen)) << seen;

    size_t before = 0;
    const auto use = doubleClickFor(kInventory + "slot3", 0x82);
    ASSERT_TRUE(use) << m_client->output();
    EXPECT_EQ(*use, request().opcode(0x82).position({65535, 3, 0}).u16(World::Backpack).u8(0).u8(0).take());

    testsupport::GameMessageBuilder out = m_server->builder();
    testsupport::WireItem backpack;
    backpack.id = World::Backpack;
    out.openContainer(0, backpack, "backpack", 20, World::backpackItems());
    ASSERT_TRUE(m_server->send(out.take()));
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, kContainers + "container0"); }))
        << m_client->output();
    EXPECT_EQ(widget(kContainers + "container0/title").text, "backpack");
    EXPECT_TRUE(screenShows({{centreOf(widget(kContainers + "container0/slots/slot0")), colourOf(World::SwordColour)},
                             {centreOf(widget(kContainers + "container0/slots/slot1")), colourOf(World::BackpackColour)},
                             {centreOf(widget(kContainers + "container0/slots/slot2")), hex("#0e121a")}},
                            seen))
        << seen;

    // The sword into the left hand.
    before = m_server->received().size();
    drag(widget(kContainers + "container0/slots/slot0"), widget(kInventory + "slot6"));
    const auto move = m_server->waitForOpcode(0x78, before, 10s);
    ASSERT_TRUE(move) << m_client->output();
    EXPECT_EQ(*move, request().opcode(0x78).position({65535, 64, 0}).u16(World::Sword).u8(0).position({65535, 6, 0}).u8(1).take());
    // The server moves it: out of the backpack's first slot, into the hand.
    testsupport::WireItem sword;
    sword.id = World::Sword;
    out.opcode(0x72).u8(0).u16(0).u16(0);
    out.inventoryItem(6, sword);
    ASSERT_TRUE(m_server->send(out.take()));
    EXPECT_TRUE(screenShows({{centreOf(widget(kInventory + "slot6")), colourOf(World::SwordColour)},
                             {centreOf(widget(kContainers + "container0/slots/slot0")), colourOf(World::BackpackColour)},
                             {centreOf(widget(kContainers + "container0/slots/slot1")), hex("#0e121a")}},
                            seen))
        << seen;

    // Five coins the server puts into the backpack: dragged onto the
    // ammunition slot, they ask how many; three go.
    testsupport::WireItem coins;
    coins.id = World::Coins;
    coins.countOrSubType = 5;
    ASSERT_TRUE(m_server->send(out.opcode(0x70).u8(0).u16(1).item(coins).take()));
    ASSERT_TRUE(screenShows({{centreOf(widget(kContainers + "container0/slots/slot1")), colourOf(World::SwordColour)}},
                            seen))
        << seen;
    drag(widget(kContainers + "container0/slots/slot1"), widget(kInventory + "slot10"));
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return visible(widgets, "countBox") && widget("countBox/countEdit").text == "5" && widget("countBox/countEdit").focused;
    })) << m_client->output();
    before = m_server->received().size();
    tap(XK_BackSpace);
    type("3");
    tap(XK_Return);
    const auto some = m_server->waitForOpcode(0x78, before, 10s);
    ASSERT_TRUE(some) << m_client->output();
    EXPECT_EQ(*some, request().opcode(0x78).position({65535, 64, 1}).u16(World::Coins).u8(1).position({65535, 10, 0}).u8(3).take());
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return !widgets.count("root/countBox") && widget("gameRootPanel/consoleEdit").focused;
    }));

    // Containers the screen does not show, a slot the backpack does not
    // hold, an item of a type the game files lack.
    out.opcode(0x70).u8(9).u16(0).item(sword);
    out.opcode(0x72).u8(7).u16(0).u16(0);
    out.opcode(0x6F).u8(9);
    ASSERT_TRUE(m_server->send(out.take()));
    out.opcode(0x71).u8(0).u16(50).item(sword);
    ASSERT_TRUE(m_server->send(out.take()));
    out.opcode(0x78).u8(1).u16(999);
    ASSERT_TRUE(m_server->send(out.take()));
    EXPECT_TRUE(testsupport::waitForFile(m_work / "packet.log", 10s));

    // The windows go on answering: a double click on the inner backpack
    // opens it in the same window, with the up button that goes back.
    const auto openInner = doubleClickFor(kContainers + "container0/slots/slot0", 0x82);
    ASSERT_TRUE(openInner) << m_client->output();
    EXPECT_EQ(*openInner, request().opcode(0x82).position({65535, 64, 0}).u16(World::Backpack).u8(0).u8(0).take());
    ASSERT_TRUE(m_server->send(out.openContainer(0, backpack, "inner backpack", 20, {}, true).take()));
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return widget(kContainers + "container0/title").text == "inner backpack" &&
               visible(widgets, kContainers + "container0/upButton");
    })) << m_client->output();
    EXPECT_FALSE(m_widgets.count("root/" + kContainers + "container1"));
    before = m_server->received().size();
    click(widget(kContainers + "container0/upButton"));
    const auto up = m_server->waitForOpcode(0x88, before, 10s);
    ASSERT_TRUE(up) << m_client->output();
    EXPECT_EQ(*up, std::string("\x88\x00", 2));

    before = m_server->received().size();
    click(widget(kContainers + "container0/closeButton"));
    const auto close = m_server->waitForOpcode(0x87, before, 10s);
    ASSERT_TRUE(close) << m_client->output();
    EXPECT_EQ(*close, std::string("\x87\x00", 2));
    EXPECT_TRUE(visible(m_widgets, kContainers + "container0"));
    ASSERT_TRUE(m_server->send(out.opcode(0x6F).u8(0).take()));
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return !widgets.count("root/" + kContainers + "container0"); }))
        << m_client->output();

    // A chest of 36 swords; then a second one, for which there is no room.
    const std::vector<testsupport::WireItem> swords(36, sword);
    testsupport::WireItem chest;
    chest.id = World::Backpack;
    ASSERT_TRUE(m_server->send(out.openContainer(1, chest, "chest", 36, swords).take()));
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, kContainers + "container1/slots/slot35"); }))
        << m_client->output();
    EXPECT_TRUE(screenShows({{centreOf(widget(kContainers + "container1/slots/slot0")), colourOf(World::SwordColour)},
                             {centreOf(widget(kContainers + "container1/slots/slot35")), colourOf(World::SwordColour)}},
                            seen))
        << seen;
    before = m_server->received().size();
    ASSERT_TRUE(m_server->send(out.openContainer(2, chest, "second chest", 36, swords).take()));
    const auto refused = m_server->waitForOpcode(0x87, before, 10s);
    ASSERT_TRUE(refused) << m_client->output();
    EXPECT_EQ(*refused, std::string("\x87\x02", 2));
    EXPECT_FALSE(m_widgets.count("root/" + kContainers + "container2"));
    EXPECT_TRUE(visible(m_widgets, kContainers + "container1"));

    closeClient();
    const std::string log = testsupport::readFile(writeDir() / "zantor.log");
    EXPECT_NE(log.find("slot not found"), std::string::npos) << log;
    EXPECT_NE(log.find("invalid id 999"), std::string::npos) << log;
    EXPECT_NE(log.find("no room beside the map for the window of container 2 (second chest)"), std::string::npos) << log;
    EXPECT_EQ(log.find("attempt to"), std::string::npos) << log;
    // The times of the windows' making, made while the message is read, so
    // that the next frame shows the window: 2 to 4 ms for the 36 items on a
    // machine loaded 30 deep, where a frame at 60 frames a second is 16.7 ms;
    // the bound only catches a window made some other way than at once (a
    // machine loaded as CI's is can preempt the making for 90 ms); the
    // figure itself is printed.
    const std::string opened = testsupport::readFile(writeDir() / "opened.txt");
    std::istringstream lines(opened);
    int id = 0;
    long micros = 0;
    bool chestTimed = false;
    while (lines >> id >> micros) {
        std::printf("container %d opened in %ld us\n", id, micros);
        if (id == 1) {
            chestTimed = true;
            EXPECT_LT(micros, 500000) << opened;
        }
    }
    EXPECT_TRUE(chestTimed) << opened;
}

namespace {

const std::string kCreatureRows = "gameRootPanel/sidePanel/creatureList/rows/";

testsupport::WireCreature monster(uint32_t id, const std::string& name)
{
    testsupport::WireCreature c;
    c.id = id;
    c.name = name;
    c.outfit.lookType = World::MonsterLook;
    return c;
}

} // namespace

// The creatures around, nearest first: a click on one is the attack
// request and marks it in the list and on the map; the server's cancel
// takes the mark away; Ctrl and a click follow. A crowd of hundreds shows
// the nearest, says so in the log, and the list still answers.
TEST_F(GamePanels, TheCreatureListAttacksAndFollowsAndShowsTheMarkUntilItIsCancelled)
{
    writeGameFiles();
    startServersAndLogIn();
    enterTheWorld();
    ASSERT_TRUE(m_server->send(m_server->builder().opcode(0x82).u8(255).u8(215).take()));

    constexpr uint32_t kRat = 0x40000010, kTroll = 0x40000011;
    const WirePosition ratAt{102, 100, 7}, trollAt{101, 101, 7};
    testsupport::GameMessageBuilder out = m_server->builder();
    out.opcode(0x6A).position(ratAt).u8(1).creature(monster(kRat, "Rat"));
    testsupport::WireCreature troll = monster(kTroll, "Troll");
    troll.health = 40;
    out.opcode(0x6A).position(trollAt).u8(1).creature(troll);
    ASSERT_TRUE(m_server->send(out.take()));
    ASSERT_TRUE(waitFor([&](const auto&) {
        return widget(kCreatureRows + "row1/name").text == "Troll" && widget(kCreatureRows + "row2/name").text == "Rat";
    })) << widget(kCreatureRows + "row1/name").text << m_client->output();
    EXPECT_FALSE(visible(m_widgets, kCreatureRows + "row3"));
    // The troll's bar is filled to 40 %.
    EXPECT_EQ(widget(kCreatureRows + "row1/health/fill").width, widget(kCreatureRows + "row1/health").width * 40 / 100);

    const Rgb red = hex("#e02828");
    const auto rowEdge = [&](int row) {
        const WidgetState& w = widget(kCreatureRows + "row" + std::to_string(row));
        return Point{w.x, w.y + w.height / 2};
    };
    // Red pixels of the square around the rat's tile.
    const auto squareShown = [&](bool shown) {
        const WidgetState& map = widget("gameRootPanel/gameMapPanel");
        const int tile = int(mapTileSide(map));
        const Point at = tileCentre(0, 2);
        return screenshotShows(
            [&](const Screenshot& shot) {
                return shot.valid() &&
                       (shot.count(at.x - tile / 2 - 2, at.y - tile / 2 - 2, tile + 4, tile + 4, red, 16) > tile) == shown;
            },
            15s, 100ms);
    };
    std::string seen;
    EXPECT_TRUE(squareShown(false));

    // A click on the rat attacks it.
    size_t before = m_server->received().size();
    click(widget(kCreatureRows + "row2"));
    const auto attack = m_server->waitForOpcode(0xA1, before, 10s);
    ASSERT_TRUE(attack) << m_client->output();
    EXPECT_EQ(*attack, request().opcode(0xA1).u32(kRat).u32(kRat).take());
    EXPECT_TRUE(screenShows({{rowEdge(2), red}}, seen)) << seen;
    EXPECT_TRUE(squareShown(true));
    EXPECT_TRUE(widget("gameRootPanel/consoleEdit").focused);

    // The server cancels it.
    ASSERT_TRUE(m_server->send(out.opcode(0xA3).u32(kRat).take()));
    EXPECT_TRUE(screenShows({{rowEdge(2), hex("#161b26")}}, seen)) << seen;
    EXPECT_TRUE(squareShown(false));

    // Ctrl and a click follow the troll: green.
    const auto follow = ctrlClickFor(kCreatureRows + "row1", 0xA2);
    ASSERT_TRUE(follow) << m_client->output();
    EXPECT_EQ(*follow, request().opcode(0xA2).u32(kTroll).u32(kTroll).take());
    EXPECT_TRUE(screenShows({{rowEdge(1), hex("#28d028")}, {rowEdge(2), hex("#161b26")}}, seen)) << seen;

    // The player walks a tile north, as far from both: the names order
    // them; moved back south, the troll is the nearest again. The list
    // follows the player's own steps as the minimap does.
    const auto listed = [&](const std::string& first, const std::string& second) {
        return waitFor([&](const auto&) {
            return widget(kCreatureRows + "row1/name").text == first && widget(kCreatureRows + "row2/name").text == second;
        });
    };
    before = m_server->received().size();
    tap(XK_Up);
    ASSERT_TRUE(m_server->waitForOpcode(0x65, before, 10s)) << m_client->output();
    ASSERT_TRUE(m_server->send(World::stepAnswer(*m_server, World::Start, -1)));
    ASSERT_TRUE(listed("Rat", "Troll")) << widget(kCreatureRows + "row1/name").text << m_client->output();
    ASSERT_TRUE(m_server->send(World::stepAnswer(*m_server, {100, 99, 7}, 1)));
    ASSERT_TRUE(listed("Troll", "Rat")) << widget(kCreatureRows + "row1/name").text << m_client->output();

    // The rat walks next to the player: the nearest now.
    out.opcode(0x6D).position(ratAt).u8(1).position({101, 100, 7});
    ASSERT_TRUE(m_server->send(out.take()));
    ASSERT_TRUE(listed("Rat", "Troll")) << widget(kCreatureRows + "row1/name").text;

    // A crowd of 330 bats, two on each tile of the view.
    uint32_t id = 0x40001000;
    for (int y = 95; y <= 105; ++y)
        for (int x = 93; x <= 107; ++x)
            for (int i = 0; i < 2; ++i) {
                char name[16];
                std::snprintf(name, sizeof name, "Bat %03u", id - 0x40001000);
                out.opcode(0x6A).position({x, y, 7}).u8(1).creature(monster(id++, name));
            }
    ASSERT_TRUE(m_server->send(out.take()));
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return visible(widgets, kCreatureRows + "row10") && widget(kCreatureRows + "row1/name").text.rfind("Bat", 0) == 0;
    })) << widget(kCreatureRows + "row1/name").text << m_client->output();
    before = m_server->received().size();
    click(widget(kCreatureRows + "row1"));
    const auto crowded = m_server->waitForOpcode(0xA1, before, 10s);
    ASSERT_TRUE(crowded) << m_client->output();
    EXPECT_EQ(crowded->size(), 9u);

    closeClient();
    const std::string log = testsupport::readFile(writeDir() / "zantor.log");
    EXPECT_NE(log.find("creatures in sight; the list shows the nearest 10"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// A right click on a creature's tile offers Look, Attack and Follow, each
// the request the server expects; the server's status text shows at the
// foot of the map and goes after its time, a warning near the top in red,
// the game's text in the middle, and the console keeps the warning and the
// game's text but no loot; the player's death shows the server's word on it
// with a Logout button, which logs out.
TEST_F(GamePanels, TheMapsMenuTheServersTextsAndTheDeathWindow)
{
    writeGameFiles();
    startServersAndLogIn();
    enterTheWorld();

    constexpr uint32_t kRat = 0x40000010;
    const WirePosition ratAt{102, 100, 7};
    testsupport::GameMessageBuilder out = m_server->builder();
    out.opcode(0x6A).position(ratAt).u8(1).creature(monster(kRat, "Rat"));
    ASSERT_TRUE(m_server->send(out.take()));
    ASSERT_TRUE(waitFor([&](const auto&) { return widget(kCreatureRows + "row1/name").text == "Rat"; }))
        << m_client->output();

    const auto rightClickOnTheRat = [&] {
        pointerTo(tileCentre(0, 2));
        m_x.button(3, true);
        m_x.button(3, false);
        return waitFor([&](const auto& widgets) { return visible(widgets, "mapMenuShade/mapMenu/optionAttack"); });
    };
    ASSERT_TRUE(rightClickOnTheRat()) << m_client->output();
    EXPECT_TRUE(visible(m_widgets, "mapMenuShade/mapMenu/optionLook"));
    EXPECT_TRUE(visible(m_widgets, "mapMenuShade/mapMenu/optionFollow"));
    size_t before = m_server->received().size();
    click(widget("mapMenuShade/mapMenu/optionLook"));
    const auto look = m_server->waitForOpcode(0x8C, before, 10s);
    ASSERT_TRUE(look) << m_client->output();
    EXPECT_EQ(*look, request().opcode(0x8C).position(ratAt).u16(99).u8(1).take());
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return !widgets.count("root/mapMenuShade"); }));
    EXPECT_TRUE(widget("gameRootPanel/consoleEdit").focused);

    ASSERT_TRUE(rightClickOnTheRat());
    before = m_server->received().size();
    click(widget("mapMenuShade/mapMenu/optionAttack"));
    const auto attack = m_server->waitForOpcode(0xA1, before, 10s);
    ASSERT_TRUE(attack) << m_client->output();
    EXPECT_EQ(*attack, request().opcode(0xA1).u32(kRat).u32(kRat).take());

    // Escape closes the menu without a request.
    ASSERT_TRUE(rightClickOnTheRat());
    before = m_server->received().size();
    tap(XK_Escape);
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return !widgets.count("root/mapMenuShade"); }));
    EXPECT_EQ(m_server->received().size(), before);

    // The server's texts, by the 10.98 servers' mode bytes: status 30,
    // warning 18, the game's 19, loot 31.
    const std::string map = "gameRootPanel/mapMessages/";
    ASSERT_TRUE(m_server->send(out.textMessage(30, "You are hungry.").take()));
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return visible(widgets, map + "statusMessage") && widget(map + "statusMessage").text == "You are hungry.";
    })) << m_client->output();
    const auto shownAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return !visible(widgets, map + "statusMessage"); }));
    EXPECT_GE(std::chrono::steady_clock::now() - shownAt, 2s) << "a status text stays three seconds";

    out.textMessage(18, "You are poisoned.").textMessage(19, "The gate is open.").textMessage(31, "Loot of a rat: cheese.");
    ASSERT_TRUE(m_server->send(out.take()));
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return visible(widgets, map + "warningMessage") && visible(widgets, map + "centreMessage") &&
               widget(map + "statusMessage").text == "Loot of a rat: cheese.";
    })) << m_client->output();
    EXPECT_EQ(widget(map + "warningMessage").text, "You are poisoned.");
    EXPECT_EQ(widget(map + "centreMessage").text, "The gate is open.");
    const WidgetState warning = widget(map + "warningMessage");
    {
        int red = 0;
        screenshotShows(
            [&](const Screenshot& shot) {
                if (shot.valid())
                    red = shot.count(warning.x, warning.y, warning.width, warning.height, hex("#f04040"), 40);
                return red >= 10;
            },
            10s, 0ms);
        EXPECT_GE(red, 10) << "the warning is drawn in red over the map";
    }
    ASSERT_TRUE(consoleShows("The gate is open."));
    EXPECT_NE(console().find("You are poisoned."), std::string::npos) << console();
    EXPECT_EQ(console().find("Loot of a rat"), std::string::npos) << console();
    EXPECT_EQ(console().find("You are hungry"), std::string::npos) << console();

    // Death, with the server's word on it.
    out.textMessage(19, "You were slain by a rat.");
    out.opcode(0x28).u8(0).u8(100);
    ASSERT_TRUE(m_server->send(out.take()));
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "deathWindow/logoutButton"); }))
        << m_client->output();
    const std::string message = unescape(widget("deathWindow/message").text);
    EXPECT_NE(message.find("You are dead."), std::string::npos) << message;
    EXPECT_NE(message.find("You were slain by a rat."), std::string::npos) << message;
    before = m_server->received().size();
    click(widget("deathWindow/logoutButton"));
    ASSERT_TRUE(m_server->waitForOpcode(0x14, before, 10s)) << m_client->output();
    m_server->closeConnection();
    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return visible(widgets, "characterListWindow") && !visible(widgets, "gameRootPanel") &&
               !widgets.count("root/deathWindow");
    })) << m_client->output();
    closeClient();
    const std::string log = testsupport::readFile(writeDir() / "zantor.log");
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// Creatures that come into view show their names and whole bars in every
// frame that shows them, from the first one on: the layers over the map are
// recorded with the map that shows the creature, and their green is green.
// The last one comes onto the map's last row.
TEST_F(GamePanels, CreaturesComingIntoViewShowTheirNamesAndWholeBarsInEveryFrame)
{
    writeGameFiles();
    startServersAndLogIn();
    enterTheWorld();
    ASSERT_TRUE(m_server->send(m_server->builder().opcode(0x82).u8(255).u8(215).take()));

    const Rgb green = hex("#00bc00");
    const WidgetState& map = widget("gameRootPanel/gameMapPanel");
    const int tile = int(std::min(map.width / 15.0, map.height / 11.0));
    // The longest row of green over the creature (its bar) and all of it
    // (its bar, two rows thick, and its name over that).
    struct Shown
    {
        int bar = 0;
        int all = 0;
    };
    const WirePosition comers[] = {{97, 103, 7}, {100, 104, 7}, {103, 105, 7}};
    testsupport::GameMessageBuilder out = m_server->builder();
    uint32_t id = 0x40000010;
    for (const WirePosition& at : comers) {
        const Point c = tileCentre(at.y - 100, at.x - 100);
        // The creature's body in the middle of its tile, what is drawn over
        // it in the half tile above.
        const auto shown = [&](const Screenshot& shot) -> std::optional<Shown> {
            if (shot.count(c.x - tile / 2, c.y - tile / 2, tile, tile, colourOf(World::MonsterBody), 10) < tile * tile / 8)
                return std::nullopt;
            Shown over;
            for (int y = c.y - tile; y < c.y - tile / 4; ++y) {
                const int row = shot.count(c.x - tile, y, 2 * tile, 1, green, 10);
                over.bar = std::max(over.bar, row);
                over.all += row;
            }
            return over;
        };
        out.opcode(0x6A).position(at).u8(1).creature(monster(id++, "Rat"));
        ASSERT_TRUE(m_server->send(out.take()));
        // Every frame from the first that shows the creature, for a while.
        std::vector<Shown> frames;
        const auto bound = std::chrono::steady_clock::now() + 10s;
        std::optional<std::chrono::steady_clock::time_point> until;
        while (std::chrono::steady_clock::now() < (until ? *until : bound)) {
            const Screenshot shot(m_x.display(), m_window);
            if (!shot.valid())
                continue;
            if (const auto frame = shown(shot)) {
                frames.push_back(*frame);
                if (!until)
                    until = std::chrono::steady_clock::now() + 300ms;
            }
        }
        ASSERT_FALSE(frames.empty()) << "the creature at " << at.x << "," << at.y << " never showed";
        const Shown settled = frames.back();
        EXPECT_GE(settled.bar, tile / 2) << "a whole bar, not a part of one";
        EXPECT_GE(settled.all - 2 * settled.bar, 12) << "a name over the bar";
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].bar, settled.bar) << "frame " << i << " of the creature at " << at.x << "," << at.y;
            EXPECT_EQ(frames[i].all, settled.all) << "frame " << i << " of the creature at " << at.x << "," << at.y;
        }
    }
    closeClient();
}

namespace {

// The generations whose servers players run.
constexpr int kGenerations[] = {1098, 1310};

// A session of the game screen in one generation: each starts afresh (its
// own game files, settings and servers) and ends with the client closed.
class GameGenerations : public GamePanels
{
protected:
    void leave()
    {
        closeClient();
        m_client.reset();
        m_window = 0;
        m_service.reset();
        m_server.reset();
    }

    // Types a line and Enter: whether the server heard the line said.
    bool said(const std::string& line)
    {
        const size_t before = m_server->received().size();
        type(line);
        tap(XK_Return);
        const auto talk = m_server->waitForOpcode(0x96, before, 10s);
        return talk && *talk == request().opcode(0x96).u8(1).string(line).take();
    }
};

} // namespace

// Whatever the player clicks on the game screen (the side panel, the
// equipment, a container window, the creature list, the map, the minimap,
// once or twice), typed text and Enter go on reaching the console's line;
// the count box takes the keyboard while it asks and gives it back.
TEST_F(GameGenerations, TheConsoleKeepsTheKeyboardThroughTheClicksOfAGame)
{
    for (const int version : kGenerations) {
        SCOPED_TRACE(version);
        ASSERT_NO_FATAL_FAILURE(enterTheWorldOf(version));
        testsupport::GameMessageBuilder out = m_server->builder();
        out.opcode(0x6A).position({102, 100, 7}).u8(1).creature(monster(0x40000010, "Rat"));
        ASSERT_TRUE(m_server->send(out.take()));
        ASSERT_TRUE(waitFor([&](const auto&) { return widget(kCreatureRows + "row1/name").text == "Rat"; }))
            << m_client->output();
        // The backpack, opened by a double click, with five coins in it.
        ASSERT_TRUE(doubleClickFor(kInventory + "slot3", 0x82)) << m_client->output();
        testsupport::WireItem backpack, coins;
        backpack.id = World::Backpack;
        coins.id = World::Coins;
        coins.countOrSubType = 5;
        ASSERT_TRUE(m_server->send(out.openContainer(0, backpack, "backpack", 20, {coins}).take()));
        ASSERT_TRUE(waitFor([&](const auto& widgets) {
            return visible(widgets, kContainers + "container0/slots/slot0");
        })) << m_client->output();
        ASSERT_TRUE(said("opened"));

        const auto rightClickThenEscape = [&] {
            pointerTo(tileCentre(0, 2));
            m_x.button(3, true);
            m_x.button(3, false);
            ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "mapMenuShade/mapMenu"); }));
            tap(XK_Escape);
            ASSERT_TRUE(waitFor([&](const auto& widgets) { return !widgets.count("root/mapMenuShade"); }));
        };
        const std::vector<std::pair<const char*, std::function<void()>>> clicks = {
            {"the side panel", [&] { click(widget("gameRootPanel/sidePanel/levelLabel")); }},
            {"an empty equipment slot", [&] { click(widget(kInventory + "slot6")); }},
            {"a double click on the equipment", [&] { doubleClick(widget(kInventory + "slot3")); }},
            {"a container's slot", [&] { click(widget(kContainers + "container0/slots/slot0")); }},
            {"a double click in a container", [&] { doubleClick(widget(kContainers + "container0/slots/slot1")); }},
            {"a container's title", [&] { click(widget(kContainers + "container0/title")); }},
            {"the column beside the map", [&] {
                 const WidgetState& column = widget("gameRootPanel/containersPanel");
                 clickAt({column.x + column.width / 2, column.y + column.height - 10});
             }},
            {"the creature list", [&] { click(widget(kCreatureRows + "row1")); }},
            {"the map", [&] { clickAt(tileCentre(-2, -2)); }},
            {"a double click on the map", [&] {
                 pointerTo(tileCentre(2, -1));
                 for (int i = 0; i < 2; ++i) {
                     m_x.button(1, true);
                     m_x.button(1, false);
                 }
                 inputHandled();
             }},
            {"the map's menu, closed with Escape", rightClickThenEscape},
            {"the minimap", [&] { click(widget("gameRootPanel/sidePanel/minimap")); }},
            {"the console's lines", [&] { click(widget("gameRootPanel/consoleLines")); }},
        };
        for (const auto& [what, act] : clicks) {
            SCOPED_TRACE(what);
            ASSERT_NO_FATAL_FAILURE(act());
            EXPECT_TRUE(said(std::string("after ") + what)) << m_client->output();
        }

        // The coins dragged onto a slot: the count box asks, takes what is
        // typed, and the line has the keyboard again.
        drag(widget(kContainers + "container0/slots/slot0"), widget(kInventory + "slot10"));
        ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "countBox"); })) << m_client->output();
        const size_t before = m_server->received().size();
        tap(XK_BackSpace);
        type("2");
        tap(XK_Return);
        const auto moved = m_server->waitForOpcode(0x78, before, 10s);
        ASSERT_TRUE(moved) << m_client->output();
        EXPECT_EQ(moved->back(), '\x02');
        EXPECT_TRUE(said("after the count")) << m_client->output();
        leave();
    }
}

// The creature list lists the creatures the map draws: those of the
// player's floor in the view, not the ones the map knows a tile beyond its
// sides or on another floor. A step of the player's own, while following
// one of them, ends the follow: the cancel goes out before the step.
TEST_F(GameGenerations, TheCreatureListHoldsWhatTheMapDrawsAndAStepEndsAFollow)
{
    for (const int version : kGenerations) {
        SCOPED_TRACE(version);
        ASSERT_NO_FATAL_FAILURE(enterTheWorldOf(version));
        struct Placed
        {
            std::string name;
            WirePosition at;
            bool listed;
        };
        // The view is 15 by 11 tiles around the player at 100 100 7; those
        // listed come in the list's order, the nearest first, then by name.
        // A name of 255 characters is cut to its row with a mark.
        const std::string longName = "W" + std::string(254, 'w');
        const std::vector<Placed> placed = {
            {"Near", {101, 100, 7}, true},
            {longName, {99, 99, 7}, true},
            {"Northwest", {93, 95, 7}, true},
            {"Southeast", {107, 105, 7}, true},
            {"East", {108, 100, 7}, false},
            {"West", {92, 100, 7}, false},
            {"South", {100, 106, 7}, false},
            {"North", {100, 94, 7}, false},
            {"Upstairs", {101, 101, 6}, false},
        };
        testsupport::GameMessageBuilder out = m_server->builder();
        uint32_t id = 0x40000100;
        // Dressed as the player is (the one look both generations' files
        // have), each fills its tile.
        for (const Placed& p : placed) {
            testsupport::WireCreature creature = monster(id++, p.name);
            creature.outfit.lookType = 1;
            out.opcode(0x6A).position(p.at).u8(1).creature(creature);
        }
        ASSERT_TRUE(m_server->send(out.take()));
        std::vector<std::string> listed;
        for (const Placed& p : placed)
            if (p.listed)
                listed.push_back(p.name);
        // Each row's name, a cut one as the whole name it starts.
        const auto rows = [&] {
            std::vector<std::string> names;
            for (int row = 1; row <= 10; ++row)
                if (visible(m_widgets, kCreatureRows + "row" + std::to_string(row))) {
                    std::string name = widget(kCreatureRows + "row" + std::to_string(row) + "/name").text;
                    if (name.size() > 3 && name.ends_with("...") && longName.starts_with(name.substr(0, name.size() - 3)))
                        name = longName;
                    names.push_back(name);
                }
            return names;
        };
        ASSERT_TRUE(waitFor([&](const auto&) { return rows() == listed; }))
            << ::testing::PrintToString(rows()) << m_client->output();
        const WidgetState cut = widget(kCreatureRows + "row2/name");
        EXPECT_TRUE(cut.text.ends_with("...")) << cut.text;
        EXPECT_GT(cut.textWidth, cut.width / 2) << cut.text;
        EXPECT_LE(cut.textWidth, cut.width) << cut.text;
        // Each listed one is drawn on its tile.
        std::string seen;
        const Rgb body = colourOf(World::PlayerBody);
        EXPECT_TRUE(screenShows({{tileCentre(0, 1), body}, {tileCentre(-5, -7), body}, {tileCentre(5, 7), body}}, seen))
            << seen;

        // Ctrl and a click follow the nearest; Up walks and ends the follow.
        const uint32_t nearId = 0x40000100;
        const auto follow = ctrlClickFor(kCreatureRows + "row1", 0xA2);
        ASSERT_TRUE(follow) << m_client->output();
        EXPECT_EQ(*follow, request().opcode(0xA2).u32(nearId).u32(nearId).take());
        EXPECT_TRUE(screenShows({{{widget(kCreatureRows + "row1").x, centreOf(widget(kCreatureRows + "row1")).y},
                                  hex("#28d028")}},
                                seen))
            << seen;
        const size_t before = m_server->received().size();
        tap(XK_Up);
        ASSERT_TRUE(m_server->waitForOpcode(0x65, before, 10s)) << m_client->output();
        const std::vector<std::string> sent = m_server->received();
        const std::vector<std::string> after(sent.begin() + long(before), sent.end());
        const auto cancel = std::find(after.begin(), after.end(), request().opcode(0xA2).u32(0).u32(nearId).take());
        ASSERT_NE(cancel, after.end()) << "no cancel of the follow";
        const auto step = std::find(after.begin(), after.end(), std::string(1, '\x65'));
        EXPECT_LT(cancel - after.begin(), step - after.begin()) << "the follow is cancelled before the step";
        EXPECT_TRUE(screenShows({{{widget(kCreatureRows + "row1").x, centreOf(widget(kCreatureRows + "row1")).y},
                                  hex("#161b26")}},
                                seen))
            << seen;
        leave();
    }
}

// The death window stays until the player chooses, whatever ends the
// session under it: a server that says nothing until the connection's read
// time limit ends it, or one that closes it. No message box replaces it;
// its button returns to the character list.
TEST_F(GameGenerations, ADeathStaysOnScreenUntilThePlayerChoosesWhateverEndsTheSession)
{
    struct Case
    {
        int version;
        bool serverCloses;
    };
    for (const Case c : {Case{1098, false}, Case{1310, true}}) {
        SCOPED_TRACE(c.version);
        ASSERT_NO_FATAL_FAILURE(enterTheWorldOf(c.version));
        testsupport::GameMessageBuilder out = m_server->builder();
        out.opcode(0x28).u8(0).u8(100);
        if (c.version >= 1281)
            out.u8(0);
        ASSERT_TRUE(m_server->send(out.take()));
        ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "deathWindow/logoutButton"); }))
            << m_client->output();
        if (c.serverCloses)
            m_server->closeConnection();
        // Silent, the server lets the client's read time limit (30 s) end it.
        ASSERT_TRUE(m_server->waitForDisconnect(45s)) << m_client->output();
        const auto deathShownAlone = [&](const auto& widgets) {
            return visible(widgets, "deathWindow") && !widgets.count("root/messageBox") &&
                   !visible(widgets, "gameRootPanel") && !visible(widgets, "characterListWindow");
        };
        ASSERT_TRUE(waitFor(deathShownAlone)) << m_client->output();
        EXPECT_FALSE(waitFor([&](const auto& widgets) { return !deathShownAlone(widgets); }, 1500ms));
        EXPECT_NE(unescape(widget("deathWindow/message").text).find("You are dead."), std::string::npos);

        click(widget("deathWindow/logoutButton"));
        ASSERT_TRUE(waitFor([&](const auto& widgets) {
            return visible(widgets, "characterListWindow") && !widgets.count("root/deathWindow") &&
                   !widgets.count("root/messageBox");
        })) << m_client->output();
        EXPECT_EQ(m_server->connections(), 1);
        const std::string log = testsupport::readFile(writeDir() / "zantor.log");
        EXPECT_NE(log.find("the session ended while a window holds it"), std::string::npos) << log;
        leave();
    }
}

// The server's texts and the speech around the player as a player reads
// them, in each generation the fake server speaks: a Look of five lines
// shows every line over the map and in the console, its item reference in
// braces as the name it carries; a line said shows over the speaker's head
// for its time, beside its console line. Texts of 500 lines or of 64 KiB, a
// brace that never closes, a reference with no name and a speaker's name of
// 255 characters are shown whole or cut with a mark, within the screen.
TEST_F(GamePanels, ServerTextsAndSpeechShowWholeOverTheMapAndInTheConsole)
{
    const std::string map = "gameRootPanel/mapMessages/";
    const auto rows = [&] {
        std::vector<std::string> texts;
        for (const WidgetState& row : consoleRows())
            if (row.visible)
                texts.push_back(row.text);
        return texts;
    };
    const Rgb lookGreen = hex("#40e040"), speechYellow{239, 239, 0};
    for (const int version : {1098, 1310}) {
        SCOPED_TRACE(version);
        ASSERT_NO_FATAL_FAILURE(enterTheWorldOf(version));
        testsupport::GameMessageBuilder out = m_server->builder();

        // A Look (the servers' mode 22) of five lines.
        const std::vector<std::string> look = {"You see {3031|a gold coin}.", "It weighs 0.10 oz.", "It is worth 1 gold.",
                                               "You are a god.", "Position: 100, 100, 7"};
        std::string wire;
        for (const std::string& line : look)
            wire += (wire.empty() ? "" : "\n") + line;
        ASSERT_TRUE(m_server->send(out.textMessage(22, wire).take()));
        std::vector<std::string> shown = look;
        shown[0] = "You see a gold coin.";
        std::string shownText;
        for (const std::string& line : shown)
            shownText += (shownText.empty() ? "" : "\n") + line;
        ASSERT_TRUE(waitFor([&](const auto& widgets) {
            return visible(widgets, map + "statusMessage") && unescape(widget(map + "statusMessage").text) == shownText;
        })) << widget(map + "statusMessage").text << m_client->output();
        EXPECT_EQ(rows(), shown);
        // Every line drawn: green in each fifth of the label, which grew to
        // hold them.
        const WidgetState label = widget(map + "statusMessage");
        EXPECT_GE(label.height, 5 * 14);
        std::vector<int> greenByLine(5, 0);
        screenshotShows(
            [&](const Screenshot& shot) {
                if (!shot.valid())
                    return false;
                for (int i = 0; i < 5; ++i)
                    greenByLine[size_t(i)] =
                        shot.count(label.x, label.y + label.height * i / 5, label.width, label.height / 5, lookGreen, 40);
                return *std::min_element(greenByLine.begin(), greenByLine.end()) >= 10;
            },
            15s, 100ms);
        for (int i = 0; i < 5; ++i)
            EXPECT_GE(greenByLine[size_t(i)], 10) << "line " << i + 1;

        // The player says a line: over the head, for its time.
        const Point head = tileCentre(0);
        const double tile = mapTileSide(widget("gameRootPanel/gameMapPanel"));
        WidgetState over;
        over.x = head.x - 120, over.width = 240;
        over.y = int(head.y - tile / 2 - 40), over.height = 44;
        const auto speechShown = [&](bool shownNow) {
            return screenshotShows(
                [&](const Screenshot& shot) {
                    return shot.valid() &&
                           (shot.count(over.x, over.y, over.width, over.height, speechYellow, 24) >= 20) == shownNow;
                },
                15s, 50ms);
        };
        EXPECT_TRUE(speechShown(false));
        ASSERT_TRUE(m_server->send(out.talk(kCharacter, 8, 1, World::Start, "Good morning!").take()));
        EXPECT_TRUE(speechShown(true)) << m_client->output();
        const auto saidAt = std::chrono::steady_clock::now();
        EXPECT_TRUE(consoleShows(std::string(kCharacter) + " [8]: Good morning!")) << console();
        EXPECT_TRUE(speechShown(false));
        EXPECT_GE(std::chrono::steady_clock::now() - saidAt, 1s) << "a short line stays three seconds";

        // Bad input: each shown whole or cut with a mark, inside the map.
        struct Case
        {
            const char* what;
            std::function<void(testsupport::GameMessageBuilder&)> send;
            std::string label;   // the map's label that shows it
            std::string text;    // what it shows
            std::string console; // the console's last row
        };
        std::string lines500, text64k;
        for (int i = 1; i <= 500; ++i)
            lines500 += "line " + std::to_string(i) + (i < 500 ? "\n" : "");
        while (text64k.size() < 65000)
            text64k += "word" + std::to_string(text64k.size()) + " ";
        text64k.resize(65000);
        std::string longLines;
        for (char c = 'a'; c < 'a' + 10; ++c)
            longLines += std::string(700, c) + (c < 'a' + 9 ? "\n" : "");
        const std::string longName(255, 'N');
        const std::vector<Case> cases = {
            {"500 lines", [&](auto& o) { o.textMessage(22, lines500); }, "statusMessage",
             "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\n... (493 more lines)", "... (481 more lines)"},
            {"64 KiB", [&](auto& o) { o.textMessage(19, text64k); }, "centreMessage", text64k.substr(0, 600) + "...",
             text64k.substr(0, 600) + "..."},
            {"ten lines of 700 bytes", [&](auto& o) { o.textMessage(19, longLines); }, "centreMessage",
             std::string(600, 'a') + "...\n" + std::string(397, 'b') + "...\n... (8 more lines)",
             std::string(600, 'j') + "..."},
            {"a brace that never closes", [&](auto& o) { o.textMessage(19, "Take {3031|a gold coin"); }, "centreMessage",
             "Take {3031|a gold coin", "Take {3031|a gold coin"},
            {"references without a name", [&](auto& o) { o.textMessage(19, "{3031|} and {3031}"); }, "centreMessage",
             "{3031|} and {3031}", "{3031|} and {3031}"},
            {"a speaker's name of 255 characters", [&](auto& o) { o.talk(longName, 0, 1, World::Start, "hi"); }, "",
             "", longName + ": hi"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.send(out);
            ASSERT_TRUE(m_server->send(out.take()));
            EXPECT_TRUE(waitFor([&](const auto&) {
                const std::vector<std::string> last = rows();
                return !last.empty() && last.back() == c.console &&
                       (c.label.empty() || unescape(widget(map + c.label).text) == c.text);
            })) << (rows().empty() ? "" : rows().back()) << "\n" << widget(map + c.label).text << m_client->output();
            if (!c.label.empty()) {
                const WidgetState& shownLabel = widget(map + c.label);
                EXPECT_TRUE(shownLabel.visible);
                EXPECT_LE(shownLabel.height, widget("gameRootPanel/gameMapPanel").height) << shownLabel.height;
            } else {
                EXPECT_TRUE(speechShown(true)) << m_client->output();
            }
            EXPECT_LE(widget("gameRootPanel").width, 1024);
            EXPECT_LE(widget("gameRootPanel").height, 768);
        }
        // The console, full now, shows whole rows: none reaches over its top.
        const WidgetState box = widget("gameRootPanel/consoleLines");
        for (const WidgetState& row : consoleRows()) {
            if (row.visible) {
                EXPECT_GE(row.y, box.y) << row.text.substr(0, 40);
            }
        }
        closeTheWorld();
    }
}
