#pragma once

#include <cstdint>
#include <random>

namespace stdext {

// The calling thread's own engine, seeded from the system's random device on
// the thread's first call. Not for secrets: those come from OpenSSL.
std::mt19937& random_generator();

// A uniform integer between the two bounds, both included, in either order.
int32_t random_range(int32_t a, int32_t b);

} // namespace stdext
