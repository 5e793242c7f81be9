/*
 * Turns rects, tiles, frames and triangles into vertices, with source rects going to a parallel
 * texture array. Shapes given without a source add positions only, so the pairing by index holds
 * only while textured and untextured shapes are not mixed in one buffer.
 */
#include "graphics/CoordsBuffer.h"

void CoordsBuffer::addRect(const Rect& dest) { m_vertexArray.addRect(dest); }
void CoordsBuffer::addRect(const TRect<float>& dest) { m_vertexArray.addRect(dest); }

void CoordsBuffer::addRect(const Rect& dest, const Rect& src)
{
    m_vertexArray.addRect(dest);
    m_textureCoordArray.addRect(src);
}

void CoordsBuffer::addRect(const TRect<float>& dest, const Rect& src)
{
    m_vertexArray.addRect(dest);
    m_textureCoordArray.addRect(src);
}

void CoordsBuffer::addTiledRect(const Rect& dest, const Rect& src)
{
    // A valid source is at least one pixel each way, so both loops advance.
    if (!dest.isValid() || !src.isValid())
        return;
    const int H = dest.bottom() - dest.top(), W = dest.right() - dest.left();
    const int sh = src.height(), sw = src.width();
    for (int y = 0; y <= H + 1; y += sh) {
        for (int x = 0; x <= W + 1; x += sw) {
            int bottom = y + sh - 1, srcBottom = src.bottom();
            if (bottom > H) {
                srcBottom -= bottom - H;
                bottom = H;
            }
            int right = x + sw - 1, srcRight = src.right();
            if (right > W) {
                // Cuts as many texels as pixels: a 4-wide source over a 10-wide dest has W = 9, so
                // the tile at x = 8 ends at 9 instead of 11 and srcRight drops by 2.
                srcRight -= right - W;
                right = W;
            }
            // A tile that starts past the last pixel would be empty.
            if (right < x || bottom < y)
                continue;
            m_vertexArray.addRect(Rect(Point(dest.left() + x, dest.top() + y), Point(dest.left() + right, dest.top() + bottom)));
            m_textureCoordArray.addRect(Rect(Point(src.left(), src.top()), Point(srcRight, srcBottom)));
        }
    }
}

void CoordsBuffer::addOutlineRect(const Rect& rect, int width)
{
    if (!rect.isValid() || width <= 0)
        return;
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom(), w = width;
    // Each strip leaves one corner to its neighbour, so corners are not blended twice: a 10x10
    // rect at the origin with width 2 gets top x 0-7, right y 0-7, bottom x 2-9 and left y 2-9.
    m_vertexArray.addRect(Rect(Point(x1, y1), Point(x2 - w, y1 + w - 1)));     // top
    m_vertexArray.addRect(Rect(Point(x2 - w + 1, y1), Point(x2, y2 - w)));     // right
    m_vertexArray.addRect(Rect(Point(x1 + w, y2 - w + 1), Point(x2, y2)));     // bottom
    m_vertexArray.addRect(Rect(Point(x1, y1 + w), Point(x1 + w - 1, y2)));     // left
}

void CoordsBuffer::addTriangle(const Point& a, const Point& b, const Point& c) { m_vertexArray.addTriangle(a, b, c); }

void CoordsBuffer::append(const CoordsBuffer& other)
{
    m_vertexArray.append(other.m_vertexArray);
    m_textureCoordArray.append(other.m_textureCoordArray);
}

void CoordsBuffer::clear()
{
    // Emptied together, since leftover texels would pair with the next vertices added.
    m_vertexArray.clear();
    m_textureCoordArray.clear();
}

void CoordsBuffer::uploadBuffers()
{
    m_vertexArray.upload();
    m_textureCoordArray.upload();
}
