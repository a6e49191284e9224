#!/usr/bin/env bash
# The window in the user's colours: the colour tests in a Wine prefix of their own, since the
# colours they set are the whole prefix's; and the pictures they leave of the window, as PNG.
#   colours.sh TEST_EXE BUILD_FOLDER
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=$1 build=$2
bench=$root/tools/wine-bench
"$bench" --can-run "$exe" || exit  # 77: skipped where 32-bit programs cannot run
folder=$build/screenshots
mkdir -p "$folder"
DRAVELO_WINEPREFIX=$build/wineprefix-colours DRAVELO_SCREENSHOTS="Z:${folder//\//\\}" \
  "$bench" "$exe" --gtest_brief=1
status=$?
for bmp in "$folder"/high-contrast-*.bmp; do
  [ -f "$bmp" ] || continue
  convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp" && echo "screenshot: ${bmp%.bmp}.png"
done
exit $status
