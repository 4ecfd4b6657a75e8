#!/usr/bin/env bash
# Renders the README's gallery: one still of the built-in demo performer per
# look, made by quorl-render through the plug-in, over a dark background.
# Usage: scripts/gallery.sh [build-dir]   (default: build; writes docs/gallery/)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out=docs/gallery
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"

# name | quorl-render settings
stills=(
  "ocean|--set Palette=Ocean"
  "aqua|--set Palette=Aqua"
  "ink|--set Palette=Ink"
  "toxic|--set Palette=Toxic"
  "ice|--set Palette=Ice"
  "splash-angle-90|--set Splash_Angle=90 --set Splash=1"
  "volume-3d|--set Volume_3D=1"
  "full-frame|--set Scope=0"
)
# One still per debris material: the walking performer sheds pieces.
for material in Fragment Solid "Leaf Paper" Water Viscous "Gas Fire" Light Sparks "Sand Dust" Digital; do
  name="debris-$(echo "$material" | tr 'A-Z ' 'a-z-')"
  stills+=("$name|--set Material=${material// /+} --set Debris=1")
done
for entry in "${stills[@]}"; do
  name="${entry%%|*}"
  read -r -a settings <<<"${entry#*|}"
  settings=("${settings[@]//+/ }")  # option labels with blanks travel with '+'

  "$build/quorl-render" --size 480x270 --frames 30 --fps 24 --background '#0b1016' \
    "${settings[@]}" --out "$tmp/$name" >/dev/null
  cp "$tmp/$name/frame_0030.png" "$out/$name.png"
  echo "$out/$name.png"
done
