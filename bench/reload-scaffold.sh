#!/usr/bin/env bash
# bench_reload's save-to-frame figure for the effect scripts/new-effect.sh
# makes: a scratch copy of this source tree, the scaffold made in it and its
# plug-in built there (as tests/sdk does), then bench_reload on its text.
#
#   bench/reload-scaffold.sh BUILD_DIR [benchmark options]
#
# BUILD_DIR holds bench/bench_reload (this tree's build). The scratch tree is
# $QUORL_SCRATCH when given, kept, and its plug-in reused when it is built
# there already (so that a pinned run, LP_NUM_THREADS=2 taskset -c 0,1
# bench/reload-scaffold.sh BUILD_DIR, builds nothing on two cores); else a
# folder under $TMPDIR, removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: bench/reload-scaffold.sh BUILD_DIR [benchmark options]" >&2; exit 2; }
bench="$(cd "$1" && pwd)/bench/bench_reload"
shift
[ -x "$bench" ] || { echo "reload-scaffold.sh: no $bench (build the target bench_reload)" >&2; exit 2; }
if [ -n "${QUORL_SCRATCH:-}" ]; then
  scratch="$QUORL_SCRATCH"
else
  scratch="${TMPDIR:-/tmp}/quorl-reload-scaffold-$$"
  trap 'rm -rf "$scratch"' EXIT
fi

if [ ! -f "$scratch/build/QuorlScaffold.so" ]; then
  rm -rf "$scratch"
  mkdir -p "$scratch"
  (cd "$root" && tar --exclude=./build --exclude='./build-*' --exclude=./.git -cf - .) | (cd "$scratch" && tar -xf -)
  (
    cd "$scratch"
    scripts/new-effect.sh scaffold QRSC "Quorl Scaffold" >/dev/null
    launcher=()
    if command -v ccache >/dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_BUILD_TESTS=OFF -DFX_BUILD_TOOLS=OFF \
      -DFX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
    cmake --build build --target QuorlScaffold -j "${FX_JOBS:-6}" >/dev/null
  )
fi
"$bench" --plugin "$scratch/build/QuorlScaffold.so" --tree "$scratch" --file effects/scaffold/scaffold.glsl "$@"
