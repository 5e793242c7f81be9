# Sourced by the build scripts: the build folder and ccache settings that let a
# clone at another path reuse the cache.
ZANTOR_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZANTOR_BUILD=${ZANTOR_BUILD:-$ZANTOR_ROOT/build}
export CCACHE_BASEDIR=$ZANTOR_ROOT
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
