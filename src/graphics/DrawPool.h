#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include "graphics/CoordsBuffer.h"
#include "graphics/Texture.h"
#include "stdext/Color.h"
#include "stdext/Matrix.h"
#include "stdext/Rect.h"

class FrameBuffer;
class PainterShaderProgram;
using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;

enum class DrawPoolType : uint8_t
{
    MAP = 0,
    CREATURE_INFORMATION = 1,
    LIGHT = 2,
    FOREGROUND_MAP = 3,
    FOREGROUND = 4,
    LAST = 5,
};

// The bucket of a draw inside a pool; buckets replay in ascending order.
enum DrawOrder : uint8_t
{
    FIRST = 0,
    SECOND,
    THIRD,
    FOURTH,
    FIFTH,
    LAST_ORDER,
};

// Where a draw goes inside its pool.
struct DrawPlacement
{
    bool groupByState = false;
    DrawOrder order = DrawOrder::FIRST;
};

inline constexpr uint64_t kHashGolden = 0x9E3779B9ULL;

inline uint64_t hashCombine(uint64_t h, uint64_t v)
{
    return h ^ (v + kHashGolden + (h << 6) + (h >> 2));
}

// Hash of a corner point, products wrapping in 32 bits before sign extension.
inline uint64_t pointHash(int x, int y)
{
    const auto mx = int64_t(int32_t(uint32_t(x) * 76963u));
    const auto my = int64_t(int32_t(uint32_t(y) * 76963u));
    return uint64_t(((mx ^ 0x1E8537) * 54059) ^ my);
}

// Accumulates the hashes of what a recording contains, so that a recording
// equal to the previous one can be recognised.
class HashAccumulator
{
public:
    explicit HashAccumulator(bool deduplicate = false) : m_deduplicate(deduplicate) {}

    // Mixes v into the frame's hash, unless it repeats the value put last; a
    // value new to the frame's set is mixed in even then (0 right after a
    // reset). True when the hash changed.
    bool put(uint64_t v)
    {
        const bool isNew = m_deduplicate && m_seen.insert(v).second;
        if (!isNew && v == m_last)
            return false;
        m_last = v;
        m_current = hashCombine(m_current, v);
        return true;
    }

    void reset()
    {
        m_seen.clear();
        m_previous = m_current;
        m_current = 0;
        m_last = 0;
    }

    void setCurrent(uint64_t v) { m_current = v; }
    bool isDeduplicating() const { return m_deduplicate; }
    bool changed() const { return m_current != m_previous; }
    uint64_t current() const { return m_current; }
    uint64_t previous() const { return m_previous; }
    uint64_t last() const { return m_last; }

private:
    absl::flat_hash_set<uint64_t> m_seen;
    uint64_t m_previous = 0;
    uint64_t m_current = 0;
    uint64_t m_last = 0;
    bool m_deduplicate;
};

// One draw pool: a recording made on a recording thread (the draw thread or a
// pool task; one thread at a time per pool) and the last published recording,
// replayed on the main thread. The mutex guards the hand-over (render list,
// frame-buffer preparation, cache swap); should-repaint is atomic and may be
// read without it. Everything else belongs to the recording thread, except
// the frame buffers, which only the main thread touches.
class DrawPool
{
public:
    static constexpr uint16_t FPS60 = 16;
    static constexpr uint16_t UI_REFRESH_DELAY = 100;
    static constexpr uint16_t SHADER_REFRESH_DELAY = 50;
    static constexpr int STATE_STACK_SIZE = 10;

    enum OneShotFlag : uint32_t
    {
        ONESHOT_OPACITY = 1,
        ONESHOT_CLIP_RECT = 2,
        ONESHOT_SHADER = 4,
        ONESHOT_COMPOSITION_MODE = 8,
        ONESHOT_BLEND_EQUATION = 16,
    };

    static constexpr uint32_t BLEND_EQUATION_ADD = 0x8006; // GL_FUNC_ADD

    struct PoolState
    {
        Matrix3 transformMatrix;
        float opacity = 1.f;
        int compositionMode = 0;
        uint32_t blendEquation = BLEND_EQUATION_ADD;
        Rect clipRect;
        PainterShaderProgramPtr shaderProgram;
        std::function<void()> action;
        Color color = Color::white;
        TexturePtr texture;
        uint64_t hash = 0;
    };

    struct QueuedDraw
    {
        std::function<void()> action;
        CoordsBufferPtr coords;
        PoolState state;
        // For an action: a key that stands for everything it changes in the
        // picture, when its recorder knows one.
        std::optional<uint64_t> actionKey;
        // Drawn into a capture's temporary frame buffer.
        bool captured = false;
        // The two steps of a capture: the bind that starts it and the release
        // that draws its buffer back into dest through the draw's state.
        enum CaptureStep : uint8_t { NOT_A_STEP, CAPTURE_BEGIN, CAPTURE_END };
        CaptureStep captureStep = NOT_A_STEP;
        // On the end step: the pixels of the target it draws over, when known.
        std::optional<Rect> captureTarget;
    };

    // What a draw records.
    struct DrawShape
    {
        enum Kind : uint8_t { RECT = 0, TRIANGLE = 1, TILED_RECT = 2, OUTLINE = 3 };
        Kind kind = RECT;
        Rect dest;
        Rect src;
        Point a, b, c;
        uint16_t width = 0;
    };

    // What a published recording shows: a hash of its draws (states and
    // coordinates), whether its picture can change without the recording
    // changing (actions, animated textures, a program that animates with
    // time), and whether it was forced (something it shows changed in place);
    // a changing or forced recording always counts as new.
    struct Content
    {
        // One draw of the recording: its hash and the pixels it can touch.
        struct Extent
        {
            uint64_t hash = 0;
            Rect bounds;            // invalid: it draws nothing
            bool unbounded = false; // where it draws is not known
        };

        uint64_t hash = 0;
        bool changing = true;
        bool forced = false;
        // The draws in order; null for a changing recording.
        std::shared_ptr<const std::vector<Extent>> extents;
        // A rect of the buffer that the recording leaves wholly transparent:
        // a replacing fill of no colour (the user interface's window onto
        // the map) that no later draw can reach. Compositing the buffer
        // changes no pixel there.
        std::optional<Rect> transparentArea;
        bool sameAs(const Content& shown) const
        {
            return !forced && !changing && !shown.changing && hash == shown.hash;
        }
        // Where the picture of this recording can differ from `shown`'s:
        // what the draws between their common first and last ones cover,
        // old and new. None when that is not known (a changing or forced
        // recording, a draw whose reach is unknown); an invalid rect when
        // no drawn pixel differs.
        std::optional<Rect> changedArea(const Content& shown) const;
    };

    explicit DrawPool(DrawPoolType type) : m_type(type) {}

    DrawPoolType getType() const { return m_type; }
    bool isEnabled() const { return m_enabled; }
    void setEnable(bool enable) { m_enabled = enable; }

    bool hasFrameBuffer() const { return m_hasFrameBuffer; }
    // Main thread only: the pool's frame buffer, created on first use.
    const FrameBufferPtr& getFrameBuffer();
    void onBeforeDraw(std::function<void()> f) { m_beforeDraw = std::move(f); }
    void onAfterDraw(std::function<void()> f) { m_afterDraw = std::move(f); }

    bool canRepaint() const;
    bool shouldRepaint() const { return m_shouldRepaint.load(std::memory_order_acquire); }
    void forceRepaint();
    // Whether a repaint was asked of the pool that no recording has taken yet.
    bool isRepaintRequested() const { return m_forceRepaint.load(std::memory_order_acquire); }
    // Recording thread: the earliest time the last recording's picture
    // changes by itself, as what it shows noted (an animation's next phase, a
    // program animated with time); INT64_MAX when nothing did.
    int64_t getNextChange() const;
    // Main thread: the part of the frame buffer that its last replay drew
    // (the whole buffer when a replay could not tell where its recording
    // changed); an invalid rect before the first.
    const Rect& getLastRedrawnArea() const { return m_lastRedrawnArea; }
    // Main thread: the part of the frame buffer's picture its recording
    // leaves wholly transparent, which compositing it skips; none when there
    // is none.
    const std::optional<Rect>& getTransparentArea() const { return m_shown.transparentArea; }
    // Main thread: gives the pool's frame buffer a new size (the user
    // interface's on a window resize, the map's with its view's geometry).
    // The next recording repaints it, unless one that will is waiting.
    void resize(const Size& size, bool recordingWaiting = false);

    // Releases the spare coordinate buffers of both frames; buffers that a
    // recorded draw still uses stay alive through it. Draw thread, between
    // recordings (the cache sweep).
    void clearCoordsCaches();

    bool isGroupingByState() const { return m_groupByState; }
    // A map view with very many tiles groups every equal draw state.
    void setGroupByState(bool group) { m_groupByState = group; }
    // The scale that sizes drawn into the pool take while their coordinates
    // stay as given (a map drawn at a fraction of its sprites' size);
    // recording thread, after the pool's reset.
    void setDrawScale(float factor) { m_scaleFactor = factor; }
    uint16_t getRefreshDelay() const { return m_refreshDelay; }
    uint16_t getShaderRefreshDelay() const { return m_shaderRefreshDelay; }
    int64_t getLastRefresh() const { return m_lastRefresh.load(std::memory_order_relaxed); }
    float getScaleFactor() const { return m_scaleFactor; }
    const HashAccumulator& getStatusHash() const { return m_status; }
    // The recording thread's change detector of the frame being recorded.
    HashAccumulator& getStatusHash() { return m_status; }

    // The recording as it stands (recording thread), and the published list
    // the main thread replays (take the mutex while reading it elsewhere).
    const std::array<std::vector<QueuedDraw>, DrawOrder::LAST_ORDER>& getOrders() const { return m_objects; }
    const std::vector<QueuedDraw>& getCommitted() const { return m_committed; }
    const std::vector<QueuedDraw>& getRenderList() const { return m_renderList; }
    std::mutex& getMutex() { return m_mutex; }

    const PoolState& getCurrentState() const { return m_states[m_stateIndex]; }
    // Main thread: the capture buffers made so far, one per nesting depth.
    const std::vector<FrameBufferPtr>& getTemporaryFrameBuffers() const { return m_temporaryFrameBuffers; }

private:
    friend class DrawPoolManager;

    void add(const Color& color, const TexturePtr& texture, const DrawShape& shape, const DrawPlacement& placement,
             const CoordsBufferPtr& coordsBuffer = nullptr);
    uint64_t computeStateHash(const PoolState& state, const Color& color, const Texture* texture) const;
    void addCoords(CoordsBuffer& buffer, const DrawShape& shape, const CoordsBufferPtr& given);
    QueuedDraw& newQueuedDraw(std::vector<QueuedDraw>& list, const Color& color, const TexturePtr& texture, uint64_t hash);
    CoordsBufferPtr takeCoordsBuffer();
    void resetOneShotParameters();
    void resetState();
    void release(bool repaint);
    PoolState& state() { return m_states[m_stateIndex]; }
    Content contentOf(const std::vector<QueuedDraw>& draws, bool forced) const;

    // Main thread: whether the window must be drawn again for this pool since
    // it was last composited.
    bool pictureChanged() const;
    // Main thread: where the window would show this pool otherwise than at
    // its last composite, in window coordinates; none when that is not known
    // (anywhere), an invalid rect when nowhere.
    std::optional<Rect> windowDamage() const;

    // Main thread.
    void replay(const QueuedDraw& draw);
    // Main thread: the render list into the bound frame buffer; a replay
    // limited to an area leaves out a capture drawn back wholly outside it,
    // which the scissor would discard after its buffer was drawn.
    void replayRenderList(const std::optional<Rect>& area);
    // Where a capture's end step draws its buffer back into dest through
    // state: none when that is not known (the whole target, or a program
    // that can move the quad).
    static std::optional<Rect> captureTargetOf(const Rect& dest, const PoolState& state);
    void applyState(const PoolState& state);
    const FrameBufferPtr& getTemporaryFrameBuffer(size_t depth);
    void bindFrameBufferStep(const Size& size, int8_t depth);
    void releaseFrameBufferStep(const Rect& dest, int8_t depth, const PoolState& state);

    DrawPoolType m_type;
    bool m_enabled = true;
    bool m_groupByState = false;
    bool m_hasFrameBuffer = false;
    // The buffer takes the window's size and covers it one to one (the
    // layers over the map draw in the window's pixels); made at the first
    // recording there is to show.
    bool m_frameBufferSizedToTarget = false;
    bool m_mapOrders = false;      // order 0 without grouping goes to order 2
    bool m_singleOrder = false;    // every draw goes to order 0, never grouped
    int8_t m_frameBufferDepth = -1;
    uint16_t m_refreshDelay = 0;
    uint16_t m_shaderRefreshDelay = 0;
    uint32_t m_oneShotFlags = 0;
    uint64_t m_frameBufferCounter = 0;
    std::array<PoolState, STATE_STACK_SIZE> m_states;
    uint8_t m_stateIndex = 0;
    std::atomic<int64_t> m_lastRefresh{0};
    HashAccumulator m_status;
    // Recording thread: the next change noted during the recording, and
    // whether this recording was made only to check a skipped one.
    int64_t m_nextChange = INT64_MAX;
    bool m_checkingSkippedRecording = false;
    std::vector<Matrix3> m_transformStack;
    std::vector<FrameBufferPtr> m_temporaryFrameBuffers;
    // Main thread: the painter's draw limit of the target each open capture
    // was begun in, innermost last.
    std::vector<Rect> m_captureDrawLimits;
    std::array<std::vector<QueuedDraw>, DrawOrder::LAST_ORDER> m_objects;
    std::vector<QueuedDraw> m_committed;
    std::vector<QueuedDraw> m_renderList;

    struct CoordsCache
    {
        std::vector<CoordsBufferPtr> buffers;
        size_t inUse = 0;
    };
    std::array<CoordsCache, 2> m_coordsCaches;
    uint8_t m_recordingCache = 0;

    absl::flat_hash_map<uint64_t, CoordsBuffer*> m_stateGroups;
    float m_scaleFactor = 1.f;

    // Composition of the frame buffer, set while publishing.
    Rect m_dest;
    Rect m_src;
    Color m_compositeColor = Color::alpha;
    FrameBufferPtr m_frameBuffer;
    bool m_frameBufferAlphaWriting = true;
    bool m_frameBufferDisableBlend = false;
    std::function<void()> m_beforeDraw;
    std::function<void()> m_afterDraw;

    // Published recordings: a count, the draw loop's pass that made the last
    // one (0: none) and what it shows (under the mutex).
    uint64_t m_publications = 0;
    uint64_t m_publishedPass = 0;
    Content m_published;
    // Main thread: the publications taken, what the pool shows now (its
    // frame buffer's image, or the render list drawn to the window), and how
    // it was last composited.
    uint64_t m_taken = 0;
    Content m_shown;
    Rect m_lastRedrawnArea;
    bool m_frameBufferFilled = false;
    bool m_pictureChanged = true;
    // What of the picture changed since the last composite: for a pool with
    // a frame buffer, in the buffer's coordinates; none when not known.
    std::optional<Rect> m_changedSinceComposite = Rect();
    bool m_composited = false;
    bool m_compositedEnabled = false;
    Rect m_compositedDest;
    Rect m_compositedSrc;
    Color m_compositedColor = Color::alpha;

    std::atomic<bool> m_shouldRepaint{false};
    std::atomic<bool> m_forceRepaint{false};
    std::atomic<bool> m_forcedThisRecording{false};
    std::mutex m_mutex;
};
