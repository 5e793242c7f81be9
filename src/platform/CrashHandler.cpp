#include "platform/CrashHandler.h"

#include "core/Logger.h"
#include "platform/BuildInfo.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

// The C library declares basename itself; without this libiberty's header
// would declare it again with another signature.
#define HAVE_DECL_BASENAME 1
#include <libiberty/demangle.h>

namespace CrashHandler {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 128;
constexpr size_t kReportSize = 64 * 1024;
// The demangler keeps its work on the stack: real names of some hundred
// characters take about 50 KiB, a contrived one up to 430 bytes for each
// character. Longer names are reported as they are (the demangler refuses
// them too), and the alternate stack has room for the deepest demangling.
constexpr size_t kMaxDemangledName = 1024;
constexpr size_t kAltStackSize = 1024 * 1024;
constexpr const char* kReportName = "crashreport.log";
// The longest a report may take before the process ends without it.
constexpr unsigned kReportSeconds = 5;

// Everything the handler touches is prepared in advance: a signal handler on a
// damaged process must not allocate, lock or open anything by path lookups it
// can avoid. A signal can stop a thread inside the allocator with its lock
// held, and the handler runs on that thread: one allocation would wait for
// the lock for ever.
struct State
{
    bool installed = false;
    int directoryFd = -1;
    char directory[4096] = {};
    char reportPath[4200] = {};
    char appName[256] = {};
    char appVersion[64] = {};
    char appRevision[64] = {};
    char appCommit[64] = {};
    char compiler[64] = {};
    char arch[32] = {};
    char date[32] = {};
    char type[64] = {};
    char report[kReportSize] = {};
    size_t reportLength = 0;
    char demangled[4096] = {};
    size_t demangledLength = 0;
    struct sigaction previous[sizeof(kSignals) / sizeof(kSignals[0])] = {};
};

State g_state;
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;
alignas(16) char g_altStack[kAltStackSize];

void copyText(char* to, size_t size, std::string_view from)
{
    size_t n = std::min(size - 1, from.size());
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void append(const char* format, ...) __attribute__((format(printf, 1, 2)));
void append(const char* format, ...)
{
    if (g_state.reportLength >= kReportSize - 1)
        return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(g_state.report + g_state.reportLength, kReportSize - g_state.reportLength, format, args);
    va_end(args);
    if (n > 0)
        g_state.reportLength = std::min(kReportSize - 1, g_state.reportLength + static_cast<size_t>(n));
}

// False when a write fails.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

uintptr_t contextPc(void* context)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

uintptr_t contextSp(void* context)
{
#if defined(__x86_64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RSP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.sp);
#else
    (void)context;
    return 0;
#endif
}

// Takes the demangler's output piece by piece, cut at the buffer's end.
void collectDemangled(const char* piece, size_t size, void*)
{
    const size_t n = std::min(size, sizeof(g_state.demangled) - 1 - g_state.demangledLength);
    std::memcpy(g_state.demangled + g_state.demangledLength, piece, n);
    g_state.demangledLength += n;
    g_state.demangled[g_state.demangledLength] = '\0';
}

// The readable form of a symbol name, the name itself when it is not a
// mangled one (or too long to demangle here). Unlike __cxa_demangle, which
// always allocates, the callback form takes no memory from the allocator.
const char* demangled(const char* name)
{
    if (!name || std::strlen(name) > kMaxDemangledName)
        return name;
    g_state.demangledLength = 0;
    g_state.demangled[0] = '\0';
    if (!cplus_demangle_v3_callback(name, DMGL_PARAMS | DMGL_ANSI, collectDemangled, nullptr))
        return name;
    return g_state.demangled;
}

void buildStackTrace(void* context)
{
    void* frames[kMaxFrames];
    int count = backtrace(frames, kMaxFrames);

    // The first frames are the handler's own and the kernel's signal
    // trampoline: the report starts at the frame that crashed.
    int first = 0;
    uintptr_t pc = contextPc(context);
    for (int i = 0; i < count; ++i) {
        auto address = reinterpret_cast<uintptr_t>(frames[i]);
        if (address == pc || address == pc + 1) {
            first = i;
            break;
        }
    }

    for (int i = first, index = 0; i < count; ++i, ++index) {
        auto address = reinterpret_cast<uintptr_t>(frames[i]);
        Dl_info info{};
        bool found = dladdr(frames[i], &info) != 0;
        const char* module = found && info.dli_fname && info.dli_fname[0] ? info.dli_fname : "Unknown";
        if (found && info.dli_sname && info.dli_saddr) {
            auto offset = static_cast<unsigned long>(address - reinterpret_cast<uintptr_t>(info.dli_saddr));
            append("    %d: %s(%s+%#0lx) [0x%016lX]\n", index, module, demangled(info.dli_sname), offset,
                   static_cast<unsigned long>(address));
        } else {
            append("    %d: %s [0x%016lX]\n", index, module, static_cast<unsigned long>(address));
        }
    }
}

void handler(int signo, siginfo_t* info, void* context)
{
    if (g_handling.test_and_set()) {
        // A crash inside the report itself: give up at once.
        std::signal(signo, SIG_DFL);
        std::raise(signo);
        return;
    }

    // The report takes locks the crashed thread may hold (the loader's for
    // dladdr, the allocator's when a name needs more room to demangle): a
    // report that cannot finish must not leave a hung process behind, so the
    // timer's default action ends it.
    alarm(kReportSeconds);

    uint32_t code = exceptionCodeForSignal(signo, info ? info->si_code : 0);
    uintptr_t pc = contextPc(context);
    if (signo == SIGSEGV && info) {
        auto fault = reinterpret_cast<uintptr_t>(info->si_addr);
        uintptr_t sp = contextSp(context);
        uintptr_t distance = fault > sp ? fault - sp : sp - fault;
        if (sp != 0 && distance < 64 * 1024)
            code = 0xC00000FD;
    }

    char when[64] = {};
    time_t now = time(nullptr);
    struct tm local{};
    if (localtime_r(&now, &local))
        strftime(when, sizeof(when), "%b %d %Y %H:%M:%S", &local);

    g_state.reportLength = 0;
    append("== application crashed\n");
    append("app name: %s\n", g_state.appName);
    append("app version: %s\n", g_state.appVersion);
    append("build compiler: %s - %s\n", g_state.compiler, g_state.arch);
    append("build date: %s\n", g_state.date);
    append("build type: %s\n", g_state.type);
    append("build revision: %s (%s)\n", g_state.appRevision, g_state.appCommit);
    append("crash date: %s\n", when);
    append("exception: %s (0x%08lx)\n", getExceptionName(code), static_cast<unsigned long>(code));
    append("exception address: 0x%08lx\n", static_cast<unsigned long>(pc));
    append("  backtrace:\n");
    buildStackTrace(context);
    append("\n");

    // The report goes to standard output and, through the descriptor it
    // keeps open, into the log file the scripts chose, before anything else
    // is tried: what follows writes to the disk, which a busy machine can
    // keep waiting for a long time.
    writeAll(STDOUT_FILENO, g_state.report, g_state.reportLength);
    const int logFd = g_logger.getLogFileDescriptor();
    if (logFd >= 0)
        writeAll(logFd, g_state.report, g_state.reportLength);

    // The locks are behind; the writes below get time of their own.
    alarm(kReportSeconds);
    bool saved = false;
    if (g_state.directoryFd >= 0) {
        int fd = ::openat(g_state.directoryFd, kReportName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            saved = writeAll(fd, g_state.report, g_state.reportLength);
            saved = ::close(fd) == 0 && saved;
        }
    }
    for (const int fd : {STDOUT_FILENO, logFd}) {
        if (fd < 0)
            continue;
        if (saved) {
            writeText(fd, "Crash report saved to file ");
            writeText(fd, g_state.reportPath);
            writeText(fd, "\n");
        } else {
            writeText(fd, "ERROR: Failed to save crash report!\n");
        }
    }

    // There is no message box to click on this platform: the user reads it on
    // standard error.
    writeText(STDERR_FILENO, "Application crashed\nThe application has crashed.\n\nA crash report has been written to:\n");
    writeText(STDERR_FILENO, g_state.reportPath);
    writeText(STDERR_FILENO, "\n");

    // The default action ends the process with this signal: at once for a
    // raised signal, when the faulting instruction runs again for the others.
    std::signal(signo, SIG_DFL);
    std::raise(signo);
}

} // namespace

void setApplicationInfo(std::string_view name, std::string_view version, std::string_view revision,
                        std::string_view commit)
{
    copyText(g_state.appName, sizeof(g_state.appName), name);
    copyText(g_state.appVersion, sizeof(g_state.appVersion), version);
    copyText(g_state.appRevision, sizeof(g_state.appRevision), revision);
    copyText(g_state.appCommit, sizeof(g_state.appCommit), commit);
}

void install()
{
    if (g_state.installed)
        return;

    copyText(g_state.compiler, sizeof(g_state.compiler), BuildInfo::compiler());
    copyText(g_state.arch, sizeof(g_state.arch), BuildInfo::arch());
    copyText(g_state.date, sizeof(g_state.date), BuildInfo::date());
    copyText(g_state.type, sizeof(g_state.type), BuildInfo::type());

    if (!getcwd(g_state.directory, sizeof(g_state.directory)))
        g_state.directory[0] = '\0';
    std::snprintf(g_state.reportPath, sizeof(g_state.reportPath), "%s/%s", g_state.directory, kReportName);
    g_state.directoryFd = ::open(g_state.directory[0] ? g_state.directory : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);

    // The first backtrace loads the unwinder, which allocates: do it now, not
    // in the handler. The same for the time zone of localtime_r.
    void* warm[2];
    backtrace(warm, 2);
    tzset();

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof(g_altStack);
    sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &g_state.previous[i]);
    g_state.installed = true;
}

void uninstall()
{
    if (!g_state.installed)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &g_state.previous[i], nullptr);
    if (g_state.directoryFd >= 0)
        ::close(g_state.directoryFd);
    g_state.directoryFd = -1;
    g_state.installed = false;
}

bool isInstalled() { return g_state.installed; }

const char* getExceptionName(uint32_t code)
{
    switch (code) {
    case 0x80000001: return "Guard page";
    case 0x80000002: return "Datatype misalignment";
    case 0x80000003: return "Breakpoint";
    case 0x80000004: return "Single step";
    case 0xC0000005: return "Access violation";
    case 0xC0000006: return "In page error";
    case 0xC0000008: return "Invalid handle";
    case 0xC000001D: return "Illegal instruction";
    case 0xC0000025: return "Noncontinuable exception";
    case 0xC0000026: return "Invalid disposition";
    case 0xC000008C: return "Array bounds exceeded";
    case 0xC000008D: return "Float denormal operand";
    case 0xC000008E: return "Float divide by zero";
    case 0xC000008F: return "Float inexact result";
    case 0xC0000090: return "Float invalid operation";
    case 0xC0000091: return "Float overflow";
    case 0xC0000092: return "Float stack check";
    case 0xC0000093: return "Float underflow";
    case 0xC0000094: return "Integer divide by zero";
    case 0xC0000095: return "Integer overflow";
    case 0xC0000096: return "Privileged instruction";
    case 0xC00000FD: return "Stack overflow";
    default: return "Unknown exception";
    }
}

uint32_t exceptionCodeForSignal(int signo, int code)
{
    switch (signo) {
    case SIGSEGV:
        return 0xC0000005;
    case SIGBUS:
        return code == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGILL:
        return (code == ILL_PRVOPC || code == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return 0xC0000094;
        case FPE_INTOVF: return 0xC0000095;
        case FPE_FLTDIV: return 0xC000008E;
        case FPE_FLTOVF: return 0xC0000091;
        case FPE_FLTUND: return 0xC0000093;
        case FPE_FLTRES: return 0xC000008F;
        case FPE_FLTSUB: return 0xC000008C;
        default: return 0xC0000090;
        }
    case SIGABRT:
        // What an abort is reported as where these codes come from: a fatal
        // application exit, which the report names "Unknown exception".
        return 0x40000015;
    default:
        return 0;
    }
}

} // namespace CrashHandler
