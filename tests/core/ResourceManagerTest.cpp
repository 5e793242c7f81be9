/*
 * Exercises a resource manager that reads through a virtual tree of mounted directories and zip
 * packages and writes into one chosen directory. A fixture gives each test a temporary directory
 * and an initialised manager; the tests put real files there, mount some of them and compare what
 * virtual paths return with what is on disk. Mount order decides which of several files with one
 * name is read, so several checks pair a read with the list of search paths. Other tests plug in
 * callbacks for the script directory, the drawing thread and downloads, or fork processes that
 * share one new user directory.
 */
#include "core/ResourceManager.h"
#include "core/Crypt.h"
#include "support/ExceptionMessage.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>
#include <physfs.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::messageOf;

namespace {

class Resources : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before init and before any getUserDir call, so the user directory falls inside the
        // temporary directory and not in the real profile of whoever runs the tests.
        setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
        resources.init(program_invocation_name);
    }
    void TearDown() override { resources.terminate(); }

    // A real directory text as the scripts pass it: with a trailing "/".
    std::string dirText(const std::string& relative) const { return (dir / relative).string() + "/"; }

    std::string read(const std::string& path) const { return resources.readFileContents(path); }

    // Declared before the manager, so it is destroyed after it: members go in reverse order.
    testsupport::TempDir dir;
    ResourceManager resources;
};

} // namespace

TEST_F(Resources, FirstMountedEntryWinsAndFrontEntriesShadowIt)
{
    dir.write("a/x.txt", "from a");
    dir.write("b/x.txt", "from b");
    dir.write("b/only-b.txt", "b");
    dir.write("c/x.txt", "from c");

    ASSERT_TRUE(resources.addSearchPath(dirText("a")));
    ASSERT_TRUE(resources.addSearchPath(dirText("b")));
    EXPECT_EQ(read("/x.txt"), "from a");
    EXPECT_EQ(read("/only-b.txt"), "b");

    // The second argument puts the entry in front: the order becomes c, a, b, and "/x.txt" changes
    // from a's copy to c's without a or b being remounted.
    ASSERT_TRUE(resources.addSearchPath(dirText("c"), true));
    EXPECT_EQ(read("/x.txt"), "from c");
    EXPECT_EQ(resources.getSearchPaths(), (std::deque<std::string>{ dirText("c"), dirText("a"), dirText("b") }));

    EXPECT_TRUE(resources.removeSearchPath(dirText("c")));
    EXPECT_EQ(read("/x.txt"), "from a");
    EXPECT_EQ(resources.getSearchPaths(), (std::deque<std::string>{ dirText("a"), dirText("b") }));
    // The entry is already gone, so a second removal reports false.
    EXPECT_FALSE(resources.removeSearchPath(dirText("c")));
}

TEST_F(Resources, SearchPathThatDoesNotMountIsTriedBelowTheKnownEntries)
{
    dir.write("game/mods/m.txt", "mod");
    ASSERT_TRUE(resources.addSearchPath(dirText("game")));
    ASSERT_TRUE(resources.addSearchPath("mods-below-game", false) == false);

    // The test creates no "mods" of its own outside "game", so the plain name is looked up below
    // the mounted entry. The stored text is that entry plus "mods", with no trailing slash, and a
    // later removal would have to deal with that form.
    ASSERT_TRUE(resources.addSearchPath("mods", true));
    EXPECT_EQ(resources.getSearchPaths().front(), dirText("game") + "mods");
    EXPECT_EQ(read("/m.txt"), "mod");
}

TEST_F(Resources, PackagesAreMountedInFrontAlphabeticallyFirstSearchedFirst)
{
    dir.write("work/same.txt", "from work");
    // b.zip is written before a.zip, so the expected order cannot come from creation order. Both
    // hold "same.txt", as does the work directory, which shows who wins among all three.
    testsupport::writeZip(dir / "work/packages/b.zip", { { "same.txt", "from b" }, { "only-b.txt", "b" } });
    testsupport::writeZip(dir / "work/packages/a.zip", { { "same.txt", "from a" }, { "sub/deep.txt", "deep" } });
    dir.write("work/packages/c.txt", "not a package");
    ASSERT_TRUE(resources.addSearchPath(dirText("work")));

    resources.searchAndAddPackages("/packages", ".zip");
    EXPECT_EQ(read("/same.txt"), "from a");
    EXPECT_EQ(read("/only-b.txt"), "b");
    EXPECT_EQ(read("/sub/deep.txt"), "deep");
    const auto paths = resources.getSearchPaths();
    // Two zips and the work directory; c.txt lacks the ".zip" ending and adds no entry.
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(fs::path(paths[0]).filename(), "a.zip");
    EXPECT_EQ(fs::path(paths[1]).filename(), "b.zip");
}

TEST_F(Resources, WriteDirectoryIsSearchedLastAndWritesLandInIt)
{
    dir.write("work/notes/a.txt", "shipped");
    fs::create_directories(dir / "write");
    ASSERT_TRUE(resources.addSearchPath(dirText("work")));
    ASSERT_TRUE(resources.setWriteDir((dir / "write").string()));
    EXPECT_EQ(resources.getWriteDir(), (dir / "write").string());

    EXPECT_FALSE(resources.writeFileContents("notes/a.txt", "written")); // no such folder yet
    EXPECT_TRUE(resources.makeDir("notes"));
    EXPECT_TRUE(resources.writeFileContents("notes/a.txt", "written"));
    // With true as the last argument the write succeeds although "fresh" was never made, unlike
    // the first write to "notes" above.
    EXPECT_TRUE(resources.writeFileContents("fresh/b.txt", "b", 1, true));
    EXPECT_EQ(testsupport::readFile(dir / "write/notes/a.txt"), "written");
    EXPECT_EQ(read("/notes/a.txt"), "shipped"); // the work directory comes first
    EXPECT_EQ(read("/fresh/b.txt"), "b");
    // The save went through a temporary file that is gone now.
    EXPECT_FALSE(fs::exists(dir / "write/notes/a.txt.part"));

    // A refused directory keeps the previous one.
    EXPECT_FALSE(resources.setWriteDir((dir / "missing").string()));
    EXPECT_EQ(resources.getWriteDir(), (dir / "write").string());
    // Writing again after the refusal shows that the old directory is still in real use, not
    // merely still reported by the getter.
    EXPECT_TRUE(resources.makeDir("made"));
    EXPECT_TRUE(fs::is_directory(dir / "write/made"));
    EXPECT_TRUE(resources.deleteFile("/fresh/b.txt"));
    EXPECT_FALSE(fs::exists(dir / "write/fresh/b.txt"));
}

TEST_F(Resources, UserWriteDirectoryLivesInTheUserProfile)
{
    const std::string userDir = resources.getUserDir();
    ASSERT_FALSE(userDir.empty());
    // The user directory ends in a slash, which is why the profile name can be appended directly
    // below.
    EXPECT_EQ(userDir, (dir / "xdg").string() + "/zavo/zantor/");

    ASSERT_TRUE(resources.setupUserWriteDir("profile-test"));
    EXPECT_EQ(resources.getWriteDir(), userDir + "profile-test");
    EXPECT_TRUE(fs::is_directory(userDir + "profile-test"));
    EXPECT_TRUE(resources.writeFileContents("hello.txt", "hi"));
    // No search path was added here: setting up the user write directory also makes its files
    // readable.
    EXPECT_EQ(read("/hello.txt"), "hi");
}

// Several clients started at once on a fresh profile all create the user
// directory; none may lose it to another's mkdir.
TEST_F(Resources, UserDirectoryIsFoundWhenAnotherProcessCreatesItAtTheSameTime)
{
    constexpr int rounds = 30;
    constexpr int processes = 6;
    int failures = 0;
    for(int round = 0; round < rounds; ++round) {
        // A new directory name for each round, so creation is contested again every time instead
        // of only in the first round.
        setenv("XDG_DATA_HOME", (dir / ("race" + std::to_string(round))).c_str(), 1);
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        std::vector<pid_t> children;
        for(int i = 0; i < processes; ++i) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if(pid == 0) {
                ::close(go[1]);
                // The read returns 0 only at end of file, which needs every copy of the pipe's
                // write end closed. That is why each child closes its inherited copy first, and
                // why the parent closes its own only after the last fork.
                char byte;
                // Every child waits for the same moment, so their mkdirs meet.
                const bool started = ::read(go[0], &byte, 1) == 0;
                // _exit leaves at once, without destructors or exit handlers, so a child never
                // runs the fixture's teardown or the rest of the test on the parent's files.
                _exit(started && !resources.getUserDir().empty() ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        for(const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            // A child killed by a signal counts as a failure too, not only one with a non-zero
            // exit code.
            failures += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(Resources, ResolvePathUsesTheRunningScriptsDirectory)
{
    // With no provider set, a relative path resolves against the root.
    EXPECT_EQ(resources.resolvePath("x"), "/x");

    resources.setSourcePathProvider([] { return std::string("modules/game"); });
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Only a relative path gets the script directory, and the empty one yields that directory with
    // a trailing slash. The slash cases fit a single pass that turns each pair into one: "///a" is
    // a pair plus a slash and gives "//a", and "////a" is two pairs and gives "//a" as well.
    for(const Case& c : { Case{ "x.lua", "/modules/game/x.lua" }, Case{ "/a//b", "/a/b" }, Case{ "///a", "//a" },
                          Case{ "////a", "//a" }, Case{ "/abs.lua", "/abs.lua" }, Case{ "", "/modules/game/" } })
        EXPECT_EQ(resources.resolvePath(c.in), c.out) << c.in;

    // A thread filling a draw pool never asks the Lua engine.
    bool asked = false;
    resources.setSourcePathProvider([&] {
        asked = true;
        return std::string("modules/game");
    });
    resources.setDrawingThreadQuery([] { return true; });
    EXPECT_EQ(resources.resolvePath("x"), "/x");
    EXPECT_FALSE(asked);
}

TEST_F(Resources, ExistenceAndReadingFollowTheVirtualTree)
{
    dir.write("work/file.txt", "content");
    dir.write("work/empty.txt", "");
    fs::create_directories(dir / "work/folder");
    ASSERT_TRUE(resources.addSearchPath(dirText("work")));

    EXPECT_TRUE(resources.fileExists("/file.txt"));
    EXPECT_FALSE(resources.fileExists("/folder"));
    EXPECT_TRUE(resources.directoryExists("/folder"));
    EXPECT_FALSE(resources.directoryExists("/file.txt"));
    EXPECT_EQ(read("/empty.txt"), "");

    const std::string message = messageOf([&] { read("missing.txt"); });
    // rfind with position 0 is a "starts with" test. The message must name the resolved path, with
    // its leading slash, and the size check then demands that some reason follows the colon.
    EXPECT_EQ(message.rfind("unable to open file '/missing.txt': ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("unable to open file '/missing.txt': ").size());

    std::stringstream empty;
    resources.readFileStream("/empty.txt", empty);
    // An empty file leaves the stream at end of file straight away, so a caller can test eof()
    // before reading anything.
    EXPECT_TRUE(empty.eof());
    std::stringstream full;
    resources.readFileStream("/file.txt", full);
    std::string word;
    full >> word;
    EXPECT_EQ(word, "content");

    EXPECT_EQ(resources.getRealDir("/file.txt"), (dir / "work").string() + "/");
    // An unknown file gives an empty text, not an exception.
    EXPECT_EQ(resources.getRealDir("/none.txt"), "");
    EXPECT_EQ(resources.getFileName("/a/b/c.png"), "c.png");
    EXPECT_GT(resources.getFileTime("/file.txt"), 116444736000000000LL);
}

TEST_F(Resources, VirtualPathsNeverLeaveTheMountedDirectories)
{
    // The file really exists just outside the mounted directory, so the refusals below cannot be
    // explained by a missing file.
    dir.write("secret.txt", "outside");
    dir.write("work/inside.txt", "inside");
    fs::create_directories(dir / "work/write");
    ASSERT_TRUE(resources.addSearchPath(dirText("work")));
    ASSERT_TRUE(resources.setWriteDir((dir / "work/write").string()));

    // The paths climb from the root, climb from a relative name, climb through an existing folder,
    // and name the file by its absolute path on disk.
    for(const std::string& path : std::vector<std::string>{ "/../secret.txt", "../secret.txt",
                                                            "/write/../../secret.txt", (dir / "secret.txt").string() }) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(resources.fileExists(path));
        EXPECT_THROW(read(path), std::exception);
        EXPECT_THROW(resources.openFile(path), std::exception);
    }
    EXPECT_FALSE(resources.writeFileContents("../escaped.txt", "x"));
    EXPECT_FALSE(resources.writeFileContents("/../../escaped.txt", "x"));
    // These are the places the two writes would reach if ".." were followed from work/write: one
    // step up is "work", two steps up is the temporary directory itself.
    EXPECT_FALSE(fs::exists(dir / "work/escaped.txt"));
    EXPECT_FALSE(fs::exists(dir / "escaped.txt"));
    EXPECT_FALSE(resources.deleteFile("/../secret.txt"));
    EXPECT_TRUE(fs::exists(dir / "secret.txt"));
}

TEST_F(Resources, DownloadsAreServedFromMemory)
{
    std::map<std::string, DownloadedFilePtr> downloads;
    downloads["ui/x.png"] = std::make_shared<DownloadedFile>(DownloadedFile{ "png bytes", true });
    std::vector<std::string> asked;
    // The lookup receives the name without the "/downloads/" prefix, and a null result means there
    // is no such download.
    resources.setDownloadLookup([&](const std::string& name) -> DownloadedFilePtr {
        asked.push_back(name);
        const auto it = downloads.find(name);
        return it == downloads.end() ? nullptr : it->second;
    });

    EXPECT_TRUE(resources.fileExists("/downloads/ui/x.png"));
    EXPECT_FALSE(resources.fileExists("/downloads/ui/y.png"));
    EXPECT_TRUE(resources.directoryExists("/downloads"));
    EXPECT_EQ(read("/downloads/ui/x.png"), "png bytes");
    EXPECT_EQ(asked.front(), "ui/x.png");
    EXPECT_THROW(read("/downloads/ui/y.png"), std::exception);
}

TEST_F(Resources, ListingsAreSortedAndRecursiveListingsHoldOnlyFiles)
{
    dir.write("one/b.txt", "b");
    dir.write("one/a/z.txt", "z");
    dir.write("two/c.txt", "c");
    dir.write("two/a/y.txt", "y");
    ASSERT_TRUE(resources.addSearchPath(dirText("one")));
    ASSERT_TRUE(resources.addSearchPath(dirText("two")));

    // Folder "a" exists in both mounts but is listed once, and a plain listing includes folders as
    // well as files.
    EXPECT_EQ(resources.listDirectoryFiles("/"), (std::vector<std::string>{ "a", "b.txt", "c.txt" }));
    // The second argument switches from bare names to full virtual paths. The two files come from
    // different mounts and are still sorted as one list.
    EXPECT_EQ(resources.listDirectoryFiles("/a", true), (std::vector<std::string>{ "/a/y.txt", "/a/z.txt" }));
    EXPECT_EQ(resources.listDirectoryFiles("/", true, false, true),
              (std::vector<std::string>{ "/a/y.txt", "/a/z.txt", "/b.txt", "/c.txt" }));
    EXPECT_TRUE(resources.listDirectoryFiles("/none").empty());
    // A zero byte ends the path for the file system: such a path names no
    // folder (a module's "\0/abs/*" script entry once listed the root into
    // itself without end).
    EXPECT_TRUE(resources.listDirectoryFiles(std::string("\0/a", 3), true, false, true).empty());
    // The explicit length keeps the zero bytes; a plain literal would stop at the first. Cut
    // there, the path would be "/a", which does hold files here, so an empty result proves the
    // whole text was considered.
    EXPECT_TRUE(resources.listDirectoryFiles(std::string("/a\0\0", 4), true).empty());
}

TEST_F(Resources, FileTypesAndGuessedPaths)
{
    EXPECT_TRUE(resources.isFileType("a.txt.bak", "bak"));
    // Ending in the same letters is not enough; the dot must be there.
    EXPECT_FALSE(resources.isFileType("abak", "bak"));
    EXPECT_EQ(resources.guessFilePath("init", "lua"), "init.lua");
    EXPECT_EQ(resources.guessFilePath("init.lua", "lua"), "init.lua");
}

TEST_F(Resources, RealDirectoryListingMountsWhatItLists)
{
    dir.write("real/top.txt", "top");
    dir.write("real/sub/inner.txt", "inner");
    fs::create_directory_symlink(dir / "real", dir / "real/sub/loop"); // never entered
    // The first flag chooses bare names over full paths, the second descends into subfolders.
    auto files = resources.getDirectoryFiles((dir / "real").string(), true, true);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{ "inner.txt", "top.txt" }));
    // Readable at the root and not as "/sub/inner.txt", so the subfolder was mounted as an entry
    // of its own.
    EXPECT_EQ(read("/inner.txt"), "inner");
    EXPECT_EQ(read("/top.txt"), "top");

    auto full = resources.getDirectoryFiles((dir / "real").string(), false, false);
    EXPECT_EQ(full, (std::vector<std::string>{ (dir / "real/top.txt").generic_string() }));
    EXPECT_TRUE(resources.getDirectoryFiles((dir / "nothing").string(), true, true).empty());
}

TEST_F(Resources, ChecksumsAreCrc32TextAndCachedByPath)
{
    dir.write("work/abc.txt", "abc");
    dir.write("work/sub/zero.txt", "");
    ASSERT_TRUE(resources.addSearchPath(dirText("work")));

    EXPECT_EQ(resources.fileChecksum("/abc.txt"), "352441c2");
    dir.write("work/abc.txt", "changed");
    EXPECT_EQ(resources.fileChecksum("/abc.txt"), "352441c2"); // cached, not re-read

    // A missing file gives an empty text that is not cached, so the checksum appears once the file
    // exists.
    EXPECT_EQ(resources.fileChecksum("/later.txt"), "");
    dir.write("work/later.txt", "abc");
    EXPECT_EQ(resources.fileChecksum("/later.txt"), "352441c2");

    const auto all = resources.filesChecksums();
    EXPECT_EQ(all.size(), 3u);
    // The full listing reports the sum of the present content, although the single-file call had
    // kept the old one.
    EXPECT_EQ(all.at("/abc.txt"), Crypt::crc32("changed"));
    // The text is hexadecimal without zero padding, so the empty file's CRC of zero is a single
    // digit.
    EXPECT_EQ(all.at("/sub/zero.txt"), "0");

    EXPECT_EQ(resources.selfChecksum(), ""); // no program path yet
    // On Linux this path leads to the running test binary itself.
    resources.setExecutablePath("/proc/self/exe");
    const std::string self = resources.selfChecksum();
    EXPECT_EQ(self, Crypt::crc32(testsupport::readFile("/proc/self/exe")));
    EXPECT_EQ(resources.createArchive({ { "a", "b" } }), "");
    EXPECT_TRUE(resources.decompressArchive("anything").empty());
}
