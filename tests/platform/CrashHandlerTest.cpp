/*
 * Checks the crash handler by letting forked children crash, since the handler ends the process it
 * runs in. runChild does the common work: the child enters a temporary directory, sends its output
 * to a file there, installs the handler and crashes, while the parent waits and returns the wait
 * status and the output. The tests then compare the signal that ended the child, the text of
 * crashreport.log in that directory and the messages on the output.
 */
#include "platform/CrashHandler.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace crashtest {

// Kept out of line so that the function has a stack frame of its own, which the test looks for by
// name at the top of the backtrace.
__attribute__((noinline)) void crashByNullWrite()
{
    // The pointer itself is volatile too, so the compiler cannot see that it is null and must emit
    // the write.
    volatile int* volatile target = nullptr;
    *target = 42;
}

__attribute__((noinline)) int crashByIntegerDivision()
{
    // With volatile operands the division is done at run time, where zero as the divisor raises
    // SIGFPE on x86, instead of being folded or dropped.
    volatile int zero = 0;
    volatile int dividend = 7;
    volatile int result = dividend / zero;
    return result;
}

__attribute__((noinline)) void crashByAbort() { std::abort(); }

} // namespace crashtest

namespace {

struct ChildResult
{
    // Means that the child was reaped in time, also when a signal ended it. The status is the raw
    // wait status, to be read with WIFSIGNALED and WTERMSIG.
    bool exited = false;
    int status = 0;
    std::string output;
};

// Runs `body` in a forked child whose current directory is `dir` and whose
// standard output goes to a file; calls `whileRunning` with the child's pid,
// then waits at most ten seconds for it.
ChildResult runChild(const std::filesystem::path& dir, const std::function<void()>& body,
                     const std::function<void(pid_t)>& whileRunning = {})
{
    auto outputFile = dir / "child-output.txt";
    pid_t pid = fork();
    if (pid == 0) {
        // A file needs no reader while the child runs and can still be read after the crash. It is
        // truncated on opening, so a second child in the same directory starts with empty output.
        int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        // _exit leaves out the exit handlers and the buffered output that the child inherited from
        // the test process.
        if (chdir(dir.c_str()) != 0)
            _exit(3);
        body();
        // Reached only when body did not crash; the status then shows a normal exit, and the
        // callers' WIFSIGNALED checks fail.
        _exit(0);
    }
    // Only the parent gets here, with the child not yet reaped, so the pid stays valid for a
    // signal.
    if (whileRunning)
        whileRunning(pid);
    ChildResult result;
    int status = 0;
    if (!testsupport::reapChild(pid, status, std::chrono::seconds(10))) {
        ADD_FAILURE() << "the crashing child did not end";
        // The result keeps its default, exited false, which stops the caller at its first
        // assertion.
        return result;
    }
    result.exited = true;
    result.status = status;
    result.output = testsupport::readFile(outputFile);
    return result;
}

// A newline ends a line and does not start another: "a\n" gives one entry, "a\n\n" gives "a" and
// an empty one. An empty text gives none.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

TEST(CrashHandler, ExceptionNamesFollowTheTable)
{
    EXPECT_STREQ(CrashHandler::getExceptionName(0xC0000005), "Access violation");
    EXPECT_STREQ(CrashHandler::getExceptionName(0xC00000FD), "Stack overflow");
    EXPECT_STREQ(CrashHandler::getExceptionName(0xC0000094), "Integer divide by zero");
    // A code outside the table gets the general name and not a null pointer.
    EXPECT_STREQ(CrashHandler::getExceptionName(0xE06D7363), "Unknown exception");
    // The signal and its detail code map to the numbers used in the name table, so both ways of
    // looking up a crash agree.
    EXPECT_EQ(CrashHandler::exceptionCodeForSignal(SIGSEGV, SEGV_MAPERR), 0xC0000005u);
    EXPECT_EQ(CrashHandler::exceptionCodeForSignal(SIGFPE, FPE_INTDIV), 0xC0000094u);
    EXPECT_EQ(CrashHandler::exceptionCodeForSignal(SIGILL, ILL_ILLOPC), 0xC000001Du);
}

struct CrashCase
{
    const char* name;
    void (*crash)();
    int signal;
    const char* exceptionLine;
    // The function expected in entry 0 of the backtrace, or null where the crash is raised inside
    // a library, as with abort.
    const char* function;
};

class CrashReport : public testing::TestWithParam<CrashCase>
{};

TEST_P(CrashReport, WritesTheReportAndEndsWithTheSignal)
{
    const CrashCase& c = GetParam();
    testsupport::TempDir dir;
    auto child = runChild(dir.path(), [&] {
        CrashHandler::setApplicationInfo("crashtest", "4.x", "0.000", "desenv");
        CrashHandler::install();
        c.crash();
    });
    ASSERT_TRUE(child.exited);
    // The handler must not swallow the crash: after the report the process still has to end by the
    // original signal.
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.output;
    EXPECT_EQ(WTERMSIG(child.status), c.signal);

    auto report = lines(testsupport::readFile(dir / "crashreport.log"));
    // Twelve lines make the indexes 0 to 11 used below valid.
    ASSERT_GE(report.size(), 12u) << child.output;
    EXPECT_EQ(report[0], "== application crashed");
    EXPECT_EQ(report[1], "app name: crashtest");
    EXPECT_EQ(report[2], "app version: 4.x");
    EXPECT_EQ(report[3].rfind("build compiler: ", 0), 0u);
    EXPECT_NE(report[3].find(" - "), std::string::npos);
    EXPECT_EQ(report[4].rfind("build date: ", 0), 0u);
    EXPECT_EQ(report[5].rfind("build type: ", 0), 0u);
    EXPECT_EQ(report[6], "build revision: 0.000 (desenv)");
    // "%b %d %Y %H:%M:%S": a three-letter month, day, year and the time of day.
    EXPECT_TRUE(std::regex_match(report[7], std::regex(R"(crash date: [A-Z][a-z]{2} \d{2} \d{4} \d{2}:\d{2}:\d{2})")))
        << report[7];
    EXPECT_EQ(report[8], c.exceptionLine);
    EXPECT_EQ(report[9].rfind("exception address: 0x", 0), 0u);
    EXPECT_EQ(report[10], "  backtrace:");
    if (c.function) {
        // Entry 0 must already be the crashing function, so the frames of the handler itself may
        // not appear before it.
        EXPECT_EQ(report[11].rfind("    0: ", 0), 0u);
        EXPECT_NE(report[11].find(c.function), std::string::npos) << report[11];
    }
    // The file ends with a blank line, which sets it apart from a report appended later.
    EXPECT_EQ(report.back(), "");
    EXPECT_NE(child.output.find("Crash report saved to file "), std::string::npos);
    EXPECT_NE(child.output.find("The application has crashed."), std::string::npos);
}

// The name of each case becomes part of the test name, so it may hold only letters, digits and
// underscores and must be unique. The division returns an int and is wrapped in a lambda without
// captures, which converts to the void function pointer of CrashCase.
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashReport,
    testing::Values(
        CrashCase{"NullWrite", crashtest::crashByNullWrite, SIGSEGV, "exception: Access violation (0xc0000005)",
                  "crashtest::crashByNullWrite()"},
        CrashCase{"IntegerDivision", [] { crashtest::crashByIntegerDivision(); }, SIGFPE,
                  "exception: Integer divide by zero (0xc0000094)", "crashtest::crashByIntegerDivision()"},
        CrashCase{"Abort", crashtest::crashByAbort, SIGABRT, "exception: Unknown exception (0x40000015)", nullptr}),
    [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

TEST(CrashHandler, ASecondCrashAppendsASecondReport)
{
    // Both children share this directory and so write to the same crashreport.log.
    testsupport::TempDir dir;
    for (int i = 0; i < 2; ++i) {
        auto child = runChild(dir.path(), [] {
            CrashHandler::install();
            crashtest::crashByNullWrite();
        });
        ASSERT_TRUE(child.exited && WIFSIGNALED(child.status));
    }
    auto report = testsupport::readFile(dir / "crashreport.log");
    size_t first = report.find("== application crashed");
    ASSERT_NE(first, std::string::npos);
    // Searching on from the position after the first heading finds only a second one, which is
    // missing if the file was overwritten.
    EXPECT_NE(report.find("== application crashed", first + 1), std::string::npos);
}

TEST(CrashHandler, AReportThatCannotBeWrittenIsStillShown)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "gone");
    auto gone = dir / "gone";
    auto child = runChild(dir.path(), [&] {
        // The child moves into the directory before it installs the handler, so this is where the
        // report would go.
        if (chdir(gone.c_str()) != 0)
            _exit(3);
        CrashHandler::install();
        // The directory disappears before the crash: nothing can be written.
        std::filesystem::remove(gone);
        crashtest::crashByNullWrite();
    });
    ASSERT_TRUE(child.exited && WIFSIGNALED(child.status)) << child.output;
    EXPECT_NE(child.output.find("== application crashed"), std::string::npos);
    EXPECT_NE(child.output.find("ERROR: Failed to save crash report!"), std::string::npos);
    // The message still names the full path. The current directory can no longer be looked up once
    // it is removed, so the handler must know the path from before the crash.
    EXPECT_NE(child.output.find("A crash report has been written to:\n" + gone.string() + "/crashreport.log"),
              std::string::npos)
        << child.output;
}

// A signal that stops a thread inside the allocator, its lock held, still
// gets a report: the handler takes no memory from the allocator, not even to
// demangle the names of the backtrace.
TEST(CrashHandler, ACrashInsideTheAllocatorStillWritesTheReport)
{
    // Where the signal hits is a matter of chance, so several attempts raise the odds of catching
    // the lock held.
    for (int attempt = 0; attempt < 5; ++attempt) {
        testsupport::TempDir dir;
        // Made before the fork so that both sides have it; the child uses it to say that the
        // handler is installed. A signal sent earlier would end the child without a report.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        auto child = runChild(
            dir.path(),
            [&] {
                CrashHandler::install();
                ::close(ready[0]);
                const char byte = 1;
                if (::write(ready[1], &byte, 1) != 1)
                    _exit(3);
                // Sizes beyond the per-thread cache and below the mapping
                // threshold: every call takes the arena's lock, and most of
                // the time goes inside it.
                std::vector<void*> blocks(64, nullptr);
                // Never ends by itself; the parent's signal stops it.
                for (size_t i = 0;; ++i) {
                    void*& block = blocks[i % blocks.size()];
                    std::free(block);
                    // The sizes run from 2048 to 62047 and change with every step: i = 1 gives
                    // 9967, i = 8 gives 5400.
                    block = std::malloc(2048 + (i * 7919) % 60000);
                }
            },
            [&](pid_t pid) {
                ::close(ready[1]);
                pollfd wait{ready[0], POLLIN, 0};
                char byte = 0;
                // Waits at most ten seconds for the byte, then 20 ms more so the child is well
                // inside its loop. If the child died early, read returns 0, because the parent
                // closed its own writing end first, and the pause is left out.
                if (::poll(&wait, 1, 10000) == 1 && ::read(ready[0], &byte, 1) == 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                ::close(ready[0]);
                kill(pid, SIGSEGV);
            });
        ASSERT_TRUE(child.exited);
        ASSERT_TRUE(WIFSIGNALED(child.status)) << child.output;
        // A handler stuck on the lock would be ended by its time limit.
        EXPECT_EQ(WTERMSIG(child.status), SIGSEGV) << "attempt " << attempt << ": " << child.output;
        EXPECT_NE(child.output.find("== application crashed"), std::string::npos) << child.output;
        EXPECT_NE(child.output.find("Crash report saved to file "), std::string::npos) << child.output;
    }
}
