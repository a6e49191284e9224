#!/usr/bin/env bash
# The window at one display scale, in a Wine prefix of that DPI (tools/wine-bench makes one per
# DPI): the DPI tests in process, then dravelo.exe itself, whose window must open at the scaled
# size and close with exit code 0. Pictures of both go to the screenshot folder as PNG.
#   dpi.sh DPI TEST_EXE DRAVELO_EXE WINDOW_DRIVER SCREENSHOT_FOLDER
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dpi=$1 tests=$2 exe=$3 driver=$4 folder=$5
bench=$root/tools/wine-bench
. "$root/tools/xvfb-lib.sh"
"$bench" --can-run "$exe" || exit  # 77: skipped where 32-bit programs cannot run
export DRAVELO_DPI=$dpi
mkdir -p "$folder"
DRAVELO_SCREENSHOTS="Z:${folder//\//\\}" "$bench" "$tests" --gtest_brief=1
status=$?
for bmp in "$folder"/dpi-"$dpi"-*.bmp; do
  [ -f "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp" && echo "screenshot: ${bmp%.bmp}.png"
done

fail() { echo "FAIL $*"; status=1; }
scaled() { echo $((($1 * dpi + 48) / 96)); }  # as MulDiv rounds positive numbers
"$bench" "$exe" &
app=$!
xid=""
for _ in $(seq 1 200); do
  xid=$(main_window_xid)
  [ -n "$xid" ] && break
  sleep 0.1
done
if [ -z "$xid" ]; then
  fail "dravelo.exe showed no window at $dpi DPI"
  kill $app
  exit 1
fi
sleep 1  # the operator label's first tick
size=$(xwininfo -id "$xid" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
want="$(scaled 502)x$(scaled 421)"
[ "$size" = "$want" ] && echo "ok   dravelo.exe opens at $size" || fail "dravelo.exe opens at $size, not $want"
shot=$folder/exe-dpi-$dpi-$(basename "$(dirname "$(dirname "$exe")")").png
capture_main_window "$shot" && echo "screenshot: $shot"
"$bench" "$driver" close >/dev/null
wait $app
code=$?
[ $code = 0 ] && echo "ok   exit code 0" || fail "exit code $code"
exit $status
