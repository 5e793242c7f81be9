#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Plain operating-system calls that need neither the window nor the desktop:
// the current directory, a file's last-write time, starting a program and two
// facts about the machine. The resource manager and the crypt helpers use
// them below the platform layer, whose services hand them to the scripts.
// Nothing here throws or logs; failures come back as false, 0 or "".
namespace stdext {

// The current directory with a trailing "/".
std::string current_dir();

// Last-write time in 100-nanosecond intervals since 1601-01-01 UTC; 0 when the
// file cannot be queried.
uint64_t file_modification_time(const std::string& file);

// Starts the program argv[0] with argv as its argument vector (no shell); the
// child is reaped in the background. Whether it could be started.
bool spawn_process(const std::vector<std::string>& argv);

// The "model name" of /proc/cpuinfo.
std::string cpu_name();
// The PRETTY_NAME of /etc/os-release, without its quotes.
std::string os_name();

} // namespace stdext
