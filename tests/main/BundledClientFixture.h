#pragma once

// The bundled client under test: the real client started on a copy of data/
// under Xvfb with a write directory of its own, driven through XTest key
// presses and clicks; what its windows show is read from their widgets (a
// probe module the fixture adds to its copy writes the widget tree to a
// file) and from sampled pixels of the window.
#include "support/BundledLoginWindow.h"
#include "support/ChildProcess.h"
#include "support/ClientProgram.h"
#include "support/Eventually.h"
#include "support/FakeLoginService.h"
#include "support/HttpsTestServer.h"
#include "support/RawTcpServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/XClient.h"
#include "support/XErrorTrap.h"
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
using testsupport::kClient;
using testsupport::TempDir;

namespace fs = std::filesystem;

namespace {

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
  local t = call(widget, 'getTextSize')
  local textSize = type(t) == 'table' and string.format('%d,%d', t.width, t.height) or '?'
  lines[#lines + 1] = string.format(
    '%s|visible=%s|focused=%s|checked=%s|enabled=%s|rect=%s|textsize=%s|shown=%s|text=%s', path,
    flag(call(widget, 'isVisible')), flag(call(widget, 'isFocused')), flag(call(widget, 'isChecked')),
    flag(call(widget, 'isEnabled')), rect, textSize, text('getDisplayedText'), text('getText'))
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
    // The size of the text as the widget lays it out (wrapped where it wraps).
    int textWidth = 0, textHeight = 0;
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
            else if (key == "textsize")
                std::sscanf(value.c_str(), "%d,%d", &state.textWidth, &state.textHeight);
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

// A screenshot of the client's window as the X server holds it; none (not
// valid) while the window is not viewable. The client may unmap or resize
// its window between the two requests: X then refuses the image, and the
// shot is not valid either.
class Screenshot
{
public:
    Screenshot(Display* display, Window window)
    {
        const testsupport::XErrorTrap refusalsAreNotFatal(display);
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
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

// The side of a tile of the map widget on the screen: the map fills the
// widget with square tiles, as many of the 15 x 11 around the player as its
// shape leaves room for (all the columns of a wide one, all the rows of a
// tall one).
double mapTileSide(const WidgetState& map) { return std::max(map.width / 15.0, map.height / 11.0); }

// The colours the bundled styles give the windows.
const Rgb kBackground = hex(testsupport::bundledlook::Background);
const Rgb kWindow = hex(testsupport::bundledlook::Window);
const Rgb kTitleBar = hex(testsupport::bundledlook::TitleBar);
const Rgb kEdit = hex(testsupport::bundledlook::Edit);
const Rgb kFocusedRow = hex(testsupport::bundledlook::FocusedRow);
const Rgb kLabelText = hex(testsupport::bundledlook::LabelText);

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
        // Each case writes to a folder of its own, as deep as a player's
        // home holds it (the messages that name it wrap as they do there).
        setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
        // Every frame drawn only where it changed is checked against a whole
        // one, and now and then a frame in which nothing changed is too (a
        // difference ends the client with a fatal line).
        setenv("ZANTOR_CHECK_PARTIAL_REDRAWS", "1", 1);
    }
    void TearDown() override { unsetenv("ZANTOR_CHECK_PARTIAL_REDRAWS"); }

    fs::path dataHome() const { return m_dir.path() / "home" / "player" / ".local" / "share"; }
    fs::path writeDir() const { return dataHome() / "zavo" / "zantor"; }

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
        long heldSince = 0;
        return testsupport::eventually(
            [&] {
                if (!fs::exists(writeDir() / "probe.txt"))
                    return false;
                ProbeTree tree = probe();
                m_widgets = std::move(tree.widgets);
                if (!condition(m_widgets))
                    heldSince = 0;
                else if (heldSince == 0)
                    heldSince = tree.tick;
                else if (tree.tick > heldSince)
                    return true;
                return false;
            },
            timeout, {}, 50ms);
    }

    // Waits until the client has handled the input sent so far. The X server
    // has it once the sync returns; the probe's tick two after the one on
    // file then runs in a later pass than the one whose read of the window's
    // events took it, and after that pass's input events. A client that
    // stopped ticking (it ends) ends the wait at the timeout: the caller's
    // own check then tells.
    bool inputHandled(std::chrono::milliseconds timeout = 3s)
    {
        m_x.sync();
        long before = 0;
        return testsupport::eventually(
            [&] {
                const long tick = probe().tick; // 0: no whole file yet
                if (before == 0)
                    before = tick;
                return before != 0 && tick >= before + 2;
            },
            timeout, {}, 10ms);
    }

    // Takes screenshots of the client's window until one shows what `shows`
    // looks for (at most `timeout`); whether one did.
    bool screenshotShows(const std::function<bool(const Screenshot&)>& shows, std::chrono::milliseconds timeout = 15s,
                         std::chrono::milliseconds pause = 50ms)
    {
        return testsupport::eventually(
            [&] {
                const Screenshot shot(m_x.display(), m_window);
                return shows(shot);
            },
            timeout, {}, pause);
    }


    const WidgetState& widget(const std::string& path)
    {
        static const WidgetState none;
        const auto it = m_widgets.find("root/" + path);
        return it == m_widgets.end() ? none : it->second;
    }

    // What is wrong with how a box shows its text, or "": the box `box`
    // lies inside the window, its label `label` holds the whole of its
    // wrapped text above the button `button` (without touching it), and
    // the text's last line is drawn.
    std::string boxFitProblem(const std::string& box, const std::string& label, const std::string& button)
    {
        const WidgetState& window = m_widgets["root"];
        const WidgetState &b = widget(box), &l = widget(label), &under = widget(button);
        std::ostringstream problem;
        if (b.x < 0 || b.y < 0 || b.x + b.width > window.width || b.y + b.height > window.height)
            problem << "the box " << b.x << "," << b.y << " " << b.width << "x" << b.height << " leaves the window "
                    << window.width << "x" << window.height << "; ";
        if (l.textHeight <= 0 || l.textHeight > l.height || l.textWidth > l.width)
            problem << "the text of " << l.textWidth << "x" << l.textHeight << " is cut by its label of " << l.width
                    << "x" << l.height << "; ";
        if (l.y + l.height >= under.y)
            problem << "the label ends at " << l.y + l.height << ", on its button at " << under.y << "; ";
        if (!problem.str().empty())
            return problem.str();
        // The lines are 16 pixels apart; the last one's glyphs in the text's
        // colour.
        int ink = 0;
        screenshotShows(
            [&](const Screenshot& shot) {
                ink = shot.valid() ? shot.count(l.x, l.y + l.textHeight - 16, l.width, 16, kLabelText) : 0;
                return ink > 10;
            },
            10s, 100ms);
        if (ink <= 10)
            problem << "the last line is not drawn (" << ink << " pixels of text)";
        return problem.str();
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
        }
        inputHandled();
    }

    void tap(KeySym keysym)
    {
        m_x.tapKey(keysym);
        inputHandled();
    }

    // A left click at the centre of a widget the probe reported. The client
    // takes the events in the order the X server has them, and a press
    // finds its widget by its own position.
    void click(const WidgetState& target)
    {
        int x = 0, y = 0;
        m_x.windowOrigin(m_window, x, y);
        m_x.motion(x + target.x + target.width / 2, y + target.y + target.height / 2);
        m_x.button(1, true);
        m_x.button(1, false);
        inputHandled();
    }

    // Chooses how the login window logs in, as a player does: the method
    // button steps to "Web service" or "Game server".
    void chooseLoginMethod(bool web)
    {
        const std::string wanted = web ? "Web service" : "Game server";
        for (int i = 0; i < 3 && widget("enterGameWindow/methodButton").text != wanted; ++i) {
            click(widget("enterGameWindow/methodButton"));
            waitFor([&](const auto&) { return widget("enterGameWindow/methodButton").text == wanted; }, 3s);
        }
        ASSERT_EQ(widget("enterGameWindow/methodButton").text, wanted) << m_client->output();
    }

    // Fills the login window in with the keyboard alone (the server field
    // has the focus first and Tab moves on), once the method button chose
    // the web login for an address with a scheme or a path and the login
    // over the game's protocol for a host and port.
    void fillIn(const std::string& server, const std::string& email, const std::string& password)
    {
        m_x.focus(m_window);
        ASSERT_TRUE(waitFor([](const auto& widgets) {
            const auto edit = widgets.find("root/enterGameWindow/serverEdit");
            return edit != widgets.end() && edit->second.focused;
        })) << m_client->output();
        ASSERT_NO_FATAL_FAILURE(chooseLoginMethod(server.find("://") != std::string::npos ||
                                                  server.find('/') != std::string::npos));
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

    // The account the login services and servers of these tests know: two
    // characters, Alice Fairwind on Aurora (127.0.0.1 on the port) and Bram
    // on Borealis.
    static testsupport::FakeAccount account(int worldPort = 7172)
    {
        testsupport::FakeAccount a;
        a.name = "player";
        a.email = kEmail;
        a.password = kPassword;
        a.worlds = {{.id = 0, .name = "Aurora", .port = static_cast<uint16_t>(worldPort)},
                    {.id = 1, .name = "Borealis", .port = 7173}};
        a.characters = {{.name = "Alice Fairwind", .worldId = 0, .level = 8, .vocation = "Knight"},
                        {.name = "Bram", .worldId = 1, .level = 21, .vocation = "Druid"}};
        return a;
    }

    // A login service that knows the account and answers the others with
    // its error message; the first world is at 127.0.0.1 on the port.
    void serveAccounts(testsupport::HttpsTestServer& server, int worldPort = 7172)
    {
        m_loginServices.push_back(
            std::make_unique<testsupport::FakeLoginService>(server, std::vector{account(worldPort)}));
    }

    TempDir m_dir;
    fs::path m_work = m_dir.path() / "work";
    testsupport::TestCertificateAuthority m_authority;
    testsupport::XClient m_x;
    std::unique_ptr<ChildProcess> m_client;
    unsigned long m_window = 0;
    std::map<std::string, WidgetState> m_widgets;
    std::vector<std::unique_ptr<testsupport::FakeLoginService>> m_loginServices;
};

} // namespace
