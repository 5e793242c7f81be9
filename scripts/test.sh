#!/usr/bin/env bash
# Installs, builds and runs the whole test suite (unit, window and GL tests
# under private Xvfb displays, fuzz targets, one short run of every benchmark).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ZANTOR_ROOT/scripts/build.sh"
cd "$ZANTOR_BUILD"
ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
