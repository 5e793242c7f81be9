/*
 * Checks a chunked queue between one pushing and one draining thread: order under concurrency,
 * behaviour at chunk edges, and release of items never drained. The first test runs both sides at
 * once, the second steps through the edges on one thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/SingleProducerQueue.h"
#include "support/Eventually.h"

using namespace std::chrono_literals;

TEST(SingleProducerQueue, ItemsCrossChunksInOrderWhileBothSidesRun)
{
    // Small chunks, so the stream crosses many of them and reuses the spare.
    SingleProducerQueue<std::unique_ptr<uint32_t>, 8> queue;
    // At 8 items a chunk this fills 25000 chunks.
    constexpr uint32_t count = 200000;
    std::thread producer([&] {
        for (uint32_t i = 0; i < count; ++i)
            queue.push(std::make_unique<uint32_t>(i));
    });

    std::vector<std::unique_ptr<uint32_t>> received;
    uint32_t expected = 0;
    bool inOrder = true;
    testsupport::eventually(
        [&] {
            // drainInto appends, so old items must go or they would be compared again.
            received.clear();
            queue.drainInto(received);
            // After a mismatch inOrder stays false and expected stops advancing.
            for (const auto& item : received)
                inOrder = inOrder && item && *item == expected++;
            return expected >= count;
        },
        20s, {}, 0s);
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(expected, count);
    received.clear();
    queue.drainInto(received);
    EXPECT_TRUE(received.empty());
}

TEST(SingleProducerQueue, DrainsAtChunkEdgesAndReleasesItemsLeftAtDestruction)
{
    auto token = std::make_shared<int>(0);
    {
        SingleProducerQueue<std::shared_ptr<int>, 4> queue;
        std::vector<std::shared_ptr<int>> out;
        queue.drainInto(out);
        EXPECT_TRUE(out.empty());
        // Exactly one full chunk, then the first item of the next one.
        for (int i = 0; i < 4; ++i)
            queue.push(std::shared_ptr<int>(token));
        queue.drainInto(out);
        EXPECT_EQ(out.size(), 4u);
        // Nothing new was pushed, so the size stays 4.
        queue.drainInto(out);
        EXPECT_EQ(out.size(), 4u);
        queue.push(std::shared_ptr<int>(token));
        queue.drainInto(out);
        EXPECT_EQ(out.size(), 5u);
        out.clear();
        // Left behind across several chunks: released with the queue.
        for (int i = 0; i < 10; ++i)
            queue.push(std::shared_ptr<int>(token));
        // Ten queued copies plus token itself; drained slots must hold no reference.
        EXPECT_EQ(token.use_count(), 11);
    }
    EXPECT_EQ(token.use_count(), 1);
}
