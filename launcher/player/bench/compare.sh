#!/bin/sh
# Times modrender (at RATE and at the chip's own rate), xmp (its default interpolation) and
# openmpt123 (16-bit output) rendering the same modules to WAV files of the same length, in
# paired rounds: each round runs every tool once on the module, in turn, so that a busy machine
# slows them alike. Prints the median CPU time (user + system) and wall time of each tool and
# their ratios to xmp's. Usage: compare.sh BUILD_DIR [SECONDS] [RATE] [ROUNDS]. Tools that are
# not installed are skipped with a message. The bench songs last under SECONDS: xmp and
# openmpt123 are told to loop, as modrender plays on without end.
set -eu
build=${1:?usage: compare.sh BUILD_DIR [SECONDS] [RATE] [ROUNDS]}
seconds=${2:-60}
rate=${3:-48000}
rounds=${4:-5}
run="$build/run"
here=$(dirname "$0")
work=$(mktemp -d "${TMPDIR:-/tmp}/compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
. "$here/modules.sh"
list_modules "$run" "$work" >"$work/list"

tools="modrender native"
for t in xmp openmpt123; do
  if command -v $t >/dev/null 2>&1; then tools="$tools $t"; else echo "($t is not installed)" >&2; fi
done

# Writes "cpu_seconds wall_seconds" of one run of a tool on a module to standard output. The
# tool runs under the timer itself, with no shell between them: a shell's own start would be
# billed to every tool alike and pull their ratios towards 1.
measure() {  # tool module
  case $1 in
    modrender) set -- "$run/modrender" "$2" "$work/modrender.wav" "$seconds" --rate "$rate" ;;
    native) set -- "$run/modrender" "$2" "$work/native.wav" "$seconds" --native ;;
    xmp) set -- xmp -q -l -t "$seconds" -f "$rate" -o "$work/xmp.wav" "$2" ;;
    openmpt123) set -- openmpt123 -q --force --no-float --render --repeat -1 \
                       --end-time "$seconds" --samplerate "$rate" "$2" ;;
  esac
  if [ "$use_perf" = yes ]; then
    perf stat -x, -e task-clock,duration_time -o "$work/stat.txt" "$@" >/dev/null 2>&1
    awk -F, '$3 == "task-clock" { cpu = $1 / 1000 } $3 == "duration_time" { wall = $1 / 1e9 }
             END { printf "%.4f %.4f\n", cpu, wall }' "$work/stat.txt"
  else
    /usr/bin/time -f "%U %S %e" -o "$work/stat.txt" "$@" >/dev/null 2>&1
    awk '{ printf "%.4f %.4f\n", $1 + $2, $3 }' "$work/stat.txt"
  fi
}
use_perf=no
if command -v perf >/dev/null 2>&1 && perf stat -x, -e task-clock true >/dev/null 2>&1; then
  use_perf=yes
fi

median() {  # column file
  sort -g -k"$1","$1" "$2" | awk -v c="$1" '{ v[NR] = $c }
    END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf "%s s of music at %s Hz, medians of %s paired rounds\n" "$seconds" "$rate" "$rounds"
printf "%-30s %-11s %8s %8s %9s %9s\n" module tool "cpu s" "wall s" "cpu/xmp" "wall/xmp"
while read -r name mod; do
  for tool in $tools; do : >"$work/$tool.times"; done
  r=0
  while [ $r -lt "$rounds" ]; do
    for tool in $tools; do
      # Every run writes a new file: truncating the last one (another tool's, of another size)
      # would bill one tool for freeing what another wrote.
      rm -f "$work/$tool.wav" "$mod.wav"
      measure "$tool" "$mod" >>"$work/$tool.times"
    done
    r=$((r + 1))
  done
  xmp_cpu=""
  if [ -s "$work/xmp.times" ]; then
    xmp_cpu=$(median 1 "$work/xmp.times")
    xmp_wall=$(median 2 "$work/xmp.times")
  fi
  for tool in $tools; do
    cpu=$(median 1 "$work/$tool.times")
    wall=$(median 2 "$work/$tool.times")
    if [ -n "$xmp_cpu" ]; then
      ratios=$(awk -v c="$cpu" -v w="$wall" -v xc="$xmp_cpu" -v xw="$xmp_wall" \
               'BEGIN { printf "%9.2f %9.2f", c / xc, w / xw }')
    else
      ratios="        -         -"
    fi
    printf "%-30s %-11s %8.3f %8.3f %s\n" "$name" "$tool" "$cpu" "$wall" "$ratios"
  done
done <"$work/list"
