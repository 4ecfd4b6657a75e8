#!/usr/bin/env bash
# scripts/new-effect.sh in a scratch copy of the source tree, as a developer
# runs it: refused arguments change nothing; a new effect then builds as its
# own target without re-running CMake by hand, loads through plugMain and
# renders frames (quorl-smoke); its frei0r module builds and draws too
# (frei0r-smoke, when the build has the modules); a typo in its text fails
# its build at the text's line.
#
#   new-effect-test.sh SOURCE_DIR SCRATCH_DIR QUORL_SMOKE [FREI0R_SMOKE]
set -euo pipefail
src="$1" scratch="$2" smoke="$3" frei0rSmoke="${4:-}"

failures=0
check() {  # check WHAT COMMAND...: counts a failure when the command fails
  local what="$1"
  shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$src" && tar --exclude=./build --exclude='./build-*' --exclude=./.git -cf - .) | (cd "$scratch" && tar -xf -)
cd "$scratch"

# Configured before the effect exists: the new target must appear by itself.
# Through ccache where the machine has it (a developer's rebuilds); a fresh
# machine compiles the plug-in's core once.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_BUILD_TESTS=OFF -DFX_BUILD_TOOLS=OFF \
  -DFX_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null

snapshot() { find effects -type f -print0 | sort -z | xargs -0 md5sum; }
before="$(snapshot)"

# Each refused with its reason, the tree as it was.
refused() {  # refused REASON ARGS...
  local reason="$1" out status=0
  shift
  out="$(scripts/new-effect.sh "$@" 2>&1)" || status=$?
  check "refuses $* ($reason)" test "$status" -ne 0
  check "  says: $reason" grep -q -- "$reason" <<<"$out"
  check "  and changes nothing" test "$(snapshot)" = "$before"
}
refused "expected three arguments" frost QRFT
refused "NAME \"Frost\" must be lower case" Frost QRFT "Quorl Frost"
refused "NAME \"frost-glass\" must be lower case" frost-glass QRFT "Quorl Frost"
refused "ID \"QRF\" must be exactly four" frost QRF "Quorl Frost"
refused "ID \"QR-T\" must be exactly four" frost QR-T "Quorl Frost"
refused "display name \"Quorl Frost Glass Figure\" must be 1 to 16" frost QRFT "Quorl Frost Glass Figure"
refused "display name \"Quorl \"Frost\"\" must be 1 to 16" frost QRFT 'Quorl "Frost"'
refused "NAME \"water\" is taken" water QRFT "Quorl Frost"
refused "ID QRWT is taken by Water" frost QRWT "Quorl Frost"
refused "ID qrec is taken by Echo" frost qrec "Quorl Frost"
refused "display name \"Quorl Echo\" is taken" frost QRFT "Quorl Echo"
refused "display name \"QuorlEcho\" is taken" frost QRFT "QuorlEcho"
# Plug-in files that differ only in case are one file where hosts look for them.
refused "display name \"quorl echo\" is taken" frost QRFT "quorl echo"
# A plug-in target CMake keeps for itself.
refused "makes the plug-in Test, a name CMake keeps" frost QRFT "Test"

out="$(scripts/new-effect.sh frost_test QRFT "Quorl Frost Test")"
echo "$out"
check "makes effects/frost_test with its class, text and tests" test -f effects/frost_test/FrostTest.h -a \
  -f effects/frost_test/FrostTest.cpp -a -f effects/frost_test/frost_test.glsl -a \
  -f effects/frost_test/tests/Tiles.cpp -a -f effects/frost_test/tests/Plugin.cpp -a \
  -f effects/frost_test/tests/Reference.cpp
check "adds its line to the list" grep -qx 'fx_effect(frost_test FrostTest QRFT "Quorl Frost Test")' effects/list.cmake
check "prints the command that builds it" grep -q "cmake --build build --target QuorlFrostTest" <<<"$out"
check "prints the command that renders it" grep -q "quorl-render --plugin build/QuorlFrostTest.so" <<<"$out"
check "prints the command that renders its reference pictures" grep -q "FX_UPDATE_REFERENCES=1" <<<"$out"
before="$(snapshot)"
refused "NAME \"frost_test\" is taken" frost_test QRFU "Quorl Frost Two"

check "cmake --build --target QuorlFrostTest, CMake not re-run by hand" \
  nice cmake --build build --target QuorlFrostTest -j2
check "the plug-in exports plugMain and SetLogCallback only" \
  test "$(nm -D --defined-only build/QuorlFrostTest.so | awk '$2 == "T" {print $3}' | sort | tr '\n' ' ')" = \
  "SetLogCallback plugMain "
check "its record and parameters through plugMain" "$smoke" queries build/QuorlFrostTest.so QRFT "Quorl Frost Test"
check "its frames through plugMain" "$smoke" render build/QuorlFrostTest.so
if [ -n "$frei0rSmoke" ]; then
  check "cmake --build --target frei0r_QuorlFrostTest, its frei0r module" \
    nice cmake --build build --target frei0r_QuorlFrostTest -j2
  check "the frei0r module draws its frames" "$frei0rSmoke" "$PWD/build/frei0r/quorl_frost_test.so"
fi

# A typo in the effect's text fails its build, the error named once at the
# file and line the author wrote (not the assembled program's), and keeps
# failing until it is mended: the plug-in file does not stay behind.
glsl=effects/frost_test/frost_test.glsl
cp "$glsl" "$glsl.good"
typoLine=$(($(wc -l <"$glsl") + 1))
echo 'vec3 typoFrost() { return vec3(0.5) * heet; }' >>"$glsl"
typoBuild() {  # builds the plug-in into $out and $status
  status=0
  out="$(nice cmake --build build --target QuorlFrostTest -j2 2>&1)" || status=$?
}
typoBuild
check "a typo in $glsl fails the build" test "$status" -ne 0
check "  with one line at its file and line, naming the passes" \
  grep -qEx "$glsl:$typoLine: 'heet' undeclared \\(main(, [a-z]+)*\\)" <<<"$out"
check "  the error once" test "$(grep -c heet <<<"$out")" -eq 1
check "  and no plug-in file left behind" test ! -e build/QuorlFrostTest.so
typoBuild
check "  the next build fails again" test "$status" -ne 0
# A machine where no GL context can be made builds, unchecked, saying so.
status=0
out="$(__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json nice cmake --build build --target QuorlFrostTest -j2 2>&1)" ||
  status=$?
check "without a GL context the build goes on" test "$status" -eq 0
check "  saying in one line that it did not compile the programs" \
  test "$(grep -c "FrostTest's programs are not compiled at build time" <<<"$out")" -eq 1
# Written anew, as an editor saves it (a moved file would keep its old time).
cat "$glsl.good" >"$glsl"
rm "$glsl.good"
typoBuild
check "the typo mended, the build succeeds" test "$status" -eq 0
check "  saying nothing of the programs" test "$(grep -c "$glsl" <<<"$out")" -eq 0
check "  and the plug-in draws again" "$smoke" render build/QuorlFrostTest.so

echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
