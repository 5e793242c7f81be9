#include "graphics/DrawPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <absl/hash/hash.h>

#include "core/Clock.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "graphics/PainterShaderProgram.h"

namespace {

uint64_t fnv1a(uint32_t value)
{
    uint64_t h = 0xCBF29CE484222325ULL;
    for (int i = 0; i < 4; ++i) {
        h ^= (value >> (8 * i)) & 0xFF;
        h *= 0x100000001B3ULL;
    }
    return h;
}

// Both corners: two draws that share a corner but differ in size are
// different draws.
uint64_t rectHash(uint64_t h, const Rect& r)
{
    h = hashCombine(h, pointHash(r.left(), r.top()));
    return hashCombine(h, pointHash(r.right(), r.bottom()));
}

const Matrix3 kIdentity;

} // namespace

uint64_t DrawPool::computeStateHash(const PoolState& s, const Color& color, const Texture* texture) const
{
    uint64_t h = 0;
    if (m_frameBufferDepth != 0)
        h = m_frameBufferCounter + kHashGolden;
    if (m_frameBufferDepth >= 0)
        // Draws inside different captures (or depths) never share a state.
        h = hashCombine(h, uint64_t(m_frameBufferCounter) << 8 | uint64_t(m_frameBufferDepth + 1));
    if (s.blendEquation != BLEND_EQUATION_ADD)
        h = hashCombine(h, fnv1a(s.blendEquation));
    if (s.compositionMode != 0)
        h = hashCombine(h, fnv1a(uint32_t(s.compositionMode)));
    if (s.opacity < 1.f) {
        uint32_t bits = 0;
        if (s.opacity != 0.f)
            std::memcpy(&bits, &s.opacity, sizeof(bits));
        h = hashCombine(h, bits);
    }
    if (s.clipRect.isValid())
        h = rectHash(h, s.clipRect);
    if (s.shaderProgram)
        h = hashCombine(h, s.shaderProgram->hash());
    if (s.transformMatrix.hash() != kIdentity.hash())
        h = hashCombine(h, s.transformMatrix.hash());
    if (color.rgba() != Color::white.rgba())
        h = hashCombine(h, color.rgba());
    if (texture)
        h = hashCombine(h, texture->getHash());
    return h;
}

CoordsBufferPtr DrawPool::takeCoordsBuffer()
{
    auto& cache = m_coordsCaches[m_recordingCache];
    if (cache.inUse < cache.buffers.size()) {
        auto& buffer = cache.buffers[cache.inUse++];
        buffer->clear();
        return buffer;
    }
    // Uploaded to GL buffers that the next recordings handed the same slot
    // reuse: a draw that records the same vertices again is not copied to
    // the driver again.
    cache.buffers.push_back(std::make_shared<CoordsBuffer>());
    cache.buffers.back()->setHardwareCaching(true);
    ++cache.inUse;
    return cache.buffers.back();
}

DrawPool::QueuedDraw& DrawPool::newQueuedDraw(std::vector<QueuedDraw>& list, const Color& color, const TexturePtr& texture,
                                              uint64_t hash)
{
    auto& draw = list.emplace_back();
    draw.state = state();
    draw.state.color = color;
    draw.state.texture = texture;
    draw.state.hash = hash;
    draw.coords = takeCoordsBuffer();
    draw.captured = m_frameBufferDepth >= 0;
    return draw;
}

void DrawPool::addCoords(CoordsBuffer& buffer, const DrawShape& shape, const CoordsBufferPtr& given)
{
    if (given) {
        buffer.append(*given);
        return;
    }
    switch (shape.kind) {
        case DrawShape::RECT:
            if (shape.src.isValid())
                buffer.addRect(shape.dest, shape.src);
            else
                buffer.addRect(shape.dest);
            break;
        case DrawShape::TRIANGLE:
            buffer.addTriangle(shape.a, shape.b, shape.c);
            break;
        case DrawShape::TILED_RECT:
            buffer.addTiledRect(shape.dest, shape.src);
            break;
        case DrawShape::OUTLINE:
            buffer.addOutlineRect(shape.dest, shape.width);
            break;
    }
}

void DrawPool::add(const Color& color, const TexturePtr& texture, const DrawShape& shape, const DrawPlacement& placement,
                   const CoordsBufferPtr& coordsBuffer)
{
    // The state a draw carries is the current state with its own colour and
    // texture (hashed without copying the texture handle).
    auto& current = state();
    const uint64_t h = computeStateHash(current, color, texture.get());
    current.hash = h;
    // The hash holds the texture's name on the GPU, which one not yet
    // uploaded gets at its first replay: the same picture recorded then
    // hashes otherwise.
    if (texture && texture->getId() == 0)
        m_nextChange = std::min(m_nextChange, g_clock.millis());

    if (m_hasFrameBuffer) {
        uint64_t g = h;
        switch (shape.kind) {
            case DrawShape::TRIANGLE:
                for (const Point* p : {&shape.a, &shape.b, &shape.c})
                    if (p->x != 0 || p->y != 0)
                        g = hashCombine(g, uint64_t(int64_t(int32_t(uint32_t(p->x + 105) * 15u + uint32_t(p->y)))));
                break;
            case DrawShape::OUTLINE:
                g = rectHash(g, shape.dest);
                if (shape.width != 0)
                    g = hashCombine(g, shape.width);
                break;
            default:
                if (shape.dest.isValid())
                    g = rectHash(g, shape.dest);
                if (shape.src.isValid())
                    g = rectHash(g, shape.src);
                break;
        }
        if (!coordsBuffer && g == m_status.last()) {
            resetOneShotParameters();
            return;
        }
        m_status.put(g);
    }

    auto order = placement.order < DrawOrder::LAST_ORDER ? placement.order : DrawOrder::FIRST;
    bool group = m_groupByState || placement.groupByState;
    if (m_singleOrder) {
        order = DrawOrder::FIRST;
        group = false;
    } else if (m_mapOrders && order == DrawOrder::FIRST && !placement.groupByState)
        order = DrawOrder::THIRD;

    auto& list = m_objects[order];
    CoordsBuffer* target = nullptr;
    if (group) {
        auto it = m_stateGroups.find(h);
        if (it != m_stateGroups.end())
            target = it->second;
        else {
            target = newQueuedDraw(list, color, texture, h).coords.get();
            m_stateGroups.emplace(h, target);
        }
    } else {
        if (!list.empty() && !list.back().action && list.back().coords && list.back().state.hash == h)
            target = list.back().coords.get();
        else
            target = newQueuedDraw(list, color, texture, h).coords.get();
    }
    addCoords(*target, shape, coordsBuffer);
    resetOneShotParameters();
}

namespace {

// The pixels that the box (left, top)-(right, bottom) covers through a
// draw's transform, a pixel of margin for rounding; none when they are far
// outside any target or not numbers.
std::optional<Rect> boundsThrough(const Matrix3& m, float left, float top, float right, float bottom)
{
    if (!(m == Matrix3())) {
        const float xs[2] = {left, right}, ys[2] = {top, bottom};
        bool firstCorner = true;
        for (const float x : xs) {
            for (const float y : ys) {
                const float tx = m.at(0, 0) * x + m.at(1, 0) * y + m.at(2, 0);
                const float ty = m.at(0, 1) * x + m.at(1, 1) * y + m.at(2, 1);
                if (firstCorner) {
                    left = right = tx;
                    top = bottom = ty;
                    firstCorner = false;
                    continue;
                }
                left = std::min(left, tx);
                right = std::max(right, tx);
                top = std::min(top, ty);
                bottom = std::max(bottom, ty);
            }
        }
    }
    constexpr float Far = float(1 << 24);
    if (!(left > -Far && right < Far && top > -Far && bottom < Far))
        return std::nullopt;
    return Rect(Point(int(std::floor(left)) - 1, int(std::floor(top)) - 1),
                Point(int(std::ceil(right)) + 1, int(std::ceil(bottom)) + 1));
}

// The pixels a draw's triangles can touch, through the draw's transform, a
// pixel of margin for rounding, and inside its clip rect (the scissor keeps
// the minimap's blocks to the minimap, however far they reach); unbounded
// when a program can move them and no clip rect holds them.
DrawPool::Content::Extent extentOf(const DrawPool::QueuedDraw& draw, uint64_t hash)
{
    DrawPool::Content::Extent extent;
    extent.hash = hash;
    // A keyed action: what it changes can be anywhere; so can a draw into a
    // capture's frame buffer, which lands wherever the capture is put.
    if (draw.action || draw.captured) {
        extent.unbounded = true;
        return extent;
    }
    if (!draw.coords)
        return extent;
    const VertexArray& vertices = draw.coords->getVertexArray();
    const size_t count = vertices.floatCount() / 2;
    if (count == 0)
        return extent;
    const Rect& clip = draw.state.clipRect;
    std::optional<Rect> bounds;
    if (!draw.state.shaderProgram) {
        const float* v = vertices.vertices();
        float left = v[0], right = v[0], top = v[1], bottom = v[1];
        for (size_t i = 1; i < count; ++i) {
            left = std::min(left, v[2 * i]);
            right = std::max(right, v[2 * i]);
            top = std::min(top, v[2 * i + 1]);
            bottom = std::max(bottom, v[2 * i + 1]);
        }
        // The shaders take the transform as GL reads the matrix, column by
        // column: x' = m00 x + m10 y + m20, y' = m01 x + m11 y + m21. The
        // bounds of the moved corners hold the moved triangles.
        bounds = boundsThrough(draw.state.transformMatrix, left, top, right, bottom);
    }
    if (!clip.isValid()) {
        if (!bounds)
            extent.unbounded = true;
        else
            extent.bounds = *bounds;
        return extent;
    }
    // Invalid when the scissor keeps none of it: the draw changes nothing.
    extent.bounds = bounds ? bounds->intersection(clip) : clip;
    return extent;
}

// The pixels a draw leaves wholly transparent, when it is a replacing fill
// of no colour over exactly one whole-pixel rect, moved by whole pixels at
// most (the scissor of its clip is as exact); none for any other draw.
std::optional<Rect> clearedRectOf(const DrawPool::QueuedDraw& draw)
{
    const DrawPool::PoolState& state = draw.state;
    if (draw.action || draw.captured || !draw.coords || state.action || state.shaderProgram || state.texture ||
        state.compositionMode != Painter::CompositionMode_Replace || state.blendEquation != DrawPool::BLEND_EQUATION_ADD ||
        state.color.rgba() != Color::alpha.rgba())
        return std::nullopt;
    const Matrix3& m = state.transformMatrix;
    const float dx = m.at(2, 0), dy = m.at(2, 1);
    if (m.at(0, 0) != 1.0f || m.at(1, 1) != 1.0f || m.at(1, 0) != 0.0f || m.at(0, 1) != 0.0f || m.at(2, 2) != 1.0f ||
        m.at(0, 2) != 0.0f || m.at(1, 2) != 0.0f || dx != std::floor(dx) || dy != std::floor(dy))
        return std::nullopt;
    const VertexArray& vertices = draw.coords->getVertexArray();
    if (vertices.floatCount() != 12)
        return std::nullopt;
    // Exactly the two triangles of a whole-pixel rect, as a filled rect is
    // recorded: its first triangle's corners name it.
    const float* v = vertices.vertices();
    const float left = v[0], top = v[1], right = v[2], bottom = v[5];
    constexpr float Far = float(1 << 24);
    if (!(left > -Far && right < Far && top > -Far && bottom < Far) || left != std::floor(left) ||
        top != std::floor(top) || right != std::floor(right) || bottom != std::floor(bottom) || right <= left ||
        bottom <= top)
        return std::nullopt;
    const Rect rect(Point(int(left), int(top)), Point(int(right) - 1, int(bottom) - 1));
    VertexArray expected;
    expected.addRect(rect);
    if (std::memcmp(expected.vertices(), v, 12 * sizeof(float)) != 0)
        return std::nullopt;
    Rect cleared = rect.translated(Point(int(dx), int(dy)));
    if (state.clipRect.isValid())
        cleared = cleared.intersection(state.clipRect);
    if (!cleared.isValid())
        return std::nullopt;
    return cleared;
}

} // namespace

DrawPool::Content DrawPool::contentOf(const std::vector<QueuedDraw>& draws, bool forced) const
{
    Content content;
    content.forced = forced;
    if (m_shaderRefreshDelay != 0)
        return content;
    const absl::Hash<absl::string_view> bytesHash;
    auto floats = [&](const VertexArray& array) {
        return bytesHash(absl::string_view(reinterpret_cast<const char*>(array.vertices()), array.floatCount() * sizeof(float)));
    };
    auto extents = std::make_shared<std::vector<Content::Extent>>();
    extents->reserve(draws.size());
    uint64_t h = kHashGolden + draws.size();
    std::optional<Rect> transparent;
    for (const auto& draw : draws) {
        // What an action draws, or what an animated texture shows, is not in
        // the recording.
        if ((draw.action && !draw.actionKey) || draw.state.action ||
            (draw.state.texture && draw.state.texture->isAnimatedTexture()))
            return content;
        uint64_t d = draw.action ? hashCombine(kHashGolden, *draw.actionKey) : draw.state.hash;
        if (draw.coords) {
            d = hashCombine(d, floats(draw.coords->getVertexArray()));
            d = hashCombine(d, floats(draw.coords->getTextureCoordArray()));
        }
        h = hashCombine(h, d);
        // Only frame buffers are redrawn in part, and composited in part.
        if (m_hasFrameBuffer) {
            extents->push_back(extentOf(draw, d));
            if (std::optional<Rect> cleared = clearedRectOf(draw)) {
                transparent = cleared;
            } else if (transparent) {
                const Content::Extent& extent = extents->back();
                if (extent.unbounded || (extent.bounds.isValid() && extent.bounds.intersects(*transparent)))
                    transparent.reset();
            }
        }
    }
    content.hash = h;
    content.changing = false;
    if (m_hasFrameBuffer) {
        content.extents = std::move(extents);
        content.transparentArea = transparent;
    }
    return content;
}

std::optional<Rect> DrawPool::Content::changedArea(const Content& shown) const
{
    if (forced || changing || shown.changing || !extents || !shown.extents)
        return std::nullopt;
    const std::vector<Extent>& now = *extents;
    const std::vector<Extent>& before = *shown.extents;
    size_t first = 0;
    while (first < now.size() && first < before.size() && now[first].hash == before[first].hash)
        ++first;
    size_t last = 0;
    while (last < now.size() - first && last < before.size() - first &&
           now[now.size() - 1 - last].hash == before[before.size() - 1 - last].hash)
        ++last;
    Rect area;
    for (const auto* list : {&now, &before}) {
        for (size_t i = first; i + last < list->size(); ++i) {
            const Extent& extent = (*list)[i];
            if (extent.unbounded)
                return std::nullopt;
            if (extent.bounds.isValid())
                area = area.isValid() ? area.united(extent.bounds) : extent.bounds;
        }
    }
    return area;
}

bool DrawPool::pictureChanged() const
{
    if (!m_composited || m_pictureChanged || m_enabled != m_compositedEnabled)
        return true;
    return m_hasFrameBuffer && (m_beforeDraw || m_afterDraw || m_dest != m_compositedDest || m_src != m_compositedSrc ||
                                m_compositeColor.rgba() != m_compositedColor.rgba());
}

std::optional<Rect> DrawPool::windowDamage() const
{
    if (!pictureChanged())
        return Rect();
    if (!m_composited || m_enabled != m_compositedEnabled)
        return std::nullopt;
    if (!m_enabled)
        return Rect();
    if (!m_hasFrameBuffer)
        return m_changedSinceComposite;
    if (m_beforeDraw || m_afterDraw || !m_frameBuffer)
        return std::nullopt;
    // The buffer's source rect is drawn over the destination rect (both
    // whole when empty), as composite draws it.
    const auto onWindow = [](const Rect& given) {
        if (given.isValid())
            return given;
        const Size& resolution = g_painter->getResolution();
        return Rect(Point(0, 0), resolution.width() > 0 ? resolution : g_graphics.getViewportSize());
    };
    const Rect dest = onWindow(m_dest);
    // A buffer redrawn where it is not known, shown from another part of it
    // (the map's, a pixel further each frame of a step), at another place or
    // in another colour changes what its whole destination shows, and leaves
    // where it was shown: nothing outside the two.
    if (!m_changedSinceComposite || m_dest != m_compositedDest || m_src != m_compositedSrc ||
        m_compositeColor.rgba() != m_compositedColor.rgba()) {
        const Rect before = onWindow(m_compositedDest);
        if (!dest.isValid() || !before.isValid())
            return std::nullopt;
        return dest.united(before);
    }
    const Rect& changed = *m_changedSinceComposite;
    if (!changed.isValid())
        return Rect();
    // A pixel of margin each side of a change covers the filtering of a
    // scaled buffer.
    Rect src = m_src;
    if (!src.isValid())
        src = Rect(Point(0, 0), m_frameBuffer->getSize());
    if (!dest.isValid() || !src.isValid())
        return std::nullopt;
    const double sx = double(dest.width()) / src.width(), sy = double(dest.height()) / src.height();
    const double left = dest.left() + (changed.left() - src.left()) * sx;
    const double top = dest.top() + (changed.top() - src.top()) * sy;
    const double right = dest.left() + (changed.right() + 1 - src.left()) * sx;
    const double bottom = dest.top() + (changed.bottom() + 1 - src.top()) * sy;
    constexpr double Far = double(1 << 24);
    if (!(left > -Far && right < Far && top > -Far && bottom < Far))
        return std::nullopt;
    return Rect(Point(int(std::floor(left)) - 1, int(std::floor(top)) - 1),
                Point(int(std::ceil(right)), int(std::ceil(bottom))));
}

void DrawPool::resetOneShotParameters()
{
    if (!m_oneShotFlags)
        return;
    auto& s = state();
    if (m_oneShotFlags & ONESHOT_OPACITY)
        s.opacity = 1.f;
    if (m_oneShotFlags & ONESHOT_CLIP_RECT)
        s.clipRect = Rect();
    if (m_oneShotFlags & ONESHOT_SHADER) {
        s.shaderProgram = nullptr;
        s.action = nullptr;
    }
    if (m_oneShotFlags & ONESHOT_COMPOSITION_MODE)
        s.compositionMode = 0;
    if (m_oneShotFlags & ONESHOT_BLEND_EQUATION)
        s.blendEquation = BLEND_EQUATION_ADD;
    m_oneShotFlags = 0;
}

void DrawPool::resetState()
{
    for (auto& list : m_objects)
        list.clear();
    m_committed.clear();
    m_stateGroups.clear();
    m_status.reset();
    m_nextChange = INT64_MAX;
    m_forcedThisRecording = m_forceRepaint.exchange(false, std::memory_order_acq_rel);
    m_stateIndex = 0;
    m_states[0] = PoolState();
    m_transformStack.clear();
    m_oneShotFlags = 0;
    m_frameBufferDepth = -1;
    m_frameBufferCounter = 0;
    m_shaderRefreshDelay = 0;
    m_coordsCaches[m_recordingCache].inUse = 0;
    m_scaleFactor = 1.f;
}

int64_t DrawPool::getNextChange() const
{
    // A program that animates with time asks to be recorded at its delay.
    if (m_shaderRefreshDelay != 0)
        return std::min(m_nextChange, m_lastRefresh.load(std::memory_order_relaxed) + m_shaderRefreshDelay);
    return m_nextChange;
}

bool DrawPool::canRepaint() const
{
    if (shouldRepaint())
        return false;
    uint16_t delay = m_refreshDelay;
    if (m_shaderRefreshDelay != 0 && (delay == 0 || m_shaderRefreshDelay < delay))
        delay = m_shaderRefreshDelay;
    if (m_status.changed() || m_forcedThisRecording || m_forceRepaint.load(std::memory_order_acquire))
        return true;
    return delay != 0 && g_clock.millis() - m_lastRefresh.load(std::memory_order_relaxed) >= delay;
}

// Called from any thread (widgets, animated textures, particles) while the
// recording thread may be hashing: the request is an atomic flag that the
// next recording takes, not a write into the status hash.
void DrawPool::forceRepaint()
{
    if (m_hasFrameBuffer)
        m_forceRepaint.store(true, std::memory_order_release);
    m_lastRefresh.fetch_sub(1000, std::memory_order_relaxed);
}

void DrawPool::release(bool repaint)
{
    m_renderList.clear();
    if (repaint) {
        auto moveInto = [this](std::vector<QueuedDraw>& from) {
            for (auto& d : from)
                m_renderList.push_back(std::move(d));
            from.clear();
        };
        moveInto(m_committed);
        for (auto& list : m_objects)
            moveInto(list);
    }
    m_committed.clear();
    m_recordingCache ^= 1;
}

const FrameBufferPtr& DrawPool::getFrameBuffer()
{
    if (!m_frameBuffer && m_hasFrameBuffer) {
        m_frameBuffer = std::make_shared<FrameBuffer>();
        m_frameBuffer->setAlphaWriting(m_frameBufferAlphaWriting);
        m_frameBuffer->disableBlend(m_frameBufferDisableBlend);
        m_frameBuffer->setRestorePainterOnBind(true);
    }
    return m_frameBuffer;
}

void DrawPool::resize(const Size& size, bool recordingWaiting)
{
    m_hasFrameBuffer = true;
    const auto& fb = getFrameBuffer();
    if (size.width() < 0 || size.height() < 0 || !fb->resize(size))
        return;
    // The buffer's picture is gone with its old texture: the next recording
    // taken repaints it whole, and the window is drawn again whole meanwhile,
    // so that no composite shows a picture other than the one it was told of.
    m_frameBufferFilled = false;
    {
        std::scoped_lock lock(m_mutex);
        m_pictureChanged = true;
        m_changedSinceComposite.reset();
    }
    if (!recordingWaiting)
        forceRepaint();
}

const FrameBufferPtr& DrawPool::getTemporaryFrameBuffer(size_t depth)
{
    while (m_temporaryFrameBuffers.size() <= depth) {
        auto fb = std::make_shared<FrameBuffer>();
        fb->setSmooth(false);
        m_temporaryFrameBuffers.push_back(std::move(fb));
    }
    return m_temporaryFrameBuffers[depth];
}

void DrawPool::applyState(const PoolState& s)
{
    auto& painter = *g_painter;
    if (painter.getColor().rgba() != s.color.rgba())
        painter.setColor(s.color);
    painter.setOpacity(s.opacity);
    if (painter.getCompositionMode() != s.compositionMode) {
        painter.setCompositionMode(s.compositionMode);
    }
    if (painter.getBlendEquation() != s.blendEquation)
        painter.setBlendEquation(s.blendEquation);
    if (painter.getClipRect() != s.clipRect)
        painter.setClipRect(s.clipRect);
    painter.setShaderProgram(s.shaderProgram.get());
    if (painter.getTransformMatrix().hash() != s.transformMatrix.hash())
        painter.setTransformMatrix(s.transformMatrix);
    if (s.action)
        s.action();
    if (s.texture) {
        s.texture->create();
        if (painter.getTexture() != s.texture.get())
            painter.setTexture(s.texture.get());
    } else if (painter.getTexture())
        painter.setTexture(nullptr);
}

void DrawPool::replay(const QueuedDraw& draw)
{
    if (draw.action) {
        draw.action();
        return;
    }
    if (!draw.coords)
        return;
    applyState(draw.state);
    g_painter->drawCoords(*draw.coords, Painter::Triangles);
}

std::optional<Rect> DrawPool::captureTargetOf(const Rect& dest, const PoolState& state)
{
    if (!dest.isValid() || state.shaderProgram || state.action)
        return std::nullopt;
    return boundsThrough(state.transformMatrix, float(dest.left()), float(dest.top()), float(dest.right() + 1),
                         float(dest.bottom() + 1));
}

namespace {

// The index of the end step of the capture that begins at `begin`, when
// every draw between the two goes into that capture's buffer (or a capture
// nested in it); none otherwise.
std::optional<size_t> captureEndOf(const std::vector<DrawPool::QueuedDraw>& list, size_t begin)
{
    int depth = 0;
    for (size_t i = begin; i < list.size(); ++i) {
        const DrawPool::QueuedDraw& draw = list[i];
        if (draw.captureStep == DrawPool::QueuedDraw::CAPTURE_BEGIN)
            ++depth;
        else if (draw.captureStep == DrawPool::QueuedDraw::CAPTURE_END && --depth == 0)
            return i;
        else if (i > begin && !draw.captured && draw.captureStep == DrawPool::QueuedDraw::NOT_A_STEP)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

void DrawPool::replayRenderList(const std::optional<Rect>& area)
{
    int depth = 0;
    for (size_t i = 0; i < m_renderList.size(); ++i) {
        const QueuedDraw& draw = m_renderList[i];
        if (area && depth == 0 && draw.captureStep == QueuedDraw::CAPTURE_BEGIN) {
            if (const std::optional<size_t> end = captureEndOf(m_renderList, i)) {
                const std::optional<Rect>& target = m_renderList[*end].captureTarget;
                if (target && !target->intersects(*area)) {
                    i = *end;
                    continue;
                }
            }
        }
        if (draw.captureStep == QueuedDraw::CAPTURE_BEGIN)
            ++depth;
        else if (draw.captureStep == QueuedDraw::CAPTURE_END)
            --depth;
        replay(draw);
    }
}

void DrawPool::bindFrameBufferStep(const Size& size, int8_t depth)
{
    applyState(PoolState());
    // A redraw limited to an area of the target limits the capture's draw
    // back, not what is drawn into its buffer: the buffer has coordinates of
    // its own, where the area would cut away what it holds.
    m_captureDrawLimits.push_back(g_painter->getDrawLimit());
    g_painter->setDrawLimit(Rect());
    const auto& fb = getTemporaryFrameBuffer(size_t(depth < 0 ? 0 : depth));
    fb->resize(size);
    fb->bind();
}

void DrawPool::releaseFrameBufferStep(const Rect& dest, int8_t depth, const PoolState& s)
{
    const auto& fb = getTemporaryFrameBuffer(size_t(depth < 0 ? 0 : depth));
    fb->release();
    if (!m_captureDrawLimits.empty()) {
        g_painter->setDrawLimit(m_captureDrawLimits.back());
        m_captureDrawLimits.pop_back();
    }
    applyState(s);
    // An empty destination means the whole target drawn into.
    Rect target = dest;
    if (!target.isValid())
        target = Rect(Point(0, 0), g_painter->getResolution());
    fb->prepare(target, Rect(Point(0, 0), fb->getSize()), Color::alpha);
    fb->draw();
}

void DrawPool::clearCoordsCaches()
{
    for (auto& cache : m_coordsCaches) {
        cache.buffers.clear();
        cache.inUse = 0;
    }
}
