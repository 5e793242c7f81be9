/*
 * Spawns a program with stdout and stderr sent to one file, then polls that file or the process
 * until a deadline. The pid stays -1 when the spawn fails, which turns waiting and signalling into
 * no-ops. Once a wait has reaped the child, the finished flag keeps later calls away from its pid.
 */
#include "ChildProcess.h"

#include "Eventually.h"
#include "TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::filesystem::path& workingDir)
    : m_outputFile(workingDir / ("child-" + std::to_string(getpid()) + "-" + std::to_string(rand()) + ".out"))
{
    std::vector<std::string> argvStrings;
    argvStrings.push_back(program.string());
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argvStrings, which must be complete by now and outlive the spawn.
    for (auto& s : argvStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Actions run in the order added: stdout is opened before stderr is duplicated from it, and
    // before the directory change, so a relative output path still resolves from the parent's
    // directory.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_finished) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove(m_outputFile, ec);
}

bool reapChild(int pid, int& status, std::chrono::milliseconds timeout)
{
    if (eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout, {}, std::chrono::milliseconds(5)))
        return true;
    // SIGKILL cannot be caught, so the blocking wait that follows collects the child.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

bool ChildProcess::wait(std::chrono::milliseconds timeout)
{
    if (m_pid <= 0)
        return false;
    if (m_finished)
        return true;
    int status = 0;
    // Set before reaping because both outcomes reap the child, after which its pid may be reused.
    m_finished = true;
    if (!reapChild(m_pid, status, timeout))
        return false;
    // Exit code 3 gives 3; death by SIGKILL gives -9.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return true;
}

void ChildProcess::signal(int signo) const
{
    // Without the guard, a pid of -1 would make kill address every process the user may signal.
    if (m_pid > 0 && !m_finished)
        kill(m_pid, signo);
}

std::string ChildProcess::output() const { return readFile(m_outputFile); }

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const
{
    return eventually([&] { return output().find(text) != std::string::npos; }, timeout, {}, std::chrono::milliseconds(20));
}

} // namespace testsupport
