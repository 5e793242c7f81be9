// The window, mouse and graphics tables as a script reaches them: the real
// client runs an init.lua on a private X server, and this test looks at the
// window, the pointer's cursor and the clipboard as another X client.
#include "support/ChildProcess.h"
#include "support/ClientProgram.h"
#include "support/GraphicsFixtures.h"
#include "support/TempDir.h"
#include "support/XWindowLookup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>
#include <set>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "support/Eventually.h"

using namespace std::chrono_literals;
using testsupport::kClient;
using testsupport::ChildProcess;
using testsupport::TempDir;

namespace {

// Used in two forms: whole for painting the cursor image, and shifted right by 8 for comparing,
// which gives 0x20c040, the 0xRRGGBB form that cursorColour returns. The shifted value must not be
// 0, since cursorColour uses 0 for no matching cursor.
constexpr uint32_t CursorColour = 0x20c040ff;

// A connection of this test to the client's X server.
class XClient
{
public:
    // A null name makes Xlib use the DISPLAY environment variable. The result may be null and is
    // not checked here, so a user has to test display() before calling the other methods.
    XClient() : m_display(XOpenDisplay(nullptr)) {}
    ~XClient()
    {
        // The connection is owned by this object. XCloseDisplay needs an open display, hence the
        // test for a failed open.
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* display() const { return m_display; }

    // Gives 0 as long as no window is found for the process, which lets the test repeat the call
    // until the window has appeared.
    Window windowOf(int pid) const { return testsupport::topLevelWindowOfPid(m_display, pid); }

    std::string title(Window window) const
    {
        // Starts as null so that it can be tested after the call. The string Xlib returns belongs
        // to the caller, so it is copied into result first and then released with XFree. A window
        // without a name gives an empty result.
        char* name = nullptr;
        std::string result;
        if (XFetchName(m_display, window, &name) && name)
            result = name;
        if (name)
            XFree(name);
        return result;
    }

    std::pair<unsigned, unsigned> size(Window window) const
    {
        Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        // Xlib wants a place for every value, so the position, border and depth are fetched and
        // dropped. The width and height it reports leave out the window's border.
        XGetGeometry(m_display, window, &root, &x, &y, &width, &height, &border, &depth);
        return { width, height };
    }

    void pointTo(Window window, int x, int y) const
    {
        // With None as the source window the pointer moves from wherever it is, and x and y count
        // from the top left corner of the given window.
        XWarpPointer(m_display, None, window, 0, 0, 0, 0, x, y);
        // The warp has no reply to wait for, so without the flush it could stay in the client-side
        // buffer while the test already waits for the cursor to change.
        XFlush(m_display);
    }

    // The colour (0xRRGGBB) at the centre of the pointer's cursor when it is
    // a 32x32 cursor, else 0.
    uint32_t cursorColour() const
    {
        // Asks the server for the cursor on display at the moment, no matter which client set it.
        // That is how the test sees the effect of the other process.
        XFixesCursorImage* image = XFixesGetCursorImage(m_display);
        if (!image)
            return 0;
        uint32_t colour = 0;
        // The size check also keeps the index in range: pixels are stored row by row, so row 16,
        // column 16 is 16 * 32 + 16 = 528 of 1024. The mask removes the alpha bits above the
        // colour. A cursor of another size leaves colour at 0.
        if (image->width == 32 && image->height == 32)
            colour = static_cast<uint32_t>(image->pixels[16 * 32 + 16]) & 0xffffff;
        // The image and its pixels are one allocation, so this single XFree releases both and the
        // colour has to be read before it.
        XFree(image);
        return colour;
    }

private:
    // Null when no server could be reached.
    Display* m_display;
};

template<typename F>
bool eventually(F condition, std::chrono::milliseconds timeout = 5s)
{
    // The condition is called repeatedly, so it has to be repeatable. It may also assign, as the
    // window search in the test does.
    return testsupport::eventually(condition, timeout, {}, 10ms);
}

// What another X client reads from the CLIPBOARD selection, as UTF-8.
std::string readClipboardWithXclip()
{
    std::string text;
    // Runs in a process of its own, so the text really passes through the X selection. The timeout
    // limits the wait if the owner never answers, and then the text comes back short or empty and
    // the comparison in the test fails.
    FILE* pipe = popen("timeout 5 xclip -o -selection clipboard 2>/dev/null", "r");
    if (!pipe)
        return text;
    std::array<char, 256> buffer{};
    size_t n = 0;
    // Appends exactly n bytes, as fread adds no terminator, and stops when a read yields nothing.
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        text.append(buffer.data(), n);
    pclose(pipe);
    return text;
}

// Every "check <name> ok" the script logged; a failed check logs
// "check <name> FAILED: ...".
std::set<std::string> passedChecks(const std::string& output)
{
    std::set<std::string> names;
    // Needs " ok" right after the name, so "check density ok" gives "density" while a FAILED line
    // gives nothing. Names may hold only the listed characters; a check named with a blank would
    // never be found.
    static const std::regex line("check ([A-Za-z0-9_.]+) ok");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// Runs in two stages around the main loop. The top level runs before the loop, then onRun logs
// "ready". onDrawThread is called every 50 ms and returns early until "/pop" exists, then cancels
// itself so that its checks run once. It schedules afterMainPass 300 ms later, which gives the
// main thread time to create the posted shader, and that function logs "done". The test waits for
// both words, so they must not be logged sooner. "\233" is Lua's decimal escape for byte 0xE9, é
// in Latin-1.
const char* const kWindowInitLua = R"lua(
local function check(name, ok, detail)
  if ok then g_logger.info("check " .. name .. " ok")
  else g_logger.info("check " .. name .. " FAILED: " .. tostring(detail)) end
end
local function fails(f, ...) local ok = pcall(f, ...) return not ok end

local fragment = [[
precision mediump float;
varying vec2 v_TexCoord;
uniform sampler2D u_Tex0;
void main() { gl_FragColor = texture2D(u_Tex0, v_TexCoord); }
]]

-- Plain reads, on the main thread before the loop.
check("platformType", g_window.getPlatformType() == "X11-EGL", g_window.getPlatformType())
local display = g_window.getDisplaySize()
check("displaySize", display.width == 1280 and display.height == 1024, display.width .. "x" .. display.height)
check("displayComponents", g_window.getDisplayWidth() == display.width and g_window.getDisplayHeight() == display.height)
check("extraArgumentsDropped", g_window.getSize(1, 2).width == g_window.getWidth())
check("noButtonPressed", g_window.isMouseButtonPressed(0) == false and g_mouse.isPressed(0) == false)
check("keyBeyondTable", g_window.isKeyPressed(150) == false and g_window.isKeyPressed(1000) == false)
g_window.setKeyDelay(150, 5)
g_window.setKeyDelay(151, 5)
check("density", g_window.getDisplayDensity() == 1)

-- Bad input: nothing raises but the cast errors, and the window lives on.
g_window.resize({width = 100000, height = 100000})
g_window.resize({width = -5, height = -5})
g_window.resize({width = 599, height = 700})
g_window.move({x = -100000, y = 100000})
g_window.setIcon("/missing.png")
g_mouse.loadCursors("/missing")
g_mouse.addCursor("broken", "/missing.png", {x = 0, y = 0})
check("pushUnknownCursor", g_mouse.pushCursor("broken") == false and not g_mouse.isCursorChanged())
g_shaders.createFragmentShaderFromCode("empty", "", false)
check("emptyShaderRefused", g_shaders.getShader("empty") == nil)
check("sizeNeedsTable", fails(g_window.resize, true))
check("nilEffectType", fails(ParticleEffectType.getName, nil))
g_shaders.setupMapShader("nothing")
g_shaders.addMultiTexture("nothing", "/images/solid.png")

-- Posted work runs at once on the main thread.
g_window.setTitle("zantor bindings")
g_window.move({x = 40, y = 30})
g_window.resize({width = 700, height = 520})
g_window.setIcon("/images/solid.png")
g_shaders.createFragmentShaderFromCode("early", fragment, false)
local early = g_shaders.getShader("early")
check("shaderAtOnce", early ~= nil)
check("unknownShader", g_shaders.getShader("nothing") == nil)
early:addMultiTexture("/images/solid.png")

-- Graphics managers.
check("vendor", g_graphics.getVendor() ~= "" and g_graphics.getVendor() == g_graphics.getVendor())
check("renderer", g_graphics.getRenderer() ~= "" and g_graphics.getVersion() ~= "")
check("importFont", g_fonts.importFont("/fonts/test") == true)
check("fontExists", g_fonts.fontExists("test") and not g_fonts.fontExists("TEST"))
check("importMissingFont", g_fonts.importFont("/fonts/none") == false)
g_textures.preload("/images/solid.png", true)
local effect = ParticleEffectType.create(1, 2)
check("newEffectType", effect:getName() == "" and effect:getDescription() == "")
local types = g_particles.getEffectsTypes()
types.extra = effect
check("effectsTypesCopy", g_particles.getEffectsTypes().extra == nil)

-- Clipboard: Latin-1 for the scripts.
g_window.setClipboardText("\233t\233")
check("clipboardMain", g_window.getClipboardText() == "\233t\233")

g_shaders.clear()
check("shaderCleared", g_shaders.getShader("early") == nil)
check("clearedProgramLives", early:getClassName() == "PainterShaderProgram")

-- Cursors.
g_mouse.loadCursors("/cursors/cursors")
check("noCursorAtFirst", g_mouse.isCursorChanged() == false)
check("pushCursor", g_mouse.pushCursor("target") == true and g_mouse.isCursorChanged())

g_window.show()

-- On the draw thread, once the loop runs; the test writes "/pop" when it has
-- looked at the cursor and the clipboard.
-- Functions handed to the dispatcher are held weakly: the script keeps them.
g_app.onRun = function() g_logger.info("ready") end
afterMainPass = function()
  check("shaderAfterMainPass", g_shaders.getShader("late") ~= nil)
  g_logger.info("done")
end
onDrawThread = function()
  if not g_resources.fileExists("/pop") then return end
  stage:cancel()
  g_mouse.popCursor("target")
  check("popCursor", g_mouse.isCursorChanged() == false)
  g_window.poll()
  g_window.showMouse()
  g_window.hideMouse()
  g_window.showMouse()
  check("clipboardDrawThread", g_window.getClipboardText() == "\233t\233")
  check("displaySizeDrawThread", g_window.getDisplaySize().width == display.width)
  check("sizeDrawThread", g_window.getWidth() == 700 and g_window.getHeight() == 520,
        g_window.getWidth() .. "x" .. g_window.getHeight())
  g_shaders.createFragmentShaderFromCode("late", fragment, false)
  check("shaderPostedFromDrawThread", g_shaders.getShader("late") == nil)
  g_window.setTitle("zantor later")
  g_dispatcher.scheduleEvent(afterMainPass, 300)
end
stage = g_dispatcher.cycleEvent(onDrawThread, 50)
)lua";

} // namespace

// Works in step with the script: wait for "ready", inspect the window from outside, write the file
// that lets the script go on, wait for "done", then stop the client and judge its log.
TEST(WindowGraphicsBindings, ScriptDrivesWindowCursorClipboardAndShadersOnBothThreads)
{
    // Declared before the client, so it is destroyed after it and the files stay available for as
    // long as the process object exists.
    TempDir dir;
    // All files are in place before the process starts, because the script loads images, fonts and
    // cursors at its top level.
    dir.write("init.lua", kWindowInitLua);
    dir.write("images/solid.png", testsupport::solidPng(32, 32, 0xff8000ff));
    dir.write("fonts/test.png", testsupport::testFontPng());
    dir.write("fonts/test.zafont", testsupport::zafontText("test", "test"));
    dir.write("cursors/target.png", testsupport::solidPng(32, 32, CursorColour));
    // The entry's name, target, is what the script passes to pushCursor and popCursor, and the
    // image is the file written just above in the same directory.
    dir.write("cursors/cursors.zaml", "Cursors\n"
                                      "  target\n"
                                      "    image: target.png\n"
                                      "    hot-spot: 5 5\n");

    ChildProcess client(kClient, {}, dir.path());
    // From here on the top level of the script has finished and the loop has started, so title,
    // size, cursor and clipboard are set.
    ASSERT_TRUE(client.waitForOutput("ready", 20s)) << client.output();

    XClient x;
    ASSERT_NE(x.display(), nullptr);
    Window window = 0;
    // The lambda stores the window as it tests it, so the successful try also delivers the value.
    // The window may not be found at once, hence the repetition.
    ASSERT_TRUE(eventually([&] { return (window = x.windowOf(client.pid())) != 0; })) << client.output();

    // init.lua's title and size took effect before the loop started.
    EXPECT_EQ(x.title(window), "zantor bindings");
    // The script also asked for 100000x100000, -5x-5 and 599x700 before this size. The outcome
    // shows that those requests did not keep the later valid one from working.
    EXPECT_EQ(x.size(window), std::make_pair(700u, 520u));

    // The pushed cursor is the one the pointer shows over the window.
    x.pointTo(window, 100, 100);
    EXPECT_TRUE(eventually([&] { return x.cursorColour() == (CursorColour >> 8); })) << client.output();

    // Another X client reads the Latin-1 text as UTF-8.
    EXPECT_EQ(readClipboardWithXclip(), "\xc3\xa9t\xc3\xa9");

    // Only the existence of the file counts. It must come after the cursor check, since the script
    // pops the cursor as soon as it sees the file.
    dir.write("pop", "");
    ASSERT_TRUE(client.waitForOutput("done", 10s)) << client.output();
    // 0 means that the pointer no longer shows the 32x32 test cursor, so the pop took effect on
    // the server as well as in the script's own state.
    EXPECT_TRUE(eventually([&] { return x.cursorColour() == 0; }));
    // Posted from the draw thread, the title changes at the main thread's next pass.
    EXPECT_TRUE(eventually([&] { return x.title(window) == "zantor later"; }));

    // The client is expected to end in an orderly way on SIGTERM: the exit status checked below
    // must be 0.
    client.signal(SIGTERM);
    ASSERT_TRUE(client.wait(10s)) << client.output();
    // Copied after the process has ended, so that messages written during shutdown are part of it.
    const std::string out = client.output();
    EXPECT_EQ(client.exitStatus(), 0) << out;
    // Catches a failure of any check, including one that is not in the list below.
    EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;

    // A script that stops early logs no FAILED line for the checks it never reached, so the names
    // that must appear are listed. A new check in the script has to be added here too, or its
    // absence would go unnoticed.
    const std::set<std::string> expected = {
        "platformType", "displaySize", "displayComponents", "extraArgumentsDropped", "noButtonPressed",
        "keyBeyondTable", "density", "pushUnknownCursor", "emptyShaderRefused", "sizeNeedsTable", "nilEffectType",
        "shaderAtOnce", "unknownShader", "vendor", "renderer", "importFont", "fontExists", "importMissingFont",
        "newEffectType", "effectsTypesCopy", "clipboardMain", "shaderCleared", "clearedProgramLives",
        "noCursorAtFirst", "pushCursor", "popCursor", "clipboardDrawThread", "displaySizeDrawThread",
        "sizeDrawThread", "shaderPostedFromDrawThread", "shaderAfterMainPass",
    };
    const std::set<std::string> passed = passedChecks(out);
    // Goes through the expected names only, so extra passed checks do no harm, and each missing
    // one is reported by name.
    for (const std::string& name : expected)
        EXPECT_TRUE(passed.contains(name)) << "check " << name << " did not pass\n" << out;

    // The failures of the bad calls were logged, not raised.
    for (const char* line : { "unable to load icon file", "unable to load cursors file", "unable to load cursor broken",
                              "unable to link shader 'empty'", "window size 100000x100000", "Unable to load font from file '/fonts/none'" })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}
