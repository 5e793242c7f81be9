#!/usr/bin/env bash
# Installs, builds and starts the client on the bundled work directory data/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ZANTOR_ROOT/scripts/build.sh"
cd "$ZANTOR_ROOT/data"
exec "$ZANTOR_BUILD/src/main/zantor" "$@"
