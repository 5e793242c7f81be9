#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

// A folder of the target's own under the temporary directory, made on first
// use and removed with all it holds when the target exits. libFuzzer ends a
// run that crashed, timed out or was interrupted without running exit
// handlers, so the folder's name holds the process id, and the first use in
// a later run removes the folders of processes that are gone: no run leaves
// files behind for longer than the next.
namespace fuzzing {

inline void removeFoldersOfEndedRuns(const std::filesystem::path& parent)
{
    const std::string prefix = "zantor-fuzz-";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        if (pid <= 0 || *end != '-' || pid == long(::getpid()))
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

inline const std::filesystem::path& temporaryFolder()
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path parent = std::filesystem::temp_directory_path();
        removeFoldersOfEndedRuns(parent);
        std::string name = (parent / ("zantor-fuzz-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        if (!mkdtemp(name.data()))
            std::abort();
        return std::filesystem::path(name);
    }();
    // Registered once the name is made, so that it runs before the name is
    // destroyed at exit; registered while making it, it would run after.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }) == 0;
    (void)removedAtExit;
    return folder;
}

} // namespace fuzzing
