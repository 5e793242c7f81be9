#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "stdext/Point.h"
#include "stdext/Rect.h"

// A growable list of 2-D vertices (two floats each) with an optional copy in
// a GL array buffer. Filled by one thread at a time; upload() and the GL
// buffer's deletion happen on the main thread.
class VertexArray
{
public:
    VertexArray();
    ~VertexArray();
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;

    // Six vertices; the right and bottom edges are x2 + 1 and y2 + 1.
    void addRect(const Rect& rect);
    void addRect(const TRect<float>& rect);
    void addTriangle(const Point& a, const Point& b, const Point& c);
    void append(const float* values, size_t count);
    void append(const VertexArray& other) { append(other.m_values.data(), other.m_values.size()); }
    void clear();

    // Copies the values into the GL buffer when they are worth it (42 floats
    // or more) and not uploaded yet. Values refilled as the buffer already
    // holds them (a recording that drew the same again) are not copied; the
    // buffer's storage is reused while it is large enough. Main thread only.
    void upload();

    const float* vertices() const { return m_values.data(); }
    size_t floatCount() const { return m_values.size(); }
    int vertexCount() const { return int(m_values.size() / 2); }
    bool isUploaded() const { return m_uploaded; }
    // True when the last upload() put the values into a GL buffer.
    bool isCached() const { return m_uploaded && m_buffer; }
    uint32_t bufferId() const { return m_buffer ? m_buffer->id : 0; }

private:
    struct HardwareBuffer
    {
        uint32_t target;
        uint32_t id;
    };

    void putRect(float left, float top, float right, float bottom);

    bool m_uploaded = false;
    std::vector<float> m_values;
    std::unique_ptr<HardwareBuffer> m_buffer;
    // Main thread: what the GL buffer holds, and the size of its storage.
    std::vector<float> m_inBuffer;
    size_t m_bufferBytes = 0;
};
