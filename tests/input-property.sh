#!/usr/bin/env bash
# More random inputs through the window than the test command tries (its input_property_*
# entries take the test's default count, each from a seed of its own): the same test exe, with
# a count and a seed given, at each width and locale. Each run prints its seed, its time and how
# many inputs were refused or ran; a failure prints the input in hex and stops that run.
#
#   tests/input-property.sh [-n COUNT] [-s SEED] [-w "win64 win32"] [-l "LOCALE..."]
#     -n COUNT    inputs per run (default 1000)
#     -s SEED     the seed of every run (default: one from /dev/urandom, printed)
#     -w WIDTHS   which builds (default "win64 win32"): build/WIDTH/tests/input_property_tests.exe
#     -l LOCALES  which locales (default "zh_CN.UTF-8 en_US.UTF-8 zh_TW.UTF-8 hi_IN": code pages
#                 936, 1252, 950 and 65001)
#
# A failure of the test command runs again with the seed it printed, at its width and locale:
#   tests/input-property.sh -n 200 -s SEED -w win64 -l zh_CN.UTF-8
# Builds nothing: run tools/build win64 win32 first. Wine runs only inside the private network
# (the script enters it itself), on a private X display, with one wineserver for every run.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${DRAVELO_PRIVATE_NET:-}" != 1 ]; then
  exec "$root/tools/private-net" "$root/tests/input-property.sh" "$@"
fi
cd "$root"

count=1000 seed="" widths="win64 win32" locales="zh_CN.UTF-8 en_US.UTF-8 zh_TW.UTF-8 hi_IN"
usage() { sed -n '/^#   tests\/input-property.sh \[/,/^#$/p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while getopts n:s:w:l:h option; do
  case $option in
    n) count=$OPTARG ;;
    s) seed=$OPTARG ;;
    w) widths=$OPTARG ;;
    l) locales=$OPTARG ;;
    *) usage ;;
  esac
done
[ -n "$seed" ] || seed=$(od -An -N8 -tu8 /dev/urandom | tr -d ' ')
for width in $widths; do
  [ -f "build/$width/tests/input_property_tests.exe" ] || {
    echo "input-property: build/$width/tests/input_property_tests.exe is missing; run tools/build $width" >&2
    exit 2
  }
done

. tools/xvfb-lib.sh
. tools/wineserver-lib.sh
trap 'tools/wine-bench --server-stop; stop_xvfb' EXIT
# A wineserver of this prefix from a run that just ended may still be on its way out.
for _ in $(seq 1 100); do
  [ -z "$(prefix_wineserver_pid)" ] && break
  sleep 0.1
done
start_xvfb || exit 1
tools/wine-bench --server-start || exit 1

echo "input-property: $count inputs per run, seed $seed"
failed=0
for width in $widths; do
  for locale in $locales; do
    echo "== $width, $locale"
    (cd "build/$width/tests" &&
     DRAVELO_LOCALE=$locale DRAVELO_PROPERTY_SEED=$seed DRAVELO_PROPERTY_COUNT=$count \
       "$root/tools/wine-bench" ./input_property_tests.exe --gtest_brief=1 --gtest_color=no) ||
      failed=$((failed + 1))
  done
done
echo "input-property: seed $seed; $failed runs failed"
[ "$failed" = 0 ]
