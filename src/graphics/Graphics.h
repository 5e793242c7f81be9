#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "stdext/Size.h"

// Graphics start-up and the limits reported by the OpenGL ES 2.0
// implementation. init() and terminate() run on the main thread, which owns
// the GL context; isLoaded() is read by destructors on any thread.
class Graphics
{
public:
    void init();
    // Deletes the painter and clears the loaded flag; from then on GL objects
    // only free their memory.
    void terminate();

    bool isLoaded() const { return m_loaded.load(std::memory_order_acquire); }
    const std::string& getVendor() const { return m_vendor; }
    const std::string& getRenderer() const { return m_renderer; }
    const std::string& getVersion() const { return m_version; }
    const std::string& getExtensions() const { return m_extensions; }
    int getMaxTextureSize() const { return m_maxTextureSize; }
    // Lowers the limit (a larger driver report at init() never raises it).
    void setMaxTextureSize(int size) { m_maxTextureSize = size; }
    int getAlphaBits() const { return m_alphaBits; }
    // The window size the application last gave (its resize, on the draw
    // thread while the main loop runs); read on any thread.
    Size getViewportSize() const
    {
        const uint64_t packed = m_viewportSize.load(std::memory_order_relaxed);
        return Size(int32_t(uint32_t(packed >> 32)), int32_t(uint32_t(packed)));
    }
    void setViewportSize(const Size& size)
    {
        m_viewportSize.store((uint64_t(uint32_t(size.width())) << 32) | uint32_t(size.height()), std::memory_order_relaxed);
    }

    // Runs a GL deletion on the main thread while graphics is loaded: at once
    // when called there, else posted to g_mainDispatcher; dropped when the
    // context is gone by the time it would run.
    void scheduleGLDeletion(std::function<void()> deletion);

private:
    std::atomic<bool> m_loaded{false};
    std::string m_vendor;
    std::string m_renderer;
    std::string m_version;
    std::string m_extensions;
    int m_maxTextureSize = -1;
    int m_alphaBits = 0;
    std::atomic<uint64_t> m_viewportSize{~uint64_t(0)}; // -1 by -1
};

extern Graphics g_graphics;
