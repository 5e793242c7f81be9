#pragma once

#include "support/MountedDir.h"

namespace benchsupport {

// What the map's benchmarks stand on: the map world's thing types and
// sprites loaded from a mounted work directory for client version 1098,
// g_map and g_minimap started and empty.
struct MapWorldBench
{
    MapWorldBench();

    testsupport::MountedDir dir;
};

} // namespace benchsupport
