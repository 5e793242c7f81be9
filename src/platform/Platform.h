#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Operating-system services for the scripts and the framework: the device the
// program runs as, processes, temporary and current directories, plain file
// operations, opening URLs and folders with the desktop's opener, and a few
// facts about the machine. Nothing here throws or logs; failures come back as
// false, 0 or empty text.
//
// Threads: every operation is a plain call on the calling thread. The device is
// set only by start-up code on the main thread; the launcher only by start-up
// code and tests. A deferred openUrl/openDir runs on g_dispatcher.
//
// The event dispatchers sit above this layer: the platform code reaches the
// main thread (which owns the window and Xlib) and the game-logic thread
// through core/ThreadPosts.h.
class Platform
{
public:
    enum DeviceType : int32_t
    {
        DeviceUnknown = 0,
        Desktop = 1,
        Mobile = 2,
        Browser = 3,
        Console = 4,
    };

    enum OperatingSystem : int32_t
    {
        OsUnknown = 0,
        Windows = 1,
        Linux = 2,
        macOS = 3,
        Android = 4,
        iOS = 5,
    };

    struct Device
    {
        DeviceType type = Desktop;
        OperatingSystem os = Linux;
    };

    // Starts a program given as an argument vector (argv[0] is the program);
    // returns whether it could be started. Used by openUrl and openDir.
    using Launcher = std::function<bool(const std::vector<std::string>& argv)>;

    void setDevice(Device device) { m_device = device; }
    Device getDevice() const { return m_device; }

    std::string getDeviceShortName(DeviceType type = DeviceUnknown) const;
    std::string getOsShortName(OperatingSystem os = OsUnknown) const;
    DeviceType getDeviceTypeByName(std::string_view name) const;
    OperatingSystem getOsByName(std::string_view name) const;

    bool isDesktop() const { return m_device.type == Desktop; }
    bool isMobile() const { return m_device.type == Mobile; }
    bool isBrowser() const { return m_device.type == Browser; }
    bool isConsole() const { return m_device.type == Console; }

    // Starts the program with the arguments as its argv (no shell, nothing
    // added to the name). The child is reaped in the background.
    bool spawnProcess(std::string process, const std::vector<std::string>& args);
    int getProcessId() const;
    // Processes are found by the WM_CLASS class name of a top-level window on
    // the X server, the owner taken from _NET_WM_PID and confirmed in /proc.
    bool isProcessRunning(std::string_view name) const;
    bool killProcess(std::string_view name);

    std::string getTempPath() const;
    std::string getCurrentDir() const;
    bool fileExists(std::string file) const;
    bool copyFile(std::string from, std::string to) const;
    bool removeFile(std::string file) const;
    // Last-write time in 100-nanosecond intervals since 1601-01-01 UTC; 0 when
    // the file cannot be queried.
    uint64_t getFileModificationTime(std::string file) const;

    // Only http:// and https:// URLs are opened ("http://" is put in front of
    // text without any scheme); openDir only opens an existing directory. Both
    // hand the target to xdg-open as one argument. Without `now` the open runs
    // on g_dispatcher 50 ms later and the result is true once accepted.
    bool openUrl(std::string url, bool now = false);
    bool openDir(std::string path, bool now = false);

    std::string getCPUName() const;
    double getTotalSystemMemory() const;
    std::string getOSName() const;

    // The program openUrl/openDir start; tests replace it so that no browser
    // or file manager is started. An empty launcher restores the default.
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }

    // The URL openUrl would hand to the launcher, or "" when it is refused.
    static std::string normalizeUrl(std::string_view url);

private:
    bool launch(const std::vector<std::string>& argv);
    bool openDeferred(std::vector<std::string> argv, bool now);

    Device m_device;
    Launcher m_launcher;
};

extern Platform g_platform;
