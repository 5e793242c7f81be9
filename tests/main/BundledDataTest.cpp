// The bundled work directory data/ as a player meets it: the real client is
// started on a copy of it under Xvfb, the login window is filled in through
// XTest key presses and clicks, and a loopback HTTPS login service answers.
// What the windows show is read from their widgets (a small probe module the
// test adds to its copy writes the widget tree to a file) and from sampled
// pixels of the window.
#include "support/ChildProcess.h"
#include "support/HttpsTestServer.h"
#include "support/RawTcpServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/XClient.h"
#include "support/XWindowLookup.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace fs = std::filesystem;

namespace {

const fs::path kClient = ZANTOR_CLIENT_PATH;
const fs::path kData = ZANTOR_DATA_DIR;

constexpr const char* kEmail = "player@example.org";
constexpr const char* kPassword = "Secret-42 pass";

// A module only the test's copy holds: every 100 ms it writes the widget
// tree, one widget a line, and then the tick's number to "probe.txt" in the
// write directory. The tick runs between a pass's plain events and its
// deferred ones, so it may see a change half made (rows shown, their held
// layout not yet placed); the next tick runs in a later pass and sees it
// whole.
constexpr const char* kProbeModule = "Module\n  name: test_probe\n  autoload: true\n  autoload-priority: 5000\n"
                                     "  scripts: [probe]\n";
constexpr const char* kProbeScript = R"(
TestProbe = {}
local ticks = 0
local function call(widget, name)
  local f = widget[name]
  if type(f) ~= 'function' then return nil end
  local ok, value = pcall(f, widget)
  if ok then return value end
  return nil
end
local function flag(value) return value and '1' or '0' end
local function describe(widget, path, lines)
  local id = widget:getId()
  path = path == '' and id or (path .. '/' .. id)
  local r = call(widget, 'getRect')
  local rect = type(r) == 'table' and string.format('%d,%d,%d,%d', r.x, r.y, r.width, r.height) or '?'
  local function text(name) return (tostring(call(widget, name) or ''):gsub('\n', '\\n')) end
  lines[#lines + 1] = string.format('%s|visible=%s|focused=%s|checked=%s|enabled=%s|rect=%s|shown=%s|text=%s', path,
    flag(call(widget, 'isVisible')), flag(call(widget, 'isFocused')), flag(call(widget, 'isChecked')),
    flag(call(widget, 'isEnabled')), rect, text('getDisplayedText'), text('getText'))
  for _, child in ipairs(widget:getChildren()) do describe(child, path, lines) end
end
function TestProbe.tick()
  ticks = ticks + 1
  local lines = {}
  describe(g_ui.getRootWidget(), '', lines)
  lines[#lines + 1] = 'tick=' .. ticks
  g_resources.writeFileContents('/probe.txt', table.concat(lines, '\n') .. '\n')
end
TestProbe.event = g_dispatcher.cycleEvent(TestProbe.tick, 100)
)";

struct WidgetState
{
    bool visible = false;
    bool focused = false;
    bool checked = false;
    bool enabled = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::string shown;
    std::string text;
};

// One file the probe wrote: the widgets by path
// ("root/enterGameWindow/serverEdit") and the tick that wrote them (0: none).
struct ProbeTree
{
    std::map<std::string, WidgetState> widgets;
    long tick = 0;
};

ProbeTree parseProbe(const std::string& text)
{
    ProbeTree tree;
    auto& widgets = tree.widgets;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("tick=", 0) == 0) {
            tree.tick = std::atol(line.c_str() + 5);
            continue;
        }
        const size_t textAt = line.find("|text=");
        if (textAt == std::string::npos)
            continue;
        WidgetState state;
        state.text = line.substr(textAt + 6);
        std::istringstream fields(line.substr(0, textAt));
        std::string path, field;
        std::getline(fields, path, '|');
        while (std::getline(fields, field, '|')) {
            const size_t eq = field.find('=');
            const std::string key = field.substr(0, eq), value = field.substr(eq + 1);
            if (key == "visible")
                state.visible = value == "1";
            else if (key == "focused")
                state.focused = value == "1";
            else if (key == "checked")
                state.checked = value == "1";
            else if (key == "enabled")
                state.enabled = value == "1";
            else if (key == "rect")
                std::sscanf(value.c_str(), "%d,%d,%d,%d", &state.x, &state.y, &state.width, &state.height);
            else if (key == "shown")
                state.shown = value;
        }
        widgets[path] = state;
    }
    return tree;
}

std::string unescape(std::string text)
{
    for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at + 1))
        text.replace(at, 2, "\n");
    return text;
}

// A port on 127.0.0.1 on which nothing listens (opened, then released).
int closedPort()
{
    const testsupport::RawTcpServer probe([](testsupport::RawConnection&) {});
    return probe.port();
}

struct Rgb
{
    int r, g, b;
};

Rgb hex(const char* text)
{
    unsigned value = 0;
    std::sscanf(text + 1, "%x", &value);
    return { int(value >> 16 & 255), int(value >> 8 & 255), int(value & 255) };
}

bool near(const Rgb& a, const Rgb& b, int tolerance = 6)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string describe(const Rgb& c)
{
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

// A screenshot of the client's window as the X server holds it.
class Screenshot
{
public:
    Screenshot(Display* display, Window window)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes))
            return;
        m_image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    }
    ~Screenshot()
    {
        if (m_image)
            XDestroyImage(m_image);
    }
    Screenshot(const Screenshot&) = delete;
    Screenshot& operator=(const Screenshot&) = delete;

    bool valid() const { return m_image != nullptr; }
    int width() const { return m_image ? m_image->width : 0; }
    int height() const { return m_image ? m_image->height : 0; }
    Rgb at(int x, int y) const
    {
        const unsigned long pixel = XGetPixel(m_image, x, y);
        return { int(pixel >> 16 & 255), int(pixel >> 8 & 255), int(pixel & 255) };
    }
    // How many pixels of the rect are near `colour`.
    int count(int x0, int y0, int w, int h, const Rgb& colour, int tolerance = 40) const
    {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                if (x >= 0 && y >= 0 && x < width() && y < height() && near(at(x, y), colour, tolerance))
                    ++n;
        return n;
    }

private:
    XImage* m_image = nullptr;
};

// The colours the bundled styles give the windows.
const Rgb kBackground = hex("#0b1018");
const Rgb kWindow = hex("#1c2230");
const Rgb kTitleBar = hex("#2c3650");
const Rgb kEdit = hex("#0e121a");
const Rgb kFocusedRow = hex("#3a5a9a");
const Rgb kLabelText = hex("#e2e6ee");

// The client on a copy of data/ with its own write directory and a test
// authority it trusts ("cacert.pem" in the work directory).
class BundledClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::copy(kData, m_work, fs::copy_options::recursive);
        m_dir.write("work/modules/test_probe/test_probe.zamod", kProbeModule);
        m_dir.write("work/modules/test_probe/probe.lua", kProbeScript);
        m_authority.writeBundle(m_work / "cacert.pem");
        // Each case writes to a folder of its own.
        setenv("XDG_DATA_HOME", (m_dir.path() / "xdg").c_str(), 1);
        // Every frame drawn only where it changed is checked against a whole
        // one (a difference ends the client with a fatal line).
        setenv("ZANTOR_CHECK_PARTIAL_REDRAWS", "1", 1);
    }
    void TearDown() override { unsetenv("ZANTOR_CHECK_PARTIAL_REDRAWS"); }

    fs::path writeDir() const { return m_dir.path() / "xdg" / "zavo" / "zantor"; }

    void start()
    {
        m_client = std::make_unique<ChildProcess>(kClient, std::vector<std::string>{}, m_work);
        ASSERT_TRUE(m_client->started());
        m_window = testsupport::waitForTopLevelWindowOfPid(m_x.display(), m_client->pid(), 10s);
        ASSERT_NE(m_window, 0u) << m_client->output();
    }

    ProbeTree probe() const { return parseProbe(testsupport::readFile(writeDir() / "probe.txt")); }

    // Polls the probe until `condition` holds in the trees of two ticks in a
    // row (at most `timeout`), so that what the second shows is no change
    // half made; the last tree read is left in m_widgets.
    bool waitFor(const std::function<bool(const std::map<std::string, WidgetState>&)>& condition,
                 std::chrono::milliseconds timeout = 15s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        long heldSince = 0;
        do {
            if (fs::exists(writeDir() / "probe.txt")) {
                ProbeTree tree = probe();
                m_widgets = std::move(tree.widgets);
                if (!condition(m_widgets))
                    heldSince = 0;
                else if (heldSince == 0)
                    heldSince = tree.tick;
                else if (tree.tick > heldSince)
                    return true;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    const WidgetState& widget(const std::string& path)
    {
        static const WidgetState none;
        const auto it = m_widgets.find("root/" + path);
        return it == m_widgets.end() ? none : it->second;
    }

    bool visible(const std::map<std::string, WidgetState>& widgets, const std::string& path) const
    {
        const auto it = widgets.find("root/" + path);
        return it != widgets.end() && it->second.visible;
    }

    bool loginWindowReady()
    {
        return waitFor([this](const auto& widgets) {
            const auto edit = widgets.find("root/enterGameWindow/serverEdit");
            return visible(widgets, "enterGameWindow") && edit != widgets.end() && edit->second.width > 0;
        });
    }

    // Types Latin-1 text as key presses (keysyms of Latin-1 characters are
    // their codes), holding Shift where the keymap puts the character on
    // the shifted level.
    void type(const std::string& text)
    {
        Display* display = m_x.display();
        for (unsigned char c : text) {
            const KeySym keysym = c;
            const KeyCode code = XKeysymToKeycode(display, keysym);
            ASSERT_NE(code, 0) << "no key for '" << c << "'";
            const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
            if (shifted)
                m_x.key(XK_Shift_L, true);
            m_x.tapKey(keysym);
            if (shifted)
                m_x.key(XK_Shift_L, false);
            m_x.sync();
            std::this_thread::sleep_for(10ms);
        }
    }

    void tap(KeySym keysym)
    {
        m_x.tapKey(keysym);
        m_x.sync();
        std::this_thread::sleep_for(30ms);
    }

    // A left click at the centre of a widget the probe reported.
    void click(const WidgetState& target)
    {
        int x = 0, y = 0;
        m_x.windowOrigin(m_window, x, y);
        m_x.motion(x + target.x + target.width / 2, y + target.y + target.height / 2);
        m_x.sync();
        std::this_thread::sleep_for(50ms);
        m_x.button(1, true);
        m_x.sync();
        std::this_thread::sleep_for(30ms);
        m_x.button(1, false);
        m_x.sync();
        std::this_thread::sleep_for(50ms);
    }

    // Fills the login window in with the keyboard alone: the server field
    // has the focus first and Tab moves on.
    void fillIn(const std::string& server, const std::string& email, const std::string& password)
    {
        m_x.focus(m_window);
        ASSERT_TRUE(waitFor([](const auto& widgets) {
            const auto edit = widgets.find("root/enterGameWindow/serverEdit");
            return edit != widgets.end() && edit->second.focused;
        })) << m_client->output();
        type(server);
        tap(XK_Tab);
        type(email);
        tap(XK_Tab);
        type(password);
        ASSERT_TRUE(waitFor([&](const auto&) {
            return widget("enterGameWindow/serverEdit").text == server &&
                   widget("enterGameWindow/emailEdit").text == email &&
                   widget("enterGameWindow/passwordEdit").text == password;
        })) << testsupport::readFile(writeDir() / "probe.txt");
    }

    // Closes the window as a window manager does and waits for the end.
    void closeClient()
    {
        m_x.requestClose(m_window);
        ASSERT_TRUE(m_client->wait(15s)) << m_client->output();
        EXPECT_EQ(m_client->exitStatus(), 0) << m_client->output();
    }

    std::string settings() const { return testsupport::readFile(writeDir() / "settings.zaml"); }

    // A login service that knows one account and answers the others with
    // its error message.
    void serveAccounts(testsupport::HttpsTestServer& server)
    {
        server.server().Post("/login", [](const httplib::Request& request, httplib::Response& response) {
            const bool known = request.body.find(std::string("\"email\":\"") + kEmail + "\"") != std::string::npos &&
                               request.body.find(std::string("\"password\":\"") + kPassword + "\"") != std::string::npos;
            if (!known) {
                response.status = 401;
                response.set_content(R"({"errorMessage":"Wrong e-mail or password."})", "application/json");
                return;
            }
            response.status = 200;
            response.set_content(R"({"session":{"sessionkey":"k-123","lastlogintime":0},)"
                                 R"("playdata":{"worlds":[{"id":0,"name":"Aurora","externaladdress":"127.0.0.1",)"
                                 R"("externalport":7172},{"id":1,"name":"Borealis","externaladdress":"127.0.0.1",)"
                                 R"("externalport":7173}],"characters":[{"worldid":0,"name":"Alice Fairwind",)"
                                 R"("level":8},{"worldid":1,"name":"Bram","level":21}]}})",
                                 "application/json");
        });
    }

    TempDir m_dir;
    fs::path m_work = m_dir.path() / "work";
    testsupport::TestCertificateAuthority m_authority;
    testsupport::XClient m_x;
    std::unique_ptr<ChildProcess> m_client;
    unsigned long m_window = 0;
    std::map<std::string, WidgetState> m_widgets;
};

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
    EXPECT_EQ(widget("characterListWindow/characters/character1").text, "Alice Fairwind  (Aurora)");
    EXPECT_EQ(widget("characterListWindow/characters/character2").text, "Bram  (Borealis)");
    EXPECT_FALSE(m_widgets.count("root/characterListWindow/characters/character3"));

    // On the screen: the window with the focused first row, and text in
    // both rows.
    const WidgetState list = widget("characterListWindow");
    const WidgetState first = widget("characterListWindow/characters/character1");
    const WidgetState second = widget("characterListWindow/characters/character2");
    // The next frame may still be on its way: look again for a while.
    bool shown = false;
    std::string seen;
    for (const auto deadline = std::chrono::steady_clock::now() + 15s;
         !shown && std::chrono::steady_clock::now() < deadline;) {
        Screenshot shot(m_x.display(), m_window);
        ASSERT_TRUE(shot.valid());
        const Rgb corner = shot.at(list.x + 4, list.y + list.height - 4);
        const Rgb row = shot.at(first.x + first.width - 3, first.y + first.height / 2);
        const int firstInk = shot.count(first.x, first.y, first.width, first.height, kLabelText);
        const int secondInk = shot.count(second.x, second.y, second.width, second.height, kLabelText);
        seen = "window=" + describe(corner) + " focused row=" + describe(row) + " ink=" + std::to_string(firstInk) +
               "," + std::to_string(secondInk);
        shown = near(corner, kWindow) && near(row, kFocusedRow) && firstInk > 20 && secondInk > 20;
        if (!shown)
            std::this_thread::sleep_for(100ms);
    }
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
        EXPECT_EQ(widget("characterListWindow/characters/character1").text, "Alice Fairwind  (Aurora)");
        closeClient();
        m_client.reset();
        m_window = 0;
    }
}

TEST_F(BundledClient, AWrongPasswordShowsTheServicesMessageAndKeepsWhatWasTyped)
{
    testsupport::HttpsTestServer service(m_authority.issue({ "127.0.0.1" }));
    serveAccounts(service);
    ASSERT_TRUE(service.start());
    const std::string url = service.baseUrl() + "/login";

    start();
    ASSERT_TRUE(loginWindowReady()) << m_client->output();
    fillIn(url, kEmail, "not the password");
    tap(XK_Return);

    ASSERT_TRUE(waitFor([&](const auto& widgets) { return visible(widgets, "messageBox"); })) << m_client->output();
    const std::string message = unescape(widget("messageBox/message").text);
    EXPECT_NE(message.find("Wrong e-mail or password."), std::string::npos) << message;
    EXPECT_NE(message.find("401"), std::string::npos) << message;
    EXPECT_EQ(widget("messageBox/title").text, "Login failed");
    EXPECT_TRUE(visible(m_widgets, "enterGameWindow"));
    EXPECT_FALSE(visible(m_widgets, "characterListWindow"));

    // Enter closes the box; the fields keep what was typed.
    tap(XK_Return);
    ASSERT_TRUE(waitFor([&](const auto& widgets) { return !widgets.count("root/messageBox"); })) << m_client->output();
    EXPECT_EQ(widget("enterGameWindow/serverEdit").text, url);
    EXPECT_EQ(widget("enterGameWindow/emailEdit").text, kEmail);
    EXPECT_EQ(widget("enterGameWindow/passwordEdit").text, "not the password");

    closeClient();
    const std::string saved = settings();
    EXPECT_NE(saved.find("login-server: " + url), std::string::npos) << saved;
    EXPECT_NE(saved.find(std::string("login-email: ") + kEmail), std::string::npos) << saved;
    EXPECT_EQ(saved.find("login-password"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("not the password"), std::string::npos) << saved;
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
    for (int attempt = 0; attempt < 100 && !(titled && iconSet); ++attempt) {
        titled = x.property(window, "_NET_WM_NAME") == "Zantor";
        const std::vector<long> icon = x.longProperty(window, "_NET_WM_ICON");
        iconSet = icon.size() == 2 + 32 * 32 && icon[0] == 32 && icon[1] == 32;
        if (!(titled && iconSet))
            std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(titled) << x.property(window, "_NET_WM_NAME");
    EXPECT_TRUE(iconSet);

    // The login window (380 x 268) stands in the middle of the 1024 x 768
    // window: title bar, an empty server field, the window's own colour,
    // and the background around it.
    const int left = (1024 - 380) / 2, top = (768 - 268) / 2;
    struct Sample
    {
        const char* what;
        int x, y;
        Rgb colour;
    };
    const std::vector<Sample> samples = {
        { "background", 40, 40, kBackground },
        { "background below", 512, top + 268 + 40, kBackground },
        { "title bar", left + 8, top + 10, kTitleBar },
        { "window", left + 4, top + 268 - 4, kWindow },
        { "server field", left + 380 - 24, top + 28 + 16 + 2 + 11, kEdit },
    };
    bool matched = false;
    std::string seen;
    for (int attempt = 0; attempt < 100 && !matched; ++attempt) {
        std::this_thread::sleep_for(100ms);
        Screenshot shot(x.display(), window);
        if (!shot.valid() || shot.width() != 1024 || shot.height() != 768)
            continue;
        matched = true;
        seen.clear();
        for (const Sample& s : samples) {
            const Rgb c = shot.at(s.x, s.y);
            seen += std::string(s.what) + "=" + describe(c) + " ";
            matched = matched && near(c, s.colour);
        }
    }
    EXPECT_TRUE(matched) << seen << "\n" << client.output();

    // Nothing went wrong on the way.
    const std::string log = testsupport::readFile(home.path() / "xdg" / "zavo" / "zantor" / "zantor.log");
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("Zantor"), std::string::npos) << log;
    client.signal(SIGTERM);
    ASSERT_TRUE(client.wait(15s)) << client.output();
    EXPECT_EQ(client.exitStatus(), 0) << client.output();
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
                        "https://example.org:0/", "https://example.org:70000/", "https:///path", "" }) do
  print("address [" .. text .. "] " .. address(text))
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
             "row Bram|Borealis",
             "row Cid|",
             "row Dee|",
             "rows from {} 0, from garbage 0",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("row |"), std::string::npos) << out;
    EXPECT_EQ(client.exitStatus(), 0) << out;
}

} // namespace
