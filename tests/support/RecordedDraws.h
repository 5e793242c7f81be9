#pragma once

#include <algorithm>
#include <vector>

#include "graphics/DrawPoolManager.h"
#include "graphics/VertexArray.h"

namespace testsupport {

// One rectangle a draw pool recorded: where, from which part of which
// texture (none for a filled rectangle), in which colour and program.
struct RecordedRect
{
    Rect dest;
    Rect src;
    TexturePtr texture;
    Color color;
    PainterShaderProgramPtr program;
    // The pool's opacity for the draw.
    float opacity = 1.0f;
    Matrix3 transform;
};

// The bounds of the six vertices of a rectangle starting at float `first`.
inline Rect rectOfVertices(const VertexArray& vertices, size_t first)
{
    const float* v = vertices.vertices() + first;
    float left = v[0], top = v[1], right = v[0], bottom = v[1];
    for (size_t i = 0; i < 12; i += 2) {
        left = std::min(left, v[i]);
        right = std::max(right, v[i]);
        top = std::min(top, v[i + 1]);
        bottom = std::max(bottom, v[i + 1]);
    }
    return Rect(int(left), int(top), int(right - left), int(bottom - top));
}

// What the pool's last published recording holds, as rectangles in replay
// order (an outline gives its four sides).
inline std::vector<RecordedRect> recordedRects(DrawPoolType type)
{
    std::vector<RecordedRect> rects;
    for (const DrawPool::QueuedDraw& draw : g_drawPool.get(type)->getRenderList()) {
        if (!draw.coords)
            continue;
        const VertexArray& vertices = draw.coords->getVertexArray();
        for (size_t i = 0; i + 12 <= vertices.floatCount(); i += 12)
            rects.push_back({ rectOfVertices(vertices, i), rectOfVertices(draw.coords->getTextureCoordArray(), i),
                              draw.state.texture, draw.state.color, draw.state.shaderProgram, draw.state.opacity,
                              draw.state.transformMatrix });
    }
    return rects;
}

// Records one frame of the pool with fill, whatever the previous frame
// showed, and hands the recording over as the main thread would (without GL
// that only takes it), so the next frame can be recorded: what it recorded.
template<typename Fill>
std::vector<RecordedRect> recordFrame(DrawPoolType type, const Fill& fill)
{
    g_drawPool.preDraw(type, fill, nullptr, Rect(), Rect(), Color::alpha, true);
    std::vector<RecordedRect> rects = recordedRects(type);
    g_drawPool.drawPool(type);
    return rects;
}

} // namespace testsupport
