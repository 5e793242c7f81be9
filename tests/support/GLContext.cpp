/*
 * Brings up EGL in stages: display, initialisation, config, context, optional surface, then making
 * the context current. A stage that fails puts its message in m_error and returns with m_context
 * still null, which is what isValid() reports. The destructor undoes the stages that were reached,
 * going by which handles are set.
 */
#include "support/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

namespace testsupport {

GLContext::GLContext(int width, int height)
{
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        m_error = "no surfaceless EGL display";
        return;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        m_error = "eglInitialize failed";
        return;
    }
    // Stored as soon as initialisation succeeds, so the destructor terminates the display even if
    // a later step fails.
    m_display = display;
    eglBindAPI(EGL_OPENGL_ES_API);

    const EGLint pbufferConfig[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                    EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
    const EGLint anyConfig[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed with zero matches, so the count is tested as well.
    bool pbuffer = eglChooseConfig(display, pbufferConfig, &config, 1, &count) && count > 0;
    if (!pbuffer && !(eglChooseConfig(display, anyConfig, &config, 1, &count) && count > 0)) {
        m_error = "no ES 2 config";
        return;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        m_error = "eglCreateContext failed";
        return;
    }
    EGLSurface surface = EGL_NO_SURFACE;
    if (pbuffer) {
        const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
    }
    if (!eglMakeCurrent(display, surface, surface, context)) {
        // Neither handle is in a member yet, so the destructor would not release them.
        eglDestroyContext(display, context);
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display, surface);
        m_error = "eglMakeCurrent failed";
        return;
    }
    m_context = context;
    m_surface = surface == EGL_NO_SURFACE ? nullptr : surface;
}

GLContext::~GLContext()
{
    if (!m_display)
        return;
    // EGL puts off destroying a context or surface while it is current, so both are released
    // first.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_surface)
        eglDestroySurface(m_display, m_surface);
    if (m_context)
        eglDestroyContext(m_display, m_context);
    eglTerminate(m_display);
}

} // namespace testsupport
