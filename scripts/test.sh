#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the normal build's test suite,
# a tiny smoke run of quorl-bench, the same suite under AddressSanitizer/
# UndefinedBehaviorSanitizer, a bounded fuzzing run of the plug-in's entry
# point, and the Windows cross build (the DLL's exports and imports checked,
# its smoke test run under Wine). Ends with one summary line.
set -euo pipefail
cd "$(dirname "$0")/.."

log=$(mktemp)
trap 'rm -f "$log"' EXIT

scripts/install-deps.sh
scripts/build.sh build
(cd build && ctest --output-on-failure -j2) 2>&1 | tee -a "$log"
# quorl-bench at a tiny size against the real plug-in: the measuring tool
# still runs end to end. Timing never fails it; a steady frame that allocates,
# compiles a shader, looks up a uniform name or creates a GL object does
# (counted, not timed).
build/quorl-bench --smoke --check-hygiene --json build/quorl-bench-smoke.json
scripts/sanitize.sh build-asan 2>&1 | tee -a "$log"
scripts/fuzz.sh 2>&1 | tee -a "$log"
scripts/build-windows.sh build-windows 2>&1 | tee -a "$log"
(cd build-windows && ctest --output-on-failure) 2>&1 | tee -a "$log"

# ctest prints "N% tests passed, F tests failed out of T" once per suite run;
# the last line sums every run.
read -r passed failed < <(awk '/tests failed out of/ { f += $4; t += $NF } END { print t - f, f }' "$log")
echo "tests: ${passed} passed, ${failed} failed"
