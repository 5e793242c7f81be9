#include "XvfbDisplay.h"

#include <csignal>
#include <sstream>

#include "support/Eventually.h"

namespace testsupport {

namespace {

// The line of the output that holds only digits: what the server writes to
// its display descriptor; its warnings share the output.
std::string displayNumberIn(const std::string& output)
{
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
            return line;
    return {};
}

} // namespace

XvfbDisplay::XvfbDisplay(int width, int height, std::chrono::milliseconds timeout)
{
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::vector<std::string> args = {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    m_server = std::make_unique<ChildProcess>("/usr/bin/Xvfb", args, m_dir.path());
    if (!m_server->started())
        return;
    std::string number;
    eventually([&] { return !(number = displayNumberIn(m_server->output())).empty(); }, timeout, {},
               std::chrono::milliseconds(20));
    if (!number.empty())
        m_name = ":" + number;
}

XvfbDisplay::~XvfbDisplay()
{
    // Ended as a user ends it, so that it removes its socket and lock file.
    if (m_server && m_server->started()) {
        m_server->signal(SIGTERM);
        m_server->wait(std::chrono::seconds(10));
    }
}

} // namespace testsupport
