#!/usr/bin/env bash
# Runs the console tests over and over, each time in a fresh console_tests.exe process, at both
# widths by turns, optionally while a busy loop keeps one core of the machine busy, and counts
# the runs that fail. Every failing run's whole output is kept; the summary says how many runs
# failed, which tests, and what their checks printed. For failures that come once in dozens of
# runs of the test command; not part of it.
#
#   tests/console-loop.sh [-n RUNS] [-f FILTER] [-w "win64 win32"] [-l pinned|spin|none]
#                         [-t SECONDS] [-o DIR]
#     -n RUNS     runs per width (default 200)
#     -f FILTER   gtest filter (default: every console test); the first test alone is
#                 -f ConsoleWin.OutputLargerThanThePipeBufferComesBackWhole
#     -w WIDTHS   which builds, by turns (default "win64 win32"): build/WIDTH/tests/console_tests.exe
#     -l LOAD     pinned: one busy loop pinned to the last core (default); spin: one busy loop the
#                 scheduler may move; none: no load
#     -t SECONDS  a run that takes longer is stopped and counts as failed (default 240)
#     -o DIR      where the logs go (default build/console-loop/DATE-TIME)
#
# Builds nothing: run tools/build win64 win32 first. Wine runs only inside the private network
# (the script enters it itself), on a private X display, with one wineserver for the whole loop.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${DRAVELO_PRIVATE_NET:-}" != 1 ]; then
  exec "$root/tools/private-net" "$root/tests/console-loop.sh" "$@"
fi
cd "$root"

runs=200 filter='*' widths="win64 win32" load=pinned limit=240 out=""
usage() { sed -n '/^#   tests\/console-loop.sh/,/^#$/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while getopts n:f:w:l:t:o:h option; do
  case $option in
    n) runs=$OPTARG ;;
    f) filter=$OPTARG ;;
    w) widths=$OPTARG ;;
    l) load=$OPTARG ;;
    t) limit=$OPTARG ;;
    o) out=$OPTARG ;;
    *) usage ;;
  esac
done
case $load in pinned|spin|none) ;; *) usage ;; esac
for width in $widths; do
  [ -f "build/$width/tests/console_tests.exe" ] || {
    echo "console-loop: build/$width/tests/console_tests.exe is missing; run tools/build $width" >&2
    exit 2
  }
done
out=${out:-build/console-loop/$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
out=$(cd "$out" && pwd)

. tools/xvfb-lib.sh
. tools/wineserver-lib.sh

load_pid=""
stop_load() {
  [ -n "$load_pid" ] || return 0
  kill "$load_pid" 2>/dev/null
  wait "$load_pid" 2>/dev/null
  load_pid=""
}
finish() {
  stop_load
  tools/wine-bench --server-stop
  stop_xvfb
}
trap finish EXIT

# A wineserver of this prefix from a run that just ended may still be on its way out, in the
# namespace that run had; the Wine bench refuses to start beside it.
for _ in $(seq 1 100); do
  [ -z "$(prefix_wineserver_pid)" ] && break
  sleep 0.1
done
start_xvfb || exit 1
tools/wine-bench --server-start || exit 1

case $load in
  pinned) taskset -c "$(($(nproc) - 1))" nice -n 0 sh -c 'while :; do :; done' & load_pid=$! ;;
  spin) nice -n 0 sh -c 'while :; do :; done' & load_pid=$! ;;
esac

declare -A done_runs failed_runs
for width in $widths; do done_runs[$width]=0 failed_runs[$width]=0; done
failures_log=$out/failures.txt
: >"$failures_log"
started=$(date +%s)
{
  echo "console-loop: $runs runs per width of build/{${widths// /,}}/tests/console_tests.exe" \
       "--gtest_filter='$filter'; load: $load; logs in $out"
  echo "machine: $(nproc) processors; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
} | tee "$out/summary.txt"

# One run of one width: a fresh console_tests.exe in its tests folder, as ctest runs it.
run_once() {  # run_once WIDTH NUMBER
  local width=$1 n=$2 log rc begin ms
  log=$out/$width-$(printf %04d "$n").log
  begin=$(date +%s%N)
  (cd "build/$width/tests" &&
   timeout -k 5 "$limit" "$root/tools/wine-bench" ./console_tests.exe \
     --gtest_filter="$filter" --gtest_color=no) >"$log" 2>&1
  rc=$?
  ms=$((($(date +%s%N) - begin) / 1000000))
  done_runs[$width]=$((done_runs[$width] + 1))
  if [ "$rc" = 0 ] && grep -q '^\[  PASSED  \]' "$log"; then
    rm -f "$log"
    return 0
  fi
  failed_runs[$width]=$((failed_runs[$width] + 1))
  local tests
  tests=$(sed -n 's/^\[  FAILED  \] \([^ ]*\) (.*/\1/p' "$log" | tr '\n' ' ')
  [ "$rc" = 124 ] && tests="${tests}stopped-after-${limit}-s "
  [ -n "$tests" ] || tests="exit-code-$rc-with-no-failed-test-named "
  echo "FAIL $width run $n after $ms ms, exit code $rc: $tests-> $log" | tee -a "$failures_log"
  # What the failed checks printed: gtest's failure lines and the run descriptions.
  grep -E 'Failure$|^Value of:|^  Actual:|^Expected|^  Which is|^run: |^wine|err:' "$log" |
    sed 's/^/     /' | cut -c1-400 | tee -a "$failures_log"
}

summary() {
  {
    echo
    echo "wall time $(($(date +%s) - started)) s; load average at the end:" \
         "$(cut -d' ' -f1-3 /proc/loadavg)"
    for width in $widths; do
      echo "$width: ${done_runs[$width]} runs, ${failed_runs[$width]} failed"
    done
    if [ -s "$failures_log" ]; then
      echo "failed tests, per width:"
      grep '^FAIL' "$failures_log" | sed 's/^FAIL \([^ ]*\) run [0-9]*.*: \(.*\) -> .*/\1 \2/' |
        awk '{ for (i = 2; i <= NF; ++i) print $1, $i }' | sort | uniq -c | sed 's/^/  /'
      echo "what they printed:"
      cat "$failures_log"
    fi
  } | tee -a "$out/summary.txt"
}
trap 'echo "console-loop: interrupted" >&2; summary; exit 130' INT TERM

for n in $(seq 1 "$runs"); do
  for width in $widths; do run_once "$width" "$n"; done
  if [ $((n % 25)) = 0 ]; then
    line="after $n runs per width:"
    for width in $widths; do line+=" $width ${failed_runs[$width]} failed;"; done
    echo "$line $(($(date +%s) - started)) s"
  fi
done

summary
total_failed=0
for width in $widths; do total_failed=$((total_failed + failed_runs[$width])); done
[ "$total_failed" = 0 ]
