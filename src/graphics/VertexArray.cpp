/*
 * Collects 2-D vertices in a float list in memory and mirrors that list in a GL array buffer once
 * it is large enough. Each change to the list resets m_uploaded, so the next upload() looks at the
 * values again and compares them with m_inBuffer, its record of what the buffer holds, before
 * sending anything. The buffer is created by the first upload that needs it, and the destructor
 * hands its deletion to g_graphics.
 */
#include "graphics/VertexArray.h"

#include <GLES2/gl2.h>

#include "core/Logger.h"
#include "graphics/Graphics.h"

VertexArray::VertexArray() { m_values.reserve(64); }

VertexArray::~VertexArray()
{
    // The lambda keeps its own copy of the id, since m_buffer is freed with this object.
    if (m_buffer)
        if (const uint32_t id = m_buffer->id)
            g_graphics.scheduleGLDeletion([id] { glDeleteBuffers(1, &id); });
}

void VertexArray::addRect(const Rect& rect)
{
    const float left = float(rect.left()), top = float(rect.top());
    const float right = float(rect.right() + 1), bottom = float(rect.bottom() + 1);
    putRect(left, top, right, bottom);
}

void VertexArray::addRect(const TRect<float>& rect)
{
    const float left = rect.left(), top = rect.top();
    const float right = rect.right() + 1.0f, bottom = rect.bottom() + 1.0f;
    putRect(left, top, right, bottom);
}

void VertexArray::addTriangle(const Point& a, const Point& b, const Point& c)
{
    const float v[6] = {float(a.x), float(a.y), float(b.x), float(b.y), float(c.x), float(c.y)};
    append(v, 6);
}

// Text and tile quads are added by the thousand per layout: the six corners
// are written in place rather than copied in through a range insert.
void VertexArray::putRect(float left, float top, float right, float bottom)
{
    const size_t n = m_values.size();
    m_values.resize(n + 12);
    float* v = m_values.data() + n;
    v[0] = left, v[1] = top, v[2] = right, v[3] = top, v[4] = left, v[5] = bottom;
    v[6] = left, v[7] = bottom, v[8] = right, v[9] = top, v[10] = right, v[11] = bottom;
    m_uploaded = false;
}

void VertexArray::append(const float* values, size_t count)
{
    m_values.insert(m_values.end(), values, values + count);
    m_uploaded = false;
}

void VertexArray::clear()
{
    m_values.clear();
    m_uploaded = false;
}

void VertexArray::upload()
{
    // Small arrays are drawn straight from memory.
    const size_t bytes = m_values.size() * sizeof(float);
    // 41 floats are 164 bytes and stay in memory, 42 are 168 and go on. A small list leaves
    // m_uploaded false, so isCached() is false even while an older buffer exists.
    if (m_uploaded || bytes <= 167)
        return;
    if (!m_buffer) {
        GLuint id = 0;
        glGenBuffers(1, &id);
        if (!id)
            g_logger.fatal("Unable to create hardware buffer.");
        m_buffer = std::make_unique<HardwareBuffer>(HardwareBuffer{GL_ARRAY_BUFFER, id});
    }
    m_uploaded = true;
    if (m_values == m_inBuffer)
        return;
    glBindBuffer(m_buffer->target, m_buffer->id);
    const auto size = GLsizeiptr(bytes & ~size_t(3));
    // Storage only grows: after 480 bytes, an upload of 240 overwrites the first half and
    // m_bufferBytes stays 480.
    if (bytes <= m_bufferBytes) {
        glBufferSubData(m_buffer->target, 0, size, m_values.data());
    } else {
        glBufferData(m_buffer->target, size, m_values.data(), GL_DYNAMIC_DRAW);
        m_bufferBytes = bytes;
    }
    m_inBuffer = m_values;
}
