/*
 * Brings GL-backed drawing up and down: init() reads the driver's strings and limits, sets the
 * loaded flag and creates the global painter, and terminate() undoes the last two. The flag
 * decides the fate of GL deletions: scheduleGLDeletion() checks it when called and, for a posted
 * deletion, again when the main thread runs it.
 */
#include "graphics/Graphics.h"

#include <GLES2/gl2.h>

#include "runtime/EventDispatcher.h"
#include "core/Logger.h"
#include "graphics/Painter.h"
#include "graphics/TextureManager.h"
#include "stdext/format.h"
#include "stdext/thread.h"
#include "core/StartupOrder.h"

Graphics g_graphics ZANTOR_STARTUP(Graphics);

namespace {

void readString(GLenum name, std::string& out)
{
    if (const GLubyte* text = glGetString(name))
        out = reinterpret_cast<const char*>(text);
}

std::string queryString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

} // namespace

void Graphics::init()
{
    readString(GL_VENDOR, m_vendor);
    readString(GL_RENDERER, m_renderer);
    readString(GL_VERSION, m_version);
    readString(GL_EXTENSIONS, m_extensions);

    g_logger.info(stdext::format_string("GPU %s", queryString(GL_RENDERER)));
    g_logger.info(stdext::format_string("OpenGL %s", queryString(GL_VERSION)));

    glEnable(GL_BLEND);

    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    // -1 means that no limit was set yet, so the driver's value is taken. A limit of 4096 survives
    // a driver value of 8192 but drops to 2048 if the driver reports that.
    if (m_maxTextureSize == -1 || maxTextureSize < m_maxTextureSize)
        m_maxTextureSize = maxTextureSize;

    m_alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &m_alphaBits);

    m_loaded.store(true, std::memory_order_release);

    Painter* previous = g_painter;
    g_painter = new Painter;
    delete previous;

    g_textures.setEmptyTexture(std::make_shared<Texture>());
}

void Graphics::terminate()
{
    // The painter goes while the flag is still set, so a GL deletion scheduled during its
    // destruction is run, not dropped.
    delete g_painter;
    g_painter = nullptr;
    m_loaded.store(false, std::memory_order_release);
}

void Graphics::scheduleGLDeletion(std::function<void()> deletion)
{
    if (!isLoaded())
        return;
    if (stdext::thread_index() == g_mainThreadIndex) {
        deletion();
        return;
    }
    // The context may be gone by the time the main thread gets to it.
    g_mainDispatcher.addEvent([deletion = std::move(deletion)] {
        if (g_graphics.isLoaded())
            deletion();
    });
}
