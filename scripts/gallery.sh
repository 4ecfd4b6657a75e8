#!/usr/bin/env bash
# Renders the README's gallery: one still of the built-in demo performer per
# look, made by quorl-render through the plug-in (Quorl Water, and Quorl Echo
# for the echo- stills), over a dark background.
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
# Quorl Echo (names starting echo-): walking, each palette, Studio_3D, and
# standing still (the demo at 600 fps barely moves in 30 frames).
stills+=(
  "echo-neon|--set Palette=Neon"
  "echo-ember|--set Palette=Ember"
  "echo-aurora|--set Palette=Aurora"
  "echo-mono|--set Palette=Mono"
  "echo-studio-3d|--set Studio_3D=1"
  "echo-standing|--fps 600 --set Studio_3D=0.6"
)
for entry in "${stills[@]}"; do
  name="${entry%%|*}"
  read -r -a settings <<<"${entry#*|}"
  settings=("${settings[@]//+/ }")  # option labels with blanks travel with '+'
  plugin=("--plugin" "$build/QuorlWater.so")
  fps=(--fps 24)
  case "$name" in echo-*) plugin=("--plugin" "$build/QuorlEcho.so") ;; esac
  case " ${settings[*]} " in *" --fps "*) fps=() ;; esac

  "$build/quorl-render" "${plugin[@]}" --size 480x270 --frames 30 "${fps[@]}" --background '#0b1016' \
    "${settings[@]}" --out "$tmp/$name" >/dev/null
  cp "$tmp/$name/frame_0030.png" "$out/$name.png"
  echo "$out/$name.png"
done
