#!/usr/bin/env bash
# Sets up a fresh machine, builds the plug-in and renders the built-in demo
# (an animated keyed performer) through it with quorl-render.
# Usage: scripts/demo.sh [output-folder]   (default: out/demo)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-out/demo}"

scripts/install-deps.sh
scripts/build.sh build
mkdir -p "$out"
build/quorl-render --out "$out" --size 640x360 --frames 48 --fps 24 \
  --contact-sheet "$out/contact-sheet.png"
echo
echo "Demo frames: $out/frame_0001.png ... (straight alpha)"
echo "Contact sheet: $out/contact-sheet.png"
