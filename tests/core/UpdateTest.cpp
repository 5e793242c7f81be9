#include "core/ResourceManager.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>


namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using testsupport::waitForFile;

void setAge(const fs::path& file, std::chrono::seconds age)
{
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

// The program file of these tests is a shell script; a started copy writes
// the arguments it got into started.txt beside itself.
const std::string launcherScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started.txt\"\n";

// A work directory that is also the current directory (the first candidate of
// the work-directory search), with a private per-user directory.
class Update : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        dir.write("app/init.lua", "-- start");
        previousDir = fs::current_path();
        fs::current_path(dir / "app");
        resources.init(program_invocation_name);
        ASSERT_TRUE(resources.discoverWorkDir("init.lua"));
        ASSERT_EQ(resources.getWorkDir(), (dir / "app").generic_string() + "/");

        resources.setDownloadLookup([this](const std::string& name) -> DownloadedFilePtr {
            const auto it = downloads.find(name);
            return it == downloads.end() ? nullptr : it->second;
        });
        program = dir / "app/client.sh";
        dir.write("app/client.sh", launcherScript);
        fs::permissions(program, fs::perms(0755));
        setAge(program, 100s);
        resources.setExecutablePath(program);
    }
    void TearDown() override
    {
        resources.terminate();
        fs::current_path(previousDir);
    }

    void download(const std::string& name, const std::string& body, bool verified)
    {
        downloads[name] = std::make_shared<DownloadedFile>(DownloadedFile{ body, verified });
    }

    // The copy updateExecutable wrote, if any.
    std::vector<fs::path> copies() const
    {
        std::vector<fs::path> found;
        for(const auto& entry : fs::directory_iterator(dir / "app"))
            if(entry.path().filename().string().rfind("client-", 0) == 0)
                found.push_back(entry.path());
        return found;
    }

    testsupport::TempDir dir;
    fs::path previousDir;
    fs::path program;
    ResourceManager resources;
    std::map<std::string, DownloadedFilePtr> downloads;
};

} // namespace

TEST_F(Update, UpdateFilesWritesOnlyVerifiedDownloadsInsideTheWorkDirectory)
{
    fs::create_directories(dir / "write");
    ASSERT_TRUE(resources.setWriteDir((dir / "write").string()));
    download("a.lua", "print('a')", true);
    download("b/c.png", "png", true);
    download("plain.txt", "over plain http", false);
    download("../evil.txt", "evil", true);
    download("/etc/evil.txt", "evil", true);

    resources.updateFiles({ "/a.lua", "b/c.png", "missing.txt", "plain.txt", "../evil.txt", "//etc/evil.txt", "" });

    EXPECT_EQ(testsupport::readFile(dir / "app/a.lua"), "print('a')");
    EXPECT_EQ(testsupport::readFile(dir / "app/b/c.png"), "png");
    EXPECT_FALSE(fs::exists(dir / "app/plain.txt"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(dir / "app/missing.txt"));
    // Neither the write directory nor the mounted work directory changed.
    EXPECT_EQ(resources.getWriteDir(), (dir / "write").string());
    EXPECT_EQ(resources.readFileContents("/init.lua"), "-- start");
    EXPECT_EQ(resources.readFileContents("/a.lua"), "print('a')");
}

TEST_F(Update, NewerVerifiedCopyIsStartedAndOlderRecordedCopiesRemovedAfterwards)
{
    // Files that share the program's stem and extension but that the program
    // never wrote: an older hand-made copy and the user's notes.
    dir.write("app/client-old.sh", launcherScript);
    setAge(dir / "app/client-old.sh", 200s);
    dir.write("app/client-notes.sh", "# my notes");
    setAge(dir / "app/client-notes.sh", 300s);
    dir.write("app/CLIENT-x.SH", "other extension");
    fs::create_directories(dir / "app/client-2.sh"); // a directory is never a copy

    // An older copy the program wrote and recorded, then a newer one.
    const fs::path stale = dir / "app/client-1.sh";
    dir.write("app/client-1.sh", launcherScript);
    ASSERT_TRUE(resources.recordExecutable(stale));
    setAge(stale, 150s);
    download("client.sh", launcherScript, true);
    resources.updateExecutable("/client.sh");
    fs::path fresh;
    for(const auto& p : copies())
        if(p != stale && resources.isRecordedExecutable(p))
            fresh = p;
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms(0755));

    EXPECT_TRUE(resources.launchNewerExecutable({ program.string(), "one", "two words" }));
    ASSERT_TRUE(waitForFile(dir / "app/started.txt"));
    EXPECT_EQ(testsupport::readFile(dir / "app/started.txt"), "one\ntwo words\n");
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_FALSE(fs::exists(stale));
    // Nothing the program did not record is deleted, the running file included.
    EXPECT_TRUE(fs::exists(program));
    EXPECT_EQ(testsupport::readFile(dir / "app/client-old.sh"), launcherScript);
    EXPECT_EQ(testsupport::readFile(dir / "app/client-notes.sh"), "# my notes");
    EXPECT_TRUE(fs::exists(dir / "app/CLIENT-x.SH"));
    EXPECT_TRUE(fs::is_directory(dir / "app/client-2.sh"));
}

// The scripts name the application; start-up, before any script, still
// finds the record of what the program wrote and starts the new copy.
TEST_F(Update, CopyWrittenUnderTheScriptsNamesIsStartedByTheNextStart)
{
    resources.setApplicationNames("acme", "quest");
    download("client.sh", launcherScript, true);
    resources.updateExecutable("client.sh");
    ASSERT_EQ(copies().size(), 1u);
    // The scripts' names still give their own per-user directory.
    EXPECT_NE(resources.getUserDir().find("/acme/quest/"), std::string::npos) << resources.getUserDir();

    ResourceManager startup; // as main has it: default names
    startup.setExecutablePath(program);
    EXPECT_TRUE(startup.launchNewerExecutable({ program.string(), "again" }));
    ASSERT_TRUE(waitForFile(dir / "app/started.txt"));
    EXPECT_EQ(testsupport::readFile(dir / "app/started.txt"), "again\n");
}

TEST_F(Update, UnverifiedNewerCopyIsNotStarted)
{
    // Newer, but not written by the program.
    dir.write("app/client-999.sh", launcherScript);
    fs::permissions(dir / "app/client-999.sh", fs::perms(0755));
    // Written by the program, then changed.
    download("client.sh", launcherScript, true);
    resources.updateExecutable("client.sh");
    fs::path recorded;
    for(const auto& p : copies())
        if(p.filename() != "client-999.sh")
            recorded = p;
    ASSERT_FALSE(recorded.empty());
    std::ofstream(recorded, std::ios::app) << "echo tampered\n";
    setAge(recorded, 1s);

    EXPECT_FALSE(resources.launchNewerExecutable({ program.string() }));
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(dir / "app/started.txt"));
    EXPECT_TRUE(fs::exists(program));
    EXPECT_TRUE(fs::exists(dir / "app/client-999.sh"));
}

TEST_F(Update, CopyThatCannotBeStartedLeavesTheOlderOnesInPlace)
{
    download("client.sh", launcherScript, true);
    resources.updateExecutable("client.sh");
    ASSERT_EQ(copies().size(), 1u);
    fs::permissions(copies().front(), fs::perms(0644)); // no longer executable

    EXPECT_FALSE(resources.launchNewerExecutable({ program.string() }));
    EXPECT_TRUE(fs::exists(program));
    EXPECT_TRUE(fs::exists(copies().front()));
}

TEST_F(Update, ExecutableOverPlainHttpIsNotWritten)
{
    download("client.sh", launcherScript, false);
    resources.updateExecutable("/client.sh");
    EXPECT_TRUE(copies().empty());
}

TEST_F(Update, ShortExecutableNameEndsTheProcess)
{
    EXPECT_EXIT(resources.updateExecutable("ab"), ::testing::ExitedWithCode(255), "Invalid executable name");
    EXPECT_EXIT(resources.updateExecutable("/nothing.sh"), ::testing::ExitedWithCode(255),
                "Cannot find executable: nothing.sh in downloads");
}

// --- the work-directory search, in a child process ------------------------------

namespace {

// Runs the probe copied into `bin` with `cwd` as its current directory and
// returns what it printed; the child is killed after ten seconds.
std::string runProbe(const fs::path& bin, const fs::path& cwd)
{
    const fs::path exe = bin / "probe";
    std::error_code ec;
    fs::create_directories(bin);
    fs::create_hard_link(ZANTOR_WORKDIR_PROBE, exe, ec);
    if(ec)
        fs::copy_file(ZANTOR_WORKDIR_PROBE, exe, fs::copy_options::overwrite_existing);

    testsupport::ChildProcess probe(exe, {}, cwd);
    if(!probe.started())
        return "spawn failed";
    if(!probe.wait(10s))
        return "timeout";
    return probe.output();
}

} // namespace

TEST(WorkDir, FirstCandidateHoldingInitLuaIsChosenAndStaysMounted)
{
    struct Case
    {
        const char* label;
        std::vector<std::string> holders; // folders below the tree that hold init.lua
        std::string expected;             // relative to the program's folder "tree/bin/"
    };
    const Case cases[] = {
        { "current directory first", { "cwd", "tree/bin" }, "CWD" },
        { "program directory", { "tree/bin", "tree/bin/game_data" }, "" },
        { "game_data below the program", { "tree/bin/game_data", "tree" }, "/game_data/" },
        { "parent of the program", { "tree", "tree/share/zantor" }, "../" },
        { "share folder", { "tree/share/zantor" }, "../share/zantor/" },
        { "none", {}, "none" },
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir dir;
        fs::create_directories(dir / "cwd");
        for(const auto& holder : c.holders)
            dir.write(holder + "/init.lua", "-- " + holder);

        const std::string printed = runProbe(dir / "tree/bin", dir / "cwd");
        if(c.expected == "none") {
            EXPECT_EQ(printed, "none\n");
            continue;
        }
        const std::string base = (dir / "tree/bin").string() + "/";
        const std::string workDir = c.expected == "CWD" ? (dir / "cwd").string() + "/" : base + c.expected;
        EXPECT_EQ(printed, "found " + workDir + "\n-- " + c.holders.front() + "\n");
    }
}
