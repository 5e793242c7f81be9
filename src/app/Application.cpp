/*
 * Takes the program through its life: init brings up signals, crash details, settings, Lua and the
 * proxy, and poll runs one round of network and events. Then deinit, which still needs Lua and the
 * dispatchers, must come before terminate, which ends them for good. A termination signal travels
 * from the handler's flag through processExitSignal to a queued close, where the scripts may keep
 * the program open. Otherwise exit raises m_stopping, which by itself interrupts nothing.
 */
#include "app/Application.h"

#include "core/Clock.h"
#include "runtime/ConfigManager.h"
#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "runtime/ModuleManager.h"
#include "core/ResourceManager.h"
#include "lua/LuaInterface.h"
#include "lua/luavaluecasts.h"
#include "net/Connection.h"
#include "net/ProxyManager.h"
#include "platform/BuildInfo.h"
#include "platform/CrashHandler.h"
#include "platform/Platform.h"
#include "stdext/format.h"

#include <csignal>
#include <atomic>
#include <cstdlib>

namespace {

// Written by the signal handler, read by the main thread's poll: a handler
// may do little else safely.
volatile std::sig_atomic_t s_exitSignalPending = 0;
// The pending flag is never cleared, so without this latch each later processExitSignal would
// queue another close.
std::atomic<bool> s_exitSignalHandled{false};
// Set by the first termination signal: a second one, whenever it comes, ends
// the program at once (a user pressing Ctrl+C again on a stuck script).
std::atomic<bool> s_exitSignalSeen{false};

void installSignal(int signal, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    // With an empty mask a SIGINT can interrupt the SIGTERM handler, hence the atomic exchange
    // there.
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

} // namespace

void Application::init(std::vector<std::string>& args, ApplicationContext* context)
{
    m_context.reset(context);

    installSignal(SIGTERM, exitSignalHandler);
    installSignal(SIGINT, exitSignalHandler);

    CrashHandler::setApplicationInfo(m_name, getVersion(), getBuildRevision(), getBuildCommit());
    CrashHandler::install();

    std::string options;
    // Starts at 1 to skip the program path: {"client", "-mobile"} gives " -mobile".
    for (size_t i = 1; i < args.size(); ++i)
        options += " " + args[i];
    if (!options.empty())
        g_logger.info(stdext::format_string("Startup options: %s", options));
    m_startupOptions = options;
    m_startupArgs = args;

    if (m_startupOptions.find("-mobile") != std::string::npos)
        g_platform.setDevice({Platform::Mobile, Platform::Android});

    g_resources.setApplicationNames(m_organizationName, m_compactName);
    g_configs.setSettings(std::make_shared<Config>());

    g_luaInterface.init();
    registerLuaFunctions();

    g_proxy.init();
}

void Application::registerLuaFunctions()
{
    // The callback is optional; when set, it needs the Lua state that init has just created.
    if (m_luaRegistration)
        m_luaRegistration();
}

void Application::deinit()
{
    g_luaInterface.callGlobalField("g_app", "onTerminate");

    // The events that onTerminate posted still run, in these two polls.
    poll();
    // The qualified name runs this class's own round, even if a derived class overrides poll.
    Application::poll();

    // Shut down before the modules unload, so that events posted while unloading no longer run.
    g_textDispatcher.shutdown();
    g_dispatcher.shutdown();
    g_mainDispatcher.shutdown();

    g_modules.unloadModules();
    g_modules.clear();

    // Collects what the modules released while the Lua state still exists.
    g_luaInterface.collectGarbage();
}

void Application::terminate()
{
    Connection::terminate();
    g_configs.terminate();
    g_resources.terminate();
    g_luaInterface.terminate();
    g_proxy.terminate();

    m_terminated = true;
    installSignal(SIGTERM, SIG_DFL);
    installSignal(SIGINT, SIG_DFL);
}

void Application::poll()
{
    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    // Replies queued by the events leave in the same round.
    Connection::poll();
    // Refreshed again so that code after the round sees the time the events took.
    g_clock.update();
}

void Application::exit()
{
    g_luaInterface.callGlobalField<bool>("g_app", "onExit");
    m_stopping = true;
}

void Application::close()
{
    // True from onClose means the scripts handle the request, and the program keeps running.
    if (!g_luaInterface.callGlobalField<bool>("g_app", "onClose"))
        exit();
}

void Application::restart()
{
    g_luaInterface.callGlobalField<bool>("g_app", "onRestart");
    // The new process gets the program path as its argv[0] and the original
    // arguments after it.
    std::vector<std::string> args;
    // The check keeps begin() + 1 valid when there are no arguments at all.
    if (m_startupArgs.size() > 1)
        args.assign(m_startupArgs.begin() + 1, m_startupArgs.end());
    g_platform.spawnProcess(g_resources.getExecutablePath().string(), args);
    exit();
}

void Application::setName(std::string_view name)
{
    m_name = name;
    CrashHandler::setApplicationInfo(m_name, getVersion(), getBuildRevision(), getBuildCommit());
}

void Application::setCompactName(std::string_view name)
{
    m_compactName = name;
    g_resources.setApplicationNames(m_organizationName, m_compactName);
}

void Application::setOrganizationName(std::string_view name)
{
    m_organizationName = name;
    g_resources.setApplicationNames(m_organizationName, m_compactName);
}

std::string Application::getOs() const { return "linux"; }
std::string Application::getBuildCompiler() const { return BuildInfo::compiler(); }
std::string Application::getBuildDate() const { return BuildInfo::date(); }
std::string Application::getBuildType() const { return BuildInfo::type(); }
std::string Application::getBuildArch() const { return BuildInfo::arch(); }

void Application::exitSignalHandler(int signal)
{
    if (signal != SIGINT && signal != SIGTERM)
        return;
    // exchange returns the old value: false for the first signal, true for any later one.
    if (s_exitSignalSeen.exchange(true)) {
        static constexpr char line[] = "ERROR: Application::exitSignalHandler: a second termination signal; ending at once\n";
        g_logger.writeRaw(line, sizeof(line) - 1);
        // The shell convention: SIGINT (2) ends with 130, SIGTERM (15) with 143. No destructors or
        // atexit handlers run.
        std::_Exit(128 + signal);
    }
    s_exitSignalPending = 1;
}

void Application::processExitSignal()
{
    if (!s_exitSignalPending || s_exitSignalHandled.load())
        return;
    if (m_stopping || m_terminated)
        return;
    // Only the first signal asks; later ones are ignored.
    s_exitSignalHandled = true;
    // Queued, so the scripts' onClose runs as an ordinary dispatcher event.
    g_dispatcher.addEvent([this] { close(); });
}
