/*
 * Supplies a Mersenne Twister engine per thread and draws unbiased integers from it.
 */
#include "stdext/random.h"

#include <array>

namespace stdext {

std::mt19937& random_generator()
{
    // Seeded on a thread's first call; as no engine is shared by default, drawing needs no lock.
    thread_local std::mt19937 engine = [] {
        std::random_device device;
        std::array<uint32_t, 8> seeds{};
        for (auto& seed : seeds)
            seed = device();
        std::seed_seq sequence(seeds.begin(), seeds.end());
        return std::mt19937(sequence);
    }();
    return engine;
}

int32_t random_range(int32_t a, int32_t b)
{
    // Both ends are inclusive and may come in either order.
    if (b < a)
        std::swap(a, b);
    auto& engine = random_generator();
    // The full 32-bit range wraps to 0, handled next by taking a raw output.
    const uint32_t span = static_cast<uint32_t>(static_cast<int64_t>(b) - a) + 1u;
    uint32_t offset;
    if (span == 0)
        offset = static_cast<uint32_t>(engine());
    else {
        // Multiply and shift, rejecting the biased low part.
        uint64_t product = static_cast<uint64_t>(static_cast<uint32_t>(engine())) * span;
        auto low = static_cast<uint32_t>(product);
        if (low < span) {
            // This is 2^32 mod span: for span 6 it is 4, so low parts 0 to 3 are redrawn.
            const uint32_t threshold = (0u - span) % span;
            while (low < threshold) {
                product = static_cast<uint64_t>(static_cast<uint32_t>(engine())) * span;
                low = static_cast<uint32_t>(product);
            }
        }
        offset = static_cast<uint32_t>(product >> 32);
    }
    // Adds unsigned so that large offsets wrap: -5 plus 3 gives -2.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + offset);
}

} // namespace stdext
