#pragma once

#include <cstdint>

namespace stdext {

// Sleeps the calling thread; returns at once for 0 or less.
void millisleep(int64_t ms);

} // namespace stdext
