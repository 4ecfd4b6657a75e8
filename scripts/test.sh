#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the normal build's test suite,
# the same suite under AddressSanitizer/UndefinedBehaviorSanitizer, and a
# bounded fuzzing run of the plug-in's entry point.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh build
(cd build && ctest --output-on-failure -j2)

if [ -x scripts/sanitize.sh ]; then
  scripts/sanitize.sh build-asan
fi
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh
fi
