#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "graphics/DrawPool.h"

class FrameBuffer;

// Owns the five draw pools and records into the calling thread's current pool
// (thread-local; none outside a recording). Recording runs on the draw thread
// and its pool tasks, one thread per pool at a time; replay (drawPool) runs on
// the main thread. init and terminate run on the main thread.
class DrawPoolManager
{
public:
    void init(uint16_t spriteSize = 32);
    void terminate();

    DrawPool* get(DrawPoolType type) const;
    DrawPool* getCurrentPool() const;
    DrawPoolType getCurrentType() const;
    bool isRecording() const { return getCurrentPool() != nullptr; }
    uint16_t getSpriteSize() const { return m_spriteSize; }

    // The window size the application last gave (its resize); read by the
    // main loop, screenshots and the user-interface recording on other threads.
    void setSize(const Size& size) { m_size.store((uint64_t(uint32_t(size.width())) << 32) | uint32_t(size.height())); }
    Size getSize() const
    {
        const uint64_t packed = m_size.load();
        return Size(int32_t(uint32_t(packed >> 32)), int32_t(uint32_t(packed)));
    }

    // Records one frame of a pool on the calling thread. For a pool with a
    // frame buffer, dest and src say where its image is composited (empty:
    // the whole viewport and texture) and color is what the buffer is cleared
    // to before the replay (transparent by default). False when the pool's
    // last recording is not taken yet: nothing is recorded then.
    bool preDraw(DrawPoolType type, const std::function<void()>& fill, const std::function<void()>& beforeRelease = nullptr,
                 const Rect& dest = Rect(), const Rect& src = Rect(), const Color& color = Color::alpha,
                 bool alwaysRepaint = false);
    // Held by the main thread from a frame's first take to its last
    // composite. The draw thread publishes its recordings under it, and
    // changes under it what the composites read beside them (a pool's
    // enabling, the light map), so that a frame composites exactly what its
    // takes found; what comes later waits for the next frame's takes.
    std::mutex& getFrameMutex() { return m_frameMutex; }
    // The draw loop's passes (draw thread): a recording published during a
    // pass is taken only once the pass has ended, with the other pools'
    // recordings of that pass, so that no frame shows a change in one pool
    // (a creature come into view) before the others show it (its name and
    // bars). endPass runs once every recording of the pass is published.
    void beginPass();
    void endPass();
    // Whether the pool records nothing in the pass under way: the map and
    // its layers, when one of them still held the last pass's recording as
    // the pass began.
    bool isHeldThisPass(DrawPoolType type) const;
    // Replays a pool and composites it to the window; main thread. The two
    // halves apart: takeRecording takes the pool's newest recording (replaying
    // it into the pool's frame buffer when it shows something new) and says
    // whether the window must be drawn again for it; composite draws the pool
    // to the window.
    void drawPool(DrawPoolType type);
    bool takeRecording(DrawPoolType type);
    void composite(DrawPoolType type);
    // Composites every pool, in order, to the current target, cleared first.
    // A target that keeps its frames (targetKeepsFrames) and still holds the
    // last one (not lastFrameLost: no exposure, no resize) is drawn only
    // where a pool's picture changed since then, as far as that is known,
    // once it has been seen to keep a frame; everywhere otherwise. In the
    // checking mode every frame is composited whole and must change nothing
    // outside that area.
    void compositeAll(bool targetKeepsFrames, bool lastFrameLost);
    // Main thread, for a frame in which no pool's picture changed, so that
    // nothing was composited: in the checking mode, one such frame in
    // UNCHANGED_FRAMES_PER_CHECK is composited whole all the same, on a
    // target seen to keep its frames, and must change no pixel of it.
    void checkUnchangedFrame(bool targetKeepsFrames);
    static constexpr uint32_t UNCHANGED_FRAMES_PER_CHECK = 8;
    // Main thread: where the pools' pictures changed since their last
    // composite (windowDamage of each, united); none when not known.
    std::optional<Rect> windowDamage();

    // A recorder that knows that nothing its pool shows changed since the
    // pool's last recording skips the next one, and the pool shows the last
    // one on (recording thread). unchanged is what the recorder knows; a
    // repaint asked of the pool meanwhile records all the same. In the
    // checking mode (that of the partial redraws) one skip in
    // SKIPPED_RECORDINGS_PER_CHECK records all the same, and a recording that
    // differs from the one it would have kept ends the program with a fatal
    // line: a change its recorder missed.
    bool skipRecording(DrawPoolType type, bool unchanged);
    static constexpr uint32_t SKIPPED_RECORDINGS_PER_CHECK = 5;
    // What the current recording shows changes by itself at this time (an
    // animation's next phase; now for a thing that moves every frame). The
    // recorder reads the earliest from the pool once it has recorded.
    void noteChangeAt(int64_t millis);

    // How many recordings were published that may show something their
    // pool's last one did not (any thread); the draw loop rests while it
    // stays the same.
    uint64_t getNewPictureCount() const { return m_newPictures.load(std::memory_order_relaxed); }

    // A pool's refresh question, also asked by the draw loop before it starts a pool task.
    bool canRepaint(DrawPoolType type) const;
    void repaint(DrawPoolType type) const;

    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color = Color::white,
                         const DrawPlacement& placement = {});
    void addTexturedRect(const Rect& dest, const TexturePtr& texture, const Color& color = Color::white,
                         const DrawPlacement& placement = {});
    void addTexturedPos(const Point& pos, const TexturePtr& texture, const Color& color = Color::white,
                        const DrawPlacement& placement = {});
    void addTiledTexturedRect(const Rect& dest, const TexturePtr& texture, const Rect& src, const Color& color = Color::white,
                              const DrawPlacement& placement = {});
    void addTexturedCoordsBuffer(const TexturePtr& texture, const CoordsBufferPtr& coords, const Color& color = Color::white,
                                 const DrawPlacement& placement = {});
    void addFilledRect(const Rect& dest, const Color& color = Color::white, const DrawPlacement& placement = {});
    void addFilledTriangle(const Point& a, const Point& b, const Point& c, const Color& color = Color::white);
    void addBoundingRect(const Rect& dest, const Color& color = Color::white, uint16_t width = 1,
                         const DrawPlacement& placement = {});
    // An action runs on the main thread when the recording is replayed. What
    // it changes in the picture is not in the recording, so a recording that
    // holds one is a new picture every time, unless the action comes with a
    // key standing for all it changes (which may be anywhere in the pool's
    // picture): the key then counts in the recording in its place.
    void addAction(std::function<void()> action, DrawOrder order = DrawOrder::FIRST,
                   std::optional<uint64_t> key = std::nullopt);

    void bindFrameBuffer(const Size& size, const Color& color = Color::white);
    void releaseFrameBuffer(const Rect& dest);

    void setOpacity(float opacity, bool oneShot = false);
    void setClipRect(const Rect& clipRect, bool oneShot = false);
    void setCompositionMode(int mode, bool oneShot = false);
    void setBlendEquation(uint32_t equation, bool oneShot = false);
    void setShaderProgram(const PainterShaderProgramPtr& program, bool oneShot = false,
                          const std::function<void()>& action = nullptr);
    void resetOpacity();
    void resetClipRect();
    void resetCompositionMode();
    void resetBlendEquation();
    void resetShader();
    void resetOneShotParameters();

    float getOpacity() const;
    Rect getClipRect() const;
    int getCompositionMode() const;
    PainterShaderProgramPtr getShaderProgram() const;

    void pushTransformMatrix();
    void popTransformMatrix();
    void translate(const Point& p);
    // Sub-pixel offsets, for origins placed at fractions of a rect.
    void translate(const PointF& p);
    void translate(int x, int y) { translate(Point(x, y)); }
    void rotate(const Point& centre, float angle);
    void setScaleFactor(float factor);
    // The current pool's scale factor with its transform left as it is: a
    // thing scales its own offsets and sizes by the factor, so a transform
    // scaled with it would move the thing off its place (and everything
    // drawn after it, once the map's own factor is given back).
    void setDrawScale(float factor);
    float getScaleFactor() const;

    void commitOrders();

private:
    // Queues an action in the pool's bucket for order and gives it back.
    static DrawPool::QueuedDraw& queueAction(DrawPool& pool, std::function<void()> action, DrawOrder order,
                                             std::optional<uint64_t> key);
    // Gives a pool's buffer the window's size, when it has something to show
    // (main thread, before its take).
    static void sizeToTarget(DrawPool& pool);
    // The checking mode of the partial redraws (ZANTOR_CHECK_PARTIAL_REDRAWS
    // set at init): each redraw of a buffer, in part or whole, is compared
    // with a whole redraw of the same recording that reads its vertices from
    // memory, not from the GL buffers kept from earlier recordings, and a
    // difference ends the program with a fatal line.
    void checkRedraw(DrawPool& pool, const FrameBuffer& redrawn, bool inPart);
    // The same mode's check of a composite: a whole one changed the target
    // only inside area (nowhere for an invalid one).
    void checkPartialComposite(const Rect& area);
    // Where compositing a pool's buffer (drawn from src to dest) changes no
    // pixel of the target, inside the frame's draw limit: the part of its
    // recording left transparent, when it is known to be so drawn.
    std::optional<Rect> transparentOnTarget(const DrawPool& pool, const FrameBuffer& fb, const Rect& dest,
                                            const Rect& src) const;
    // Where compositing a pool's buffer (drawn from src to dest) can change
    // the target at all, when it is known: a buffer cleared to transparent
    // holds its picture only where its shown recording's draws reach (the
    // names and bars over the map are a few rows of a window-sized buffer).
    // An invalid rect when it holds none.
    std::optional<Rect> drawnOnTarget(const DrawPool& pool, const FrameBuffer& fb, const Rect& dest,
                                      const Rect& src) const;
    // The checking mode's comparison for it: the buffer is wholly
    // transparent outside its drawn area, or the program ends with a fatal
    // line.
    static void checkDrawnArea(const DrawPool& pool, const FrameBuffer& fb, const Rect& drawn);
    // Composites a buffer everywhere in the draw limit but inside hole.
    static void drawAround(FrameBuffer& fb, const Rect& hole);
    // The checking mode's comparison: drawing the buffer inside hole as well
    // changes nothing, or the program ends with a fatal line.
    static void checkTransparentArea(const DrawPool& pool, FrameBuffer& fb, const Rect& hole);
    // The fatal line of a skipped recording that differs from a fresh one.
    static void failSkippedRecordingCheck(DrawPoolType type);
    // Clears the current target (inside the draw limit, when there is one).
    void clearTarget();
    // A few rows of the current target's pixels.
    std::vector<uint8_t> sampleTarget() const;

    void add(const Color& color, const TexturePtr& texture, const DrawPool::DrawShape& shape, const DrawPlacement& placement,
             const CoordsBufferPtr& coords = nullptr);

    std::array<std::unique_ptr<DrawPool>, size_t(DrawPoolType::LAST)> m_pools;
    uint16_t m_spriteSize = 32;
    bool m_checkPartialRedraws = false;
    // Main thread: whether the window's target was seen to keep a frame
    // since it last could not, and what the last frame showed in the rows
    // that tell (until it was).
    bool m_keptFramesSeen = false;
    std::vector<uint8_t> m_lastFrameSample;
    uint32_t m_unchangedFrames = 0;
    // Recording threads, one per pool: the skips since the last check.
    std::array<uint32_t, size_t(DrawPoolType::LAST)> m_skippedRecordings{};
    // The pass being recorded (0: none) and the last one ended.
    uint64_t m_passes = 0;
    std::atomic<uint64_t> m_recordingPass{0};
    std::atomic<uint64_t> m_endedPass{0};
    std::atomic<bool> m_mapLayersHeld{false};
    std::atomic<uint64_t> m_size{0};
    std::atomic<uint64_t> m_newPictures{0};
    std::mutex m_frameMutex;
};

extern DrawPoolManager g_drawPool;
