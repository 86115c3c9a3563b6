#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# soak.sh [SECONDS] [BUILD]: runs the magazine in a window under a virtual X server for SECONDS
# (default 1800) from BUILD's run folder (default build/asan, the address and undefined-behaviour
# sanitizer build), over and over: each run takes children as processes or nested by turns,
# gets random clicks, keys and wheel turns for a random while, and ends with the window's close
# request (a run the keys ended by themselves is followed by the next one as well). It writes a
# line for each run and at the end the count of runs, the longest time from a close to both
# programs gone, every sanitizer report, and the memory (VmRSS) of each process at a run's
# start and end. Needs Xvfb, xdotool and the build's x11_close. Not a test: it decides nothing,
# it measures; its exit status is 1 when a run left a report, ended badly or took over a second
# to leave. Everything it makes lives in one scratch folder, removed at the end unless a run
# went wrong (ZEMBROT_SOAK_KEEP=1 keeps it anyway).
set -euo pipefail

seconds=${1:-1800}
build=${2:-build/asan}
cd "$(dirname "$0")/.."
run_dir=$PWD/$build/run
for f in launcher zembrot7.dat zemb.mod x11_close; do
  [[ -e $run_dir/$f ]] || { echo "soak: $run_dir/$f is missing (build $build first)" >&2; exit 2; }
done
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "soak: $tool is not installed" >&2; exit 2; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zembrot-soak-XXXXXX")
reports=$scratch/reports
mkdir -p "$reports" "$scratch/config"
log=$scratch/soak.log
xvfb_pid=
launcher_pid=
went_wrong=0

# Only what this script started is ever ended: the launcher's process group and the server.
finish() {
  if [[ -n $launcher_pid ]]; then
    kill -KILL -- "-$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
  fi
  if [[ -n $xvfb_pid ]]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  if [[ $went_wrong == 0 && ${ZEMBROT_SOAK_KEEP:-0} != 1 ]]; then
    rm -rf "$scratch"
  else
    echo "soak: kept $scratch"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

say() { echo "$*" | tee -a "$log"; }

# The X server picks a free display itself and names it on a pipe.
fifo=$scratch/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 20 number <"$fifo" || { echo "soak: Xvfb did not start" >&2; exit 2; }
export DISPLAY=:$number

now_ms() { echo $(($(date +%s%N) / 1000000)); }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# The running children of one of our processes, from its own task files.
children_of() {
  local pid=$1 t
  for t in /proc/"$pid"/task/*/children; do cat "$t" 2>/dev/null || true; done | tr ' ' '\n' |
    grep -E '^[0-9]+$' || true
}
alive() { [[ -e /proc/$1 ]] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

keys=(Left Right Up Down Home Prior Next minus plus equal m Left Right Next Prior F11 F12)
quit_keys=(Escape q space Return)
runs=0 longest_leave=0 longest_run=
start_total=$(now_ms)
deadline=$((start_total + seconds * 1000))
first_rss= last_rss=

say "soak: $seconds s of $build on $DISPLAY, folder $scratch"
while (($(now_ms) < deadline)); do
  runs=$((runs + 1))
  mode=$([[ $((runs % 2)) == 1 ]] && echo process || echo nested)
  dir=$scratch/run-$runs
  mkdir -p "$dir"
  (
    cd "$dir"
    exec setsid env ZEMBROT_VIDEO=window ZEMBROT_AUDIO=none ZEMBROT_SCALE=2 \
      ZEMBROT_MACHINE="children=$mode" ZEMBROT_DOS_DIR="$run_dir" \
      XDG_CONFIG_HOME="$scratch/config" SDL_RENDER_DRIVER=software \
      SDL_FRAMEBUFFER_ACCELERATION=0 \
      ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan-run$runs" \
      UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports/ubsan-run$runs" \
      "$run_dir/launcher" >out.txt 2>err.txt
  ) &
  launcher_pid=$!
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^zembrot' 2>/dev/null | head -1 || true)
  if [[ -z $window ]]; then
    say "run $runs ($mode): the window did not appear"
    went_wrong=1
    kill -KILL -- "-$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
    launcher_pid=
    continue
  fi
  reader=$([[ $mode == process ]] && children_of "$launcher_pid" | head -1 || echo)
  rss_start="launcher $(rss_kib "$launcher_pid") KiB"
  [[ -n $reader ]] && rss_start+=", reader $(rss_kib "$reader") KiB"
  first_rss=${first_rss:-$rss_start}

  # Most runs pass the title calmly (a key typed while it fades out quits, as in the original);
  # the rest get random input from the first moment. Then random input for 5 to 60 seconds,
  # now and then a key that quits the reader by itself.
  if ((RANDOM % 5 != 0)); then
    sleep 2.5
    xdotool key --window "$window" space 2>/dev/null || true
    sleep 3
  fi
  until_ms=$(($(now_ms) + (5 + RANDOM % 56) * 1000))
  actions=0 ended_itself=0
  while (($(now_ms) < until_ms)) && alive "$launcher_pid"; do
    case $((RANDOM % 10)) in
      0 | 1 | 2)
        xdotool mousemove --window "$window" $((RANDOM % 640)) $((RANDOM % 480)) \
          click $((RANDOM % 4 == 0 ? 3 : 1)) 2>/dev/null || true ;;
      3 | 4 | 5 | 6) xdotool key --window "$window" "${keys[RANDOM % ${#keys[@]}]}" 2>/dev/null || true ;;
      7 | 8) xdotool click --window "$window" $((4 + RANDOM % 2)) 2>/dev/null || true ;;
      9) if ((RANDOM % 50 == 0)); then
           xdotool key --window "$window" "${quit_keys[RANDOM % ${#quit_keys[@]}]}" 2>/dev/null || true
         fi ;;
    esac
    actions=$((actions + 1))
    sleep "0.0$((RANDOM % 9 + 1))"
  done
  if alive "$launcher_pid"; then
    rss_end="launcher $(rss_kib "$launcher_pid") KiB"
    [[ -n $reader ]] && alive "$reader" && rss_end+=", reader $(rss_kib "$reader") KiB"
    closed=$(now_ms)
    "$run_dir/x11_close" "$window" 2>/dev/null || true
    # Both gone: the launcher reaped, the reader (a child process) no longer running.
    while alive "$launcher_pid" || { [[ -n $reader ]] && alive "$reader"; }; do
      (($(now_ms) - closed > 10000)) && break
      sleep 0.002
    done
    leave=$(($(now_ms) - closed))
  else
    rss_end="(ended by its keys)"
    ended_itself=1
    leave=0
  fi
  status=0
  wait "$launcher_pid" || status=$?
  launcher_pid=
  last_rss=$rss_end
  ((leave > longest_leave)) && longest_leave=$leave && longest_run=$runs
  note=
  ((leave > 1000)) && note+=" SLOW" && went_wrong=1
  ((status != 0)) && note+=" EXIT $status" && went_wrong=1
  if grep -qE 'ERROR: AddressSanitizer|runtime error:|LeakSanitizer' "$dir/err.txt" 2>/dev/null ||
    compgen -G "$reports/*-run$runs.*" >/dev/null; then
    note+=" SANITIZER REPORT"
    went_wrong=1
    cp "$dir/err.txt" "$reports/err-run$runs.txt"
  fi
  say "run $runs ($mode): $actions actions, $([[ $ended_itself == 1 ]] && echo "ended by its keys" || echo "closed, both gone in $leave ms"), exit $status; memory at start: $rss_start; at end: $rss_end$note"
  [[ -z $note ]] && rm -rf "$dir"
done

report_count=$(find "$reports" -type f | wc -l)
say "soak: $runs runs in $((($(now_ms) - start_total) / 1000)) s; longest leave $longest_leave ms (run ${longest_run:-none}); sanitizer reports: $report_count"
say "soak: memory at the first run's start: $first_rss; at the last run's end: $last_rss"
if ((report_count > 0)); then
  for f in "$reports"/*; do say "--- $f"; head -40 "$f" | tee -a "$log"; done
fi
exit "$went_wrong"
