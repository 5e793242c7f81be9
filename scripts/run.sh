#!/usr/bin/env bash
# Installs, builds the client and starts it on the bundled work directory
# data/. Only the client is built (data/ needs nothing built); the test
# command builds everything else.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ZANTOR_ROOT/scripts/build.sh" --target zantor
cd "$ZANTOR_ROOT/data"
exec "$ZANTOR_BUILD/src/main/zantor" "$@"
