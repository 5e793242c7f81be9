/*
 * Checks Platform on Linux against the machine it runs on: device and system names, processes,
 * files, opening of URLs and folders, and system facts. Most expected values are fixed or read
 * from the system by another route. For openUrl and openDir a recording launcher stands in for the
 * process start, so a call runs as far as its argument list and nothing is opened. A deferred open
 * also needs the global clock and dispatcher, which the test drives by hand.
 */
#include "platform/Platform.h"
#include "core/Clock.h"
#include "support/Eventually.h"
#include "runtime/EventDispatcher.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::waitForFile;

// Records what openUrl/openDir would start instead of starting it.
struct RecordingLauncher
{
    // The launcher it installs captures this object, so the recorder must stay in place while it
    // is set. Declare it after the platform, whose reference it keeps and uses again on
    // destruction.
    explicit RecordingLauncher(Platform& platform) : platform(platform)
    {
        platform.setLauncher([this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return true;
        });
    }
    // Takes the launcher out before the list it writes to is gone.
    ~RecordingLauncher() { platform.setLauncher({}); }

    Platform& platform;
    std::vector<std::vector<std::string>> calls;
};

} // namespace

TEST(Platform, DeviceAndSystemTablesAnswerByValueAndExactName)
{
    Platform platform;
    // The getters without an argument answer from this setting, not from the machine the test runs
    // on.
    platform.setDevice({ Platform::Desktop, Platform::Linux });
    EXPECT_EQ(platform.getDeviceShortName(), "desktop");
    EXPECT_EQ(platform.getOsShortName(), "linux");
    // A value without a name, whether a known one such as Browser or one outside the table like
    // the 9 below, gives an empty string.
    EXPECT_EQ(platform.getDeviceShortName(Platform::Browser), "");
    EXPECT_EQ(platform.getDeviceShortName(Platform::Console), "console");
    EXPECT_EQ(platform.getOsShortName(Platform::Windows), "windows");
    EXPECT_EQ(platform.getOsShortName(static_cast<Platform::OperatingSystem>(9)), "");
    // Names are matched with their case, so "Desktop" is unknown although "desktop" is what the
    // getter returns.
    EXPECT_EQ(platform.getDeviceTypeByName("Desktop"), Platform::DeviceUnknown);
    EXPECT_EQ(platform.getDeviceTypeByName("console"), Platform::Console);
    EXPECT_EQ(platform.getOsByName("android"), Platform::Android);
    EXPECT_EQ(platform.getOsByName("Linux"), Platform::OsUnknown);
    EXPECT_TRUE(platform.isDesktop());

    platform.setDevice({ Platform::Mobile, Platform::Android });
    EXPECT_TRUE(platform.isMobile());
    EXPECT_FALSE(platform.isDesktop());
    EXPECT_EQ(platform.getOsShortName(), "android");
}

TEST(Platform, SpawnedProcessGetsEachArgumentAsItIs)
{
    testsupport::TempDir dir;
    const fs::path out = dir / "args.txt";
    Platform platform;
    // No shell parses the arguments: blanks, quotes and $ arrive unchanged.
    ASSERT_TRUE(platform.spawnProcess("/bin/sh", { "-c", "printf '%s|' \"$@\" > \"$0\"", out.string(), "a b",
                                                   "c\"d", "$HOME;x" }));
    // The shell runs as a separate process, so its output has to be waited for.
    ASSERT_TRUE(waitForFile(out));
    // After sh -c and the script, the first argument becomes $0, here the output file, and the
    // rest become "$@". printf repeats its format for each of them, which puts a bar after every
    // argument.
    EXPECT_EQ(testsupport::readFile(out), "a b|c\"d|$HOME;x|");

    // A program that cannot be started is reported to the caller, not just lost in the child
    // process.
    EXPECT_FALSE(platform.spawnProcess((dir / "missing-program").string(), {}));
    EXPECT_FALSE(platform.spawnProcess("", {}));
    EXPECT_EQ(platform.getProcessId(), static_cast<int>(getpid()));
}

TEST(Platform, DirectoriesAndFiles)
{
    testsupport::TempDir dir;
    Platform platform;
    // Folder paths end in a slash, so a file name can be appended directly.
    EXPECT_EQ(platform.getTempPath(), "/tmp/");
    const std::string cwd = platform.getCurrentDir();
    EXPECT_EQ(cwd, fs::current_path().generic_string() + "/");

    const fs::path file = dir.write("a.txt", "one");
    EXPECT_TRUE(platform.fileExists(file.string()));
    EXPECT_FALSE(platform.fileExists(dir.path().string()));
    EXPECT_FALSE(platform.fileExists((dir / "none").string()));

    // The old content is longer than the new, so a copy that failed to cut the file short would
    // leave a visible tail.
    dir.write("b.txt", "old content");
    EXPECT_TRUE(platform.copyFile(file.string(), (dir / "b.txt").string()));
    EXPECT_EQ(testsupport::readFile(dir / "b.txt"), "one");
    EXPECT_FALSE(platform.copyFile((dir / "none").string(), (dir / "c.txt").string()));

    EXPECT_TRUE(platform.removeFile((dir / "b.txt").string()));
    EXPECT_FALSE(platform.removeFile((dir / "b.txt").string()));
    // Even a folder that exists is refused: removeFile and fileExists deal with files alone.
    EXPECT_FALSE(platform.removeFile(dir.path().string()));
}

TEST(Platform, ModificationTimeCountsHundredNanosecondsSince1601)
{
    testsupport::TempDir dir;
    Platform platform;
    const fs::path file = dir.write("t.txt", "x");
    // The first entry is the access time and the second the modification time. 500 ns are 5 units
    // of 100 ns, and 11644473600 seconds lie between 1601 and 1970, so the result is
    // 116444736010000005.
    const struct timespec times[2] = { { 1, 500 }, { 1, 500 } }; // 1970-01-01 00:00:01.0000005
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(platform.getFileModificationTime(file.string()), (11644473600ULL + 1) * 10000000ULL + 5);
    EXPECT_EQ(platform.getFileModificationTime((dir / "missing").string()), 0u);
}

TEST(Platform, OpenUrlAcceptsOnlyWebUrlsAsOneArgument)
{
    Platform platform;
    RecordingLauncher launcher(platform);
    struct Case
    {
        const char* url;
        const char* opened; // "" when refused
    };
    const Case cases[] = {
        { "example.com/page", "http://example.com/page" },
        { "http://example.com", "http://example.com" },
        { "HTTPS://example.com/a b", "HTTPS://example.com/a b" },
        { "localhost:8080/x", "http://localhost:8080/x" },
        { "example.com/?next=https://x", "http://example.com/?next=https://x" },
        { "file:///etc/passwd", "" },
        { "javascript:alert(1)", "" },
        { "ftp://example.com", "" },
        { "mailto:someone@example.com", "" },
        { "", "" },
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // One recorder serves all cases, so earlier calls must go before the count is checked.
        launcher.calls.clear();
        const bool accepted = platform.openUrl(c.url, true);
        if(*c.opened == '\0') {
            EXPECT_FALSE(accepted);
            EXPECT_TRUE(launcher.calls.empty());
            continue;
        }
        EXPECT_TRUE(accepted);
        ASSERT_EQ(launcher.calls.size(), 1u);
        EXPECT_EQ(launcher.calls[0], (std::vector<std::string>{ "/usr/bin/xdg-open", c.opened }));
    }
}

TEST(Platform, DeferredOpenRunsOnTheDispatcherLater)
{
    Platform platform;
    RecordingLauncher launcher(platform);
    // Replaces the recorder's own launcher with one that reports failure, but still fills its
    // list.
    platform.setLauncher([&](const std::vector<std::string>& argv) {
        launcher.calls.push_back(argv);
        return false; // a later failure does not change the answer
    });
    // The answer says that the URL was accepted; at this point nothing has been started.
    EXPECT_TRUE(platform.openUrl("example.com", false));
    EXPECT_TRUE(launcher.calls.empty());

    // No main loop runs here, so each round updates the clock and polls the dispatcher until the
    // queued open has run or three seconds have passed.
    testsupport::eventually([&] { return !launcher.calls.empty(); }, 3s, [] {
        g_clock.update();
        g_dispatcher.poll();
    }, 5ms);
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0][1], "http://example.com");
}

TEST(Platform, OpenDirOpensOnlyExistingDirectoriesByAbsolutePath)
{
    testsupport::TempDir dir;
    // Passed on as it stands, this name would be read as an option by the program started. As an
    // absolute path it begins with a slash.
    fs::create_directories(dir / "-looks-like-an-option");
    const fs::path file = dir.write("file.txt", "x");
    Platform platform;
    RecordingLauncher launcher(platform);

    const fs::path previous = fs::current_path();
    // The relative name below is resolved against the current folder, which belongs to the whole
    // process.
    fs::current_path(dir.path());
    EXPECT_TRUE(platform.openDir("-looks-like-an-option", true));
    // Restored before the assertion, which would leave the test on failure and keep later tests in
    // a folder that is about to be deleted.
    fs::current_path(previous);
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0],
              (std::vector<std::string>{ "/usr/bin/xdg-open", (dir / "-looks-like-an-option").string() }));

    EXPECT_FALSE(platform.openDir(file.string(), true));
    EXPECT_FALSE(platform.openDir((dir / "missing").string(), true));
    EXPECT_FALSE(platform.openDir("", true));
    // Still the one call from above: a plain file, a missing path and an empty one started
    // nothing.
    EXPECT_EQ(launcher.calls.size(), 1u);
}

TEST(Platform, MachineFactsComeFromTheSystem)
{
    Platform platform;
    std::ifstream osRelease("/etc/os-release");
    std::string line, pretty;
    // The prefix with its opening quote is 13 characters, and the closing quote is one more. For
    // PRETTY_NAME="Linux", 19 characters long, this takes 5 from position 13.
    while(std::getline(osRelease, line))
        if(line.rfind("PRETTY_NAME=\"", 0) == 0)
            pretty = line.substr(13, line.size() - 14);
    EXPECT_EQ(platform.getOSName(), pretty);
    EXPECT_FALSE(platform.getOSName().empty());

    std::ifstream cpuinfo("/proc/cpuinfo");
    // Not every processor type has a "model name" line, so the name is expected to be empty
    // exactly when the line is absent.
    bool hasModelName = false;
    while(std::getline(cpuinfo, line))
        hasModelName = hasModelName || line.rfind("model name", 0) == 0;
    EXPECT_EQ(platform.getCPUName().empty(), !hasModelName);

    const double memory = platform.getTotalSystemMemory();
    // A lower bound of 64 MiB, which catches a result given in kilobytes or pages on an ordinary
    // machine.
    EXPECT_GT(memory, 64.0 * 1024 * 1024);
    // Byte counts of this size are whole numbers below 2^53, which a double holds exactly, so they
    // can be compared for equality.
    EXPECT_EQ(memory, static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGE_SIZE)));
}
