#!/usr/bin/env bash
# Installs every Debian package the project needs, when it is missing.
# Idempotent: a machine that already has everything runs no apt command at all.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache git lld
  # libraries
  libluajit-5.1-dev libphysfs-dev libopenal-dev libvorbis-dev libogg-dev zlib1g-dev liblzma-dev
  libprotobuf-dev protobuf-compiler libabsl-dev libasio-dev libcpp-httplib-dev nlohmann-json3-dev
  libqrcodegencpp-dev libssl-dev openssl
  libpcre2-dev libiberty-dev
  # window and GL (Mesa)
  libegl-dev libgles-dev libegl1-mesa-dev libegl-mesa0 libgl1-mesa-dri
  libx11-dev libxtst-dev libxcursor-dev libxext-dev
  # tests and benchmarks
  xvfb xauth x11-utils xdotool libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz targets (clang with libFuzzer)
  clang libclang-rt-14-dev
  # the independent WebSocket peer of the network tests
  nodejs node-ws
  # making or checking test data
  vorbis-tools sox zbar-tools imagemagick xclip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
