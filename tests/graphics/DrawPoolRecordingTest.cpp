// Recording into draw pools, without a GL context: states, hashes, merging,
// grouping, one-shot parameters, transforms and the repaint timing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>

#include "core/Clock.h"
#include "graphics/DrawPoolManager.h"
#include "image/Image.h"
#include "graphics/Texture.h"
#include "support/ManualClock.h"

namespace {

// Every call builds a new image and texture, so two calls give two distinct textures and therefore
// two different draw states.
TexturePtr makeTexture(int w = 32, int h = 32) { return std::make_shared<Texture>(std::make_shared<Image>(Size(w, h))); }

// Fixture around the global g_drawPool. It is initialised before each test and terminated after
// it, so recordings and one-shot parameters do not carry over from one test to the next.
class DrawPoolRecording : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // All tests start at 10000 ms. The repaint tests and the expected next change of a texture
        // not yet uploaded count from this value, so changing it shifts their numbers.
        setMillis(10000);
        g_drawPool.init(32);
    }
    void TearDown() override { g_drawPool.terminate(); }

    void setMillis(int64_t ms) { m_clock.setMillis(ms); }

    // Records one frame and lets the (absent) main thread take it.
    void record(DrawPoolType type, const std::function<void()>& fill, bool replay = true)
    {
        g_drawPool.preDraw(type, fill);
        // With replay set to false the recording stays pending, so a test can look at it. The pool
        // then refuses further recordings until drawPool takes this one.
        if (replay)
            g_drawPool.drawPool(type);
    }

    testsupport::ManualClock m_clock;
};

TEST_F(DrawPoolRecording, TwoSameStateRectsMergeIntoOneDrawOfTwelveVertices)
{
    // One shared texture keeps both rects in the same state, which is what lets them merge.
    const auto tex = makeTexture();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        g_drawPool.addTexturedRect(Rect(0, 0, 32, 32), tex, Rect(0, 0, 32, 32));
        g_drawPool.addTexturedRect(Rect(40, 0, 32, 32), tex, Rect(0, 0, 32, 32));
    });
    auto* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    ASSERT_TRUE(pool->shouldRepaint());
    const auto& list = pool->getRenderList();
    ASSERT_EQ(list.size(), 1u);
    // A rect is recorded as two triangles of three vertices, so 2 rects * 6 = 12, with one texture
    // coordinate for each vertex.
    EXPECT_EQ(list[0].coords->getVertexCount(), 12);
    EXPECT_EQ(list[0].coords->getTextureCoordCount(), 12);
    EXPECT_EQ(list[0].state.texture, tex);
}

TEST_F(DrawPoolRecording, DifferentStatesInARowAreNotMerged)
{
    const auto tex = makeTexture();
    const auto other = makeTexture();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        g_drawPool.addTexturedRect(Rect(0, 0, 8, 8), tex, Rect(0, 0, 8, 8));
        g_drawPool.addTexturedRect(Rect(10, 0, 8, 8), other, Rect(0, 0, 8, 8));
        // Same texture as the first rect, but the red colour makes it a state of its own, and its
        // neighbour before it uses the other texture.
        g_drawPool.addTexturedRect(Rect(20, 0, 8, 8), tex, Rect(0, 0, 8, 8), Color::red);
        g_drawPool.addFilledRect(Rect(30, 0, 8, 8), Color::red);
        g_drawPool.addFilledRect(Rect(40, 0, 8, 8), Color::red);
    });
    const auto& list = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    // Five rects give four draws: tex, other, tex in red, and the two plain red rects joined into
    // one.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[3].coords->getVertexCount(), 12);
    // Filled rects carry no texture coordinates, so the merged draw has 2 * 6 = 12 vertices and
    // none of them.
    EXPECT_EQ(list[3].coords->getTextureCoordCount(), 0);
    EXPECT_EQ(list[2].state.color, Color::red);
}

// A grouping pool looks past the draw directly before. The third rect joins the first one's entry,
// giving A with 12 vertices and B with 6, although B was added in between.
TEST_F(DrawPoolRecording, StatesABAInAGroupingPoolGiveTwoDraws)
{
    const auto a = makeTexture();
    const auto b = makeTexture();
    auto* pool = g_drawPool.get(DrawPoolType::CREATURE_INFORMATION);
    g_drawPool.preDraw(DrawPoolType::CREATURE_INFORMATION, [&] {
        g_drawPool.addTexturedRect(Rect(0, 0, 8, 8), a, Rect(0, 0, 8, 8));
        g_drawPool.addTexturedRect(Rect(10, 0, 8, 8), b, Rect(0, 0, 8, 8));
        g_drawPool.addTexturedRect(Rect(20, 0, 8, 8), a, Rect(0, 0, 8, 8));
        // The order lists are read inside the callback, while the recording is still open.
        const auto& orders = pool->getOrders();
        // A failing ASSERT returns from this lambda, not from the whole test. That is enough to
        // protect the indexing below.
        ASSERT_EQ(orders[0].size(), 2u);
        EXPECT_EQ(orders[0][0].state.texture, a);
        EXPECT_EQ(orders[0][0].coords->getVertexCount(), 12);
        EXPECT_EQ(orders[0][1].coords->getVertexCount(), 6);
    });
}

// Here a draw joins the one directly before it or none. Moving the last A back to the first would
// put it under B wherever the two overlap, so the order of adding is kept.
TEST_F(DrawPoolRecording, NonGroupingPoolKeepsABAAsThreeDraws)
{
    const auto a = makeTexture();
    const auto b = makeTexture();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        g_drawPool.addTexturedRect(Rect(0, 0, 8, 8), a, Rect(0, 0, 8, 8));
        g_drawPool.addTexturedRect(Rect(10, 0, 8, 8), b, Rect(0, 0, 8, 8));
        g_drawPool.addTexturedRect(Rect(20, 0, 8, 8), a, Rect(0, 0, 8, 8));
    });
    EXPECT_EQ(g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList().size(), 3u);
}

TEST_F(DrawPoolRecording, OneShotOpacityAppliesToExactlyTheNextDraw)
{
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        // The second argument makes the value one-shot: the next add call uses it and then puts
        // the default back.
        g_drawPool.setOpacity(0.5f, true);
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::blue);
        // Read between the two rects, to show that the reset happens in the add call itself and
        // not at the end of the recording.
        EXPECT_FLOAT_EQ(g_drawPool.getOpacity(), 1.f);
        g_drawPool.addFilledRect(Rect(10, 0, 8, 8), Color::blue);
    });
    const auto& list = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    // Both rects have the same colour, so the opacity in the state is what keeps them from merging
    // into one draw.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FLOAT_EQ(list[0].state.opacity, 0.5f);
    EXPECT_FLOAT_EQ(list[1].state.opacity, 1.f);
}

// Each case is an add call that returns without recording. It must still use up the one-shot
// values, otherwise they would leak into the next draw that does record, which may belong to
// something unrelated.
TEST_F(DrawPoolRecording, OneShotParametersEndEvenWhenNothingIsAdded)
{
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        const struct {
            const char* what;
            std::function<void()> add;
        } cases[] = {
            {"invalid dest", [] { g_drawPool.addFilledRect(Rect()); }},
            {"invalid source", [] { g_drawPool.addTexturedRect(Rect(0, 0, 4, 4), makeTexture(), Rect()); }},
            {"zero outline width", [] { g_drawPool.addBoundingRect(Rect(0, 0, 4, 4), Color::white, 0); }},
            {"degenerate triangle", [] { g_drawPool.addFilledTriangle(Point(1, 1), Point(1, 1), Point(4, 0)); }},
        };
        for (const auto& c : cases) {
            // All three parameters are set again for every case, because the case before has
            // already used them up.
            g_drawPool.setOpacity(0.25f, true);
            g_drawPool.setClipRect(Rect(0, 0, 5, 5), true);
            g_drawPool.setCompositionMode(2, true);
            c.add();
            EXPECT_FLOAT_EQ(g_drawPool.getOpacity(), 1.f) << c.what;
            // An invalid clip rect stands for no clipping, just as opacity 1 and composition mode
            // 0 are the values in force when nothing is set.
            EXPECT_FALSE(g_drawPool.getClipRect().isValid()) << c.what;
            EXPECT_EQ(g_drawPool.getCompositionMode(), 0) << c.what;
        }
    });
    // Confirms that the four calls really took their early way out. Had one of them recorded
    // something, the checks above would have tested an ordinary draw.
    EXPECT_TRUE(g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList().empty());
}

TEST_F(DrawPoolRecording, ExactRepeatInTheUserInterfacePoolIsRecordedOnceAndStillEndsOneShots)
{
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::blue);
        g_drawPool.setOpacity(0.5f, true);
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::blue); // differs: opacity is part of the state
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::blue);
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::blue); // exact repeat: dropped
        g_drawPool.setOpacity(0.5f, true);
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::blue); // differs from the last again
        EXPECT_FLOAT_EQ(g_drawPool.getOpacity(), 1.f);
    });
    const auto& list = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    // The opacities recorded run 1, 0.5, 1, 0.5. The fourth rect equals the third in state and
    // place and is dropped, so five draws follow the first but only three are... kept apart by
    // opacity.
    ASSERT_EQ(list.size(), 4u);
    // Six vertices mean the repeat was dropped. Had it been merged like a normal neighbour of the
    // same state, this draw would hold 12.
    EXPECT_EQ(list[2].coords->getVertexCount(), 6);
}

// The repeat check has to cover the size and the corner as well as the state. If it looked at the
// corner alone, the larger rect or outline drawn over a smaller one would vanish.
TEST_F(DrawPoolRecording, SameCornerDifferentSizeIsNeverDroppedAsARepeat)
{
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::blue);
        g_drawPool.addFilledRect(Rect(0, 0, 16, 16), Color::blue);
        g_drawPool.addBoundingRect(Rect(0, 0, 20, 20), Color::green, 2);
        g_drawPool.addBoundingRect(Rect(0, 0, 30, 30), Color::green, 2);
        g_drawPool.addBoundingRect(Rect(5, 5, 30, 30), Color::green, 2);
    });
    const auto& list = g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList();
    ASSERT_EQ(list.size(), 2u);
    // Both blue rects survive and merge: 2 * 6 = 12 vertices.
    EXPECT_EQ(list[0].coords->getVertexCount(), 12);
    // An outline is four filled sides of 6 vertices, so 24 each, and the three green outlines
    // merge into 72.
    EXPECT_EQ(list[1].coords->getVertexCount(), 3 * 24);
}

TEST_F(DrawPoolRecording, TransformsTranslateRotateAndRestore)
{
    auto* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8));
        g_drawPool.pushTransformMatrix();
        g_drawPool.translate(10, 20);
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8));
        // Held by value, not by reference, so the rotation that follows cannot change the copy it
        // is compared with.
        const Matrix3 translated = pool->getCurrentState().transformMatrix;
        g_drawPool.rotate(Point(4, 4), 90.f);
        EXPECT_NE(pool->getCurrentState().transformMatrix.hash(), translated.hash());
        // Pop brings back the matrix saved by the push, undoing both the translation and the
        // rotation in one step.
        g_drawPool.popTransformMatrix();
        EXPECT_EQ(pool->getCurrentState().transformMatrix.hash(), Matrix3().hash());
        // One pixel taller than the first rect, so it cannot count as a repeat of it.
        g_drawPool.addFilledRect(Rect(0, 0, 8, 9));
    });
    const auto& list = pool->getRenderList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_NE(list[0].state.hash, list[1].state.hash);
    // After the pop the state hash equals that of the first draw, yet the two stay separate
    // because the translated draw lies between them in a pool that does not group.
    EXPECT_EQ(list[0].state.hash, list[2].state.hash);
    // Translation in GL order: the offset sits in the last row.
    const Matrix3 expected{1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 10.f, 20.f, 1.f};
    EXPECT_EQ(list[1].state.transformMatrix.hash(), expected.hash());
}

TEST_F(DrawPoolRecording, MapPoolMovesUngroupedFirstOrderDrawsToTheThirdAndCommitSeparatesThem)
{
    auto* pool = g_drawPool.get(DrawPoolType::MAP);
    g_drawPool.preDraw(DrawPoolType::MAP, [&] {
        g_drawPool.addFilledRect(Rect(0, 0, 8, 8));
        g_drawPool.addFilledRect(Rect(0, 10, 8, 8), Color::white, DrawPlacement{true, DrawOrder::FIRST});
        g_drawPool.addFilledRect(Rect(0, 20, 8, 8), Color::white, DrawPlacement{false, DrawOrder::FIFTH});
        // The rect added without a placement went to index 2, so index 0 holds just the one that
        // was explicitly grouped as FIRST, and index 4 the FIFTH.
        EXPECT_EQ(pool->getOrders()[0].size(), 1u);
        EXPECT_EQ(pool->getOrders()[2].size(), 1u);
        EXPECT_EQ(pool->getOrders()[4].size(), 1u);
        g_drawPool.commitOrders();
        // Committing takes the draws out of the order lists. A later draw of the same state and
        // order then finds nothing to join and starts a new entry.
        EXPECT_EQ(pool->getCommitted().size(), 3u);
        g_drawPool.addFilledRect(Rect(0, 30, 8, 8), Color::white, DrawPlacement{true, DrawOrder::FIRST});
        EXPECT_EQ(pool->getOrders()[0].size(), 1u);
    });
    const auto& list = pool->getRenderList();
    // Three committed draws plus the one added after the commit.
    ASSERT_EQ(list.size(), 4u);
    // Committed draws first (in order-list order), then the new ones.
    EXPECT_EQ(list[3].coords->getVertexCount(), 6);
}

// A pending recording belongs to the thread that will replay it. Until it is taken, preDraw
// returns without running its callback and leaves the render list as it was.
TEST_F(DrawPoolRecording, RecordingWhileThePreviousIsNotReplayedRecordsNothing)
{
    auto* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    bool ran = false;
    record(DrawPoolType::FOREGROUND, [&] { g_drawPool.addFilledRect(Rect(0, 0, 8, 8)); }, false);
    ASSERT_TRUE(pool->shouldRepaint());
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(pool->getRenderList().size(), 1u);
    // LAST is what getCurrentType gives when no recording is open on the calling thread, so the
    // refused preDraw must not leave its pool set as current.
    EXPECT_EQ(g_drawPool.getCurrentType(), DrawPoolType::LAST);
    EXPECT_FALSE(pool->canRepaint());
}

TEST_F(DrawPoolRecording, UserInterfacePoolRepaintsOnChangeOrEveryHundredMilliseconds)
{
    auto* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    const auto same = [] { g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::red); };
    record(DrawPoolType::FOREGROUND, same);
    EXPECT_EQ(pool->getLastRefresh(), 10000);
    // 40 ms after the refresh at 10000. Recordings that need no repaint are not pending, so the
    // next preDraw is accepted without a drawPool in between.
    setMillis(10040);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, same);
    EXPECT_FALSE(pool->shouldRepaint()) << "unchanged content within 100 ms";
    setMillis(10099);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, same);
    EXPECT_FALSE(pool->shouldRepaint());
    // The limit is inclusive: 10099 - 10000 = 99 is too early, 10100 - 10000 = 100 repaints.
    setMillis(10100);
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, same);
    EXPECT_TRUE(pool->shouldRepaint()) << "100 ms passed";
    // The recording has to be taken here, otherwise the next preDraw would be refused and the
    // check after it would see the old state.
    g_drawPool.drawPool(DrawPoolType::FOREGROUND);
    setMillis(10110);
    // Only 10 ms after the last refresh, so the new width, 9 instead of 8, is the one reason left
    // to repaint.
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] { g_drawPool.addFilledRect(Rect(0, 0, 9, 8), Color::red); });
    EXPECT_TRUE(pool->shouldRepaint()) << "changed content repaints at once";
    g_drawPool.drawPool(DrawPoolType::FOREGROUND);
    setMillis(10120);
    // The content equals the last recording and only 20 ms have passed, so neither change nor time
    // can explain the repaint that follows.
    pool->forceRepaint();
    g_drawPool.preDraw(DrawPoolType::FOREGROUND, [] { g_drawPool.addFilledRect(Rect(0, 0, 9, 8), Color::red); });
    EXPECT_TRUE(pool->shouldRepaint()) << "forced";
}

TEST_F(DrawPoolRecording, MapPoolRepaintsOnlyOnChangeOrWhenForcedFromAnotherThread)
{
    auto* pool = g_drawPool.get(DrawPoolType::MAP);
    const auto same = [] { g_drawPool.addFilledRect(Rect(0, 0, 8, 8), Color::red); };
    record(DrawPoolType::MAP, same);
    // Five seconds pass, far beyond the delay of the interface pool, to show that time alone never
    // makes this pool repaint.
    setMillis(15000);
    g_drawPool.preDraw(DrawPoolType::MAP, same);
    EXPECT_FALSE(pool->shouldRepaint()) << "no refresh delay: unchanged content is never repainted";
    // Joining at once makes the request visible to this thread before the next check, so the
    // result does not depend on timing.
    std::thread([pool] { pool->forceRepaint(); }).join();
    EXPECT_TRUE(pool->canRepaint());
    g_drawPool.preDraw(DrawPoolType::MAP, same);
    EXPECT_TRUE(pool->shouldRepaint());
    g_drawPool.drawPool(DrawPoolType::MAP);
    EXPECT_FALSE(pool->canRepaint()) << "a forced repaint is taken once";
    // The same content once more: the request was used up by the replay, so the pool is back to
    // repainting on change.
    g_drawPool.preDraw(DrawPoolType::MAP, same);
    EXPECT_FALSE(pool->shouldRepaint());
}

// The layers over the map keep their picture in a buffer, as the interface
// does: changed content repaints at once, the same content at most every
// 16 ms.
TEST_F(DrawPoolRecording, OverlayPoolsRepaintOnChangeOrEverySixteenMilliseconds)
{
    for (const DrawPoolType type : {DrawPoolType::CREATURE_INFORMATION, DrawPoolType::FOREGROUND_MAP}) {
        SCOPED_TRACE(int(type));
        auto* pool = g_drawPool.get(type);
        const auto same = [] { g_drawPool.addFilledRect(Rect(0, 0, 8, 8)); };
        // Set again for each pool, since the pass before leaves the clock at 10020 and the numbers
        // below count from 10000.
        setMillis(10000);
        record(type, same);
        record(type, same);
        ASSERT_EQ(pool->getLastRefresh(), 10000);
        // 15 ms after the refresh is still too early, and 16 ms at 10016 is enough.
        setMillis(10015);
        EXPECT_FALSE(g_drawPool.canRepaint(type));
        g_drawPool.preDraw(type, same);
        EXPECT_FALSE(pool->shouldRepaint()) << "unchanged content within 16 ms";
        setMillis(10016);
        EXPECT_TRUE(g_drawPool.canRepaint(type));
        g_drawPool.preDraw(type, same);
        EXPECT_TRUE(pool->shouldRepaint()) << "16 ms passed";
        g_drawPool.drawPool(type);
        // 4 ms after the refresh at 10016, so only the changed width can cause the repaint.
        setMillis(10020);
        g_drawPool.preDraw(type, [] { g_drawPool.addFilledRect(Rect(0, 0, 9, 8)); });
        EXPECT_TRUE(pool->shouldRepaint()) << "changed content repaints at once";
        g_drawPool.drawPool(type);
    }
}

TEST_F(DrawPoolRecording, LightPoolRecordsWithAlwaysRepaint)
{
    auto* pool = g_drawPool.get(DrawPoolType::LIGHT);
    for (int i = 0; i < 3; ++i) {
        // The last argument asks for a repaint regardless of content. The rect and the clock stay
        // the same in all three passes, so from the second on nothing else could call for one.
        g_drawPool.preDraw(DrawPoolType::LIGHT, [] { g_drawPool.addFilledRect(Rect(0, 0, 8, 8)); }, nullptr, Rect(),
                           Rect(), Color::white, true);
        EXPECT_TRUE(pool->shouldRepaint());
        g_drawPool.drawPool(DrawPoolType::LIGHT);
    }
}

// Two threads record into different pools at the same time. The worker is held inside its callback
// while this thread checks its own current pool and records a whole MAP frame, which would go
// wrong if the current pool were shared.
TEST_F(DrawPoolRecording, CurrentPoolIsThreadLocal)
{
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    // A plain variable is enough: the worker writes it before setting inside, and this thread
    // reads it after the join.
    DrawPoolType seenOnWorker = DrawPoolType::LAST;
    std::thread worker([&] {
        g_drawPool.preDraw(DrawPoolType::FOREGROUND, [&] {
            seenOnWorker = g_drawPool.getCurrentType();
            inside = true;
            // Keeps the FOREGROUND recording open until the MAP recording on the other thread has
            // finished.
            while (!release)
                std::this_thread::yield();
            g_drawPool.addFilledRect(Rect(0, 0, 4, 4));
        });
    });
    while (!inside)
        std::this_thread::yield();
    EXPECT_EQ(g_drawPool.getCurrentType(), DrawPoolType::LAST);
    g_drawPool.addFilledRect(Rect(0, 0, 4, 4)); // no current pool here: ignored
    g_drawPool.preDraw(DrawPoolType::MAP, [] {
        EXPECT_EQ(g_drawPool.getCurrentType(), DrawPoolType::MAP);
        g_drawPool.addFilledRect(Rect(0, 0, 4, 4));
    });
    // Must come before the join, since the worker waits for it and the join would otherwise never
    // return.
    release = true;
    worker.join();
    EXPECT_EQ(seenOnWorker, DrawPoolType::FOREGROUND);
    EXPECT_EQ(g_drawPool.get(DrawPoolType::FOREGROUND)->getRenderList().size(), 1u);
    EXPECT_EQ(g_drawPool.get(DrawPoolType::MAP)->getRenderList().size(), 1u);
}

// The buffers are compared by address. The pool alternates between two caches, so frame 1 gets a
// different buffer from frame 0, and frame 2 gets that of frame 0 back.
TEST_F(DrawPoolRecording, CoordinateBuffersAreRecycledAcrossTheTwoCaches)
{
    auto* pool = g_drawPool.get(DrawPoolType::FOREGROUND);
    const CoordsBuffer* seen[3] = {};
    for (int frame = 0; frame < 3; ++frame) {
        setMillis(20000 + frame * 200);
        // The x position follows the frame number, so every frame is changed content. Replay is
        // left out because the buffer's address must be read before drawPool takes the recording.
        record(DrawPoolType::FOREGROUND, [&] { g_drawPool.addFilledRect(Rect(frame, 0, 8, 8)); }, false);
        seen[frame] = pool->getRenderList().at(0).coords.get();
        g_drawPool.drawPool(DrawPoolType::FOREGROUND);
    }
    EXPECT_NE(seen[0], seen[1]) << "the recording being replayed is never reused by the next recording";
    EXPECT_EQ(seen[0], seen[2]);
}

// put returns whether the value was mixed in. A value equal to the last one is skipped, while one
// seen earlier but not last still counts, in both modes.
TEST(HashAccumulatorTest, MixesEveryValueButARepeatOfTheLast)
{
    for (const bool recordsSet : { false, true }) {
        SCOPED_TRACE(recordsSet);
        HashAccumulator hash(recordsSet);
        EXPECT_TRUE(hash.put(5));
        EXPECT_FALSE(hash.put(5));
        EXPECT_TRUE(hash.put(6));
        EXPECT_TRUE(hash.put(5));
        // Four calls but three mixes, starting from 0: 5, 6, 5. The order matters, and the skipped
        // repeat leaves no trace in the hash.
        EXPECT_EQ(hash.current(), hashCombine(hashCombine(hashCombine(0, 5), 6), 5));
        EXPECT_TRUE(hash.put(1));
        EXPECT_TRUE(hash.put(2));
        EXPECT_TRUE(hash.put(1));

        const uint64_t h = hash.current();
        // Reset hands the current hash over to previous, so that the next round can be compared
        // with it, and starts again from 0.
        hash.reset();
        EXPECT_EQ(hash.previous(), h);
        EXPECT_EQ(hash.current(), 0u);
        EXPECT_EQ(hash.last(), 0u);
        // The last value is 0 again: only a value new to the set gets past it.
        EXPECT_EQ(hash.put(0), recordsSet);
        // By now 0 has been seen in the set as well, so the repeat is refused in both modes.
        EXPECT_FALSE(hash.put(0));
    }
}

} // namespace

// A recorder that knows nothing changed skips its pool's recording; a repaint
// asked of the pool records all the same.
TEST_F(DrawPoolRecording, AnUnchangedPictureSkipsItsRecordingUnlessARepaintIsAsked)
{
    record(DrawPoolType::MAP, [] { g_drawPool.addFilledRect(Rect(0, 0, 10, 10), Color::white); });
    // The second argument says whether the recorder found its picture unchanged. With false there
    // is nothing to skip.
    EXPECT_FALSE(g_drawPool.skipRecording(DrawPoolType::MAP, false));
    // Twelve skips in a row are granted, because this fixture does not switch on the checking mode
    // that the death test below uses.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(g_drawPool.skipRecording(DrawPoolType::MAP, true)) << i;
    // The request outweighs the recorder's claim that nothing changed, so the same call that was
    // granted above is now refused.
    g_drawPool.repaint(DrawPoolType::MAP);
    EXPECT_FALSE(g_drawPool.skipRecording(DrawPoolType::MAP, true));
}

// The earliest change the drawn things note is the recording's next change;
// a texture not yet uploaded hashes otherwise once it is, so it counts as a
// change at once.
TEST_F(DrawPoolRecording, TheRecordingsNextChangeIsTheEarliestItsDrawsNote)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::MAP);
    record(DrawPoolType::MAP, [] { g_drawPool.addFilledRect(Rect(0, 0, 10, 10), Color::white); });
    // With nothing noted the next change is the largest int64, which any noted time is below.
    EXPECT_EQ(pool->getNextChange(), std::numeric_limits<int64_t>::max());
    record(DrawPoolType::MAP, [] {
        g_drawPool.noteChangeAt(10500);
        g_drawPool.addFilledRect(Rect(0, 0, 10, 10), Color::white);
        // The smallest note wins whatever the order: 10500 first, then 10300 lowers it, and 10400
        // leaves it alone.
        g_drawPool.noteChangeAt(10300);
        g_drawPool.noteChangeAt(10400);
    });
    EXPECT_EQ(pool->getNextChange(), 10300);
    // Outside a recording a note goes nowhere.
    g_drawPool.noteChangeAt(1);
    EXPECT_EQ(pool->getNextChange(), 10300);
    const auto texture = makeTexture();
    record(DrawPoolType::MAP, [&] { g_drawPool.addTexturedRect(Rect(0, 0, 32, 32), texture); });
    // Equal to the current clock time, which this test never moves from the 10000 of SetUp.
    EXPECT_EQ(pool->getNextChange(), 10000);
}

// Adds the checking mode to the fixture through an environment variable that is in place for the
// whole life of the pools.
class DrawPoolSkipCheckDeathTest : public DrawPoolRecording
{
protected:
    void SetUp() override
    {
        // In this style the death test's child runs the test binary anew instead of just
        // continuing from a fork, which is the sturdier choice where threads may exist.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Set before the base SetUp, so that it is already there when g_drawPool.init runs.
        // TearDown removes it after terminate, which keeps later tests out of the checking mode.
        setenv("ZANTOR_CHECK_PARTIAL_REDRAWS", "1", 1);
        DrawPoolRecording::SetUp();
    }
    void TearDown() override
    {
        DrawPoolRecording::TearDown();
        unsetenv("ZANTOR_CHECK_PARTIAL_REDRAWS");
    }

    // Skips until the checking mode asks for a recording; the skips it allowed.
    static int skipsBeforeACheck()
    {
        int skips = 0;
        // The limit of 100 ends the loop if no check is ever asked for. The call that returns
        // false is not counted.
        while (skips < 100 && g_drawPool.skipRecording(DrawPoolType::MAP, true))
            ++skips;
        return skips;
    }
};

// In the checking mode one skip in a few records all the same: the same
// picture passes, another one is a change its recorder missed.
TEST_F(DrawPoolSkipCheckDeathTest, ACheckedSkipThatDiffersFromAFreshRecordingEndsTheProgram)
{
    // The inner lambda captures side by value because it outlives the call that creates it.
    const auto square = [](int side) { return [side] { g_drawPool.addFilledRect(Rect(0, 0, side, side), Color::white); }; };
    record(DrawPoolType::MAP, square(10));
    // With N skips per check, N - 1 are granted and the Nth call asks for a recording, hence the
    // minus one.
    EXPECT_EQ(skipsBeforeACheck(), int(DrawPoolManager::SKIPPED_RECORDINGS_PER_CHECK) - 1);
    // Answers the check with the same picture. It passes, and the count starts over, as the next
    // line shows.
    record(DrawPoolType::MAP, square(10));
    EXPECT_EQ(skipsBeforeACheck(), int(DrawPoolManager::SKIPPED_RECORDINGS_PER_CHECK) - 1);
    // The statement runs in a child process, so the exit leaves this one alive with its check
    // still open. The text is matched against the child's error output.
    EXPECT_EXIT(record(DrawPoolType::MAP, square(12)), testing::ExitedWithCode(255),
                "a recording of pool 0 skipped as unchanged differs from a fresh one");

    // A recording made for a change is no check.
    EXPECT_FALSE(g_drawPool.skipRecording(DrawPoolType::MAP, false));
    record(DrawPoolType::MAP, square(14));
    EXPECT_TRUE(g_drawPool.skipRecording(DrawPoolType::MAP, true));
}
