#!/usr/bin/env bash
# Runs a Windows program under Wine on a private virtual X server (Xvfb; a WGL
# context needs a display), and exits with the program's status. The Wine
# prefix is $WINEPREFIX (default: ./wineprefix), made on first use and reused.
# ctest runs the Windows build's tests through this (cmake/mingw-w64-x86_64.cmake).
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM.exe [ARGUMENTS...]" >&2
  exit 2
fi
for tool in wine xvfb-run; do
  command -v "$tool" >/dev/null || { echo "wine-run.sh: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done

export WINEPREFIX="${WINEPREFIX:-$PWD/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer on first use
# Wine decodes the program's arguments with the locale's character set; ours are UTF-8.
export LC_ALL=C.UTF-8
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-run.sh: making the Wine prefix $WINEPREFIX (first use, about 10 s)" >&2
fi

# The program's own status, then wait for the prefix's wineserver and helper
# processes to end, so nothing outlives the virtual display.
xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" \
  bash -c 'status=0; wine "$@" || status=$?; wineserver -w; exit "$status"' wine-run "$@"
