#!/usr/bin/env bash
# Builds the plugMain fuzzer with clang and runs it for a bounded time.
# Usage: scripts/fuzz.sh [--build-only | --run-only] [seconds] [build-dir]
#        (defaults: build and run, 60, build-fuzz)
#
# The fuzzer works on a copy of fuzz/corpus in the build directory, so the
# repository's seed corpus never grows. Exits non-zero on any finding (crash,
# sanitizer report, leak, timeout, out-of-memory; the input is kept in
# <build-dir>/fuzz-findings/) and when the plug-in's code does not compile
# warning-free under clang -Wall -Wextra.
# Reproduce a finding: <build-dir>/plugmain_fuzzer <build-dir>/fuzz-findings/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
build=1 run=1
case "${1:-}" in
  --build-only) run=0; shift ;;
  --run-only) build=0; shift ;;
esac
seconds="${1:-60}"
dir="${2:-build-fuzz}"
log="$dir/fuzz-build.log"

if [ "$build" -eq 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFX_FUZZ=ON -DFX_BUILD_TESTS=OFF -DFX_BUILD_TOOLS=OFF -DFX_BUILD_BENCH=OFF >/dev/null
  # Only the fuzzer target: the shared plug-in cannot link against the
  # instrumented core without a sanitizer runtime, and it is not needed here.
  # A clean build, so every warning of the core shows up, not only those of the
  # files an incremental build happens to recompile.
  if ! cmake --build "$dir" -j2 --target plugmain_fuzzer --clean-first >"$log" 2>&1; then
    cat "$log" >&2
    echo "fuzz.sh: build failed" >&2
    exit 1
  fi
fi
# The build's warnings fail the run as well as the build, so a run of its
# own (--run-only) still reports them.
if [ ! -f "$log" ] || [ ! -x "$dir/plugmain_fuzzer" ]; then
  echo "fuzz.sh: no fuzzer build in $dir (scripts/fuzz.sh --build-only makes it)" >&2
  exit 1
fi
warnings=$(grep -A3 "warning:" "$log" || true)
if [ "$run" -eq 0 ]; then
  if [ -n "$warnings" ]; then
    echo "fuzz.sh: the code does not build warning-free with clang:" >&2
    echo "$warnings" >&2
    exit 1
  fi
  echo "fuzz.sh: fuzzer built warning-free with clang"
  exit 0
fi

corpus="$dir/fuzz-corpus"
findings="$dir/fuzz-findings"
rm -rf "$corpus" "$findings"
mkdir -p "$corpus" "$findings"
cp fuzz/corpus/* "$corpus"/

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:print_stacktrace=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# No kept program binaries: every run compiles alike and writes no files.
export FX_CACHE_DIR=""
status=0
"$dir/plugmain_fuzzer" "$corpus" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$findings/" -print_final_stats=1 || status=$?

if [ "$status" -ne 0 ] || compgen -G "$findings/*" >/dev/null; then
  echo "fuzz.sh: finding(s) in $findings:" >&2
  ls -l "$findings" >&2
  exit 1
fi
if [ -n "$warnings" ]; then
  echo "fuzz.sh: no finding, but the code does not build warning-free with clang:" >&2
  echo "$warnings" >&2
  exit 1
fi
echo "fuzz.sh: no finding in ${seconds} s, and a warning-free clang build"
