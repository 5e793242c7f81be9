#pragma once

#include <string>

// How this program was built, as the application reports it to the scripts
// and writes it into crash reports.
namespace BuildInfo {

std::string compiler(); // for example "GCC 12.2"
std::string arch();     // "x64", "x86", "arm64" ...
std::string date();     // the compiler's __DATE__, for example "Dec 15 2026"
std::string type();     // the CMake build type, for example "RelWithDebInfo"

} // namespace BuildInfo
