#!/bin/sh
# Checks of modrender's file: SECONDS gives exactly SECONDS x rate frames, at 48 kHz and at
# the chip's own rate, and the song sounds within its first tenth of a second (the file starts
# where playback starts, not at the module upload). Usage: render_checks.sh MODRENDER MODULE.
# A change of the rendered samples, made on purpose: the line output's coupling rounds each
# sample to the nearest from double precision (platform/devices/gf1/line_coupling.cpp), where
# the integer form before it truncated up to 0.04 LSB low. On the bench modules a render at the
# chip's rate differs from that form's in 1.9 % of its samples, by 1 LSB and never more; at
# 48 kHz the converter spreads those steps over 4.1 % of the samples, by at most 2 LSB.
set -eu
modrender=$1
module=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/modrender.XXXXXX")
trap 'rm -rf "$work"' EXIT
data_frames() { od -An -tu4 -j40 -N4 "$1" | tr -d ' '; }
"$modrender" "$module" "$work/a.wav" 1.5 >"$work/summary.txt"
test "$(data_frames "$work/a.wav")" -eq $((72000 * 4))
grep -q "72000 frames at 48000 Hz (1.500 s), [0-9]* samples clipped" "$work/summary.txt"
"$modrender" "$module" "$work/n.wav" 2.25 --native >/dev/null
test "$(data_frames "$work/n.wav")" -eq $((69458 * 4))  # 2.25 x 30,870 = 69,457.5, rounded
"$modrender" "$module" "$work/z.wav" 0 >/dev/null
test "$(data_frames "$work/z.wav")" -eq 0
# No frames at the chip's rate: the header still names the rate.
"$modrender" "$module" "$work/zn.wav" 0 --native >"$work/summary.txt"
test "$(od -An -tu4 -j24 -N4 "$work/zn.wav" | tr -d ' ')" -eq 30870
grep -q "0 frames at 30870 Hz (0.000 s)" "$work/summary.txt"
# The first sample louder than 1/512 of full scale comes within 0.1 s (4,800 frames).
first=$(od -An -v -td2 -j44 -w2 "$work/a.wav" |
        awk '{ if ($1 > 64 || $1 < -64) { print int((NR - 1) / 2); exit } }')
test -n "$first" && test "$first" -lt 4800
