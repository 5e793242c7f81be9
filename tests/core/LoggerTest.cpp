#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>
#include <tuple>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "core/ThreadPool.h"
#include "stdext/thread.h"
#include "support/Eventually.h"
#include "support/ManualClock.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

namespace {

struct Line
{
    int level;
    std::string text;
    int64_t when;
    bool operator==(const Line&) const = default;
};

// The history as fireOldMessages hands it out.
std::vector<Line> history()
{
    std::vector<Line> lines;
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t when) {
        lines.push_back({level, std::string(text), when});
    });
    g_logger.fireOldMessages();
    g_logger.setOnLog(nullptr);
    return lines;
}

std::vector<std::string> historyTexts()
{
    std::vector<std::string> texts;
    for (const Line& line : history())
        texts.push_back(line.text);
    return texts;
}

using Texts = std::vector<std::string>;

// Each test case runs in a process of its own (CTest); when the binary runs
// all cases at once, this keeps them apart.
class LoggerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        g_logger.setLevel(Fw::LogDebug);
        // What the cases before left out is told before the capture.
        g_logger.restartRepeatLimit();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        stdout_ = testing::internal::GetCapturedStdout();
        g_dispatcher.poll();
    }
    std::string takeStdout()
    {
        std::string text = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return text;
    }
    size_t historySize() { return history().size(); }

    std::string stdout_;
};

} // namespace

TEST_F(LoggerTest, LinesCarryTheirLevelPrefixOnStandardOutputAndInTheHistory)
{
    const size_t before = historySize();
    const int64_t start = std::time(nullptr);
    g_logger.info("plain info");
    g_logger.warning("a warning");
    g_logger.error("an error");
    g_logger.log(Fw::LogLevel(9), "beyond fatal");
    EXPECT_EQ(takeStdout(), "plain info\nWARNING: a warning\nERROR: an error\nbeyond fatal\n");

    const auto lines = history();
    ASSERT_EQ(lines.size(), before + 4);
    const std::vector<std::pair<int, std::string>> expected = {
        {2, "plain info"}, {3, "WARNING: a warning"}, {4, "ERROR: an error"}, {9, "beyond fatal"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const Line& line = lines[before + i];
        EXPECT_EQ(line.level, expected[i].first);
        EXPECT_EQ(line.text, expected[i].second);
        EXPECT_GE(line.when, start);
        EXPECT_LE(line.when, std::time(nullptr));
    }
}

TEST_F(LoggerTest, DebugAndBelowAreNeverWrittenAndTheMinimumLevelFiltersTheRest)
{
    const size_t before = historySize();
    for (Fw::LogLevel minimum : {Fw::LogFine, Fw::LogDebug}) {
        g_logger.setLevel(minimum);
        EXPECT_EQ(g_logger.getLevel(), minimum);
        g_logger.debug("debug line");
        g_logger.log(Fw::LogFine, "fine line");
    }
    EXPECT_EQ(takeStdout(), "");
    EXPECT_EQ(historySize(), before);

    g_logger.setLevel(Fw::LogError);
    g_logger.info("dropped info");
    g_logger.warning("dropped warning");
    g_logger.error("kept error");
    EXPECT_EQ(takeStdout(), "ERROR: kept error\n");
    EXPECT_EQ(historySize(), before + 1);
}

TEST_F(LoggerTest, HistoryKeepsTheLastThousandLinesOldestFirst)
{
    // A second apart: lines that differ only in a number are the same line
    // to the repeat limit.
    testsupport::ManualClock clock;
    for (int i = 0; i < 1001; ++i) {
        clock.advanceMillis(1000);
        g_logger.warning("line " + std::to_string(i));
    }
    takeStdout();
    const auto texts = historyTexts();
    ASSERT_EQ(texts.size(), Logger::MaxHistory);
    EXPECT_EQ(texts.front(), "WARNING: line 1");
    EXPECT_EQ(texts.back(), "WARNING: line 1000");
}

TEST_F(LoggerTest, OnLogRunsInALaterDispatcherPassOnlyForLinesAfterItWasSet)
{
    g_dispatcher.poll();
    g_logger.info("before the callback");
    std::vector<Line> received;
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t when) {
        received.push_back({level, std::string(text), when});
    });
    g_logger.error("after the callback");
    g_logger.debug("not written");
    EXPECT_TRUE(received.empty()) << "never inside the log call";

    g_dispatcher.poll();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].level, Fw::LogError);
    EXPECT_EQ(received[0].text, "ERROR: after the callback");

    // Replayed at once, oldest first, including the line from before.
    received.clear();
    g_logger.fireOldMessages();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[received.size() - 2].text, "before the callback");
    EXPECT_EQ(received.back().text, "ERROR: after the callback");

    // A callback that logs while the history is replayed sees only the
    // entries that existed when the replay began.
    int replayed = 0;
    const size_t entries = historySize();
    g_logger.setOnLog([&](Fw::LogLevel, std::string_view, int64_t) {
        ++replayed;
        g_logger.info("logged from the callback");
    });
    g_logger.fireOldMessages();
    EXPECT_EQ(replayed, int(entries));
    g_logger.setOnLog(nullptr);
}

TEST(LoggerFunctionName, IsTheTextBeforeTheParameterListAfterTheReturnType)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"void MapView::setVisibleDimension(const Size&)", "MapView::setVisibleDimension"},
        {"const std::string& Widget::getId() const", "Widget::getId"},
        {"static void Logger::bar(int) [with T = std::vector<int, std::allocator<int> >]", "Logger::bar"},
        {"_ZN7MapView19setVisibleDimensionERK5TSizeIiE", "_ZN7MapView19setVisibleDimensionERK5TSizeIiE"},
        {"main", "main"},
        {"", ""},
    };
    for (const auto& [function, name] : cases)
        EXPECT_EQ(Logger::functionName(function), name) << function;
}

TEST_F(LoggerTest, LogFuncNamesTheCallingFunctionAfterTheMessage)
{
    g_logger.logFunc(Fw::LogError, "MapView::setVisibleDimension: bad size",
                     "void MapView::setVisibleDimension(const Size&)");
    g_logger.logFunc(Fw::LogError, "no origin", "");
    EXPECT_EQ(takeStdout(), "ERROR: MapView::setVisibleDimension: bad size\nat:\n\t[C++]: MapView::setVisibleDimension\n"
                            "ERROR: no origin\n");

    // Inside a call from Lua the engine's traceback comes before the origin.
    g_logger.setTracebackProvider([] { return std::string("\nstack traceback:\n\t[C]: in function 'foo'"); });
    g_logger.logFunc(Fw::LogWarning, "Foo::bar: failed", __PRETTY_FUNCTION__);
    g_logger.setTracebackProvider(nullptr);
    const std::string line = takeStdout();
    EXPECT_EQ(line.rfind("WARNING: Foo::bar: failed\nstack traceback:\n\t[C]: in function 'foo'\nat:\n\t[C++]: ", 0), 0u)
        << line;
    EXPECT_NE(line.find("TestBody"), std::string::npos) << line;
}

TEST_F(LoggerTest, LinesFromOtherThreadsWhileTheLoopRunsAreWrittenOnTheDispatcherThread)
{
    g_dispatcher.poll();
    g_dispatcherThreadIndex = stdext::thread_index();
    std::thread([] {
        g_logger.warning("from a worker");
        g_logger.logFunc(Fw::LogError, "Worker::run: failed", "void Worker::run()");
        g_logger.debug("dropped anyway");
    }).join();
    EXPECT_EQ(takeStdout(), "");

    g_dispatcher.poll();
    g_dispatcherThreadIndex = -1;
    EXPECT_EQ(takeStdout(), "WARNING: from a worker\nERROR: Worker::run: failed\nat:\n\t[C++]: Worker::run\n");

    // Outside the loop a foreign thread writes at once.
    std::thread([] { g_logger.info("direct"); }).join();
    EXPECT_EQ(takeStdout(), "direct\n");
}

TEST_F(LoggerTest, LogFileGetsEveryWrittenLineAndIsAppendedTo)
{
    testsupport::TempDir dir;
    const auto file = dir.write("client.log", "earlier run\n");
    g_logger.setLogFile(file.string());
    g_logger.info("first");
    g_logger.warning("second");
    g_logger.debug("never");
    EXPECT_EQ(testsupport::readFile(file), "earlier run\nfirst\nWARNING: second\n");

    // A second file takes over from the first.
    const auto other = dir / "other.log";
    g_logger.setLogFile(other.string());
    g_logger.error("third");
    EXPECT_EQ(testsupport::readFile(other), "ERROR: third\n");
    EXPECT_EQ(testsupport::readFile(file), "earlier run\nfirst\nWARNING: second\n");
}

TEST_F(LoggerTest, UnopenableLogFileIsReportedAndLoggingGoesOn)
{
    testsupport::TempDir dir;
    const std::string name = (dir / "missing" / "client.log").string();
    g_logger.setLogFile(name);
    g_logger.info("still logging");
    EXPECT_EQ(takeStdout(), "ERROR: Unable to save log to '" + name + "'\nstill logging\n");
    const auto texts = historyTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], "ERROR: Unable to save log to '" + name + "'");
}

// A million lines from one place, the same line with another id each time,
// and a few from elsewhere: the first few of each place in a second are
// written, the rest summed up in one line once the second is over, also when
// no other line follows (a scheduled event tells it).
TEST_F(LoggerTest, ALineRepeatedFromOnePlaceIsWrittenForItsFirstFewInASecondThenSummedUp)
{
    testsupport::ManualClock clock;
    clock.setMillis(5000);
    g_dispatcher.poll();
    for (int i = 0; i < 1000000; ++i) {
        g_logger.error("ProtocolGame::parseCreatureHealth: could not get creature with id " + std::to_string(i));
        if (i % 100000 == 0)
            g_logger.warning("Map: another place, line " + std::to_string(i));
    }
    const std::string written = takeStdout();
    EXPECT_LT(written.size(), 2048u) << written;
    const size_t lines = 2 * LogRepeatLimit::LinesPerPlace;
    ASSERT_EQ(size_t(std::count(written.begin(), written.end(), '\n')), lines) << written;
    // The history holds what was written, no more.
    const Texts texts = historyTexts();
    ASSERT_GE(texts.size(), lines);
    EXPECT_EQ(texts[texts.size() - lines], "ERROR: ProtocolGame::parseCreatureHealth: could not get creature with id 0");
    EXPECT_EQ(texts[texts.size() - lines + 1], "WARNING: Map: another place, line 0");
    EXPECT_EQ(texts.back(), "WARNING: Map: another place, line 400000");

    clock.advanceMillis(999);
    g_dispatcher.poll();
    EXPECT_EQ(takeStdout(), "") << "the second is not over";
    clock.advanceMillis(1);
    g_dispatcher.poll();
    EXPECT_EQ(takeStdout(),
              "ERROR: Logger: 999995 lines like this one were left out in the last second: "
              "ProtocolGame::parseCreatureHealth: could not get creature with id 5\n"
              "WARNING: Logger: 5 lines like this one were left out in the last second: "
              "Map: another place, line 500000\n");

    // A new second writes the place's lines again.
    g_logger.error("ProtocolGame::parseCreatureHealth: could not get creature with id 7");
    EXPECT_EQ(takeStdout(), "ERROR: ProtocolGame::parseCreatureHealth: could not get creature with id 7\n");
}

// Lines that each come from a place of their own, or are long, are written
// up to the second's count and bytes; a fatal line is never held back.
TEST_F(LoggerTest, NoSourceWritesMoreThanASecondsLinesAndBytes)
{
    testsupport::ManualClock clock;
    struct Case
    {
        const char* what;
        std::function<std::string(int)> line;
        int count;
    };
    const Case cases[] = {
        {"a place of its own each", [](int i) { return "place " + std::string(size_t(i % 50 + 1), char('a' + i / 50 % 26)) +
                                                       char('a' + i / 1300 % 26); }, 20000},
        {"long lines", [](int i) { return std::string(size_t(i % 7 + 1), 'x') + std::string(10000, 'y'); }, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.advanceMillis(5000);
        g_logger.info("start");
        takeStdout();
        for (int i = 0; i < c.count; ++i)
            g_logger.info(c.line(i));
        const std::string written = takeStdout();
        EXPECT_LE(std::count(written.begin(), written.end(), '\n'), LogRepeatLimit::LinesPerSecond);
        EXPECT_LE(written.size(), LogRepeatLimit::BytesPerSecond + LogRepeatLimit::LinesPerSecond);
        clock.advanceMillis(1000);
        g_logger.info("next");
        const std::string summary = takeStdout();
        EXPECT_LE(std::count(summary.begin(), summary.end(), '\n'), int(LogRepeatLimit::PlacesSummarised) + 2) << summary;
        EXPECT_NE(summary.find("were left out in the last second"), std::string::npos) << summary;
    }
}

// The log file takes lines up to its limit and then one line saying it
// stopped; a file found at half its limit or more is moved aside when it is
// opened, so the next session writes again.
TEST_F(LoggerTest, TheLogFileStopsAtItsLimitWithALineSayingSoAndAFullFileIsMovedAside)
{
    testsupport::ManualClock clock;
    testsupport::TempDir dir;
    const auto file = dir.write("client.log", "earlier run\n");
    g_logger.setLogFile(file.string());
    const std::string line(60000, 'z');
    for (uint64_t i = 0; i < Logger::LogFileLimit / line.size() + 10; ++i) {
        clock.advanceMillis(1000);
        g_logger.info(line);
    }
    g_logger.info("after the limit");
    takeStdout();
    const std::string text = testsupport::readFile(file);
    EXPECT_LE(text.size(), Logger::LogFileLimit);
    EXPECT_GT(text.size(), Logger::LogFileLimit - line.size() - 200);
    EXPECT_EQ(text.rfind("earlier run\n", 0), 0u);
    const std::string stop = "WARNING: Logger: the log file reached its limit of 16777216 bytes; further lines are not "
                             "written to it\n";
    ASSERT_GE(text.size(), stop.size());
    EXPECT_EQ(text.substr(text.size() - stop.size()), stop);
    EXPECT_EQ(historyTexts().back(), "after the limit") << "the history and standard output go on";

    g_logger.setLogFile(file.string());
    g_logger.info("a new session");
    takeStdout();
    EXPECT_EQ(testsupport::readFile(file), "a new session\n");
    EXPECT_EQ(std::filesystem::file_size(dir / "client.log.1"), text.size());
}

namespace {

// The child's log file, so the parent can see what was flushed before exit.
// The child process runs the test body again from the start; it inherits
// the parent's choice through the environment.
std::string childLogFile(std::string_view name)
{
    static std::optional<testsupport::TempDir> dir;
    if (!std::getenv("ZANTOR_TEST_FATAL_LOG_DIR")) {
        dir.emplace();
        setenv("ZANTOR_TEST_FATAL_LOG_DIR", dir->path().c_str(), 1);
    }
    return (std::filesystem::path(std::getenv("ZANTOR_TEST_FATAL_LOG_DIR")) / name).string();
}

} // namespace

class LoggerDeathTest : public testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LoggerDeathTest, FatalShowsTheMessageFlushesTheLogAndExitsWith255)
{
    const std::string log = childLogFile("fatal.log");
    EXPECT_EXIT(
        {
            g_logger.setLogFile(log);
            g_logger.setFatalErrorDisplay([](std::string_view message) {
                std::fprintf(stderr, "shown: <%.*s>\n", int(message.size()), message.data());
            });
            g_logger.fatal("the end");
            std::fprintf(stderr, "returned from fatal\n");
            std::exit(0);
        },
        testing::ExitedWithCode(255), "shown: <the end>");
    EXPECT_EQ(testsupport::readFile(log), "FATAL ERROR: the end\n");
}

TEST_F(LoggerDeathTest, FatalOnAPoolWorkerEndsTheProcessWithoutHanging)
{
    EXPECT_EXIT(
        {
            g_threadPool.detachTask([] { g_logger.fatal("worker gave up"); });
            // The fatal line ends the process long before this wait does.
            testsupport::stepFor(10s, {}, 10ms);
            std::exit(0);
        },
        testing::ExitedWithCode(255), "worker gave up");
}

TEST_F(LoggerDeathTest, FatalOnAPoolWorkerWhileTheLoopRunsEndsTheProcessFromTheDispatcherThread)
{
    const std::string log = childLogFile("fatal-in-loop.log");
    EXPECT_EXIT(
        {
            g_logger.setLogFile(log);
            // The draw thread: a long pool task polling g_dispatcher.
            std::promise<void> ready;
            g_threadPool.detachTask([&ready] {
                g_dispatcherThreadIndex = stdext::thread_index();
                ready.set_value();
                testsupport::stepFor(10s, [] { g_dispatcher.poll(); });
            });
            ready.get_future().wait();
            g_threadPool.detachTask([] { g_logger.fatal("fatal from a worker"); });
            testsupport::stepFor(10s, {}, 10ms);
            std::exit(0);
        },
        testing::ExitedWithCode(255), "fatal from a worker");
    EXPECT_EQ(testsupport::readFile(log), "FATAL ERROR: fatal from a worker\n");
}
