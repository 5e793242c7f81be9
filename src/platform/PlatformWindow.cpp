/*
 * Turns raw key presses and releases into input events, keeps the key state behind them, and
 * checks cursor images before the concrete window makes cursors of them. A press marks the key and
 * sends a down and a press event; repeated polling then sends further press events until the
 * release clears the mark. The key events are built in the one shared event object, which is reset
 * for each and handed to the callback by reference, so a receiver must copy what it wants to keep.
 */
#include "platform/PlatformWindow.h"

#include "core/Clock.h"
#include "core/Logger.h"
#include "image/Image.h"
#include "stdext/format.h"

// Starting from the present time makes the first repeat poll wait its full 10 ms.
PlatformWindow::PlatformWindow() : m_lastKeysPoll(g_clock.millis()) {}

ImagePtr PlatformWindow::loadImageFile(const std::string& file)
{
    try {
        return Image::load(file);
    } catch (const std::exception& e) {
        g_logger.error(e.what());
        return nullptr;
    }
}

bool PlatformWindow::isKeyPressed(Fw::Key keyCode) const
{
    if (keyCode >= KeyCount)
        return false;
    return m_keysState[keyCode].pressed;
}

bool PlatformWindow::isMouseButtonPressed(Fw::MouseButton mouseButton) const
{
    // Read once, so that the whole answer rests on one snapshot even if the main thread changes
    // the bits meanwhile.
    const int32_t states = m_mouseButtonStates;
    if (mouseButton == Fw::MouseNoButton)
        return states != 0;
    // Only the low five bits of a larger code count: the shift wraps as the
    // scripts expect.
    const uint32_t mask = 1u << (static_cast<uint32_t>(mouseButton) % 32u);
    return (static_cast<uint32_t>(states) & mask) == mask;
}

void PlatformWindow::setKeyDelay(Fw::Key keyCode, uint8_t delay)
{
    if (keyCode >= KeyCount)
        return;
    m_keysState[keyCode].delay = delay;
}

// Written twice: into the current event for the callbacks, and into the atomic copy that other
// threads read.
void PlatformWindow::setKeyboardModifiers(int modifiers)
{
    m_inputEvent.keyboardModifiers = modifiers;
    m_keyboardModifiers.store(modifiers, std::memory_order_relaxed);
}

void PlatformWindow::setMousePosition(const Point& pos)
{
    m_inputEvent.mousePosition = pos;
    m_mousePosition.store(pos);
}

void PlatformWindow::fireInputEvent()
{
    if (m_onInputEvent)
        m_onInputEvent(m_inputEvent);
}

// A listener must not add another one while this runs, because growing the vector would invalidate
// the loop.
void PlatformWindow::fireKeyListeners()
{
    for (const auto& listener : m_keyListeners)
        listener(m_inputEvent);
}

void PlatformWindow::processKeyDown(Fw::Key keyCode)
{
    if (keyCode == Fw::KeyUnknown || keyCode >= KeyCount)
        return;

    KeyState& state = m_keysState[keyCode];
    // Further downs of a held key are dropped here; repeats come from repeatPressedKeys alone.
    if (state.pressed)
        return;

    // Marked before the callbacks run, so that isKeyPressed already answers true inside them.
    state.pressed = true;
    state.lastPressTicks = -1;

    m_inputEvent.reset(Fw::KeyDownInputEvent);
    m_inputEvent.keyCode = keyCode;
    if (!m_onInputEvent)
        return;
    m_onInputEvent(m_inputEvent);

    m_inputEvent.reset(Fw::KeyPressInputEvent);
    m_inputEvent.keyCode = keyCode;
    // Both stamps start equal: the first stays fixed to measure how long the key is held, the last
    // moves with each repeat.
    state.lastPressTicks = state.firstPressTicks = g_clock.millis();
    m_onInputEvent(m_inputEvent);
}

void PlatformWindow::processKeyUp(Fw::Key keyCode)
{
    if (keyCode == Fw::KeyUnknown || keyCode >= KeyCount)
        return;

    // Releasing Num Lock changes what the keypad keys mean, so the keypad keys
    // held under the old meaning are released first.
    if (keyCode == Fw::KeyNumLock) {
        for (int k = Fw::KeyNumpad0; k <= Fw::KeyNumpad9; ++k) {
            if (m_keysState[k].pressed)
                processKeyUp(static_cast<Fw::Key>(k));
        }
    }

    KeyState& state = m_keysState[keyCode];
    // A release without a recorded press sends nothing, so a key let go by releaseAllKeys gets no
    // second key-up when its real release arrives.
    if (!state.pressed)
        return;
    state.pressed = false;
    if (m_onInputEvent) {
        m_inputEvent.reset(Fw::KeyUpInputEvent);
        m_inputEvent.keyCode = keyCode;
        m_onInputEvent(m_inputEvent);
    }
}

void PlatformWindow::releaseAllKeys()
{
    for (int k = 1; k < KeyCount; ++k) {
        if (m_keysState[k].pressed)
            processKeyUp(static_cast<Fw::Key>(k));
    }
    // Cleared after the key-up callbacks, which can still read the old modifiers. The mouse
    // buttons are dropped without an event.
    setKeyboardModifiers(0);
    m_mouseButtonStates = 0;
}

void PlatformWindow::repeatPressedKeys()
{
    const int64_t now = g_clock.millis();
    if (now - m_lastKeysPoll < 10)
        return;
    m_lastKeysPoll = now;

    // With a delay of 30 and a press at 1000, polls at 1016, 1032, 1048 and 1064 send repeats at
    // 1032 and 1064, carrying 32 and 64 as repeat ticks.
    for (int k = 0; k < KeyCount; ++k) {
        KeyState& state = m_keysState[k];
        if (!state.pressed || now - state.lastPressTicks < state.delay)
            continue;
        if (m_onInputEvent) {
            m_inputEvent.reset(Fw::KeyPressInputEvent);
            m_inputEvent.keyCode = static_cast<Fw::Key>(k);
            m_inputEvent.autoRepeatTicks = static_cast<int32_t>(now - state.firstPressTicks);
            m_onInputEvent(m_inputEvent);
        }
        // Counting from now rather than from the due time means a late poll sends one repeat, not
        // a burst to catch up.
        state.lastPressTicks = now;
    }
}

int PlatformWindow::loadMouseCursor(const std::string& file, const Point& hotSpot)
{
    const ImagePtr image = loadImageFile(file);
    if (!image) {
        g_logger.logFunc(Fw::LogError, stdext::format_string("unable to load cursor image file %s", file),
                         __PRETTY_FUNCTION__);
        return -1;
    }
    return loadMouseCursor(image, hotSpot);
}

// The image must not be null; the overload taking a file name checks that before calling.
int PlatformWindow::loadMouseCursor(const ImagePtr& image, const Point& hotSpot)
{
    if (image->getBpp() != 4) {
        g_logger.error("the cursor image must have 4 channels");
        return -1;
    }
    if (image->getWidth() != 32 || image->getHeight() != 32) {
        g_logger.error("the cursor image must have 32x32 dimension");
        return -1;
    }
    return internalLoadMouseCursor(*image, hotSpot);
}
