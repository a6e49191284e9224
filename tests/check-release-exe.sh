#!/usr/bin/env bash
# Static checks of the 32-bit release exe as the file users download: a 32-bit GUI PE of at most
# 200 KB that imports only system DLLs, and of those only functions in the import list that
# Windows XP SP3 has, with a header that claims what the imports need; the icon group
# DEFAULT_ICON, the application manifest, and the version resource, read back field by field; no
# link time in the PE header or its debug directory.
# (Its behaviour is tested by the win32.* runtime tests under Wine.)
#   check-release-exe.sh EXE VERSION IMPORT_LIST
set -uo pipefail
exe=$1 version=$2 import_list=$3
here=$(cd "$(dirname "$0")" && pwd)
objdump=i686-w64-mingw32-objdump
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}" >/dev/null 2>&1; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
headers=$($objdump -p "$exe")
check "machine type is i386 (PE32)" grep -q 'file format pei-i386' <<<"$headers"
check "optional header is PE32" grep -qE 'Magic[[:space:]]+010b' <<<"$headers"
check "subsystem is Windows GUI" grep -qE 'Subsystem[[:space:]]+00000002' <<<"$headers"
size=$(stat -c %s "$exe")
check "size $size bytes is at most 200 KB" test "$size" -le 204800

# oleacc.dll does not belong here: it is a system DLL, but not one of Windows' KnownDLLs, so an
# import of it would load an oleacc.dll planted beside the exe first.
system_dlls='^(kernel32|user32|gdi32|msvcrt|advapi32|comctl32|shell32|ws2_32|iphlpapi)\.dll$'
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z')
echo "     imports: $(echo $dlls)"
check "imports only system DLLs" bash -c "! grep -qvE '$system_dlls' <<<'$dlls'"
# The tool reaches Active Accessibility only through COM, which loads oleacc.dll by the full path
# it is registered with. Neither imported nor named anywhere in the exe (in ASCII or UTF-16), it
# cannot be loaded by its bare name, which looks beside the exe first.
check "does not import oleacc.dll" bash -c "! grep -qx 'oleacc.dll' <<<'$dlls'"
check "does not name oleacc.dll" python3 -c '
import sys
data = open(sys.argv[1], "rb").read().lower()
sys.exit(b"oleacc" in data or "oleacc".encode("utf-16-le") in data)' "$exe"

# Every imported function, as "DLL FUNCTION" (an import by ordinal has no name: "#ordinal").
imports=$(awk '/DLL Name:/ { dll = toupper($3) }
               dll && /^\t[0-9a-f]+\t/ { print dll, (NF >= 3 ? $3 : "#" $2) }
               /^$/ { dll = "" }' <<<"$headers")
# The list as "DLL FUNCTION VERSION", without comments.
listed=$(sed 's/#.*//' "$import_list" | awk 'NF >= 3 { print toupper($1), $2, $3 }')
# Windows version "NT 5.1" from a number such as 51.
nt_name() { echo "NT $(($1 / 10)).$(($1 % 10))"; }
# Windows versions as NT version numbers times ten, to compare them.
nt() { case $1 in NT4) echo 40 ;; 2000) echo 50 ;; XP) echo 51 ;; Vista) echo 60 ;; 7) echo 61 ;;
                  8) echo 62 ;; 8.1) echo 63 ;; 10) echo 100 ;; *) echo 999 ;; esac; }
unlisted=() needed=40 newest=""
while read -r dll function; do
  [ -n "$dll" ] || continue
  first=$(awk -v d="$dll" -v f="$function" '$1 == d && $2 == f { print $3; exit }' <<<"$listed")
  if [ -z "$first" ]; then unlisted+=("$dll!$function"); continue; fi
  if [ "$(nt "$first")" -gt "$needed" ]; then
    needed=$(nt "$first") newest="$dll!$function ($first)"
  fi
done <<<"$imports"
echo "     $(wc -l <<<"$imports") functions imported; the newest needs $(nt_name "$needed"): $newest"
check "every imported function is in $(basename "$import_list")" test ${#unlisted[@]} -eq 0
[ ${#unlisted[@]} -eq 0 ] || echo "     not in the list: ${unlisted[*]}"
check "every import exists on Windows XP SP3 (NT 5.1)" test "$needed" -le 51
header_version() {  # header_version MAJOR-FIELD MINOR-FIELD: the pair as NT version times ten
  local major minor
  major=$(awk -v f="$1" '$1 == f { print $2 }' <<<"$headers")
  minor=$(awk -v f="$2" '$1 == f { print $2 }' <<<"$headers")
  echo $((major * 10 + minor))
}
os=$(header_version MajorOSystemVersion MinorOSystemVersion)
subsystem=$(header_version MajorSubsystemVersion MinorSubsystemVersion)
echo "     header: OS version $(nt_name "$os"), subsystem version $(nt_name "$subsystem")"
# Less than the imports need would be a false claim; more than 5.1 makes the XP loader refuse.
check "header OS version is at least what the imports need, at most 5.1" \
  test "$os" -ge "$needed" -a "$os" -le 51
check "header subsystem version is at least what the imports need, at most 5.1" \
  test "$subsystem" -ge "$needed" -a "$subsystem" -le 51

# No link time anywhere a linker puts one (-Wl,--no-insert-timestamp): the same commit must give
# the same bytes whenever it is built. release/make-release compares two builds; this catches a time
# stamp in every test run.
stamps=$(python3 "$here/pe_timestamps.py" "$exe")
check "PE time stamps read" test -n "$stamps"
entries=$(grep -c '^debug-' <<<"$stamps")
case $entries in 0) listed=none ;; 1) listed="1 entry" ;; *) listed="$entries entries" ;; esac
echo "     debug directory: $listed"
while read -r name stamp _ kind; do
  where="the PE header's TimeDateStamp"
  [ "$name" = header ] || where="debug directory entry ${name#debug-} (type $kind)'s TimeDateStamp"
  when=""
  [ "$((stamp))" = 0 ] || when=": $(date -u -d "@$((stamp))" '+%Y-%m-%d %H:%M:%S UTC')"
  check "no link time in $where ($stamp$when)" test "$((stamp))" = 0
done <<<"$stamps"

resources=$(sed -n '/Resource Directory section/,/Resources start/p' <<<"$headers")
check "icon group DEFAULT_ICON" grep -qE 'ID: 0x00000e' <<<"$resources"
check "icon group is named DEFAULT_ICON" grep -q ': DEFAULT_ICON,' <<<"$resources"
# The sizes a window asks for at 100 % to 200 % display scale, as plain images Windows XP reads,
# and the 256 pixels Explorer shows, as PNG.
icons=$(python3 "$here/icon-group.py" "$exe" DEFAULT_ICON)
echo "     icon images: $(echo $(cut -d' ' -f1 <<<"$icons"))"
for size in 16 20 24 32 40 48 64; do
  check "icon image ${size}x$size, 32 bits" grep -qx "${size}x$size 32 dib" <<<"$icons"
done
check "icon image 256x256, 32 bits, PNG" grep -qx "256x256 32 png" <<<"$icons"
check "application manifest" grep -qE 'ID: 0x000018' <<<"$resources"
rsrc=$(mktemp)
i686-w64-mingw32-objcopy -O binary -j .rsrc "$exe" "$rsrc"
check "manifest binds Common-Controls 6.0.0.0" \
  grep -qa 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' "$rsrc"
check "manifest asks for asInvoker" grep -qa 'requestedExecutionLevel level="asInvoker"' "$rsrc"
check "manifest: DPI aware per monitor (dpiAware true/pm)" grep -qa '>true/pm</dpiAware>' "$rsrc"
check "manifest: dpiAwareness PerMonitorV2, PerMonitor" \
  grep -qa '>PerMonitorV2, PerMonitor</dpiAwareness>' "$rsrc"
for os in e2011457-1546-43c5-a5fe-008deee3d3f0 35138b9a-5d96-4fbd-8e2d-a2440225f93a \
          4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 1f676c76-80e1-4239-95bb-83d0f6d0da78 \
          8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do  # Vista, 7, 8, 8.1, 10 and 11
  check "manifest: supportedOS {$os}" grep -qa "supportedOS Id=\"{$os}\"" "$rsrc"
done
rm -f "$rsrc"

# The version resource, read back: one Chinese (Simplified) string table in code page 936, its
# strings as Windows shows them, and the version number of this build in both places.
info=$(python3 "$here/version-resource.py" "$exe")
check "version resource" test -n "$info"
table=080403a8
while IFS= read -r want; do
  check "version resource: $want" grep -qxF -- "$want" <<<"$info"
done <<EOF
language=0804
table=$table
translation=0804 03a8
file-version=$version.0
product-version=$version.0
$table/FileVersion=$version
$table/ProductVersion=$version
$table/FileDescription=DNS 记录查询工具
$table/ProductName=Dravelo
$table/OriginalFilename=dravelo.exe
$table/InternalName=dravelo
$table/LegalCopyright=版权所有 (C) 2026 Tovric
EOF
check "version resource: only the one string table" test "$(grep -c '^table=' <<<"$info")" = 1
check "version resource: every string exists in code page 936" \
  bash -c "sed -n 's|^$table/[^=]*=||p' <<<\"\$1\" | iconv -f UTF-8 -t CP936" _ "$info"
exit $((failures > 0))
