#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes a report when the process dies of a fatal signal (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT): the program's identity and build, the crash date,
// the exception and a backtrace of the crashing thread. The report goes to
// standard output and is appended to "crashreport.log" in the directory that
// was current when the handler was installed; then the signal's default
// action ends the process.
//
// Everything the handler needs is prepared at install time (alternate stack,
// directory descriptor, build lines), so the handler itself only formats into
// a fixed buffer and calls write(2).
namespace CrashHandler {

void install();
void uninstall();
bool isInstalled();

// The application's name, version, revision and commit as the report shows
// them; called by the application whenever one of them changes.
void setApplicationInfo(std::string_view name, std::string_view version, std::string_view revision,
                        std::string_view commit);

// The report's name of a Windows-style exception code (the codes that the
// signals are translated to), "Unknown exception" for any other.
const char* getExceptionName(uint32_t code);

// The exception code that a signal and its si_code are reported as.
uint32_t exceptionCodeForSignal(int signo, int code);

} // namespace CrashHandler
