#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program of the build under wine, headless: in a wine prefix of the build's own
# (ZEMBROT_WINEPREFIX, default build/windows/wine), made on first use, with wine's own lines
# silenced and its null graphics driver, so that a window opens without any X display. The
# program's exit code comes back unchanged. Usage: scripts/wine-run.sh PROGRAM.exe [ARG...]
# `--server-up` keeps the prefix's wine server and its services running until `--server-down`,
# so that a run of many tests never starts them while another is shutting them down. The
# services start here with no terminal or pipe of a test's: a service that held a test's output
# open would keep ctest waiting for its end.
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
case ${1:-} in
  --server-up)
    wineserver -p
    exec wine wineboot </dev/null >/dev/null 2>&1 ;;
  --server-down) exec wineserver -k ;;
esac
# On a loaded machine wine now and then ends a program it was asked to start before the program
# has run at all (seen once in twenty runs of the Windows suite at twice as many jobs as cores).
# Every program run here writes to standard output before anything can go wrong (a test
# program names itself first), so a run that failed without a byte written is started again,
# up to three times; a program that ran and failed is never run twice.
seen=$(mktemp)
trap 'rm -f "$seen"' EXIT
for try in 1 2 3; do
  set +e
  wine "$@" | tee "$seen"
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -eq 0 ] || [ -s "$seen" ] || [ "$try" -eq 3 ]; then exit "$status"; fi
  echo "wine-run.sh: $1 ended with $status before it wrote anything; starting it again" >&2
done
