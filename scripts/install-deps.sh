#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and render.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config binutils
  clang libclang-rt-14-dev                    # sanitizer and fuzzer builds
  libglew-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri   # GL 4.1 core without a display
  glslang-tools                               # offline shader validation
  googletest libgtest-dev libbenchmark-dev
  libpng-dev libcli11-dev                     # quorl-render
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "All build dependencies are installed."
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
