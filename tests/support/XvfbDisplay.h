#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace testsupport {

// A private X server with a screen of the given size, for the tests that
// need a display of another size than the one every window test runs
// under (with-xvfb.sh): the server picks a free display number itself.
class XvfbDisplay
{
public:
    XvfbDisplay(int width, int height, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N" once the server is up, else empty.
    const std::string& name() const { return m_name; }
    std::string output() const { return m_server ? m_server->output() : std::string(); }

private:
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_server;
    std::string m_name;
};

} // namespace testsupport
