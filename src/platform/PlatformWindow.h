#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/InputEvent.h"
#include "stdext/Point.h"
#include "stdext/Size.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;

// The platform-independent half of the application window: geometry and
// flags, the key state table with its auto-repeat, the modifier and mouse
// button bits, the one current input event, the callbacks and key listeners.
//
// Threads: the window belongs to the main thread, which creates it, pumps its
// events and runs the key rules and the callbacks. Operations that change the
// window may be called from any thread; the concrete window posts their work to
// g_mainDispatcher (run at once when called on the main thread). The accessors
// may be called from any thread: every field they read is an atomic written by
// the main thread.
class PlatformWindow
{
public:
    using OnCloseCallback = std::function<void()>;
    using OnResizeCallback = std::function<void(const Size&)>;
    using OnInputEventCallback = std::function<void(const InputEvent&)>;

    PlatformWindow();
    virtual ~PlatformWindow() = default;
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    virtual void init() = 0;
    virtual void terminate() = 0;

    virtual void move(const Point& pos) = 0;
    virtual void resize(const Size& size) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void maximize() = 0;
    virtual void poll() = 0;
    virtual void swapBuffers() = 0;
    // Looks, without a request to the display server, whether it has closed
    // the connection since the last poll; false once it is lost. A frame is
    // drawn only after this says yes, because the GL driver talks to the
    // server while it draws and does not survive a dead connection.
    virtual bool checkConnection() { return !m_connectionLost; }
    virtual void showMouse() = 0;
    virtual void hideMouse() = 0;
    virtual void displayFatalError(std::string_view /*message*/) {}

    // Checks the image (4 channels, 32x32) and makes a cursor of it; the new
    // cursor's id (0, 1, 2 ... in loading order) or -1.
    virtual int loadMouseCursor(const std::string& file, const Point& hotSpot);
    virtual void setMouseCursor(int cursorId) = 0;
    virtual void restoreMouseCursor() = 0;

    virtual void setTitle(std::string_view title) = 0;
    virtual void setMinimumSize(const Size& minimumSize) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setVerticalSync(bool enable) = 0;
    virtual void setIcon(const std::string& iconFile) = 0;
    virtual void setClipboardText(std::string_view text) = 0;

    virtual Size getDisplaySize() = 0;
    virtual std::string getClipboardText() = 0;
    virtual std::string getPlatformType() = 0;

    void setOnClose(const OnCloseCallback& onClose) { m_onClose = onClose; }
    void setOnResize(const OnResizeCallback& onResize) { m_onResize = onResize; }
    void setOnInputEvent(const OnInputEventCallback& onInputEvent) { m_onInputEvent = onInputEvent; }
    void addKeyListener(const OnInputEventCallback& listener) { m_keyListeners.push_back(listener); }
    // Called once, on the main thread, when the connection to the display
    // server is lost; the window does nothing with the display from then on
    // and the program is expected to end.
    void setOnConnectionLost(const OnCloseCallback& onLost) { m_onConnectionLost = onLost; }
    bool isConnectionLost() const { return m_connectionLost; }

    Size getSize() const { return m_size.load(); }
    int getWidth() const { return getSize().width(); }
    int getHeight() const { return getSize().height(); }
    Point getPosition() const { return m_position.load(); }
    int getX() const { return getPosition().x; }
    int getY() const { return getPosition().y; }
    Size getUnmaximizedSize() const { return m_unmaximizedSize.load(); }
    Point getUnmaximizedPos() const { return m_unmaximizedPos.load(); }
    Size getMinimumSize() const { return m_minimumSize.load(); }
    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }
    Point getMousePosition() const { return m_mousePosition.load(); }
    int getKeyboardModifiers() const { return m_keyboardModifiers.load(std::memory_order_relaxed); }

    bool isKeyPressed(Fw::Key keyCode) const;
    bool isMouseButtonPressed(Fw::MouseButton mouseButton) const;
    bool isVisible() const { return m_visible; }
    bool hasFocus() const { return m_focused; }
    bool isFullscreen() const { return m_fullscreen; }
    bool isMaximized() const { return m_maximized; }
    bool isVerticalSync() const { return m_vsync; }
    float getDisplayDensity() const { return m_displayDensity; }
    void setDisplayDensity(float density) { m_displayDensity = density; }
    void setKeyDelay(Fw::Key keyCode, uint8_t delay);
    // Main thread: true once after the system lost or never had the window's
    // picture (first shown, uncovered), so that it is drawn again.
    bool takeExposure() { return std::exchange(m_exposed, false); }
    // Main thread: true when a swap leaves the back buffer holding the frame
    // it showed, so that the next frame need only be drawn where it differs.
    bool isBackBufferPreserved() const { return m_backBufferPreserved; }

    static constexpr int KeyCount = Fw::KeyLast + 1;

protected:
    virtual int internalLoadMouseCursor(const Image& image, const Point& hotSpot) = 0;
    // The checks of loadMouseCursor on an image already read.
    int loadMouseCursor(const ImagePtr& image, const Point& hotSpot);
    // Image::load, with the file system's exceptions logged as errors.
    static ImagePtr loadImageFile(const std::string& file);

    // Key rules, run on the main thread by the event handling and poll.
    void processKeyDown(Fw::Key keyCode);
    void processKeyUp(Fw::Key keyCode);
    void releaseAllKeys();
    void repeatPressedKeys();

    // Writers of the fields other threads read (main thread only).
    void setKeyboardModifiers(int modifiers);
    void setMousePosition(const Point& pos);
    void fireInputEvent();
    void fireKeyListeners();

    // Two ints packed into one lock-free atomic, so another thread never sees
    // half of a point or size.
    template<class T>
    class AtomicPair
    {
    public:
        explicit AtomicPair(const T& value) : m_bits(pack(value)) {}
        T load() const { return unpack(m_bits.load(std::memory_order_relaxed)); }
        void store(const T& value) { m_bits.store(pack(value), std::memory_order_relaxed); }
        AtomicPair& operator=(const T& value) { store(value); return *this; }
        operator T() const { return load(); }

    private:
        static uint64_t pack(const T& v) { return (uint64_t(uint32_t(first(v))) << 32) | uint32_t(second(v)); }
        static T unpack(uint64_t bits) { return T(int32_t(uint32_t(bits >> 32)), int32_t(uint32_t(bits))); }
        static int first(const Point& p) { return p.x; }
        static int second(const Point& p) { return p.y; }
        static int first(const Size& s) { return s.width(); }
        static int second(const Size& s) { return s.height(); }
        std::atomic<uint64_t> m_bits;
    };

    struct KeyState
    {
        int64_t firstPressTicks = 0;
        int64_t lastPressTicks = 0;
        std::atomic<bool> pressed{ false };
        std::atomic<uint8_t> delay{ 30 };
    };

    std::unordered_map<int, Fw::Key> m_keyMap;
    std::array<KeyState, KeyCount> m_keysState;
    int64_t m_lastKeysPoll;

    AtomicPair<Size> m_size{ Size(600, 480) };
    AtomicPair<Size> m_minimumSize{ Size(600, 480) };
    AtomicPair<Point> m_position{ Point(0, 0) };
    AtomicPair<Size> m_unmaximizedSize{ Size(-1, -1) };
    AtomicPair<Point> m_unmaximizedPos{ Point(0, 0) };
    InputEvent m_inputEvent;
    std::atomic<int32_t> m_mouseButtonStates{ 0 };
    std::atomic<bool> m_visible{ false };
    std::atomic<bool> m_focused{ false };
    std::atomic<bool> m_fullscreen{ false };
    std::atomic<bool> m_maximized{ false };
    std::atomic<bool> m_vsync{ false };
    std::atomic<float> m_displayDensity{ 1.0f };
    bool m_exposed = true;
    bool m_backBufferPreserved = false;
    std::atomic<bool> m_connectionLost{ false };

    OnCloseCallback m_onClose;
    OnCloseCallback m_onConnectionLost;
    OnResizeCallback m_onResize;
    OnInputEventCallback m_onInputEvent;
    std::vector<OnInputEventCallback> m_keyListeners;

private:
    // Copies of the current event's modifiers and mouse position for readers
    // on other threads.
    std::atomic<int32_t> m_keyboardModifiers{ 0 };
    AtomicPair<Point> m_mousePosition{ Point(0, 0) };
};

// The application's one window (the X11 window behind this interface).
extern PlatformWindow& g_window;
