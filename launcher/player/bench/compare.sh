#!/bin/sh
# Times modrender against xmp at equal work: modrender at RATE against xmp at RATE, and
# modrender --native (the chip's own rate, unconverted) against xmp at that same rate, so that
# both sides make the same frames. openmpt123 (16-bit output) runs at RATE beside them when it is
# installed. The modules are rendered to WAV files of the same length, in paired rounds: each
# round runs every tool once on the module, in turn, the order reversed every other round, so
# that a busy machine slows them alike. Prints the median CPU time (user + system) and wall
# time of each tool, each one's ratios to the xmp run of the same rate, a summary of both
# modrender ratios per module, and the machine's load average before and after.
# Usage: compare.sh BUILD_DIR [SECONDS] [RATE] [ROUNDS]. Tools that are not installed are skipped
# with a message. The bench songs last under SECONDS: xmp and openmpt123 are told to loop, as
# modrender plays on without end.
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

card_rate=$(chip_rate "$run" "$work")

tools="modrender native"
if command -v xmp >/dev/null 2>&1; then
  tools="$tools xmp xmp_card"
else
  echo "(xmp is not installed: apt-get install xmp)" >&2
fi
if command -v openmpt123 >/dev/null 2>&1; then
  tools="$tools openmpt123"
else
  echo "(openmpt123 is not installed)" >&2
fi
reversed=$(echo "$tools" | tr ' ' '\n' | sed '1!G;h;$!d' | tr '\n' ' ')

# Writes "cpu_seconds wall_seconds" of one run of a tool on a module to standard output. The
# tool runs under the timer itself, with no shell between them: a shell's own start would be
# billed to every tool alike and pull their ratios towards 1.
measure() {  # tool module
  case $1 in
    modrender) set -- "$run/modrender" "$2" "$work/modrender.wav" "$seconds" --rate "$rate" ;;
    native) set -- "$run/modrender" "$2" "$work/native.wav" "$seconds" --native ;;
    xmp) set -- xmp -q -l -t "$seconds" -f "$rate" -o "$work/xmp.wav" "$2" ;;
    xmp_card) set -- xmp -q -l -t "$seconds" -f "$card_rate" -o "$work/xmp_card.wav" "$2" ;;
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

# The xmp run each tool is held against: the one that makes the same frames.
reference_of() {
  case $1 in
    native | xmp_card) echo xmp_card ;;
    *) echo xmp ;;
  esac
}

load() { cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo unknown; }

printf "%s s of music; modrender and xmp at %s Hz, modrender --native and xmp_card at the" \
  "$seconds" "$rate"
printf " chip's %s Hz; medians of %s paired rounds; load average %s\n" "$card_rate" "$rounds" \
  "$(load)"
printf "%-22s %-11s %8s %8s %9s %9s\n" module tool "cpu s" "wall s" "cpu/xmp" "wall/xmp"
: >"$work/summary"
while read -r name mod; do
  for tool in $tools; do : >"$work/$tool.times"; done
  r=0
  while [ $r -lt "$rounds" ]; do
    order=$tools
    [ $((r % 2)) -eq 1 ] && order=$reversed
    for tool in $order; do
      # Every run writes a new file: truncating the last one (another tool's, of another size)
      # would bill one tool for freeing what another wrote.
      rm -f "$work/$tool.wav" "$mod.wav"
      measure "$tool" "$mod" >>"$work/$tool.times"
    done
    r=$((r + 1))
  done
  for tool in $tools; do
    cpu=$(median 1 "$work/$tool.times")
    wall=$(median 2 "$work/$tool.times")
    echo "$cpu $wall" >"$work/$tool.median"
  done
  for tool in $tools; do
    read -r cpu wall <"$work/$tool.median"
    ref=$(reference_of "$tool")
    if [ -s "$work/$ref.median" ]; then
      read -r ref_cpu ref_wall <"$work/$ref.median"
      ratios=$(awk -v c="$cpu" -v w="$wall" -v xc="$ref_cpu" -v xw="$ref_wall" \
               'BEGIN { printf "%9.2f %9.2f", c / xc, w / xw }')
    else
      ratios="        -         -"
    fi
    printf "%-22s %-11s %8.3f %8.3f %s\n" "$name" "$tool" "$cpu" "$wall" "$ratios"
    case $tool in
      modrender | native) echo "$name $tool $ratios" >>"$work/summary" ;;
    esac
  done
done <"$work/list"

printf "\nCPU time against xmp at equal work (load average now %s)\n" "$(load)"
printf "%-22s %14s %18s\n" module "${rate} Hz" "native ${card_rate} Hz"
awk '{ cpu[$1 " " $2] = $3; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
     END { for (i = 1; i <= n; i++) printf "%-22s %14s %18s\n", order[i],
             cpu[order[i] " modrender"], cpu[order[i] " native"] }' "$work/summary"
