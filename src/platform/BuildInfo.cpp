/*
 * Answers from the compiler's predefined macros and one build definition, so the values are fixed
 * when this code is compiled.
 */
#include "platform/BuildInfo.h"

#ifndef ZANTOR_BUILD_TYPE
#define ZANTOR_BUILD_TYPE "Unknown"
#endif

namespace BuildInfo {

std::string compiler()
{
#if defined(__clang__)
    // Clang defines __GNUC__ as well, so it must be tested first or it would be reported as GCC.
    return "Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__);
#elif defined(__GNUC__)
    return "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__);
#else
    return "Unknown";
#endif
}

std::string arch()
{
#if defined(__x86_64__)
    return "x64";
#elif defined(__i386__)
    return "x86";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

std::string date() { return __DATE__; }

std::string type() { return ZANTOR_BUILD_TYPE; }

} // namespace BuildInfo
