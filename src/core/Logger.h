#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/LogRepeatLimit.h"

namespace Fw {

enum LogLevel : uint8_t {
    LogFine = 0, // below debug: never written
    LogDebug = 1, // never written
    LogInfo = 2,
    LogWarning = 3,
    LogError = 4,
    LogFatal = 5, // ends the process
};

} // namespace Fw

struct LogMessage
{
    uint8_t level;
    std::string message; // the whole line, prefix included
    int64_t when; // seconds since 1970-01-01 UTC
};

// The single sink for diagnostic lines: standard output, the optional log
// file, a history of the last 1000 lines and the scripts' callback. While the
// main loop runs only the dispatcher thread writes; calls from other threads
// are re-posted to g_dispatcher. Outside the loop a mutex serialises writers.
// No source of lines can fill the disk: a line repeated from one place is
// written for its first few in a second and then summed up (LogRepeatLimit),
// and the log file stops at a size with a line saying so.
// The dispatchers sit above the logger and are reached through ThreadPosts;
// a program without them writes every line at once and raises no callback
// (no pass would run it).
class Logger
{
public:
    using OnLogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;
    // Returns the Lua traceback while a native call from Lua is in progress,
    // an empty string otherwise. Filled by the Lua engine at start-up.
    using TracebackProvider = std::function<std::string()>;
    // Shows a fatal message to the user without waiting for them. Filled by
    // the window at start-up; until then the message goes to standard error.
    using FatalErrorDisplay = std::function<void(std::string_view)>;

    static constexpr size_t MaxHistory = 1000;
    // The log file takes lines up to this size, the line that says it stopped
    // included. A file that already holds half of it when it is opened is
    // moved aside first (to its name with ".1"), so every session has room.
    static constexpr uint64_t LogFileLimit = uint64_t(16) << 20;

    void log(Fw::LogLevel level, std::string_view message);
    // As log, with the calling function's name (and the Lua traceback inside a
    // call from Lua) appended; pass __PRETTY_FUNCTION__ as function.
    void logFunc(Fw::LogLevel level, std::string_view message, std::string_view function);

    void debug(std::string_view message) { log(Fw::LogDebug, message); }
    void info(std::string_view message) { log(Fw::LogInfo, message); }
    void warning(std::string_view message) { log(Fw::LogWarning, message); }
    void error(std::string_view message) { log(Fw::LogError, message); }
    void fatal(std::string_view message) { log(Fw::LogFatal, message); }

    // Ends the current second of the bound on repeated lines now, telling
    // what it left out; the next line starts a fresh second. For tests: a
    // case is judged by its own lines, whatever the cases before it logged.
    void restartRepeatLimit();

    void setLogFile(std::string_view fileName);
    void setOnLog(OnLogCallback onLog);
    // Hands every history entry, oldest first, to the callback, on the
    // calling thread.
    void fireOldMessages();
    void setLevel(Fw::LogLevel level) { m_level = level; }
    Fw::LogLevel getLevel() const { return m_level; }

    // For code that cannot take the logger's lock (a signal handler): writes
    // the bytes as they are to standard output and appends them to the log
    // file through a descriptor of its own, with write(2) only.
    void writeRaw(const char* data, size_t size) const;
    int getLogFileDescriptor() const { return m_logFileDescriptor.load(); }

    void setTracebackProvider(TracebackProvider provider);
    void setFatalErrorDisplay(FatalErrorDisplay display);

    // The function name logFunc appends: the text before the first '(' after
    // the last blank before it.
    static std::string_view functionName(std::string_view function);

private:
    struct Written
    {
        Fw::LogLevel level;
        std::string line;
        int64_t when;
    };

    [[noreturn]] void endProcess(std::string_view message);
    // Whether a line of the level is never written (below the minimum, or
    // after a fatal line).
    bool filtered(Fw::LogLevel level) const;
    // Whether the bound on repeated lines writes a line of this level and
    // text; first writes what a second that is over left out.
    bool admitLine(Fw::LogLevel level, std::string_view message);
    // Writes an admitted line to every sink; a fatal one ends the process.
    void writeAdmitted(Fw::LogLevel level, std::string_view message);
    // With the mutex held: writes the line to every sink and keeps it for the
    // callback's notice.
    void writeLine(Fw::LogLevel level, std::string line, int64_t when, std::vector<Written>& written);
    void writeToFile(const std::string& line);
    // With the mutex held: writes the lines that tell what a second left out.
    void writeSummaries(std::vector<LogRepeatLimit::Summary> summaries, int64_t when, std::vector<Written>& written);
    // The callback's notices, posted after the mutex is released.
    void notify(std::vector<Written>& written);
    // Tells the lines left out when their second is over, even if no other
    // line follows.
    void scheduleSummary(int64_t delay);
    void summariseNow();

    std::deque<LogMessage> m_history;
    OnLogCallback m_onLog;
    std::ofstream m_logFile;
    uint64_t m_logFileBytes = 0;
    bool m_logFileFull = false;
    LogRepeatLimit m_repeats;
    bool m_summaryScheduled = false;
    // The same file opened for appending, for writeRaw; -1 without a log file.
    std::atomic<int> m_logFileDescriptor{-1};
    std::atomic<Fw::LogLevel> m_level{Fw::LogDebug};
    TracebackProvider m_tracebackProvider;
    FatalErrorDisplay m_fatalErrorDisplay;
    std::mutex m_mutex;
};

extern Logger g_logger;
