/*
 * Asks the system for the current directory, file times and the processor and system names, and
 * starts programs. The queries read afresh on each call and cache nothing. Only spawn_process
 * leaves something running: the child, and a detached thread that waits for it.
 */
#include "stdext/system.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string trimmed(std::string text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has no first character to keep, and npos must not reach substr.
    if(first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

namespace stdext {

std::string current_dir()
{
    std::error_code ec;
    auto dir = std::filesystem::current_path(ec);
    if(ec)
        return {};
    std::string text = dir.generic_string();
    // The root directory already ends in a slash and gets no second one.
    if(text.empty() || text.back() != '/')
        text += '/';
    return text;
}

uint64_t file_modification_time(const std::string& file)
{
    struct stat st {};
    if(stat(file.c_str(), &st) != 0)
        return 0;
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr int64_t epochOffset = 11644473600LL;
    const int64_t seconds = static_cast<int64_t>(st.st_mtim.tv_sec) + epochOffset;
    // Times before 1601 would wrap to huge values in the unsigned cast.
    if(seconds < 0)
        return 0;
    // A second holds 10,000,000 units of 100 ns, so 1970-01-01 gives 116444736000000000.
    return static_cast<uint64_t>(seconds) * 10000000ULL + static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100;
}

bool spawn_process(const std::vector<std::string>& args)
{
    if(args.empty() || args.front().empty())
        return false;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers lead into the strings of args, which must stay unchanged until posix_spawn
    // returns. The list has to end with a null pointer.
    for(const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The child starts with no signal blocked, whichever thread starts it
    // (the window's thread holds SIGPIPE back for itself).
    posix_spawnattr_t attributes;
    if(posix_spawnattr_init(&attributes) != 0)
        return false;
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without this flag the mask set above is ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the first argument must be a path to the program.
    const int spawned = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if(spawned != 0)
        return false;
    // Reap the child whenever it ends so that no zombie stays behind.
    std::thread([pid] {
        // waitpid blocks until the child ends, hence the separate thread; a signal that interrupts
        // it only restarts the wait.
        int status = 0;
        while(waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

std::string cpu_name()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while(std::getline(in, line)) {
        // The first matching line with a colon decides.
        if(line.rfind("model name", 0) != 0)
            continue;
        const auto colon = line.find(':');
        if(colon != std::string::npos)
            return trimmed(line.substr(colon + 1));
    }
    return {};
}

std::string os_name()
{
    std::ifstream in("/etc/os-release");
    std::string line;
    while(std::getline(in, line)) {
        if(line.rfind("PRETTY_NAME=", 0) != 0)
            continue;
        // 12 is the length of "PRETTY_NAME=".
        std::string value = trimmed(line.substr(12));
        // Two characters are required so that a lone quote is not taken for a pair.
        if(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return {};
}

} // namespace stdext
