#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/PlatformWindow.h"

// Opaque forms of the Xlib and EGL handles, so that this header pulls in no
// system window headers.
struct _XDisplay;
union _XEvent;

// The application window on an X server: one top-level window with an EGL
// window surface and an OpenGL ES 3 context, its event pump, cursors, icon,
// clipboard (the CLIPBOARD selection), fullscreen and maximize through the
// window manager's EWMH hints, and vertical sync.
//
// Threads: only the main thread calls Xlib. Window-changing operations post
// their work to g_mainDispatcher; getClipboardText, showMouse, hideMouse and
// loadMouseCursor may be called from any thread and hand their X work to the
// main thread; getDisplaySize reads a snapshot taken by init.
class X11Window : public PlatformWindow
{
public:
    X11Window();
    ~X11Window() override;

    void init() override;
    void terminate() override;

    void move(const Point& pos) override;
    void resize(const Size& size) override;
    void show() override;
    void hide() override;
    void maximize() override;
    void poll() override;
    void swapBuffers() override;
    bool checkConnection() override;
    void showMouse() override;
    void hideMouse() override;
    void displayFatalError(std::string_view message) override;

    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;

    void setTitle(std::string_view title) override;
    void setMinimumSize(const Size& minimumSize) override;
    void setFullscreen(bool fullscreen) override;
    void setVerticalSync(bool enable) override;
    void setIcon(const std::string& file) override;
    void setClipboardText(std::string_view text) override;

    Size getDisplaySize() override { return m_displaySize.load(); }
    std::string getClipboardText() override;
    std::string getPlatformType() override { return "X11-EGL"; }

    // The X window id (0 before init); for tests and the platform services.
    unsigned long getNativeWindow() const { return m_window; }

    // Maps a keysym and the Num Lock state to the key the window reports
    // (0 for keys reported only as text or as modifier bits).
    Fw::Key retranslateKeysym(unsigned long keysym, bool numLockOn) const;

protected:
    int internalLoadMouseCursor(const Image& image, const Point& hotSpot) override;

private:
    static constexpr int MinWidth = 32;
    static constexpr int MaxWidth = 7680;
    static constexpr int MinHeight = 32;
    static constexpr int MaxHeight = 4320;
    // How long a thread other than the main thread waits for the main
    // thread to do its X work.
    static constexpr auto MarshalTimeout = std::chrono::milliseconds(3000);

    struct Atoms
    {
        unsigned long wmProtocols = 0;
        unsigned long wmDeleteWindow = 0;
        unsigned long netWmPing = 0;
        unsigned long netWmName = 0;
        unsigned long netWmIconName = 0;
        unsigned long netWmIcon = 0;
        unsigned long netWmPid = 0;
        unsigned long netWmState = 0;
        unsigned long netWmStateFullscreen = 0;
        unsigned long netWmStateMaximizedVert = 0;
        unsigned long netWmStateMaximizedHorz = 0;
        unsigned long utf8String = 0;
        unsigned long clipboard = 0;
        unsigned long targets = 0;
        unsigned long text = 0;
        unsigned long incr = 0;
        unsigned long selectionProperty = 0;
    };

    void internalCreateWindow();
    void internalCreateGLContext();
    void internalRestoreGLContext();
    void internalDestroyCursors();
    float readDisplayDensity();
    // Xlib's handler of a broken connection, in place of its exit(): marks
    // the loss, after which Xlib answers every call without doing anything.
    static void markConnectionLost(_XDisplay* display, void* window);
    // Main thread: whether Xlib may be called with the display, false once
    // the connection was found broken (which is then logged, once).
    bool hasLiveDisplay();

    void handleEvent(_XEvent& event);
    void handleConfigure(int x, int y, int width, int height, bool synthetic);
    void handleMouseMove(int x, int y);
    void handleKeyPress(_XEvent& event);
    void handleButton(_XEvent& event, bool press);
    void handleSelectionRequest(_XEvent& event);
    void readWindowState();
    int modifiersFromState(unsigned int state) const;
    void updateSize(bool forced);

    bool isMainThread() const;
    void sendWmState(bool add, unsigned long first, unsigned long second);
    void writeWmStateProperty();
    void applyCursor();
    void updateSizeHints();
    std::string internalGetClipboardText();
    bool waitForSelection(unsigned long target, std::string& bytes, unsigned long& type);

    _XDisplay* m_display = nullptr;
    std::string m_displayName;
    bool m_lossUnreported = false;
    int m_screen = 0;
    unsigned long m_rootWindow = 0;
    unsigned long m_window = 0;
    unsigned long m_colormap = 0;
    unsigned long m_lastEventTime = 0;
    bool m_mapped = false;
    bool m_detectableAutoRepeat = false;
    Atoms m_atoms;
    Size m_configuredSize{ 600, 480 };

    // Cursors by id. Loading may happen on another thread: it keeps the
    // pixels, and the main thread makes the X cursor from them when it first
    // needs it (or when the posted creation runs).
    struct CursorSlot
    {
        unsigned long cursor = 0;
        std::vector<uint32_t> argb; // premultiplied, until the cursor is made
        int width = 0, height = 0, hotX = 0, hotY = 0;
    };
    unsigned long makeCursor(int id);
    std::mutex m_cursorsMutex;
    std::vector<CursorSlot> m_cursors;
    unsigned long m_cursor = 0;
    unsigned long m_defaultCursor = 0;
    unsigned long m_hiddenCursor = 0;
    bool m_mouseHidden = false;

    std::atomic<bool> m_hidden{ true };
    AtomicPair<Size> m_displaySize{ Size(0, 0) };

    // The text the window offers on the CLIPBOARD selection, in Latin-1.
    std::mutex m_clipboardMutex;
    std::string m_clipboardText;
    std::atomic<bool> m_ownsClipboard{ false };

    void* m_eglDisplay = nullptr;
    void* m_eglConfig = nullptr;
    void* m_eglContext = nullptr;
    void* m_eglSurface = nullptr;
};
