#!/usr/bin/env bash
# The window at one display scale: the DPI tests in a Wine prefix of that DPI (tools/wine-bench
# makes one per DPI), and the picture they leave of the window, turned into a PNG.
#   dpi.sh DPI TEST_EXE SCREENSHOT_FOLDER
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dpi=$1 exe=$2 folder=$3
bench=$root/tools/wine-bench
"$bench" --can-run "$exe" || exit  # 77: skipped where 32-bit programs cannot run
mkdir -p "$folder"
DRAVELO_DPI=$dpi DRAVELO_SCREENSHOTS="Z:${folder//\//\\}" "$bench" "$exe" --gtest_brief=1
status=$?
for bmp in "$folder"/dpi-"$dpi"-*.bmp; do
  [ -f "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp" && echo "screenshot: ${bmp%.bmp}.png"
done
exit $status
