#include "graphics/DrawPoolManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <GLES2/gl2.h>

#include "core/Clock.h"
#include "core/Logger.h"
#include "core/ResourceManager.h"
#include "graphics/FrameBuffer.h"
#include "graphics/Graphics.h"
#include "graphics/Painter.h"
#include "graphics/WindowPixels.h"
#include "platform/PlatformWindow.h"
#include "stdext/format.h"
#include "core/StartupOrder.h"

DrawPoolManager g_drawPool ZANTOR_STARTUP(DrawPool);

namespace {

// Linked into the executable, so the cheap TLS model serves every add.
__attribute__((tls_model("initial-exec"))) thread_local DrawPool* t_currentPool = nullptr;

DrawPool::DrawShape makeShape(DrawPool::DrawShape::Kind kind, const Rect& dest, const Rect& src = Rect(), uint16_t width = 0)
{
    DrawPool::DrawShape shape;
    shape.kind = kind;
    shape.dest = dest;
    shape.src = src;
    shape.width = width;
    return shape;
}

} // namespace

void DrawPoolManager::init(uint16_t spriteSize)
{
    if (spriteSize != 0)
        m_spriteSize = spriteSize;
    g_resources.setDrawingThreadQuery([] { return t_currentPool != nullptr; });
    const char* check = std::getenv("ZANTOR_CHECK_PARTIAL_REDRAWS");
    m_checkPartialRedraws = check && *check && std::string_view(check) != "0";
    for (size_t i = 0; i < m_pools.size(); ++i) {
        auto pool = std::make_unique<DrawPool>(DrawPoolType(i));
        switch (DrawPoolType(i)) {
            case DrawPoolType::MAP:
                pool->m_hasFrameBuffer = true;
                pool->m_frameBufferAlphaWriting = false;
                pool->m_frameBufferDisableBlend = true;
                pool->m_mapOrders = true;
                break;
            case DrawPoolType::CREATURE_INFORMATION:
            case DrawPoolType::FOREGROUND_MAP:
                pool->m_groupByState = true;
                pool->m_refreshDelay = DrawPool::FPS60;
                // Drawn into a buffer and composited as the map and the
                // interface are: the software renderer's fast path for draws
                // straight into the window takes a tinted draw's alpha from
                // its blue channel (green bars and names did not show), and
                // a buffer is redrawn and composited again only around what
                // changed, where the checking mode compares it with a whole
                // redraw.
                pool->m_hasFrameBuffer = true;
                pool->m_frameBufferSizedToTarget = true;
                break;
            case DrawPoolType::LIGHT:
                pool->m_status = HashAccumulator(true);
                break;
            case DrawPoolType::FOREGROUND:
                pool->m_hasFrameBuffer = true;
                pool->m_refreshDelay = DrawPool::UI_REFRESH_DELAY;
                pool->m_singleOrder = true;
                break;
            default:
                break;
        }
        m_pools[i] = std::move(pool);
    }
    // The user-interface pool's first capture buffer exists before the first frame.
    if (g_graphics.isLoaded())
        m_pools[size_t(DrawPoolType::FOREGROUND)]->getTemporaryFrameBuffer(0);
}

void DrawPoolManager::terminate()
{
    for (auto& pool : m_pools)
        pool.reset();
}

DrawPool* DrawPoolManager::get(DrawPoolType type) const
{
    return type < DrawPoolType::LAST ? m_pools[size_t(type)].get() : nullptr;
}

DrawPool* DrawPoolManager::getCurrentPool() const { return t_currentPool; }

DrawPoolType DrawPoolManager::getCurrentType() const
{
    return t_currentPool ? t_currentPool->getType() : DrawPoolType::LAST;
}

bool DrawPoolManager::canRepaint(DrawPoolType type) const
{
    auto* pool = get(type);
    return pool && pool->canRepaint();
}

void DrawPoolManager::repaint(DrawPoolType type) const
{
    if (auto* pool = get(type))
        pool->forceRepaint();
}

bool DrawPoolManager::preDraw(DrawPoolType type, const std::function<void()>& fill, const std::function<void()>& beforeRelease,
                              const Rect& dest, const Rect& src, const Color& color, bool alwaysRepaint)
{
    auto* pool = get(type);
    if (!pool)
        return false;
    t_currentPool = pool;
    // The main thread has not taken the last recording yet: skip, not queue.
    if (pool->shouldRepaint() || isHeldThisPass(type)) {
        t_currentPool = nullptr;
        return false;
    }
    pool->resetState();
    if (fill)
        fill();

    // A pool with a frame buffer hashes its draws as it records them; one
    // drawn straight to the window is compared by what it publishes.
    const bool checkingSkip = pool->m_checkingSkippedRecording;
    pool->m_checkingSkippedRecording = false;
    if (checkingSkip && pool->m_hasFrameBuffer && pool->m_status.changed())
        failSkippedRecordingCheck(type);

    std::scoped_lock lock(m_frameMutex, pool->m_mutex);
    if (beforeRelease)
        beforeRelease();
    // A new picture is a recording that shows something else, or a buffer
    // shown elsewhere or otherwise: where and how a buffer is shown is part
    // of its picture (a step moves the map's source rect over the same
    // recording).
    bool newPicture = false;
    if (pool->m_hasFrameBuffer) {
        newPicture = pool->m_dest != dest || pool->m_src != src || pool->m_compositeColor.rgba() != color.rgba();
        pool->m_dest = dest;
        pool->m_src = src;
        pool->m_compositeColor = color;
    }
    const bool repaint = alwaysRepaint || pool->canRepaint();
    const bool forced = pool->m_forcedThisRecording.exchange(false, std::memory_order_relaxed);
    pool->m_shouldRepaint.store(repaint, std::memory_order_release);
    pool->release(repaint);
    // A frame buffer that is not repainted keeps its image; a pool drawn
    // straight to the window shows its render list, empty or not.
    if (repaint || !pool->m_hasFrameBuffer) {
        DrawPool::Content content = pool->contentOf(pool->m_renderList, forced);
        if (checkingSkip && !pool->m_hasFrameBuffer &&
            (content.changing || pool->m_published.changing || content.hash != pool->m_published.hash))
            failSkippedRecordingCheck(type);
        if (!content.sameAs(pool->m_published))
            newPicture = true;
        pool->m_published = std::move(content);
    }
    if (newPicture)
        m_newPictures.fetch_add(1, std::memory_order_relaxed);
    ++pool->m_publications;
    pool->m_publishedPass = m_recordingPass.load(std::memory_order_acquire);
    if (repaint)
        pool->m_lastRefresh.store(g_clock.millis(), std::memory_order_relaxed);
    t_currentPool = nullptr;
    return true;
}

bool DrawPoolManager::skipRecording(DrawPoolType type, bool unchanged)
{
    auto* pool = get(type);
    if (!pool)
        return false;
    // Only the recording that comes right after the skips is checked.
    pool->m_checkingSkippedRecording = false;
    // A picture that changes without its recording changing (an animated
    // texture) is published anew every time.
    if (!unchanged || pool->isRepaintRequested() || pool->m_published.changing)
        return false;
    if (m_checkPartialRedraws && ++m_skippedRecordings[size_t(type)] % SKIPPED_RECORDINGS_PER_CHECK == 0) {
        pool->m_checkingSkippedRecording = true;
        return false;
    }
    return true;
}

void DrawPoolManager::failSkippedRecordingCheck(DrawPoolType type)
{
    g_logger.fatal(stdext::format_string("DrawPoolManager::preDraw: a recording of pool %d skipped as unchanged "
                                         "differs from a fresh one",
                                         int(type)));
}

void DrawPoolManager::noteChangeAt(int64_t millis)
{
    if (t_currentPool)
        t_currentPool->m_nextChange = std::min(t_currentPool->m_nextChange, millis);
}

namespace {

// The map and the layers drawn over it, whose recordings of a pass show the
// same moment.
constexpr std::array MAP_LAYERS{DrawPoolType::MAP, DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP};

} // namespace

void DrawPoolManager::beginPass()
{
    // A pool whose last recording is not taken yet records nothing new; were
    // that decided pool by pool, a take in the middle of the pass would let
    // the pools recorded after it show what those recorded before it do
    // not. Decided once, under the frame's lock, the map's layers record
    // this pass all or none.
    std::scoped_lock lock(m_frameMutex);
    bool waiting = false;
    for (const DrawPoolType type : MAP_LAYERS)
        if (const DrawPool* pool = get(type))
            waiting = waiting || pool->shouldRepaint();
    m_mapLayersHeld.store(waiting, std::memory_order_relaxed);
    m_recordingPass.store(++m_passes, std::memory_order_release);
}

void DrawPoolManager::endPass()
{
    // A frame's takes, made under the frame's lock, find the pass whole or
    // not at all.
    std::scoped_lock lock(m_frameMutex);
    if (const uint64_t pass = m_recordingPass.exchange(0, std::memory_order_acq_rel))
        m_endedPass.store(pass, std::memory_order_release);
    m_mapLayersHeld.store(false, std::memory_order_relaxed);
}

bool DrawPoolManager::isHeldThisPass(DrawPoolType type) const
{
    return m_mapLayersHeld.load(std::memory_order_relaxed) &&
           std::find(MAP_LAYERS.begin(), MAP_LAYERS.end(), type) != MAP_LAYERS.end();
}

void DrawPoolManager::drawPool(DrawPoolType type)
{
    takeRecording(type);
    composite(type);
}

bool DrawPoolManager::takeRecording(DrawPoolType type)
{
    auto* pool = get(type);
    if (!pool)
        return false;
    if (pool->m_frameBufferSizedToTarget)
        sizeToTarget(*pool);
    std::scoped_lock lock(pool->m_mutex);
    // A disabled pool keeps its recording; it changes the picture only when
    // it was shown last time.
    if (!pool->isEnabled())
        return pool->m_composited && pool->m_compositedEnabled;
    // A recording of a pass still under way waits for the pass's end; the
    // pool shows its last one meanwhile.
    if (pool->m_publishedPass > m_endedPass.load(std::memory_order_acquire))
        return pool->pictureChanged();
    // Without graphics the recording is taken and dropped, so recording goes on.
    if (!g_graphics.isLoaded() || !g_painter) {
        pool->m_shouldRepaint.store(false, std::memory_order_release);
        if (pool->m_hasFrameBuffer)
            pool->m_renderList.clear();
        return false;
    }
    if (!pool->m_hasFrameBuffer) {
        pool->m_shouldRepaint.store(false, std::memory_order_release);
        if (pool->m_taken != pool->m_publications) {
            pool->m_taken = pool->m_publications;
            if (!pool->m_published.sameAs(pool->m_shown)) {
                // Drawn straight to the window: where is not worked out.
                pool->m_pictureChanged = true;
                pool->m_changedSinceComposite.reset();
            }
            pool->m_shown = pool->m_published;
        }
        return pool->pictureChanged();
    }

    const auto& fb = pool->getFrameBuffer();
    // A frame buffer that was never sized has nothing to show: drawing it
    // would paint an untextured quad over the window.
    if (!fb->isValid()) {
        pool->m_shouldRepaint.store(false, std::memory_order_release);
        pool->m_renderList.clear();
        return false;
    }
    pool->m_taken = pool->m_publications;
    if (pool->m_shouldRepaint.load(std::memory_order_acquire)) {
        pool->m_shouldRepaint.store(false, std::memory_order_release);
        // A repaint on the refresh delay alone usually records the same
        // picture again: the frame buffer already holds it.
        if (!pool->m_frameBufferFilled || !pool->m_published.sameAs(pool->m_shown)) {
            // A buffer that holds the last picture is redrawn only where the
            // new one differs (a caret's blink is a few pixels of a window,
            // a torch's flame a tile of the map); a transparent clear colour
            // clears a part as it clears the whole, and so does an opaque
            // one, which covers what was there, but a translucent one blends
            // over the old picture, so such a buffer is always redrawn whole.
            std::optional<Rect> area;
            const Color& clear = fb->getColorClear();
            if (pool->m_frameBufferFilled && (clear == Color::alpha || clear.a() == 255))
                area = pool->m_published.changedArea(pool->m_shown);
            if (area)
                area = area->intersection(Rect(Point(0, 0), fb->getSize()));
            if (!area || area->isValid()) {
                if (area)
                    g_painter->setDrawLimit(*area);
                fb->bind();
                pool->replayRenderList(area);
                fb->release();
                g_painter->setDrawLimit(Rect());
                if (m_checkPartialRedraws)
                    checkRedraw(*pool, *fb, area.has_value());
            }
            pool->m_lastRedrawnArea = area ? *area : Rect(Point(0, 0), fb->getSize());
            if (!area)
                pool->m_changedSinceComposite.reset();
            else if (area->isValid() && pool->m_changedSinceComposite)
                pool->m_changedSinceComposite = pool->m_changedSinceComposite->isValid()
                                                    ? pool->m_changedSinceComposite->united(*area)
                                                    : *area;
            pool->m_frameBufferFilled = true;
            pool->m_shown = pool->m_published;
            pool->m_pictureChanged = true;
        }
    }
    pool->m_renderList.clear();
    return pool->pictureChanged();
}

void DrawPoolManager::sizeToTarget(DrawPool& pool)
{
    // Before the first recording there is nothing to show, and no buffer is
    // made (the login window has no layers over a map).
    const bool made = pool.m_frameBuffer && pool.m_frameBuffer->isValid();
    if (!pool.isEnabled() || !g_graphics.isLoaded() || !g_painter || (!made && !pool.shouldRepaint()))
        return;
    // The window's size, whatever target is bound now.
    const Size target = g_graphics.getViewportSize();
    if (target.width() > 0 && target.height() > 0 && (!made || pool.m_frameBuffer->getSize() != target))
        pool.resize(target, pool.shouldRepaint());
}

namespace {

std::vector<uint8_t> pixelsOf(const FrameBuffer& fb)
{
    const Size size = fb.getSize();
    std::vector<uint8_t> pixels(size_t(size.width()) * size_t(size.height()) * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, fb.getId());
    glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, Painter::getBoundFramebuffer());
    return pixels;
}

} // namespace

void DrawPoolManager::checkRedraw(DrawPool& pool, const FrameBuffer& redrawn, bool inPart)
{
    // A translucent clear colour blends a whole redraw over the picture
    // before it: there is nothing to compare it with.
    const Color& clear = redrawn.getColorClear();
    if (clear != Color::alpha && clear.a() != 255)
        return;
    FrameBuffer whole;
    whole.setColorClear(clear);
    whole.setAlphaWriting(pool.m_frameBufferAlphaWriting);
    whole.disableBlend(pool.m_frameBufferDisableBlend);
    whole.setRestorePainterOnBind(true);
    whole.resize(redrawn.getSize());
    whole.bind();
    g_painter->setDrawingFromMemory(true);
    for (const auto& draw : pool.m_renderList)
        pool.replay(draw);
    g_painter->setDrawingFromMemory(false);
    whole.release();
    if (pixelsOf(whole) == pixelsOf(redrawn))
        return;
    if (inPart)
        g_logger.fatal(stdext::format_string("DrawPoolManager::takeRecording: the part of pool %d redrawn where its "
                                             "recording changed differs from a whole redraw",
                                             int(pool.getType())));
    else
        g_logger.fatal(stdext::format_string("DrawPoolManager::takeRecording: pool %d redrawn from the vertices its "
                                             "GL buffers hold differs from a redraw from its recording's own",
                                             int(pool.getType())));
}

namespace {

// Whether the window's surface was of the painter's size before and after
// a check's reads. A window resized under the frame gives the driver a new
// surface whose picture was not kept: there is nothing to compare until it
// is drawn at its new size.
bool surfaceStayed(const Size& before, const Size& painterSize)
{
    return before == painterSize && g_window.getSurfaceSize() == before;
}

uint32_t rgbaAt(const std::vector<uint8_t>& pixels, size_t at)
{
    return uint32_t(pixels[at]) << 24 | uint32_t(pixels[at + 1]) << 16 | uint32_t(pixels[at + 2]) << 8 | pixels[at + 3];
}

} // namespace

void DrawPoolManager::checkPartialComposite(const Rect& area)
{
    const Size size = g_painter->getResolution();
    const Size surface = g_window.getSurfaceSize();
    const auto readTarget = [&size] {
        std::vector<uint8_t> pixels(size_t(size.width()) * size_t(size.height()) * 4);
        readWindowPixels(0, 0, size.width(), size.height(), pixels.data());
        return pixels;
    };
    const std::vector<uint8_t> before = readTarget();
    clearTarget();
    for (uint8_t type = 0; type < static_cast<uint8_t>(DrawPoolType::LAST); ++type)
        composite(static_cast<DrawPoolType>(type));
    const std::vector<uint8_t> after = readTarget();
    if (!surfaceStayed(surface, size))
        return;
    // GL counts rows from the bottom.
    for (int row = 0; row < size.height(); ++row) {
        const int y = size.height() - 1 - row;
        const bool rowInArea = y >= area.top() && y <= area.bottom();
        for (int x = 0; x < size.width(); ++x) {
            if (rowInArea && x >= area.left() && x <= area.right())
                continue;
            const size_t at = (size_t(row) * size_t(size.width()) + size_t(x)) * 4;
            if (std::memcmp(&before[at], &after[at], 4) == 0)
                continue;
            if (!area.isValid())
                g_logger.fatal(stdext::format_string("DrawPoolManager::checkUnchangedFrame: a whole composite changed "
                                                     "the pixel (%d, %d) from %08x to %08x in a frame where no pool's "
                                                     "picture changed",
                                                     x, y, rgbaAt(before, at), rgbaAt(after, at)));
            else
                g_logger.fatal(stdext::format_string("DrawPoolManager::compositeAll: a whole composite changed the "
                                                     "pixel (%d, %d) from %08x to %08x, outside the area %d,%d %dx%d "
                                                     "where the pools' pictures changed",
                                                     x, y, rgbaAt(before, at), rgbaAt(after, at), area.left(), area.top(),
                                                     area.width(), area.height()));
        }
    }
}

std::optional<Rect> DrawPoolManager::windowDamage()
{
    Rect area;
    for (const auto& pool : m_pools) {
        if (!pool)
            continue;
        std::scoped_lock lock(pool->m_mutex);
        const std::optional<Rect> damage = pool->windowDamage();
        if (!damage)
            return std::nullopt;
        if (damage->isValid())
            area = area.isValid() ? area.united(*damage) : *damage;
    }
    return area;
}

std::vector<uint8_t> DrawPoolManager::sampleTarget() const
{
    // Two rows, at a third and two thirds of the height.
    const Size size = g_painter->getResolution();
    std::vector<uint8_t> rows(size_t(std::max(0, size.width())) * 8);
    if (size.width() <= 0 || size.height() <= 0)
        return rows;
    readWindowPixels(0, size.height() / 3, size.width(), 1, rows.data());
    readWindowPixels(0, size.height() * 2 / 3, size.width(), 1, rows.data() + rows.size() / 2);
    return rows;
}

void DrawPoolManager::compositeAll(bool targetKeepsFrames, bool lastFrameLost)
{
    constexpr auto poolCount = static_cast<uint8_t>(DrawPoolType::LAST);
    if (!g_painter)
        return;
    // A target said to keep its frames is believed once it has been seen to
    // keep one: some drivers start a new buffer after the first frame of a
    // surface.
    if (!targetKeepsFrames || lastFrameLost)
        m_keptFramesSeen = false;
    else if (!m_keptFramesSeen && !m_lastFrameSample.empty())
        m_keptFramesSeen = sampleTarget() == m_lastFrameSample;
    std::optional<Rect> area;
    if (targetKeepsFrames && !lastFrameLost && m_keptFramesSeen)
        area = windowDamage();
    if (area)
        area = area->intersection(Rect(Point(0, 0), g_painter->getResolution()));
    // A change that shows nowhere is rare: the whole frame is drawn then.
    if (area && !area->isValid())
        area.reset();
    if (area && m_checkPartialRedraws) {
        checkPartialComposite(*area);
        return;
    }
    if (area)
        g_painter->setDrawLimit(*area);
    clearTarget();
    for (uint8_t type = 0; type < poolCount; ++type)
        composite(static_cast<DrawPoolType>(type));
    if (area)
        g_painter->setDrawLimit(Rect());
    if (targetKeepsFrames && !m_keptFramesSeen)
        m_lastFrameSample = sampleTarget();
    else
        m_lastFrameSample.clear();
}

void DrawPoolManager::checkUnchangedFrame(bool targetKeepsFrames)
{
    // Only a target seen to keep its frames still holds the last one.
    if (!m_checkPartialRedraws || !g_painter || !targetKeepsFrames || !m_keptFramesSeen)
        return;
    if (++m_unchangedFrames % UNCHANGED_FRAMES_PER_CHECK != 0)
        return;
    checkPartialComposite(Rect());
}

void DrawPoolManager::clearTarget()
{
    // Every frame starts from the same nothing, so that what it shows never
    // depends on the frames before it (a translucent pool over no other).
    // All four channels are cleared: nothing drawn to the window writes its
    // alpha, and a clear that keeps one channel is not the driver's fast
    // clear but a quad drawn with a program of its own (on the software
    // renderer compiled while the first frame waits).
    g_painter->restoreDefaults();
    glClearColor(0, 0, 0, 0);
    g_painter->setAlphaWriting(true);
    glClear(GL_COLOR_BUFFER_BIT);
    g_painter->setAlphaWriting(false);
}

void DrawPoolManager::composite(DrawPoolType type)
{
    auto* pool = get(type);
    if (!pool)
        return;
    std::scoped_lock lock(pool->m_mutex);
    pool->m_composited = true;
    pool->m_pictureChanged = false;
    pool->m_changedSinceComposite = Rect();
    pool->m_compositedEnabled = pool->isEnabled();
    if (!pool->isEnabled() || !g_graphics.isLoaded() || !g_painter)
        return;
    if (!pool->m_hasFrameBuffer) {
        for (const auto& draw : pool->m_renderList)
            pool->replay(draw);
        return;
    }

    const auto& fb = pool->getFrameBuffer();
    // A buffer nothing was drawn into since it was made holds no picture: a
    // new texture's pixels are undefined (old memory, on some drivers). The
    // map's buffer on the login screen, and every buffer in the first frame
    // after start-up, are such.
    if (!fb->isValid() || !pool->m_frameBufferFilled)
        return;
    pool->m_compositedDest = pool->m_dest;
    pool->m_compositedSrc = pool->m_src;
    pool->m_compositedColor = pool->m_compositeColor;
    g_painter->restoreDefaults();
    if (pool->m_beforeDraw)
        pool->m_beforeDraw();
    // An empty source or destination means the whole texture or viewport.
    Rect dest = pool->m_dest;
    if (!dest.isValid()) {
        const Size& resolution = g_painter->getResolution();
        dest = Rect(Point(0, 0), resolution.width() > 0 ? resolution : g_graphics.getViewportSize());
    }
    Rect src = pool->m_src;
    if (!src.isValid())
        src = Rect(Point(0, 0), fb->getSize());
    fb->prepare(dest, src, pool->m_compositeColor);
    // Outside what its draws reach the buffer changes nothing: the draw
    // limit is narrowed to it for this composite.
    const Rect limit = g_painter->getDrawLimit();
    if (const std::optional<Rect> drawn = drawnOnTarget(*pool, *fb, dest, src)) {
        if (m_checkPartialRedraws)
            checkDrawnArea(*pool, *fb, drawn->translated(src.topLeft() - dest.topLeft()));
        const Rect narrowed = limit.isValid() && drawn->isValid() ? limit.intersection(*drawn) : *drawn;
        if (!narrowed.isValid())
            return;
        g_painter->setDrawLimit(narrowed);
    }
    const std::optional<Rect> transparent = transparentOnTarget(*pool, *fb, dest, src);
    if (!transparent) {
        fb->draw();
    } else {
        drawAround(*fb, *transparent);
        if (m_checkPartialRedraws)
            checkTransparentArea(*pool, *fb, *transparent);
    }
    g_painter->setDrawLimit(limit);
    if (pool->m_afterDraw)
        pool->m_afterDraw();
}

std::optional<Rect> DrawPoolManager::transparentOnTarget(const DrawPool& pool, const FrameBuffer& fb, const Rect& dest,
                                                         const Rect& src) const
{
    // Where the buffer is drawn one to one, blending as usual, with no hooks
    // that could change how: its fully transparent pixels leave the target
    // as it was, to the last bit.
    const std::optional<Rect>& area = pool.m_shown.transparentArea;
    if (!area || pool.m_beforeDraw || pool.m_afterDraw || !pool.m_frameBufferAlphaWriting || fb.isBlendDisabled() ||
        fb.getCompositionMode() != Painter::CompositionMode_Normal || dest.size() != src.size())
        return std::nullopt;
    Rect onTarget = area->intersection(src).translated(dest.topLeft() - src.topLeft());
    const Rect& limit = g_painter->getDrawLimit();
    if (limit.isValid())
        onTarget = onTarget.intersection(limit);
    if (!onTarget.isValid())
        return std::nullopt;
    return onTarget;
}

std::optional<Rect> DrawPoolManager::drawnOnTarget(const DrawPool& pool, const FrameBuffer& fb, const Rect& dest,
                                                   const Rect& src) const
{
    // The same conditions as for a transparent area: drawn one to one,
    // blending as usual, no hooks; and a buffer whose clear leaves it
    // transparent wherever nothing is drawn.
    const auto& extents = pool.m_shown.extents;
    if (!extents || fb.getColorClear() != Color::alpha || pool.m_beforeDraw || pool.m_afterDraw ||
        !pool.m_frameBufferAlphaWriting || fb.isBlendDisabled() ||
        fb.getCompositionMode() != Painter::CompositionMode_Normal || dest.size() != src.size())
        return std::nullopt;
    Rect drawn;
    for (const DrawPool::Content::Extent& extent : *extents) {
        if (extent.unbounded)
            return std::nullopt;
        if (extent.bounds.isValid())
            drawn = drawn.isValid() ? drawn.united(extent.bounds) : extent.bounds;
    }
    if (!drawn.isValid())
        return Rect();
    return drawn.intersection(src).translated(dest.topLeft() - src.topLeft());
}

void DrawPoolManager::checkDrawnArea(const DrawPool& pool, const FrameBuffer& fb, const Rect& drawn)
{
    // GL counts the buffer's rows from the bottom.
    const Size size = fb.getSize();
    const std::vector<uint8_t> pixels = pixelsOf(fb);
    for (int row = 0; row < size.height(); ++row) {
        const int y = size.height() - 1 - row;
        for (int x = 0; x < size.width(); ++x) {
            if (drawn.isValid() && drawn.contains(Point(x, y)))
                continue;
            const size_t at = (size_t(row) * size_t(size.width()) + size_t(x)) * 4;
            if (pixels[at + 3] != 0)
                g_logger.fatal(stdext::format_string("DrawPoolManager::composite: pool %d's buffer holds the pixel "
                                                     "(%d, %d) outside the area %d,%d %dx%d its draws reach",
                                                     int(pool.getType()), x, y, drawn.left(), drawn.top(),
                                                     drawn.width(), drawn.height()));
        }
    }
}

void DrawPoolManager::drawAround(FrameBuffer& fb, const Rect& hole)
{
    // The buffer's quad is drawn in up to four bands around the hole, each
    // inside the frame's draw limit (or the whole target).
    const Rect limit = g_painter->getDrawLimit();
    const Rect bounds = limit.isValid() ? limit : Rect(Point(0, 0), g_painter->getResolution());
    const Rect bands[] = {
        Rect(bounds.topLeft(), Point(bounds.right(), hole.top() - 1)),
        Rect(Point(bounds.left(), hole.bottom() + 1), bounds.bottomRight()),
        Rect(Point(bounds.left(), hole.top()), Point(hole.left() - 1, hole.bottom())),
        Rect(Point(hole.right() + 1, hole.top()), Point(bounds.right(), hole.bottom())),
    };
    for (const Rect& band : bands) {
        const Rect part = band.intersection(bounds);
        if (!part.isValid())
            continue;
        g_painter->setDrawLimit(part);
        fb.draw();
    }
    g_painter->setDrawLimit(limit);
}

void DrawPoolManager::checkTransparentArea(const DrawPool& pool, FrameBuffer& fb, const Rect& hole)
{
    // The hole composited all the same must change no pixel of the target.
    const Size size = g_painter->getResolution();
    const Size surface = g_window.getSurfaceSize();
    const auto readHole = [&] {
        std::vector<uint8_t> pixels(size_t(hole.width()) * size_t(hole.height()) * 4);
        readWindowPixels(hole.left(), size.height() - 1 - hole.bottom(), hole.width(), hole.height(), pixels.data());
        return pixels;
    };
    const std::vector<uint8_t> before = readHole();
    const Rect limit = g_painter->getDrawLimit();
    g_painter->setDrawLimit(hole);
    fb.draw();
    g_painter->setDrawLimit(limit);
    if (readHole() != before && surfaceStayed(surface, size))
        g_logger.fatal(stdext::format_string("DrawPoolManager::composite: pool %d's buffer is not transparent in the "
                                             "area %d,%d %dx%d its recording leaves clear",
                                             int(pool.getType()), hole.left(), hole.top(), hole.width(), hole.height()));
}

void DrawPoolManager::add(const Color& color, const TexturePtr& texture, const DrawPool::DrawShape& shape,
                          const DrawPlacement& placement, const CoordsBufferPtr& coords)
{
    if (auto* pool = t_currentPool)
        pool->add(color, texture, shape, placement, coords);
}

void DrawPoolManager::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color,
                                      const DrawPlacement& placement)
{
    if (!dest.isValid() || !src.isValid()) {
        resetOneShotParameters();
        return;
    }
    add(color, texture, makeShape(DrawPool::DrawShape::RECT, dest, src), placement);
}

void DrawPoolManager::addTexturedRect(const Rect& dest, const TexturePtr& texture, const Color& color,
                                      const DrawPlacement& placement)
{
    if (!texture) {
        resetOneShotParameters();
        return;
    }
    addTexturedRect(dest, texture, Rect(0, 0, texture->getWidth(), texture->getHeight()), color, placement);
}

void DrawPoolManager::addTexturedPos(const Point& pos, const TexturePtr& texture, const Color& color,
                                     const DrawPlacement& placement)
{
    if (!texture) {
        resetOneShotParameters();
        return;
    }
    addTexturedRect(Rect(pos, texture->getSize()), texture, color, placement);
}

void DrawPoolManager::addTiledTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color,
                                           const DrawPlacement& placement)
{
    if (!dest.isValid() || !src.isValid()) {
        resetOneShotParameters();
        return;
    }
    add(color, texture, makeShape(DrawPool::DrawShape::TILED_RECT, dest, src), placement);
}

void DrawPoolManager::addTexturedCoordsBuffer(const TexturePtr& texture, const CoordsBufferPtr& coords, const Color& color,
                                              const DrawPlacement& placement)
{
    if (!coords) {
        resetOneShotParameters();
        return;
    }
    add(color, texture, DrawPool::DrawShape(), placement, coords);
}

void DrawPoolManager::addFilledRect(const Rect& dest, const Color& color, const DrawPlacement& placement)
{
    if (!dest.isValid()) {
        resetOneShotParameters();
        return;
    }
    add(color, nullptr, makeShape(DrawPool::DrawShape::RECT, dest), placement);
}

void DrawPoolManager::addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color)
{
    if (a == b || a == c || b == c) {
        resetOneShotParameters();
        return;
    }
    DrawPool::DrawShape shape;
    shape.kind = DrawPool::DrawShape::TRIANGLE;
    shape.a = a;
    shape.b = b;
    shape.c = c;
    add(color, nullptr, shape, {});
}

void DrawPoolManager::addBoundingRect(const Rect& dest, const Color& color, uint16_t width, const DrawPlacement& placement)
{
    if (!dest.isValid() || width == 0) {
        resetOneShotParameters();
        return;
    }
    add(color, nullptr, makeShape(DrawPool::DrawShape::OUTLINE, dest, Rect(), width), placement);
}

void DrawPoolManager::addAction(std::function<void()> action, DrawOrder order, std::optional<uint64_t> key)
{
    auto* pool = t_currentPool;
    if (!pool || !action)
        return;
    queueAction(*pool, std::move(action), order, key);
}

DrawPool::QueuedDraw& DrawPoolManager::queueAction(DrawPool& pool, std::function<void()> action, DrawOrder order,
                                                   std::optional<uint64_t> key)
{
    if (pool.m_singleOrder || order >= DrawOrder::LAST_ORDER)
        order = DrawOrder::FIRST;
    DrawPool::QueuedDraw& draw =
        pool.m_objects[order].emplace_back(DrawPool::QueuedDraw{std::move(action), nullptr, {}, key});
    draw.captured = pool.m_frameBufferDepth >= 0;
    return draw;
}

void DrawPoolManager::bindFrameBuffer(const Size& size, const Color&)
{
    auto* pool = t_currentPool;
    if (!pool)
        return;
    if (pool->m_stateIndex + 1 >= DrawPool::STATE_STACK_SIZE) {
        g_logger.error("DrawPoolManager::bindFrameBuffer: frame-buffer captures nested too deep");
        return;
    }
    ++pool->m_frameBufferDepth;
    ++pool->m_frameBufferCounter;
    pool->m_states[++pool->m_stateIndex] = DrawPool::PoolState();
    const int8_t depth = pool->m_frameBufferDepth;
    // The capture's steps are keyed by all they depend on, so that a widget
    // drawn through one (a thing widget) leaves a still picture still: what
    // is drawn into the buffer is in the recording itself.
    DrawPool::QueuedDraw& begin =
        queueAction(*pool, [pool, size, depth] { pool->bindFrameBufferStep(size, depth); },
                    pool->m_mapOrders ? DrawOrder::THIRD : DrawOrder::FIRST,
                    hashCombine(pointHash(size.width(), size.height()), uint64_t(depth)));
    begin.captureStep = DrawPool::QueuedDraw::CAPTURE_BEGIN;
}

void DrawPoolManager::releaseFrameBuffer(const Rect& dest)
{
    auto* pool = t_currentPool;
    if (!pool || pool->m_frameBufferDepth < 0 || pool->m_stateIndex == 0)
        return;
    --pool->m_stateIndex;
    const int8_t depth = pool->m_frameBufferDepth;
    DrawPool::PoolState captured = pool->state();
    const uint64_t key = hashCombine(hashCombine(pool->computeStateHash(captured, Color::alpha, nullptr),
                                                 pointHash(dest.left(), dest.top()) ^ pointHash(dest.right(), dest.bottom())),
                                     uint64_t(depth));
    DrawPool::QueuedDraw& end =
        queueAction(*pool, [pool, dest, depth, captured] { pool->releaseFrameBufferStep(dest, depth, captured); },
                    pool->m_mapOrders ? DrawOrder::THIRD : DrawOrder::FIRST, key);
    end.captureStep = DrawPool::QueuedDraw::CAPTURE_END;
    end.captureTarget = DrawPool::captureTargetOf(dest, captured);
    if (pool->m_hasFrameBuffer && dest.isValid())
        pool->m_status.put(pointHash(dest.left(), dest.top()) ^ pointHash(dest.right(), dest.bottom()));
    --pool->m_frameBufferDepth;
}

void DrawPoolManager::setOpacity(float opacity, bool oneShot)
{
    if (auto* pool = t_currentPool) {
        pool->state().opacity = opacity;
        if (oneShot)
            pool->m_oneShotFlags |= DrawPool::ONESHOT_OPACITY;
    }
}

void DrawPoolManager::setClipRect(const Rect& clipRect, bool oneShot)
{
    if (auto* pool = t_currentPool) {
        pool->state().clipRect = clipRect;
        if (oneShot)
            pool->m_oneShotFlags |= DrawPool::ONESHOT_CLIP_RECT;
    }
}

void DrawPoolManager::setCompositionMode(int mode, bool oneShot)
{
    if (auto* pool = t_currentPool) {
        pool->state().compositionMode = mode;
        if (oneShot)
            pool->m_oneShotFlags |= DrawPool::ONESHOT_COMPOSITION_MODE;
    }
}

void DrawPoolManager::setBlendEquation(uint32_t equation, bool oneShot)
{
    if (auto* pool = t_currentPool) {
        pool->state().blendEquation = equation;
        if (oneShot)
            pool->m_oneShotFlags |= DrawPool::ONESHOT_BLEND_EQUATION;
    }
}

void DrawPoolManager::setShaderProgram(const PainterShaderProgramPtr& program, bool oneShot, const std::function<void()>& action)
{
    auto* pool = t_currentPool;
    if (!pool)
        return;
    auto& s = pool->state();
    const PainterShaderProgramPtr replaceColor = g_painter ? g_painter->replaceColorProgram() : nullptr;
    // The replace-colour program keeps precedence over any other program.
    if (s.shaderProgram && s.shaderProgram == replaceColor)
        return;
    if (program) {
        s.shaderProgram = program;
        s.action = action;
        if (program != replaceColor)
            pool->m_shaderRefreshDelay = DrawPool::SHADER_REFRESH_DELAY;
    } else {
        s.shaderProgram = nullptr;
        s.action = nullptr;
    }
    if (oneShot)
        pool->m_oneShotFlags |= DrawPool::ONESHOT_SHADER;
}

void DrawPoolManager::resetOpacity() { setOpacity(1.f); }
void DrawPoolManager::resetClipRect() { setClipRect(Rect()); }
void DrawPoolManager::resetCompositionMode() { setCompositionMode(0); }
void DrawPoolManager::resetBlendEquation() { setBlendEquation(DrawPool::BLEND_EQUATION_ADD); }

void DrawPoolManager::resetShader()
{
    if (auto* pool = t_currentPool) {
        pool->state().shaderProgram = nullptr;
        pool->state().action = nullptr;
    }
}

void DrawPoolManager::resetOneShotParameters()
{
    if (auto* pool = t_currentPool)
        pool->resetOneShotParameters();
}

float DrawPoolManager::getOpacity() const { return t_currentPool ? t_currentPool->getCurrentState().opacity : 1.f; }
Rect DrawPoolManager::getClipRect() const { return t_currentPool ? t_currentPool->getCurrentState().clipRect : Rect(); }
int DrawPoolManager::getCompositionMode() const
{
    return t_currentPool ? t_currentPool->getCurrentState().compositionMode : 0;
}
PainterShaderProgramPtr DrawPoolManager::getShaderProgram() const
{
    return t_currentPool ? t_currentPool->getCurrentState().shaderProgram : nullptr;
}

void DrawPoolManager::pushTransformMatrix()
{
    if (auto* pool = t_currentPool)
        pool->m_transformStack.push_back(pool->state().transformMatrix);
}

void DrawPoolManager::popTransformMatrix()
{
    auto* pool = t_currentPool;
    if (!pool || pool->m_transformStack.empty())
        return;
    pool->state().transformMatrix = pool->m_transformStack.back();
    pool->m_transformStack.pop_back();
}

void DrawPoolManager::translate(const Point& p) { translate(PointF(float(p.x), float(p.y))); }

void DrawPoolManager::translate(const PointF& p)
{
    auto* pool = t_currentPool;
    if (!pool)
        return;
    const Matrix3 translation{1.f, 0.f, 0.f, 0.f, 1.f, 0.f, p.x, p.y, 1.f};
    pool->state().transformMatrix = pool->state().transformMatrix * translation;
}

void DrawPoolManager::rotate(const Point& centre, float angle)
{
    auto* pool = t_currentPool;
    if (!pool)
        return;
    translate(Point(-centre.x, -centre.y));
    const double rad = double(angle) * 0.017453292519943295;
    const float c = float(std::cos(rad));
    const float s = float(std::sin(rad));
    const Matrix3 rotation{c, s, 0.f, -s, c, 0.f, 0.f, 0.f, 1.f};
    pool->state().transformMatrix = pool->state().transformMatrix * rotation;
    translate(centre);
}

void DrawPoolManager::setScaleFactor(float factor)
{
    auto* pool = t_currentPool;
    if (!pool || pool->m_scaleFactor == factor)
        return;
    pool->m_scaleFactor = factor;
    const Matrix3 scale{factor, 0.f, 0.f, 0.f, factor, 0.f, 0.f, 0.f, 1.f};
    pool->state().transformMatrix = Matrix3() * scale;
}

void DrawPoolManager::setDrawScale(float factor)
{
    if (t_currentPool)
        t_currentPool->setDrawScale(factor);
}

float DrawPoolManager::getScaleFactor() const { return t_currentPool ? t_currentPool->m_scaleFactor : 1.f; }

void DrawPoolManager::commitOrders()
{
    auto* pool = t_currentPool;
    if (!pool)
        return;
    pool->m_stateGroups.clear();
    for (auto& list : pool->m_objects) {
        for (auto& d : list)
            pool->m_committed.push_back(std::move(d));
        list.clear();
    }
}
