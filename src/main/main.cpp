// The program entry: brings the system up in its fixed order, runs the main
// loop, and takes the system down again in the reverse order.

#include "core/Clock.h"
#include "app/GraphicalApplication.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "game/Client.h"
#include "assets/GameConfig.h"
#include "lua/LuaInterface.h"
#include "main/Subsystems.h"
#include "net/Http.h"
#include "net/LoginHttp.h"
#include "platform/Platform.h"

#include <cstdio>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Line by line, so that what the scripts printed is out before a crash
    // report, which the crash handler writes past the C library's buffer.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // The GL driver takes the memory it bins a frame's triangles in for every
    // frame, in small blocks, and frees it once the frame is drawn; the C
    // library would hand that top of its heap back to the system each time,
    // and the next frame would fault every page of it in again (half of the
    // main thread's time beside an animated torch). Freed memory at the top
    // of the heap is kept for reuse up to this much.
    mallopt(M_TRIM_THRESHOLD, 16 << 20);

    // Arguments arrive as UTF-8; there is no wide command line to re-read.
    std::vector<std::string> args(argv, argv + argc);

    g_platform.setDevice({Platform::Desktop, Platform::Linux});

    g_resources.init(args.empty() ? nullptr : args.front().c_str());

    std::error_code ec;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && !args.empty())
        executable = std::filesystem::absolute(args.front(), ec);
    g_resources.setExecutablePath(executable);

    if (g_resources.launchNewerExecutable(args))
        return 0;

    if (!g_resources.discoverWorkDir("init.lua"))
        g_logger.fatal("Unable to find work directory, the application cannot be initialized.");

    connectSubsystems();

    auto* context = new ApplicationContext;
    context->spriteSize = g_gameConfig.getSpriteSize();
    // g_client is a static object: the context only refers to it.
    context->drawEvents = std::shared_ptr<ApplicationDrawEvents>(&g_client, [](ApplicationDrawEvents*) {});

    g_app.init(args, context);
    g_client.init();
    g_http.init();

    // Delays the scripts ask for count from the clock's snapshot: read it now,
    // or a delay asked for at start-up would count from the program's start.
    g_clock.update();
    if (!g_luaInterface.runScript("init.lua"))
        g_logger.fatal("Unable to run script init.lua!");

    // An error that ended the draw loop has been logged there; the program
    // still shuts down in order, and says by its status that it failed.
    int status = 0;
    try {
        g_app.run();
    } catch (...) {
        status = 255;
    }
    if (status == 0)
        status = g_app.getExitStatus();

    g_app.deinit();
    // A login blocked on a silent service would hold the thread pool, and
    // so the program's end, until its time limit.
    LoginHttp::cancelAll();
    g_client.terminate();
    g_app.terminate();
    g_http.terminate();
    return status;
}
