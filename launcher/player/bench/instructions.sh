#!/bin/sh
# SPDX-License-Identifier: MIT
# The cross-check of compare.sh that a busy machine cannot blur: the instructions each tool
# runs in user space (valgrind's callgrind, one run each, the same every time) to render the
# bench modules at equal work, modrender at RATE against xmp at RATE and modrender --native
# against xmp at the chip's rate, with both ratios per module. The kernel's share (chiefly the
# file's pages, the same size for both sides) is not counted. Usage:
# instructions.sh BUILD_DIR [SECONDS] [RATE]. Needs valgrind and xmp.
set -eu
build=${1:?usage: instructions.sh BUILD_DIR [SECONDS] [RATE]}
seconds=${2:-60}
rate=${3:-48000}
run="$build/run"
here=$(dirname "$0")
for tool in valgrind xmp; do
  command -v $tool >/dev/null 2>&1 || { echo "instructions.sh: $tool is not installed" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/instructions.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$here/modules.sh"
list_modules "$run" "$work" >"$work/list"
card_rate=$(chip_rate "$run" "$work")

count() {  # name command... : instructions in user space
  name=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null 2>"$work/$name.log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/$name.log"
}

printf "%s s of music: instructions in millions; modrender and xmp at %s Hz, --native and" \
  "$seconds" "$rate"
printf " xmp at the chip's %s Hz\n" "$card_rate"
printf "%-22s %10s %10s %10s %10s %9s %9s\n" module modrender xmp native xmp_card \
  "${rate}" native
while read -r name mod; do
  m=$(count m "$run/modrender" "$mod" "$work/m.wav" "$seconds" --rate "$rate")
  x=$(count x xmp -q -l -t "$seconds" -f "$rate" -o "$work/x.wav" "$mod")
  n=$(count n "$run/modrender" "$mod" "$work/n.wav" "$seconds" --native)
  c=$(count c xmp -q -l -t "$seconds" -f "$card_rate" -o "$work/c.wav" "$mod")
  awk -v name="$name" -v m="$m" -v x="$x" -v n="$n" -v c="$c" 'BEGIN {
    printf "%-22s %10.1f %10.1f %10.1f %10.1f %9.2f %9.2f\n", name, m / 1e6, x / 1e6, n / 1e6,
           c / 1e6, m / x, n / c }'
done <"$work/list"
