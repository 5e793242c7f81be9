// The bundled work directory data/ as a player meets it: the real client is
// started on a copy of it under Xvfb, the login window is filled in through
// XTest key presses and clicks, and a loopback HTTPS login service answers.
// What the windows show is read from their widgets (a small probe module the
// test adds to its copy writes the widget tree to a file) and from sampled
// pixels of the window.
#include "BundledClientFixture.h"

#include "support/XvfbDisplay.h"

namespace {

// A port on 127.0.0.1 on which nothing listens (opened, then released).
int closedPort()
{
    const testsupport::RawTcpServer probe([](testsupport::RawConnection&) {});
    return probe.port();
}

TEST_F(BundledClient, AValidAccountShowsItsCharactersAndTheSettingsKeepNoPasswordInTheClear)
{
    testsupport::HttpsTestServer service(m_authority.issue({ "127.0.0.1" }));
    serveAccounts(service);
    ASSERT_TRUE(service.start());
    const std::string url = service.baseUrl() + "/login";

    start();
    ASSERT_TRUE(loginWindowReady()) << m_client->output();
    fillIn(url, kEmail, kPassword);
    // The password field shows no letter of the password.
    EXPECT_EQ(widget("enterGameWindow/passwordEdit").shown.find("Secret"), std::string::npos);

    click(widget("enterGameWindow/stayLoggedInBox"));
    ASSERT_TRUE(waitFor([&](const auto&) { return widget("enterGameWindow/stayLoggedInBox").checked; }))
        << m_client->output();
    tap(XK_Return);

    ASSERT_TRUE(waitFor([&](const auto& widgets) {
        return visible(widgets, "characterListWindow") && !visible(widgets, "enterGameWindow");
    })) << m_client->output();
    EXPECT_EQ(widget("characterListWindow/characters/character1").text, "Alice Fairwind  (Aurora, level 8 Knight)");
    EXPECT_EQ(widget("characterListWindow/characters/character2").text, "Bram  (Borealis, level 21 Druid)");
    EXPECT_FALSE(m_widgets.count("root/characterListWindow/characters/character3"));

    // On the screen: the window with the focused first row, and text in
    // both rows.
    const WidgetState list = widget("characterListWindow");
    const WidgetState first = widget("characterListWindow/characters/character1");
    const WidgetState second = widget("characterListWindow/characters/character2");
    // The next frame may still be on its way: look again for a while.
    bool valid = true;
    std::string seen;
    const bool shown = screenshotShows([&](const Screenshot& shot) {
        valid = shot.valid();
        if (!valid)
            return true;
        const Rgb corner = shot.at(list.x + 4, list.y + list.height - 4);
        const Rgb row = shot.at(first.x + first.width - 3, first.y + first.height / 2);
        const int firstInk = shot.count(first.x, first.y, first.width, first.height, kLabelText);
        const int secondInk = shot.count(second.x, second.y, second.width, second.height, kLabelText);
        seen = "window=" + describe(corner) + " focused row=" + describe(row) + " ink=" + std::to_string(firstInk) +
               "," + std::to_string(secondInk);
        return near(corner, kWindow) && near(row, kFocusedRow) && firstInk > 20 && secondInk > 20;
    }, 15s, 100ms);
    ASSERT_TRUE(valid);
    EXPECT_TRUE(shown) << seen;

    closeClient();
    const std::string saved = settings();
    EXPECT_NE(saved.find("login-server: " + url), std::string::npos) << saved;
    EXPECT_NE(saved.find(std::string("login-email: ") + kEmail), std::string::npos) << saved;
    EXPECT_NE(saved.find("login-stay-logged-in: true"), std::string::npos) << saved;
    // Kept, but only encrypted.
    EXPECT_NE(saved.find("login-password: "), std::string::npos) << saved;
    EXPECT_EQ(saved.find(kPassword), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Secret"), std::string::npos) << saved;
    const std::string log = testsupport::readFile(writeDir() / "zantor.log");
    EXPECT_EQ(log.find("Secret"), std::string::npos) << log;
    EXPECT_EQ(m_client->output().find("Secret"), std::string::npos);

    // The next start fills the fields in from the settings, the password
    // decrypted.
    m_client.reset();
    m_window = 0;
    fs::remove(writeDir() / "probe.txt");
    start();
    ASSERT_TRUE(loginWindowReady()) << m_client->output();
    EXPECT_EQ(widget("enterGameWindow/serverEdit").text, url);
    EXPECT_EQ(widget("enterGameWindow/emailEdit").text, kEmail);
    EXPECT_EQ(widget("enterGameWindow/passwordEdit").text, kPassword);
    EXPECT_TRUE(widget("enterGameWindow/stayLoggedInBox").checked);
    closeClient();
}

// The address decides the transport: "http://" alone means plain HTTP, and
// an address without a scheme is taken as HTTPS.
TEST_F(BundledClient, TheAddressChoosesPlainHttpOnlyWhenItSaysSo)
{
    struct Case
    {
        bool tls;
        const char* scheme;
    };
    for (const Case& c : std::vector<Case>{ { false, "http://" }, { true, "" } }) {
        SCOPED_TRACE(c.scheme);
        std::unique_ptr<testsupport::HttpsTestServer> service =
            c.tls ? std::make_unique<testsupport::HttpsTestServer>(m_authority.issue({ "127.0.0.1" }))
                  : std::make_unique<testsupport::HttpsTestServer>();
        serveAccounts(*service);
        ASSERT_TRUE(service->start());
        const std::string url = c.scheme + std::string("127.0.0.1:") + std::to_string(service->port()) + "/login";

        fs::remove(writeDir() / "settings.zaml");
        fs::remove(writeDir() / "probe.txt");
        start();
        ASSERT_TRUE(loginWindowReady()) << m_client->output();
        fillIn(url, kEmail, kPassword);
        tap(XK_Return);
        ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "characterListWindow"); }))
            << m_client->output();
        EXPECT_EQ(widget("characterListWindow/characters/character1").text, "Alice Fairwind  (Aurora, level 8 Knight)");
        closeClient();
        m_client.reset();
        m_window = 0;
    }
}

// A login the service refuses shows its message in a box that grows with
// it, wrapped, up to most of the window: a text taller than that (500
// lines, 64 KiB without a blank) is cut with a mark. Each time the password
// field is emptied and focused once the box is closed, so the next try is
// typed whole; the other fields keep what was typed.
TEST_F(BundledClient, ARefusedLoginShowsTheServicesMessageInAFittingBoxAndEmptiesThePassword)
{
    std::string paragraph;
    for (int i = 0; paragraph.size() < 1200; ++i)
        paragraph += "The account is locked for a while after too many tries, word " + std::to_string(i) + ". ";
    std::string lines;
    for (int i = 1; i <= 500; ++i)
        lines += "line " + std::to_string(i) + "\n";
    struct Case
    {
        const char* what;
        std::string message;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"the service's own message", "Account email or password is not correct.", false},
        {"a paragraph that wraps", paragraph, false},
        {"500 lines", lines, true},
        {"64 KiB without a blank", std::string(65536, 'x'), true},
    };
    std::mutex mutex;
    std::string answer;
    testsupport::HttpsTestServer service(m_authority.issue({ "127.0.0.1" }));
    service.server().Post("/login", [&](const httplib::Request&, httplib::Response& response) {
        const std::lock_guard lock(mutex);
        response.status = 401;
        response.set_content(answer, "application/json");
    });
    ASSERT_TRUE(service.start());
    const std::string url = service.baseUrl() + "/login";

    start();
    ASSERT_TRUE(loginWindowReady()) << m_client->output();
    fillIn(url, kEmail, "not the password");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const std::lock_guard lock(mutex);
            answer = "{\"errorMessage\":\"" + std::regex_replace(c.message, std::regex("\n"), "\\n") + "\"}";
        }
        tap(XK_Return);
        ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "messageBox"); })) << m_client->output();
        EXPECT_EQ(widget("messageBox/title").text, "Login failed");
        const std::string shown = unescape(widget("messageBox/message").text);
        if (c.cut) {
            EXPECT_EQ(shown.substr(0, 20), c.message.substr(0, 20));
            EXPECT_LT(shown.size(), c.message.size());
            EXPECT_EQ(shown.substr(shown.size() - 6), " [...]") << shown;
        } else {
            EXPECT_EQ(shown, c.message + "\n\n(status 401)");
        }
        EXPECT_EQ(boxFitProblem("messageBox", "messageBox/message", "messageBox/okButton"), "");
        EXPECT_TRUE(visible(m_widgets, "enterGameWindow"));
        EXPECT_FALSE(visible(m_widgets, "characterListWindow"));

        // Enter closes the box; the password is typed anew.
        tap(XK_Return);
        ASSERT_TRUE(waitFor([&](const auto& widgets) {
            return !widgets.count("root/messageBox") && widget("enterGameWindow/passwordEdit").focused;
        })) << m_client->output();
        EXPECT_EQ(widget("enterGameWindow/serverEdit").text, url);
        EXPECT_EQ(widget("enterGameWindow/emailEdit").text, kEmail);
        EXPECT_EQ(widget("enterGameWindow/passwordEdit").text, "");
        type("again");
        EXPECT_TRUE(waitFor([&](const auto&) { return widget("enterGameWindow/passwordEdit").text == "again"; }));
    }

    closeClient();
    const std::string saved = settings();
    EXPECT_NE(saved.find("login-server: " + url), std::string::npos) << saved;
    EXPECT_NE(saved.find(std::string("login-email: ") + kEmail), std::string::npos) << saved;
    EXPECT_EQ(saved.find("login-password"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("not the password"), std::string::npos) << saved;
    const std::string log = testsupport::readFile(writeDir() / "zantor.log");
    EXPECT_NE(log.find("the text of the message box \"Login failed\" (65550 bytes) is cut to the"), std::string::npos)
        << log;
}

TEST_F(BundledClient, AServiceThatIsDownIsNamedInTheMessageBox)
{
    const int port = closedPort();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/login";

    start();
    ASSERT_TRUE(loginWindowReady()) << m_client->output();
    fillIn(url, kEmail, kPassword);
    tap(XK_Return);

    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "messageBox"); })) << m_client->output();
    const std::string message = unescape(widget("messageBox/message").text);
    EXPECT_NE(message.find("No answer from the login service at 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << message;
    EXPECT_TRUE(widget("enterGameWindow/loginButton").enabled);

    // OK closes the box, Quit ends the client.
    click(widget("messageBox/okButton"));
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return !widgets.count("root/messageBox"); })) << m_client->output();
    click(widget("enterGameWindow/quitButton"));
    ASSERT_TRUE(m_client->wait(15s)) << m_client->output();
    EXPECT_EQ(m_client->exitStatus(), 0) << m_client->output();
    const std::string saved = settings();
    EXPECT_NE(saved.find("login-server: " + url), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Secret"), std::string::npos) << saved;
    // The log names why.
    const std::string log = testsupport::readFile(writeDir() / "zantor.log");
    EXPECT_NE(log.find("HTTPS error: could not connect to 127.0.0.1:" + std::to_string(port)), std::string::npos)
        << log;
}

// Ctrl+Q quits from whichever window has the keyboard, a box that holds it
// included, and so does the window's close request: the client ends in
// order and keeps its settings. The connecting box waits on a login server
// that never answers (version 740 logs in unencrypted, without game files).
TEST_F(BundledClient, CtrlQAndTheCloseRequestEndTheClientWhileAMessageBoxIsShown)
{
    const testsupport::RawTcpServer silent([](testsupport::RawConnection& connection) { connection.readToEnd(60s); });
    const auto emptyLogin = [&] {
        m_x.focus(m_window);
        // Without an address the login says what is missing in a box.
        tap(XK_Return);
        ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "messageBox"); })) << m_client->output();
    };
    struct Case
    {
        const char* what;
        bool byKey;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"a message box, Ctrl+Q", true, emptyLogin},
        {"a message box, the close request", false, emptyLogin},
        {"the login window once the box is closed, Ctrl+Q", true,
         [&] {
             emptyLogin();
             tap(XK_Return);
             ASSERT_TRUE(waitFor([&](const auto& widgets) {
                 return !widgets.count("root/messageBox") && widget("enterGameWindow/passwordEdit").focused;
             })) << m_client->output();
         }},
        {"the login's connecting box, Ctrl+Q", true,
         [&] {
             fillIn("127.0.0.1:" + std::to_string(silent.port()), "player", kPassword);
             tap(XK_Return);
             ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "loginConnectingBox"); }))
                 << m_client->output();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(writeDir() / "probe.txt");
        fs::create_directories(writeDir());
        std::ofstream(writeDir() / "settings.zaml", std::ios::binary) << "client-version: 740\n";
        start();
        ASSERT_TRUE(loginWindowReady()) << m_client->output();
        ASSERT_NO_FATAL_FAILURE(c.arrange());
        if (c.byKey) {
            m_x.key(XK_Control_L, true);
            m_x.tapKey(XK_q);
            m_x.key(XK_Control_L, false);
            m_x.sync();
        } else {
            m_x.requestClose(m_window);
        }
        ASSERT_TRUE(m_client->wait(15s)) << m_client->output();
        EXPECT_EQ(m_client->exitStatus(), 0) << m_client->output();
        // Written by the login, saved at the end.
        EXPECT_NE(settings().find("login-stay-logged-in: false"), std::string::npos) << settings();
        m_client.reset();
        m_window = 0;
    }
}

// On a display of 1024 x 768 or smaller the window is as large as the
// display and stands inside it, with the game screen's side panel, its
// Logout button and the console on the screen; on a larger one it is
// 1024 x 768 in the middle.
TEST_F(BundledClient, TheWindowFitsTheDisplay)
{
    struct Case
    {
        int displayWidth, displayHeight;
        int x, y, width, height;
    };
    const char* const outer = std::getenv("DISPLAY");
    for (const Case& c : {Case{1024, 768, 0, 0, 1024, 768}, Case{800, 600, 0, 0, 800, 600},
                          Case{1600, 1200, 288, 216, 1024, 768}}) {
        SCOPED_TRACE(std::to_string(c.displayWidth) + "x" + std::to_string(c.displayHeight));
        const testsupport::XvfbDisplay display(c.displayWidth, c.displayHeight);
        ASSERT_FALSE(display.name().empty()) << display.output();
        setenv("DISPLAY", display.name().c_str(), 1);
        testsupport::XClient x;
        fs::remove(writeDir() / "probe.txt");
        m_client = std::make_unique<ChildProcess>(kClient, std::vector<std::string>{}, m_work);
        const unsigned long window = testsupport::waitForTopLevelWindowOfPid(x.display(), m_client->pid(), 10s);
        ASSERT_NE(window, 0u) << m_client->output();
        int left = 0, top = 0;
        XWindowAttributes attributes{};
        const bool placed = testsupport::eventually(
            [&] {
                x.windowOrigin(window, left, top);
                XGetWindowAttributes(x.display(), window, &attributes);
                return left == c.x && top == c.y && attributes.width == c.width && attributes.height == c.height &&
                       attributes.map_state == IsViewable;
            },
            10s, {}, 50ms);
        EXPECT_TRUE(placed) << left << "," << top << " " << attributes.width << "x" << attributes.height;
        // The game screen's parts, laid out while it waits for a game.
        ASSERT_TRUE(waitFor([&](const auto&) { return widget("gameRootPanel/sidePanel/logoutButton").width > 0; }))
            << m_client->output();
        for (const char* part : {"gameRootPanel/sidePanel", "gameRootPanel/sidePanel/logoutButton",
                                 "gameRootPanel/consolePanel", "gameRootPanel/consoleEdit", "enterGameWindow"}) {
            const WidgetState& w = widget(part);
            EXPECT_TRUE(w.x >= 0 && w.y >= 0 && w.x + w.width <= c.width && w.y + w.height <= c.height)
                << part << " at " << w.x << "," << w.y << " " << w.width << "x" << w.height;
        }
        x.requestClose(window);
        EXPECT_TRUE(m_client->wait(15s)) << m_client->output();
        m_client.reset();
        if (outer)
            setenv("DISPLAY", outer, 1);
    }
}

// Settings an older run left: the window opens with the defaults and the
// file stays as it was.
TEST_F(BundledClient, UnusableSettingsGiveTheDefaultsAndTheFileIsKept)
{
    struct Case
    {
        const char* what;
        const char* file;
    };
    for (const Case& c : std::vector<Case>{
             { "lacks keys", "window-size: 800 600\n" },
             { "holds wrong types", "login-server:\n  - https://a.example\n  - https://b.example\n"
                                    "login-email:\n  nested: value\nlogin-stay-logged-in: maybe\n"
                                    "login-password: not base64 at all\n" },
             { "does not parse", "login-server: \"https://unterminated\nlogin-email: [a, b\n  - x\n   bad: {\n" },
         }) {
        SCOPED_TRACE(c.what);
        fs::create_directories(writeDir());
        { std::ofstream(writeDir() / "settings.zaml", std::ios::binary) << c.file; }
        fs::remove(writeDir() / "probe.txt");

        start();
        ASSERT_TRUE(loginWindowReady()) << m_client->output();
        EXPECT_EQ(widget("enterGameWindow/serverEdit").text, "");
        EXPECT_EQ(widget("enterGameWindow/emailEdit").text, "");
        EXPECT_EQ(widget("enterGameWindow/passwordEdit").text, "");
        EXPECT_FALSE(widget("enterGameWindow/stayLoggedInBox").checked);
        EXPECT_EQ(m_client->output().find("FATAL"), std::string::npos) << m_client->output();
        closeClient();

        const std::string kept = settings();
        if (std::string(c.what) == "does not parse") {
            EXPECT_NE(m_client->output().find("Unable to parse configuration file"), std::string::npos)
                << m_client->output();
            EXPECT_EQ(kept, c.file);
        } else {
            // Read and written back: every key is still there.
            for (const char* key : { "window-size", "login-server", "login-email" }) {
                if (std::string(c.file).find(key) != std::string::npos) {
                    EXPECT_NE(kept.find(key), std::string::npos) << key << "\n" << kept;
                }
            }
        }
        m_client.reset();
        m_window = 0;
    }
}

// As the README's run command starts it: the bundled directory (an exact
// copy, so that the test writes nothing into the sources) as the current
// directory, no arguments, nothing added.
TEST(BundledData, TheRunCommandShowsTheLoginWindow)
{
    TempDir home;
    setenv("XDG_DATA_HOME", (home.path() / "xdg").c_str(), 1);
    fs::copy(kData, home.path() / "data", fs::copy_options::recursive);
    testsupport::XClient x;
    ChildProcess client(kClient, {}, home.path() / "data");
    ASSERT_TRUE(client.started());
    const unsigned long window = testsupport::waitForTopLevelWindowOfPid(x.display(), client.pid(), 10s);
    ASSERT_NE(window, 0u) << client.output();
    // The title and the bundled icon (32 x 32, after its width and height),
    // set by init.lua soon after the window exists.
    bool titled = false, iconSet = false;
    testsupport::eventually([&] {
        titled = x.property(window, "_NET_WM_NAME") == "Zantor";
        const std::vector<long> icon = x.longProperty(window, "_NET_WM_ICON");
        iconSet = icon.size() == 2 + 32 * 32 && icon[0] == 32 && icon[1] == 32;
        return titled && iconSet;
    }, 10s, {}, 100ms);
    EXPECT_TRUE(titled) << x.property(window, "_NET_WM_NAME");
    EXPECT_TRUE(iconSet);

    // The login window stands in the middle of the 1024 x 768 window.
    std::string seen;
    const bool matched = testsupport::eventually([&] {
        return testsupport::windowShowsPixels(x.display(), window, testsupport::bundledLoginWindowPixels(), 6, &seen);
    }, 10s, {}, 100ms);
    EXPECT_TRUE(matched) << seen << "\n" << client.output();

    // Nothing went wrong on the way.
    const std::string log = testsupport::readFile(home.path() / "xdg" / "zavo" / "zantor" / "zantor.log");
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("Zantor"), std::string::npos) << log;
    client.signal(SIGTERM);
    ASSERT_TRUE(client.wait(15s)) << client.output();
    EXPECT_EQ(client.exitStatus(), 0) << client.output();
}

// The start-up benchmark stops its clock once a window shows the login
// window's pixels: a window that shows only its background, is of another
// size, is not mapped or is gone must not pass for it (nor end the test).
TEST(LoginWindowPixels, AreShownOnlyByAMappedWindowOfTheBundledSizeWithEverySampleInItsColour)
{
    testsupport::XClient x;
    Display* display = x.display();
    const auto& samples = testsupport::bundledLoginWindowPixels();
    const auto pixelOf = [](const char* colour) { return std::strtoul(colour + 1, nullptr, 16); };
    struct Case
    {
        const char* what;
        int width, height;
        bool mapped, painted, shown;
    };
    const std::vector<Case> cases = {
        {"every sample painted", 1024, 768, true, true, true},
        {"the background alone", 1024, 768, true, false, false},
        {"another size", 1000, 768, true, true, false},
        {"not mapped", 1024, 768, false, true, false},
    };
    for (const Case& c : cases) {
        const Window window = XCreateSimpleWindow(display, x.root(), 0, 0, c.width, c.height, 0, 0,
                                                  pixelOf(testsupport::bundledlook::Background));
        if (c.mapped)
            XMapWindow(display, window);
        x.sync(); // no window manager: mapped is viewable at once
        if (c.painted) {
            const GC gc = XCreateGC(display, window, 0, nullptr);
            for (const auto& sample : samples) {
                XSetForeground(display, gc, pixelOf(sample.colour));
                XFillRectangle(display, window, gc, sample.x, sample.y, 1, 1);
            }
            XFreeGC(display, gc);
            x.sync();
        }
        std::string seen;
        EXPECT_EQ(testsupport::windowShowsPixels(display, window, samples, 6, &seen), c.shown) << c.what << ": " << seen;
        XDestroyWindow(display, window);
        x.sync();
        EXPECT_FALSE(testsupport::windowShowsPixels(display, window, samples, 6)) << c.what << ", once gone";
    }
}

// The client maps its window a while after it exists, and may unmap or
// resize it while a screenshot is taken: X refuses an image of a window not
// viewable, or larger than the window, and that must leave the screenshot
// not valid (to be taken again) rather than end the test process.
TEST(ClientWindowScreenshot, IsNotValidWhileTheWindowIsNotViewableAndARefusedImageDoesNotEndTheTest)
{
    testsupport::XClient x;
    Display* display = x.display();
    const Window window = XCreateSimpleWindow(display, x.root(), 0, 0, 64, 48, 0, 0, 0);
    x.sync();
    EXPECT_FALSE(Screenshot(display, window).valid());

    XMapWindow(display, window);
    x.sync(); // no window manager: mapped is viewable at once
    {
        const Screenshot shot(display, window);
        ASSERT_TRUE(shot.valid());
        EXPECT_EQ(shot.width(), 64);
        EXPECT_EQ(shot.height(), 48);
    }
    {
        // As if the window had shrunk since its size was read.
        const testsupport::XErrorTrap trap(display);
        EXPECT_EQ(XGetImage(display, window, 0, 0, 65, 48, AllPlanes, ZPixmap), nullptr);
    }

    XDestroyWindow(display, window);
    x.sync();
    EXPECT_FALSE(Screenshot(display, window).valid());
}

// A login answer that lists 40,000 characters: the list is shown (every row
// made and placed) in time linear in its length. A module of the test's
// first shows 5,000 characters straight away, then fills the login window
// in and logs in through the bundled module; each list is timed from the
// call that shows it to the first pass after it, which finds it placed, in
// processor time (which other programs on a busy machine do not stretch as
// they stretch the time on the clock) and on the clock. On a quiet machine
// 40,000 take well under a second; placing the rows once per row made it 63 s.
TEST(BundledData, AnAccountWithFortyThousandCharactersIsListedInLinearTime)
{
    TempDir home;
    setenv("XDG_DATA_HOME", (home.path() / "xdg").c_str(), 1);
    const fs::path work = home.path() / "data";
    fs::copy(kData, work, fs::copy_options::recursive);
    testsupport::TestCertificateAuthority authority;
    authority.writeBundle(work / "cacert.pem");

    constexpr int Characters = 40000;
    std::string characters;
    for (int i = 1; i <= Characters; ++i)
        characters += std::string(i > 1 ? "," : "") + R"({"worldid":)" + std::to_string(i % 2) + R"(,"name":"Character )"
                      + std::to_string(i) + R"(","level":)" + std::to_string(i % 500) + "}";
    const std::string answer = R"({"session":{"sessionkey":"k"},"playdata":{"worlds":[{"id":0,"name":"Aurora"},)"
                               R"({"id":1,"name":"Borealis"}],"characters":[)" + characters + "]}}";
    testsupport::HttpsTestServer service(authority.issue({"127.0.0.1"}));
    service.server().Post("/login", [&answer](const httplib::Request&, httplib::Response& response) {
        response.set_content(answer, "application/json");
    });
    ASSERT_TRUE(service.start());

    std::string script = R"(
local function find(id) return g_ui.getRootWidget():recursiveGetChildById(id) end
-- Calls show, then reports the processor and the clock time to the first
-- pass after it.
local function timed(show, report)
  local started, startedCpu = g_clock.realMillis(), os.clock()
  show()
  -- The dispatcher holds script functions weakly: keep it until it ran.
  reportLater = function()
    report(math.floor((os.clock() - startedCpu) * 1000 + 0.5), g_clock.realMillis() - started)
  end
  g_dispatcher.scheduleEvent(reportLater, 1)
end
local function describe(cpu, ms)
  local list = find("characters")
  local first, last = list:getChildById("character1"), list:getChildById("character" .. list:getChildCount())
  return string.format("%d rows in %d ms of processor time (%d ms on the clock), first at %d, last at %d, visible %s",
                       list:getChildCount(), cpu, ms, first and first:getY() or -1, last and last:getY() or -1,
                       tostring(find("characterListWindow"):isVisible()))
end
startLater = function()
  local rows = {}
  for i = 1, 5000 do rows[i] = string.format('{"worldid":0,"name":"Character %d","level":%d}', i, i % 500) end
  timed(function() CharacterList.show("a", '[{"id":0,"name":"Aurora"}]', "[" .. table.concat(rows, ",") .. "]") end,
    function(cpu, ms)
      print("baseline shown: " .. describe(cpu, ms))
      -- The web login, which 1098 offers beside its game server's own.
      if EnterGame.getLoginMethod() ~= "http" then find("methodButton").onClick() end
      find("serverEdit"):setText("URL")
      find("emailEdit"):setText("player@example.org")
      find("passwordEdit"):setText("pw")
      local success = EnterGame.loginSuccess
      EnterGame.loginSuccess = function(...)
        local arguments = { ... }
        timed(function() success(unpack(arguments)) end, function(cpu, ms)
          print("list shown: " .. describe(cpu, ms))
          g_app.exit()
        end)
      end
      EnterGame.doLogin()
    end)
end
g_dispatcher.scheduleEvent(startLater, 300)
)";
    script.replace(script.find("URL"), 3, service.baseUrl() + "/login");
    home.write("data/modules/test_fill/test_fill.zamod",
               "Module\n  name: test_fill\n  autoload: true\n  autoload-priority: 5000\n  scripts: [fill]\n");
    home.write("data/modules/test_fill/fill.lua", script);

    ChildProcess client(kClient, {}, work);
    ASSERT_TRUE(client.waitForOutput("list shown: ", 120s)) << client.output();
    ASSERT_TRUE(client.wait(20s)) << client.output();
    const std::string out = client.output();
    const std::regex shown(
        R"((\d+) rows in (\d+) ms of processor time \((\d+) ms on the clock\), first at (-?\d+), last at (-?\d+), visible (\w+))");
    std::smatch baseline, full;
    const size_t baselineAt = out.find("baseline shown: "), fullAt = out.find("list shown: ");
    ASSERT_NE(baselineAt, std::string::npos) << out;
    const std::string baselineLine = out.substr(baselineAt, out.find('\n', baselineAt) - baselineAt);
    const std::string fullLine = out.substr(fullAt, out.find('\n', fullAt) - fullAt);
    ASSERT_TRUE(std::regex_search(baselineLine, baseline, shown)) << out;
    ASSERT_TRUE(std::regex_search(fullLine, full, shown)) << out;
    EXPECT_EQ(std::stoi(baseline[1]), 5000);
    EXPECT_EQ(std::stoi(full[1]), Characters);
    // Eight times the rows: linear time takes about eight times as long,
    // one placing per row about sixty-four times. The bound lies between the
    // two: a list this long also pays, in each row's id and place, costs that
    // grow somewhat faster than its length.
    const int baselineMs = std::max(1, std::stoi(baseline[2]));
    EXPECT_LT(std::stoi(full[2]), 32 * baselineMs) << baselineLine << "\n" << fullLine;
    // Placed one below the other, the last row 39,999 rows below the first.
    EXPECT_EQ(std::stoi(full[5]) - std::stoi(full[4]), (Characters - 1) * 18) << fullLine;
    EXPECT_EQ(full[6].str(), "true");
    EXPECT_EQ(client.exitStatus(), 0) << out;
    std::printf("%s\n%s\n", baselineLine.c_str(), fullLine.c_str());
}

// The scripts' own readers, run in the client on the bundled files: the
// login address, the JSON of the service's answer and the character rows.
TEST(BundledData, ScriptsReadAddressesAnswersAndCharacterLists)
{
    TempDir dir;
    setenv("XDG_DATA_HOME", (dir.path() / "xdg").c_str(), 1);
    fs::copy(kData, dir.path() / "data", fs::copy_options::recursive);
    dir.write("data/init.lua", R"(
g_resources.addSearchPath(g_resources.getWorkDir() .. "modules", true)
dofile("/client_ui/json.lua")
dofile("/client_entergame/entergame.lua")
dofile("/client_entergame/characterlist.lua")
local function address(text)
  local a, problem = EnterGame.parseServerAddress(text)
  if not a then return "error: " .. problem end
  return string.format("%s %s %d %s", a.scheme, a.host, a.port, a.path)
end
for _, text in ipairs({ "https://login.example.org/login.php", "HTTP://127.0.0.1:8080/login.php",
                        "login.example.org", "  https://[::1]:7171/a/b  ", "ftp://example.org/x",
                        "https://example.org:0/", "https://example.org:70000/", "https:///path", "",
                        "https://my host/login", "https://exa_mple.org/" }) do
  print("address [" .. text .. "] " .. address(text))
end
local function gameAddress(text)
  local a, problem = EnterGame.parseGameServerAddress(text)
  if not a then return "error: " .. problem end
  return string.format("%s %d", a.host, a.port)
end
for _, text in ipairs({ "login.example.org", " 127.0.0.1:7172 ", "[::1]:7171", "a b:7171", "http://x:7171",
                        "example.org:0", ":7171", "" }) do
  print("game address [" .. text .. "] " .. gameAddress(text))
end
local function decoded(text)
  local value, problem = json.decode(text)
  if value == nil then return "error" end
  if type(value) ~= "table" then return type(value) .. " " .. tostring(value) end
  local keys = {}
  for k, v in pairs(value) do keys[#keys + 1] = tostring(k) .. "=" .. tostring(v) end
  table.sort(keys)
  return "table " .. table.concat(keys, ",")
end
for i, text in ipairs({ [[{"a":1,"b":"x\u00e9\n"}]], '[true,false,null]', [["\ud83d\ude00"]], '-12.5e1',
                        '{"a":1,}', '[1 2]', '{"a"', '"open', '1 2', string.rep("[", 300) .. string.rep("]", 300),
                        '{"\127name":"a\127b"}' }) do
  print("json " .. i .. ": " .. decoded(text))
end
local rows = CharacterList.entries('[{"id":0,"name":"Aurora"},{"id":"1","name":"Borealis"},{"name":"NoId"}]',
  '[{"name":"Alice","worldid":0},{"name":"Bram","worldid":1},{"name":"Cid","worldid":7},{"worldid":0},5,' ..
  '{"name":"Dee"}]')
for _, row in ipairs(rows) do print("row " .. row.name .. "|" .. row.world) end
print("rows from {} " .. #CharacterList.entries("{}", "{}") .. ", from garbage " .. #CharacterList.entries("x", "y"))
local worlds = "[" ..
  '{"id":1,"name":"Both","externaladdressprotected":"p.example","externalportprotected":7001,' ..
  '"externaladdressunprotected":"u.example","externalportunprotected":7002},' ..
  '{"id":2,"name":"BadProtected","externaladdressprotected":"p.example","externalportprotected":0,' ..
  '"externaladdressunprotected":"u.example","externalportunprotected":7002},' ..
  '{"id":3,"name":"Plain","externaladdress":"plain.example","externalport":7003},' ..
  '{"id":4,"name":"Blank","externaladdress":"my host","externalport":7004},' ..
  '{"id":5,"name":"NoHost","externalport":7005},' ..
  '{"id":6,"name":"BadPort","externaladdressunprotected":"u.example","externalportunprotected":70000},' ..
  '{"id":7,"name":"Typed","location":5,"externaladdress":"t.example","externalport":7007}]'
local characters = "["
for id = 1, 7 do characters = characters .. string.format('{"name":"C%d","worldid":%d,"level":%d},', id, id, id) end
characters = characters .. '{"name":"Hidden","worldid":1,"ishidden":true},{"name":"Typed","worldid":1,"level":"8"}]'
for _, row in ipairs(CharacterList.entries(worlds, characters)) do
  local host, port = CharacterList.worldAddress(row)
  print("enter " .. row.name .. " " .. (host and (host .. ":" .. port) or ("error: " .. port)))
end
g_app.exit()
)");
    ChildProcess client(kClient, {}, dir.path() / "data");
    ASSERT_TRUE(client.wait(20s)) << client.output();
    const std::string out = client.output();
    for (const char* line : {
             "address [https://login.example.org/login.php] https login.example.org 443 /login.php",
             "address [HTTP://127.0.0.1:8080/login.php] http 127.0.0.1 8080 /login.php",
             "address [login.example.org] https login.example.org 443 /",
             "address [  https://[::1]:7171/a/b  ] https ::1 7171 /a/b",
             "address [ftp://example.org/x] error: The login service's address must start with https:// or http://.",
             "address [https://example.org:0/] error: The login service's port must be 1 to 65535.",
             "address [https://example.org:70000/] error: The login service's port must be 1 to 65535.",
             "address [https:///path] error: The login service's address names no host.",
             "address [] error: Enter the address of the login service.",
             "address [https://my host/login] error: The login service's address names the host \"my host\", which "
             "holds characters a host cannot have",
             "address [https://exa_mple.org/] error: The login service's address names the host \"exa_mple.org\"",
             "game address [login.example.org] login.example.org 7171",
             "game address [ 127.0.0.1:7172 ] 127.0.0.1 7172",
             "game address [[::1]:7171] ::1 7171",
             "game address [a b:7171] error: The login server's address names the host \"a b\"",
             "game address [http://x:7171] error: The login server's address is a host and a port",
             "game address [example.org:0] error: The login server's port must be 1 to 65535.",
             "game address [:7171] error: The login server's address names no host.",
             "game address [] error: Enter the address of the login server.",
             "json 1: table a=1,b=x\xc3\xa9\n",
             "json 2: table 1=true,2=false,3=null",
             "json 3: string \xf0\x9f\x98\x80",
             "json 4: number -125",
             "json 5: error",
             "json 6: error",
             "json 7: error",
             "json 8: error",
             "json 9: error",
             "json 10: error",
             // DEL may stand in a string as it is.
             "json 11: table \x7fname=a\x7f" "b",
             "row Alice|Aurora",
             "row Bram|",
             "row Cid|",
             "rows from {} 0, from garbage 0",
             // Entries of another shape, each passed over with one line.
             "world 2 of the login service is passed over: its \"id\" is not a number",
             "world 3 of the login service is passed over: it has no \"id\"",
             "character 4 of the login service is passed over: it has no \"name\"",
             "character 5 of the login service is passed over: it is not an object",
             "character 6 of the login service is passed over: it has no \"worldid\"",
             "world 7 of the login service is passed over: its \"location\" is not a text",
             "character 9 of the login service is passed over: its \"level\" is not a number",
             // The protected pair when it is usable, else the unprotected, else
             // the plain one.
             "enter C1 p.example:7001",
             "enter C2 u.example:7002",
             "enter C3 plain.example:7003",
             "enter C4 error: The world Blank has no usable address: its host \"my host\" holds characters",
             "enter C5 error: The world NoHost has no address: the login service sent no host for it.",
             "enter C6 error: The world BadPort has no usable port (70000): it must be 1 to 65535.",
             "enter C7 error: The world of this character has no address",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("row |"), std::string::npos) << out;
    EXPECT_EQ(out.find("row Dee"), std::string::npos) << out;
    EXPECT_EQ(out.find("enter Hidden"), std::string::npos) << out;
    EXPECT_EQ(out.find("enter Typed"), std::string::npos) << out;
    EXPECT_EQ(client.exitStatus(), 0) << out;
}

} // namespace
