#!/usr/bin/env bash
# Builds everything with AddressSanitizer, LeakSanitizer and UndefinedBehavior-
# Sanitizer (FX_SANITIZE=ON) and runs the whole test suite under them.
# Usage: scripts/sanitize.sh [--build-only | --tests-only] [build-dir]
#        (default: build and test in build-asan)
#
# Fails when a test fails or when any process started by a test (the tools'
# child processes included) wrote a sanitizer report, even one whose exit code
# the test did not look at. Reports go to <build-dir>/sanitizer-reports/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build=1 tests=1
case "${1:-}" in
  --build-only) tests=0; shift ;;
  --tests-only) build=0; shift ;;
esac
dir="${1:-build-asan}"

# The benchmarks are not run here: not built either. Line tables only
# (-g1) are what the sanitizers' reports need (file and line in every
# frame). Unoptimised, the build takes about 60 % of -O1's time and the
# suite about 5 % longer (its time goes into the GL driver, which is not
# instrumented): on two cores the whole run is shorter.
if [ "$build" -eq 1 ]; then
  cmake -S . -B "$dir" -DFX_SANITIZE=ON -DFX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG"
  cmake --build "$dir" -j2
fi
[ "$tests" -eq 1 ] || exit 0

reports="$root/$dir/sanitizer-reports"
[[ "$dir" = /* ]] && reports="$dir/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"

# Mesa unloads its driver when the last EGL display is terminated, which the
# harness does whenever its last context goes. Memory the driver still held
# then becomes unreachable and LeakSanitizer reports it with "<unknown module>"
# frames that no suppression can name. Keeping the driver loaded for the whole
# process leaves that memory reachable (as it is in a host, which never
# terminates its display mid-show); the plug-in itself is still loaded and
# unloaded by the tests, so its own leaks at unload are still seen.
driver="${FX_GL_DRIVER:-}"
if [ -z "$driver" ]; then
  for candidate in /usr/lib/"$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)"/dri/swrast_dri.so \
                   /usr/lib/*/dri/swrast_dri.so /usr/lib64/dri/swrast_dri.so; do
    if [ -f "$candidate" ]; then driver="$candidate"; break; fi
  done
fi
if [ -n "$driver" ]; then
  export LD_PRELOAD="$driver${LD_PRELOAD:+:$LD_PRELOAD}"
else
  echo "sanitize.sh: no swrast_dri.so found; driver leaks at unload may be reported" >&2
fi

common="halt_on_error=1:print_stacktrace=1:log_path=$reports/report"
# verify_asan_link_order=0: the preloaded driver comes before the ASan runtime,
# which is harmless as it defines no allocation functions.
# intercept_tls_get_addr=0: GCC 12's runtime takes a dynamic TLS block whose
# start lies sizeof(an old glibc TLS header) past a page boundary for one
# carrying that header (gone since glibc 2.25) and reads a range out of the
# words before it; LeakSanitizer's tracer then faults on it at exit ("Tracer
# caught signal 11", "DTLS ... at 0x000000000968"), after a test that passed,
# in whichever test binary the allocation layout happens to put a block there.
export ASAN_OPTIONS="$common:detect_leaks=1:abort_on_error=0:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1:verify_asan_link_order=0:intercept_tls_get_addr=0"
# Allocation stacks come from the fast (frame-pointer) unwinder, which stops
# in the driver's code (built without frame pointers); its first frame, the
# caller of malloc, is still exact, and that is what lsan.supp's module
# patterns meet. fast_unwind_on_malloc=0 would give whole stacks, but it
# deadlocks llvmpipe: LLVM's JIT registers each shader's unwind tables with
# libgcc, whose unwinder sorts them on its next use, calling malloc under its
# lock; the slow unwinder run for that malloc then waits for the same lock.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="$common"

# Left out, as they would only add time under the sanitizers: the zink.*
# entries (the look suites on a second GL driver), which run the very code
# the llvmpipe entries run here; the `values` tests (poisoned input), which
# check numbers along paths the other plugMain suites walk; the `pictures`
# tables (reference looks, tiles against whole frames, keyed clips, the
# host's settings), whose cases walk the same code with other values; and the `build` test (a new effect
# built in a scratch copy), whose build is not a sanitizer build.
status=0
(cd "$dir" && ctest --output-on-failure -j2 --label-exclude 'zink|values|build|pictures') || status=$?

if compgen -G "$reports/report*" >/dev/null; then
  echo "sanitize.sh: sanitizer reports:" >&2
  for f in "$reports"/report*; do
    echo "==== $f" >&2
    cat "$f" >&2
  done
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize.sh: tests failed" >&2
  exit "$status"
fi
echo "sanitize.sh: every test passed with no sanitizer report"
