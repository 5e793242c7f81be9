/*
 * Carries a diagnostic line from log or logFunc through the level filter, a repost to the logic
 * thread while a dispatcher runs, and the repeat limit, then on to standard output, the log file
 * and the history; the callback hears of it later through a posted event. One mutex guards the
 * file, the history, the repeat counters and the callbacks. It is not recursive, so code holding
 * it gathers its notices in a vector and calls notify, scheduleSummary or another log method only
 * after letting go. writeRaw stays outside all this and uses just the atomic descriptor.
 */
#include "core/Logger.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Clock.h"
#include "core/ThreadPosts.h"
#include "stdext/format.h"
#include "stdext/thread.h"
#include "core/StartupOrder.h"

namespace {

// Indexed by the level's number, so the order must follow Fw::LogLevel; the first three levels
// carry no prefix.
constexpr std::string_view s_prefixes[] = {"", "", "", "WARNING: ", "ERROR: ", "FATAL ERROR: "};

// Set once a fatal line has been shown; every later call is dropped, also
// the ones made while the process ends.
constinit std::atomic<bool> s_fatal{false};

std::string_view prefixOf(Fw::LogLevel level)
{
    // Levels above fatal have no meaning of their own: written without one.
    return level < std::size(s_prefixes) ? s_prefixes[level] : std::string_view{};
}

// While the main loop runs, only the dispatcher thread writes.
bool mustRepost()
{
    // A negative index means no main loop is running; the calling thread then writes the line
    // itself under the mutex.
    const int16_t dispatcherThread = g_dispatcherThreadIndex.load(std::memory_order_relaxed);
    return dispatcherThread >= 0 && stdext::thread_index() != dispatcherThread;
}

void writeStandardError(std::string_view message)
{
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

Logger g_logger ZANTOR_STARTUP(Logger);

void Logger::log(Fw::LogLevel level, std::string_view message)
{
    if (filtered(level))
        return;

    // The text is copied because the caller's view may be gone when the event runs. If the logic
    // thread cannot be reached, the line is written right here instead of being lost.
    if (mustRepost() && ThreadPosts::reachLogicThread()) {
        ThreadPosts::toLogicThread([this, level, copy = std::string(message)] { log(level, copy); });
        return;
    }

    if (admitLine(level, message))
        writeAdmitted(level, message);
}

bool Logger::filtered(Fw::LogLevel level) const
{
    // The fixed floor at LogInfo comes before the adjustable level, so setLevel(LogDebug) still
    // writes no debug line.
    return level < Fw::LogInfo || level < m_level.load(std::memory_order_relaxed) ||
           s_fatal.load(std::memory_order_relaxed);
}

bool Logger::admitLine(Fw::LogLevel level, std::string_view message)
{
    // Two clocks: whole seconds since 1970 stamp the history and the callback's notice,
    // milliseconds from g_clock measure the repeat limit's second.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int64_t millis = g_clock.realMillis();
    std::vector<Written> written;
    int64_t summaryDelay = -1;
    bool admitted;
    {
        std::lock_guard lock(m_mutex);
        // Has to come before admit, which drops the old second's counts when it begins a new one.
        // It also puts the summary ahead of the new line in the output.
        writeSummaries(m_repeats.takeSummaries(millis), now, written);
        // A fatal line is always written: the process ends with it.
        admitted = level == Fw::LogFatal || m_repeats.admit(level, message, millis);
        // The flag keeps one wake-up pending instead of one for each refused line. For a second
        // begun at 5000 and a line refused at 5300 the delay is 5000 + 1000 - 5300 = 700 ms; the
        // lower bound of 1 covers a second that is just ending.
        if (!admitted && !m_summaryScheduled) {
            m_summaryScheduled = true;
            summaryDelay = std::max<int64_t>(1, m_repeats.pendingUntil() - millis);
        }
    }
    notify(written);
    if (summaryDelay >= 0)
        scheduleSummary(summaryDelay);
    return admitted;
}

void Logger::writeAdmitted(Fw::LogLevel level, std::string_view message)
{
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    std::vector<Written> written;
    {
        std::lock_guard lock(m_mutex);
        std::string line;
        const std::string_view prefix = prefixOf(level);
        line.reserve(prefix.size() + message.size());
        line.append(prefix).append(message);
        writeLine(level, std::move(line), now, written);
    }
    notify(written);

    // Must stay outside the block above: endProcess locks the mutex itself and would deadlock
    // under it. It does not return.
    if (level == Fw::LogFatal)
        endProcess(message);
}

void Logger::writeLine(Fw::LogLevel level, std::string line, int64_t when, std::vector<Written>& written)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    writeToFile(line);

    // The history takes a copy, since the line itself may be moved into the callback's notice
    // below.
    m_history.push_back(LogMessage{level, line, when});
    if (m_history.size() > MaxHistory)
        m_history.pop_front();
    if (m_onLog)
        written.push_back(Written{level, std::move(line), when});
}

void Logger::writeToFile(const std::string& line)
{
    if (m_logFileFull || !m_logFile.good())
        return;
    static const std::string stop = stdext::format_string("WARNING: Logger: the log file reached its limit of %s "
                                                          "bytes; further lines are not written to it",
                                                          std::to_string(LogFileLimit));
    // Room is kept for the line that says the file stops.
    const bool fits = m_logFileBytes + line.size() + 1 + stop.size() + 1 <= LogFileLimit;
    // Sizes count the newline, so a line of 99 bytes uses 100. A line is written only if the stop
    // line would still fit after it; otherwise the stop line takes its place and m_logFileFull
    // keeps out later lines too, even short ones that would fit.
    const std::string& text = fits ? line : stop;
    m_logFile << text << '\n';
    m_logFile.flush();
    m_logFileBytes += text.size() + 1;
    m_logFileFull = !fits;
}

void Logger::writeSummaries(std::vector<LogRepeatLimit::Summary> summaries, int64_t when, std::vector<Written>& written)
{
    // Goes straight to writeLine and past admitLine, so a summary neither uses up the new second's
    // budget nor can be left out itself.
    for (LogRepeatLimit::Summary& summary : summaries) {
        const auto level = static_cast<Fw::LogLevel>(summary.level);
        writeLine(level, std::string(prefixOf(level)).append(summary.message), when, written);
    }
}

void Logger::notify(std::vector<Written>& written)
{
    // The scripts' callback never runs inside the log call, only as a plain
    // event of a later pass, on the dispatcher thread.
    if (written.empty() || !ThreadPosts::reachLogicThread())
        return;
    for (Written& entry : written) {
        ThreadPosts::toLogicThread([this, entry = std::move(entry)] {
            OnLogCallback onLog;
            {
                // The callback is looked up when the event runs, not when it was posted, so one
                // replaced meanwhile is not called. It is called on a copy without the mutex,
                // which lets it log or call setOnLog itself.
                std::lock_guard lock(m_mutex);
                onLog = m_onLog;
            }
            if (onLog)
                onLog(entry.level, entry.line, entry.when);
        });
    }
}

void Logger::scheduleSummary(int64_t delay)
{
    if (!ThreadPosts::reachLogicThread())
        return; // the next line tells it
    ThreadPosts::toLogicThreadLater([this] { summariseNow(); }, int32_t(std::min<int64_t>(delay, INT32_MAX)));
}

void Logger::summariseNow()
{
    std::vector<Written> written;
    int64_t again = -1;
    {
        std::lock_guard lock(m_mutex);
        // Cleared first, so that a line refused after this can schedule its own wake-up. If the
        // second is still running, takeSummaries returns nothing, pendingUntil is above 0 and the
        // flag is set again below.
        m_summaryScheduled = false;
        const int64_t millis = g_clock.realMillis();
        writeSummaries(m_repeats.takeSummaries(millis), static_cast<int64_t>(std::time(nullptr)), written);
        // Woken early (a clock of its own in tests): once more at the end.
        if (const int64_t until = m_repeats.pendingUntil(); until > 0) {
            m_summaryScheduled = true;
            again = std::max<int64_t>(1, until - millis);
        }
    }
    notify(written);
    if (again >= 0)
        scheduleSummary(again);
}

void Logger::restartRepeatLimit()
{
    std::vector<Written> written;
    {
        std::lock_guard lock(m_mutex);
        writeSummaries(m_repeats.endSecond(), static_cast<int64_t>(std::time(nullptr)), written);
    }
    notify(written);
}

void Logger::endProcess(std::string_view message)
{
    // Copied under the mutex and called without it, so the display may log.
    FatalErrorDisplay display;
    {
        std::lock_guard lock(m_mutex);
        display = m_fatalErrorDisplay;
    }
    if (display)
        display(message);
    else
        writeStandardError(message);
    // Set after the display has run, so what the display logs on this thread is still written.
    s_fatal.store(true);

    // Ends without static destructors: other threads (pool workers, the draw
    // thread) may still be running and would use objects torn down under them.
    {
        std::lock_guard lock(m_mutex);
        if (m_logFile.is_open())
            m_logFile.flush();
    }
    // _Exit flushes nothing by itself. This covers the C streams; m_logFile is a C++ stream and
    // needed its own flush above.
    std::fflush(nullptr);
    std::_Exit(255);
}

std::string_view Logger::functionName(std::string_view function)
{
    // "void Logger::log(Fw::LogLevel, std::string_view)" is cut to "void Logger::log" and then to
    // "Logger::log". Without a '(' the whole text is searched for the blank. The result points
    // into the caller's text and lives only as long as that does.
    const size_t end = std::min(function.find('('), function.size());
    const std::string_view head = function.substr(0, end);
    const size_t blank = head.rfind(' ');
    return blank == std::string_view::npos ? head : head.substr(blank + 1);
}

void Logger::logFunc(Fw::LogLevel level, std::string_view message, std::string_view function)
{
    if (filtered(level))
        return;
    if (mustRepost() && ThreadPosts::reachLogicThread()) {
        ThreadPosts::toLogicThread([this, level, message = std::string(message), function = std::string(function)] {
            logFunc(level, message, function);
        });
        return;
    }
    // The bound on repeated lines judges the message before the traceback
    // and the function's name are added: a line left out costs no more.
    if (!admitLine(level, message))
        return;

    std::string text(message);
    const std::string_view name = functionName(function);
    if (!name.empty()) {
        TracebackProvider provider;
        {
            std::lock_guard lock(m_mutex);
            provider = m_tracebackProvider;
        }
        // Called after the mutex is released, so a provider that logs does not deadlock.
        if (provider)
            text += provider();
        text += "\nat:";
        text += "\n\t[C++]: ";
        text += name;
    }
    // Not log: admitLine has already charged this line to the budget, and a second pass would
    // count it twice.
    writeAdmitted(level, text);
}

void Logger::setLogFile(std::string_view fileName)
{
    // File names are UTF-8 on this platform and are handed over unchanged.
    const std::string name(fileName);
    bool opened;
    {
        std::lock_guard lock(m_mutex);
        // A second call switches to the new file rather than leaving the
        // stream failed.
        if (m_logFile.is_open())
            m_logFile.close();
        // Removes failure bits left by the previous file, which would otherwise make writeToFile
        // skip every line.
        m_logFile.clear();
        struct stat info{};
        // Half the limit is 8 MiB: a regular file of that size or more becomes name.1, replacing
        // an earlier one of that name. A smaller file is appended to.
        if (::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) >= LogFileLimit / 2)
            std::rename(name.c_str(), (name + ".1").c_str());
        m_logFile.open(name, std::ios::out | std::ios::app);
        opened = m_logFile.is_open() && m_logFile.good();
        if (opened)
            m_logFile.flush();
        // What the file already holds counts toward the limit: one of 3 MiB leaves room for 13 MiB
        // more.
        m_logFileBytes = opened && ::stat(name.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
        m_logFileFull = false;
        const int descriptor = opened ? ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
        // Published before the old descriptor is closed, so a load made after the close gets the
        // new one, or -1 when there is no file.
        const int previous = m_logFileDescriptor.exchange(descriptor);
        if (previous >= 0)
            ::close(previous);
    }
    // error takes the mutex, so it is called after the block has released it.
    if (!opened)
        error(std::string("Unable to save log to '").append(fileName).append("'"));
}

namespace {

void writeAll(int descriptor, const char* data, size_t size)
{
    while (size > 0) {
        // write may take only part of the bytes: of 100 with 60 taken, the loop goes on with the
        // last 40. An interrupted call is repeated; any other failure ends the loop silently, as
        // there is nowhere left to report it.
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

} // namespace

void Logger::writeRaw(const char* data, size_t size) const
{
    writeAll(STDOUT_FILENO, data, size);
    const int descriptor = m_logFileDescriptor.load();
    if (descriptor >= 0)
        writeAll(descriptor, data, size);
}

void Logger::setOnLog(OnLogCallback onLog)
{
    std::lock_guard lock(m_mutex);
    m_onLog = std::move(onLog);
}

void Logger::fireOldMessages()
{
    // A copy: the callback may log and so change the history while it runs.
    OnLogCallback onLog;
    std::vector<LogMessage> history;
    {
        std::lock_guard lock(m_mutex);
        if (!m_onLog)
            return;
        onLog = m_onLog;
        history.assign(m_history.begin(), m_history.end());
    }
    for (const LogMessage& entry : history)
        onLog(static_cast<Fw::LogLevel>(entry.level), entry.message, entry.when);
}

void Logger::setTracebackProvider(TracebackProvider provider)
{
    std::lock_guard lock(m_mutex);
    m_tracebackProvider = std::move(provider);
}

void Logger::setFatalErrorDisplay(FatalErrorDisplay display)
{
    std::lock_guard lock(m_mutex);
    m_fatalErrorDisplay = std::move(display);
}
