#pragma once

#include <string>

namespace testsupport {

// An OpenGL ES 2.0 context made current on the calling thread without any
// window: Mesa's surfaceless EGL platform with a pbuffer surface of the given
// size (or no surface at all when pbuffers are not offered), so GL tests need
// no X server. Render into frame buffers, or into the pbuffer's default
// frame buffer when hasDefaultFramebuffer() is true.
class GLContext
{
public:
    explicit GLContext(int width = 800, int height = 600);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    bool isValid() const { return m_context != nullptr; }
    bool hasDefaultFramebuffer() const { return m_surface != nullptr; }
    const std::string& error() const { return m_error; }

private:
    void* m_display = nullptr;
    void* m_context = nullptr;
    void* m_surface = nullptr;
    std::string m_error;
};

} // namespace testsupport
