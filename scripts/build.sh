#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/:
# everything (client, tools, tests, benchmarks, fuzz targets), or what the
# arguments, passed on to the build tool, name (run.sh: --target zantor).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ZANTOR_ROOT/scripts/setup.sh"
if [ ! -f "$ZANTOR_BUILD/build.ninja" ]; then
  cmake -S "$ZANTOR_ROOT" -B "$ZANTOR_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$ZANTOR_BUILD" -j "$(nproc)" "$@"
