#pragma once

#include <memory>

#include "graphics/VertexArray.h"

// Positions and texture coordinates of independent triangles. Vertex i of the
// position array pairs with texel i of the texture-coordinate array. Filled by
// one thread at a time, drawn by the painter on the main thread.
class CoordsBuffer
{
public:
    CoordsBuffer() = default;

    void addRect(const Rect& dest);
    void addRect(const TRect<float>& dest);
    void addRect(const Rect& dest, const Rect& src);
    void addRect(const TRect<float>& dest, const Rect& src);
    // Covers dest with copies of src from its top-left corner; the last
    // column and row are cut, not scaled.
    void addTiledRect(const Rect& dest, const Rect& src);
    // Four rects forming a frame of the given width inside rect.
    void addOutlineRect(const Rect& rect, int width);
    void addTriangle(const Point& a, const Point& b, const Point& c);
    void append(const CoordsBuffer& other);
    void clear();

    // Asks the painter to upload both arrays into GL buffers before each draw.
    void setHardwareCaching(bool enable) { m_hardwareCaching = enable; }
    bool isHardwareCaching() const { return m_hardwareCaching; }
    // Main thread only.
    void uploadBuffers();

    VertexArray& getVertexArray() { return m_vertexArray; }
    VertexArray& getTextureCoordArray() { return m_textureCoordArray; }
    const VertexArray& getVertexArray() const { return m_vertexArray; }
    const VertexArray& getTextureCoordArray() const { return m_textureCoordArray; }
    int getVertexCount() const { return m_vertexArray.vertexCount(); }
    int getTextureCoordCount() const { return m_textureCoordArray.vertexCount(); }

private:
    VertexArray m_vertexArray;
    VertexArray m_textureCoordArray;
    bool m_hardwareCaching = false;
};

using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;
