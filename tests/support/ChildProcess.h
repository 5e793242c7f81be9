#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Waits for the child process to end and reaps it, its wait status in
// `status`; a child still running at the deadline is killed and reaped, and
// the answer is false.
bool reapChild(int pid, int& status, std::chrono::milliseconds timeout);

// A program started by a test with its output captured in a file; every wait
// is bounded, and a child still running when the object goes is killed.
class ChildProcess
{
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& workingDir);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    int pid() const { return m_pid; }

    // Waits for the child to end; false when it is still running at the
    // deadline (it is killed then).
    bool wait(std::chrono::milliseconds timeout);
    // The exit status (0-255) when it exited normally, -signal when a signal
    // ended it.
    int exitStatus() const { return m_status; }

    void signal(int signo) const;
    std::string output() const;
    // Polls the output until it holds `text`, at most `timeout`.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const;

private:
    int m_pid = -1;
    int m_status = -1000;
    bool m_finished = false;
    std::filesystem::path m_outputFile;
};

} // namespace testsupport
