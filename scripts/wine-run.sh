#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program of the build under wine, headless: in a wine prefix of the build's own
# (ZEMBROT_WINEPREFIX, default build/windows/wine), made on first use, with wine's own lines
# silenced and its null graphics driver, so that a window opens without any X display. The
# program's exit code comes back unchanged. Usage: scripts/wine-run.sh PROGRAM.exe [ARG...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${ZEMBROT_WINEPREFIX:-$here/build/windows/wine}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY
if [ ! -e "$WINEPREFIX/.zembrot-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # One maker at a time: tests start in parallel.
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -e "$WINEPREFIX/.zembrot-ready" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.zembrot-ready"
  fi
  exec 9>&-
fi
exec wine "$@"
