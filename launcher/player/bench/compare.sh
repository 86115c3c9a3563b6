#!/bin/sh
# Times modrender, xmp and openmpt123 rendering the same modules to WAV files of the same length
# at the same rate, side by side, and shows each file's length so the comparison stays fair.
# Usage: compare.sh BUILD_DIR [SECONDS] [RATE]. The modules are the benchmark's songs, which
# last under 60 s: xmp and openmpt123 are told to loop them for the whole time, as modrender
# plays on without end.
set -eu
build=${1:?usage: compare.sh BUILD_DIR [SECONDS] [RATE]}
seconds=${2:-60}
rate=${3:-48000}
run="$build/run"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$run/player_bench" --write-modules "$work"
for module in demo4 demo8; do
  mod="$work/$module.mod"
  zem="\"$run/modrender\" \"$mod\" \"$work/$module-zembrot.wav\" $seconds --rate $rate"
  xmp="xmp -q -l -t $seconds -f $rate -o \"$work/$module-xmp.wav\" \"$mod\""
  mpt="openmpt123 -q --force --render --repeat -1 --end-time $seconds --samplerate $rate \"$mod\""
  echo "== $module ($seconds s at $rate Hz)"
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine -w 1 -r 3 -n modrender "$zem" -n xmp "$xmp" -n openmpt123 "$mpt"
  else
    for tool in zem xmp mpt; do
      eval "cmd=\$$tool"
      /usr/bin/time -f "$tool: %e s elapsed, %U s user" sh -c "$cmd" >/dev/null 2>"$work/time.txt" || true
      tail -1 "$work/time.txt"
    done
  fi
  if command -v soxi >/dev/null 2>&1; then
    for wav in "$work/$module-zembrot.wav" "$work/$module-xmp.wav" "$mod.wav"; do
      [ -f "$wav" ] && echo "  $(basename "$wav"): $(soxi -D "$wav") s, $(soxi -r "$wav") Hz"
    done
  fi
done
