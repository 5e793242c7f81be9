/*
 * Answers the scripts' questions about the device, processes, files and the machine with direct
 * system calls, and opens URLs and folders through an external opener. Finding a process goes
 * through the X server: a short-lived private connection looks for a window by class, and the pid
 * found there serves both the running check and the kill. The opening calls first check their
 * target, then build an argument vector that goes to the launcher, either at once or from a
 * delayed post. Errors are turned into false, zero or empty results on the way out.
 */
#include "platform/Platform.h"

#include "core/ThreadPosts.h"
#include "stdext/system.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>
#include "core/StartupOrder.h"

Platform g_platform ZANTOR_STARTUP(Platform);

namespace {

// Filled during static start-up and never changed afterwards. Ordered maps,
// so that a walk over them is the same in every run.
const std::map<Platform::DeviceType, std::string> deviceNames ZANTOR_STARTUP(PlatformTables) = {
    { Platform::Desktop, "desktop" },
    { Platform::Mobile, "mobile" },
    { Platform::Console, "console" },
};

const std::map<Platform::OperatingSystem, std::string> osNames ZANTOR_STARTUP(PlatformTables) = {
    { Platform::Windows, "windows" },
    { Platform::Linux, "linux" },
    { Platform::macOS, "macos" },
    { Platform::Android, "android" },
    { Platform::iOS, "ios" },
};

// --- process lookup on the X server ------------------------------------------

Display* g_probeDisplay = nullptr;
// Xlib keeps one error handler for the whole process, so the probe remembers the one it replaces,
// both to forward foreign errors to it and to put it back afterwards.
int (*g_previousErrorHandler)(Display*, XErrorEvent*) = nullptr;

// Windows may vanish while they are inspected: errors on the probe's own
// connection are ignored, everything else goes to the handler in place before.
int probeErrorHandler(Display* display, XErrorEvent* event)
{
    if(display == g_probeDisplay)
        return 0;
    return g_previousErrorHandler ? g_previousErrorHandler(display, event) : 0;
}

// The link cannot be read when the process has gone or belongs to a user whose processes may not
// be inspected; both give an empty string, which the window search takes as no such process.
std::string readProcExe(pid_t pid)
{
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    return ec ? std::string() : target.string();
}

// The pid owning a top-level window whose WM_CLASS class is `name`; 0 when none.
pid_t findProcessByWindowClass(std::string_view name)
{
    if(name.empty())
        return 0;
    // One probe at a time: the display and previous handler are globals, and a second probe
    // starting in between would save the probe's own handler as the previous one.
    static std::mutex probeMutex;
    std::lock_guard lock(probeMutex);

    // A connection of its own lets the error handler tell the probe's errors from those of the
    // main window by comparing display pointers.
    Display* display = XOpenDisplay(nullptr);
    if(!display)
        return 0;
    g_probeDisplay = display;
    g_previousErrorHandler = XSetErrorHandler(probeErrorHandler);

    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    pid_t found = 0;
    Window rootReturn = 0, parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if(XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parentReturn, &children, &count)) {
        // Only direct children of the root window are looked at, and the walk stops at the first
        // one that yields a usable pid.
        for(unsigned int i = 0; i < count && found == 0; ++i) {
            XClassHint hint{};
            if(!XGetClassHint(display, children[i], &hint))
                continue;
            // The comparison is exact and case-sensitive, and must be made before the strings are
            // freed below.
            const bool match = hint.res_class && name == hint.res_class;
            if(hint.res_name)
                XFree(hint.res_name);
            if(hint.res_class)
                XFree(hint.res_class);
            if(!match)
                continue;

            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if(XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                  &after, &data) == Success && data) {
                // Xlib hands back 32-bit property items as an array of longs, which are 8 bytes
                // wide on 64-bit Linux, hence the read through unsigned long.
                if(type == XA_CARDINAL && format == 32 && items == 1) {
                    const auto pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
                    // The property is set by the client and may name a process that has ended, so
                    // the pid counts only if /proc knows it; otherwise the search goes on with the
                    // next window.
                    if(pid > 0 && !readProcExe(pid).empty())
                        found = pid;
                }
                XFree(data);
            }
        }
        if(children)
            XFree(children);
    }

    XSetErrorHandler(g_previousErrorHandler);
    g_probeDisplay = nullptr;
    XCloseDisplay(display);
    return found;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if(text.size() < prefix.size())
        return false;
    for(size_t i = 0; i < prefix.size(); ++i)
        if(std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

std::string Platform::getDeviceShortName(DeviceType type) const
{
    // The unknown type, which is the default argument, stands for the current device. A type
    // without a table entry gives an empty string.
    if(type == DeviceUnknown)
        type = m_device.type;
    const auto it = deviceNames.find(type);
    return it == deviceNames.end() ? std::string() : it->second;
}

std::string Platform::getOsShortName(OperatingSystem os) const
{
    if(os == OsUnknown)
        os = m_device.os;
    const auto it = osNames.find(os);
    return it == osNames.end() ? std::string() : it->second;
}

Platform::DeviceType Platform::getDeviceTypeByName(std::string_view name) const
{
    // The reverse lookup walks the table, which is short, and needs the exact lower-case name; no
    // match gives the unknown type.
    for(const auto& [type, shortName] : deviceNames)
        if(shortName == name)
            return type;
    return DeviceUnknown;
}

Platform::OperatingSystem Platform::getOsByName(std::string_view name) const
{
    for(const auto& [os, shortName] : osNames)
        if(shortName == name)
            return os;
    return OsUnknown;
}

// Goes straight to the spawn helper, so a launcher set with setLauncher has no effect here.
bool Platform::spawnProcess(std::string process, const std::vector<std::string>& args)
{
    std::vector<std::string> argv;
    argv.reserve(args.size() + 1);
    argv.push_back(std::move(process));
    argv.insert(argv.end(), args.begin(), args.end());
    return stdext::spawn_process(argv);
}

int Platform::getProcessId() const { return static_cast<int>(getpid()); }

bool Platform::isProcessRunning(std::string_view name) const { return findProcessByWindowClass(name) != 0; }

bool Platform::killProcess(std::string_view name)
{
    const pid_t pid = findProcessByWindowClass(name);
    if(pid == 0)
        return false;
    // SIGTERM asks the process to end and can be handled or ignored by it, so true means the
    // signal was sent, not that the process is gone.
    return kill(pid, SIGTERM) == 0;
}

// Ends in a slash, so a file name can be appended directly.
std::string Platform::getTempPath() const { return "/tmp/"; }

std::string Platform::getCurrentDir() const { return stdext::current_dir(); }

// Follows symbolic links: a link to a missing target counts as absent, and a directory is not a
// file here.
bool Platform::fileExists(std::string file) const
{
    struct stat st {};
    return stat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Platform::copyFile(std::string from, std::string to) const
{
    std::error_code ec;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec) && !ec;
}

bool Platform::removeFile(std::string file) const { return unlink(file.c_str()) == 0; }

uint64_t Platform::getFileModificationTime(std::string file) const { return stdext::file_modification_time(file); }

std::string Platform::normalizeUrl(std::string_view url)
{
    if(startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://"))
        return std::string(url);

    // Any other scheme (file:, javascript:, ftp:, mailto: ...) is refused. A
    // colon followed by a digit is a port ("localhost:8080"), not a scheme.
    size_t i = 0;
    if(!url.empty() && std::isalpha(static_cast<unsigned char>(url[0]))) {
        while(i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' || url[i] == '-' ||
                                 url[i] == '.'))
            ++i;
        if(i < url.size() && url[i] == ':' && !(i + 1 < url.size() && std::isdigit(static_cast<unsigned char>(url[i + 1]))))
            return {};
    }
    if(url.empty())
        return {};
    return "http://" + std::string(url);
}

// A set launcher takes the place of the spawn helper. It is looked up when the open is carried
// out, so for a deferred open the one in place at that moment counts.
bool Platform::launch(const std::vector<std::string>& argv)
{
    if(m_launcher)
        return m_launcher(argv);
    return stdext::spawn_process(argv);
}

bool Platform::openDeferred(std::vector<std::string> argv, bool now)
{
    if(now)
        return launch(argv);
    // The post owns the argument vector, since the caller's copy is gone by then. The launch
    // result is dropped, so a later failure to start is not reported.
    ThreadPosts::toLogicThreadLater([this, argv = std::move(argv)] { launch(argv); }, 50);
    return true;
}

bool Platform::openUrl(std::string url, bool now)
{
    std::string target = normalizeUrl(url);
    if(target.empty())
        return false;
    return openDeferred({ "/usr/bin/xdg-open", std::move(target) }, now);
}

bool Platform::openDir(std::string path, bool now)
{
    std::error_code ec;
    if(path.empty() || !std::filesystem::is_directory(path, ec))
        return false;
    // An absolute path never starts with "-", so xdg-open cannot take it for
    // an option.
    auto absolute = std::filesystem::absolute(path, ec);
    if(ec)
        return false;
    // The path is tidied as text only, without resolving links: "/a/./b/../c" becomes "/a/c".
    return openDeferred({ "/usr/bin/xdg-open", absolute.lexically_normal().string() }, now);
}

std::string Platform::getCPUName() const { return stdext::cpu_name(); }

double Platform::getTotalSystemMemory() const
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 for a value it cannot tell, which must not enter the product.
    if(pages <= 0 || pageSize <= 0)
        return 0.0;
    // The result is in bytes. Multiplying as doubles keeps the product from overflowing a 32-bit
    // long: 4194304 pages of 4096 bytes give 17179869184.
    return static_cast<double>(pages) * static_cast<double>(pageSize);
}

std::string Platform::getOSName() const { return stdext::os_name(); }
