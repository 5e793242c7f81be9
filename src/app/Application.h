#pragma once

#include "app/ApplicationContext.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The application object's identity, start-up arguments and life cycle.
// init, deinit, terminate and run belong to the main thread; exit and close
// may come from any thread (usually the draw thread's scripts).
class Application
{
public:
    Application() = default;
    virtual ~Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    virtual void init(std::vector<std::string>& args, ApplicationContext* context);
    virtual void deinit();
    virtual void terminate();
    virtual void poll();
    virtual void exit();
    virtual void close();
    void restart();

    void setName(std::string_view name);
    // The two names also name the per-user directory (and so the local
    // encryption key's file): they reach the resource manager at once.
    void setCompactName(std::string_view name);
    void setOrganizationName(std::string_view name);

    bool isRunning() const { return m_running.load(); }
    bool isStopping() const { return m_stopping.load(); }
    bool isTerminated() const { return m_terminated.load(); }
    const std::string& getName() const { return m_name; }
    const std::string& getCompactName() const { return m_compactName; }
    const std::string& getOrganizationName() const { return m_organizationName; }
    const std::string& getCharset() const { return m_charset; }
    std::string getVersion() const { return "4.x"; }
    std::string getBuildRevision() const { return "0.000"; }
    std::string getBuildCommit() const { return "desenv"; }
    std::string getOs() const;
    std::string getBuildCompiler() const;
    std::string getBuildDate() const;
    std::string getBuildType() const;
    std::string getBuildArch() const;
    const std::string& getStartupOptions() const { return m_startupOptions; }
    const std::vector<std::string>& getStartupArgs() const { return m_startupArgs; }
    bool isEncrypted() const { return false; }
    // What the program's end reports: 0, or why it ended otherwise than
    // asked (the display went away).
    int getExitStatus() const { return m_exitStatus.load(); }

    // The process's handler of SIGINT and SIGTERM: only records the signal.
    static void exitSignalHandler(int signal);
    // Turns a recorded signal into one close request posted to g_dispatcher;
    // called by the main thread's poll.
    void processExitSignal();

    // The framework's Lua registration lives in the bindings, which build on
    // the application: main hands it over before init, which runs it.
    using LuaRegistration = void (*)();
    void setLuaRegistration(LuaRegistration registration) { m_luaRegistration = registration; }

protected:
    ApplicationContext* context() const { return m_context.get(); }
    // Publishes the framework's Lua API; once per Lua state, right after it
    // is created.
    void registerLuaFunctions();

    std::string m_charset = "cp1252";
    std::string m_organizationName = "zavo";
    std::string m_name = "Zantor";
    std::string m_compactName = "zantor";
    std::string m_startupOptions;
    std::vector<std::string> m_startupArgs;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_exitStatus{0};
    std::unique_ptr<ApplicationContext> m_context;
    LuaRegistration m_luaRegistration = nullptr;
};
