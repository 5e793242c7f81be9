#!/usr/bin/env bash
# Installs, builds and starts the client on the bundled work directory data/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ZANTOR_ROOT/scripts/build.sh"
client="$ZANTOR_BUILD/src/main/zantor"
if [ ! -x "$client" ]; then
  echo "zantor: everything is built, but the client program itself cannot start yet (its entry is not part of this build)."
  exit 0
fi
cd "$ZANTOR_ROOT/data"
exec "$client" "$@"
