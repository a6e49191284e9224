#!/usr/bin/env bash
# The Windows Installer package under Wine's own msiexec, in a Wine prefix of its own made
# afresh, inside the private network: a silent install from a path with blanks and Chinese in
# it, what it leaves (files in Program Files (x86), the Start menu shortcut, the entry in
# Programs and Features), a foreign dravelo.exe of a lower version in its folder replaced,
# repairs, the installed exe, started through the shortcut, doing a lookup through the stand-in
# nslookup and a local DNS server, an upgrade from a lower version, a refused downgrade, an
# uninstall that leaves nothing behind, and the launch condition: the prefix made to report
# Windows 2000 and XP SP2, where the package refuses to install, and Server 2003 and XP SP3,
# where it installs.
#   msi.sh EXE WINDOW_DRIVER [PACKAGE]
# PACKAGE is the package under test; without it, one is made from EXE as release/package makes
# it. The lower version is always made here, from EXE with its version resource set to 0.9.0.
set -uo pipefail
exe=$(realpath "$1") driver=$(realpath "$2") package=${3:+$(realpath "$3")}
. "$(dirname "$0")/lib.sh"
bench=$repo/tools/wine-bench
"$bench" --can-run "$exe" || { echo "not run: 32-bit programs cannot run on this machine"; exit 77; }
work=$(mktemp -d)
export DRAVELO_WINEPREFIX=$repo/build/wineprefix-msi
prefix=$DRAVELO_WINEPREFIX
# Run on its own (by release/make-release), it needs an X display of its own for the window.
. "$repo/tools/xvfb-lib.sh"
[ -n "${DISPLAY:-}" ] || start_xvfb || exit 1
trap '"$repo/nslookup-standin/dns-server" stop >/dev/null 2>&1; "$bench" --server-stop; stop_xvfb; rm -rf "$work"' EXIT
time=$(git -C "$repo" log -1 --format=%ct)

echo "-- the packages, and a Wine prefix of their own"
printf 'Dravelo\r\n' | iconv -t CP936 > "$work/readme.txt"
make_msi() { python3 "$repo/release/make-msi.py" "$repo/release/dravelo.wxs" "$@"; }
summary() { msiinfo suminfo "$1" | sed -n "s/^$2: //p"; }
if [ -z "$package" ]; then
  package=$work/new.msi
  make_msi "$version" "$time" "$exe" "$work/readme.txt" "$package" || exit 1
  # Again, from copies elsewhere with other times: the same bytes.
  mkdir "$work/again"
  cp "$exe" "$work/again/dravelo.exe"
  cp "$work/readme.txt" "$work/again/"
  touch -d '2001-01-01' "$work/again/"*
  make_msi "$version" "$time" "$work/again/dravelo.exe" "$work/again/readme.txt" "$work/again/new.msi" >/dev/null
  expect "two builds give the same package, byte for byte" cmp "$package" "$work/again/new.msi"
fi
expect "it speaks Chinese: language 2052" test "$(summary "$package" Template)" = "Intel;2052"
# The exe inside the package under test.
msiextract -C "$work/inside" "$package" >/dev/null || { echo "msiextract could not read $package"; exit 1; }
new_exe=$(find "$work/inside" -name dravelo.exe)
python3 "$here/set-exe-version.py" "$exe" 0.9.0 "$work/older.exe" || exit 1
make_msi 0.9.0 "$time" "$work/older.exe" "$work/readme.txt" "$work/older.msi" || exit 1
# file_row PACKAGE: the exe's File row: FileSize Version Language Attributes
file_row() { msiinfo export "$1" File | tr -d '\r' | awk -F '\t' '$1 == "dravelo.exe" { print $4, $5, $6, $7 }'; }
expect "the lower version's exe is lower to the file rules too ($(file_row "$work/older.msi"))" \
  test "$(file_row "$work/older.msi" | cut -d' ' -f2)" = 0.9.0.0
expect "another package has another package code" \
  test "$(summary "$package" 'Revision number (UUID)')" != "$(summary "$work/older.msi" 'Revision number (UUID)')"
# The launch condition as release/dravelo.wxs states it: "CONDITION<TAB>MESSAGE".
wanted=$(python3 -c 'import sys, xml.etree.ElementTree as ET
c = ET.parse(sys.argv[1]).find("{http://schemas.microsoft.com/wix/2006/wi}Product/{http://schemas.microsoft.com/wix/2006/wi}Condition")
print(" ".join(c.text.split()) + "\t" + c.get("Message"))' "$repo/release/dravelo.wxs")
launch_conditions=$(msiinfo export "$package" LaunchCondition | tr -d '\r')
expect "the launch condition and its message, in the LaunchCondition table ($(cut -f1 <<<"$wanted"))" \
  grep -qxF "$wanted" <<<"$launch_conditions"
# sequenced TABLE: the LaunchConditions action has a sequence number in TABLE
sequenced() { msiinfo export "$package" "$1" | tr -d '\r' | awk -F '\t' '$1 == "LaunchConditions" && $3 != "" { found = 1 } END { exit !found }'; }
expect "checked by the LaunchConditions action, in both install sequences" \
  eval 'sequenced InstallExecuteSequence && sequenced InstallUISequence'
rm -rf "$prefix"
"$bench" --init || exit 1
WINEPREFIX=$prefix "$repo/nslookup-standin/install-into-prefix" || exit 1
mkdir -p "$prefix/drive_c/安装 包"
cp "$package" "$prefix/drive_c/安装 包/dravelo $version.msi"
cp "$work/older.msi" "$prefix/drive_c/older.msi"
windows() { echo "Z:${1//\//\\}"; }
installer="C:\\安装 包\\dravelo $version.msi"

# msiexec ARGS...: its exit code, and its log in $work/log (UTF-8)
msiexec() {
  "$bench" msiexec "$@" /qn /l*v "$(windows "$work/log.raw")" >/dev/null 2>&1
  local status=$?
  iconv -f CP936 -t UTF-8 -c "$work/log.raw" > "$work/log" 2>/dev/null
  echo "     msiexec $*: exit code $status"
  return $status
}
program=$prefix/drive_c/"Program Files (x86)"/Dravelo
# The Uninstall entries named Dravelo, in both registry views: a line "VIEW KEY NAME=DATA" for
# each of their string values.
entries() {
  for view in 32 64; do
    "$bench" reg export 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
      "$(windows "$work/uninstall.reg")" /reg:$view /y >/dev/null 2>&1 || continue
    python3 - "$work/uninstall.reg" $view <<'PY'
import re, sys
keys, key = {}, None
for line in open(sys.argv[1], encoding="utf-16").read().splitlines():
    if line.startswith("["):
        key = keys.setdefault(line.strip("[]").rsplit("\\", 1)[-1], {})
    elif key is not None and (m := re.match(r'"(.*?)"="(.*)"$', line)):
        key[m[1]] = m[2].replace("\\\\", "\\")
for name, values in keys.items():
    if values.get("DisplayName") == "Dravelo":
        for value, data in values.items():
            print(sys.argv[2], name, f"{value}={data}")
PY
  done
}
value() { sed -n "s/^[0-9]* [^ ]* $1=//p" <<<"$2" | head -1; }
shortcut() { grep -o 'ProgramMenuFolder = .*' "$work/log" | head -1 | sed 's/ProgramMenuFolder = //; s/\\/\//g; s/^C:/drive_c/'; }

# corrupt: one byte of the installed exe changed, in its DOS stub; the version resource intact
corrupt() { python3 -c 'import sys; d = bytearray(open(sys.argv[1], "rb").read())
d[d.find(b"This program")] ^= 0x20; open(sys.argv[1], "wb").write(d)' "$program/dravelo.exe"; }
hkcu_value() { "$bench" reg query 'HKCU\Software\Tovric\Dravelo' /v StartMenuShortcut >/dev/null 2>&1; }

# Windows keeps a versioned file found in place of an unversioned one; Wine replaces both, so
# here the foreign exe's replacement is shown, and release/ice-check.py sees that the package
# records the exe as versioned.
echo "-- this version over a dravelo.exe of a lower version put there by hand, then repairs"
mkdir -p "$program"
python3 "$here/set-exe-version.py" "$exe" 0.8.0 "$program/dravelo.exe" || exit 1
expect "it installs" msiexec /i "$installer"
expect "and replaces the foreign exe 0.8.0 (a versioned file over a lower version)" \
  cmp -s "$program/dravelo.exe" "$new_exe"
expect "the shortcut's key path, the value StartMenuShortcut in HKCU\\Software\\Tovric\\Dravelo, is written" hkcu_value
rm "$program/dravelo.exe"
expect "a repair (REINSTALL=ALL, REINSTALLMODE=omus, the default) runs" \
  msiexec /i "$installer" REINSTALL=ALL REINSTALLMODE=omus
expect "and restores the deleted exe" cmp -s "$program/dravelo.exe" "$new_exe"
# A corrupted exe of the same version: Windows restores it in a mode with c (for a file with the
# checksum bit), e or a. Wine decides on versions alone, whatever REINSTALLMODE says, and its
# msiexec /f takes no product code; what it does is shown, and release/ice-check.py holds the
# package to what Windows needs.
for mode in pecms ecmus c a; do
  corrupt
  msiexec /i "$installer" REINSTALL=ALL REINSTALLMODE=$mode >/dev/null
  status=$?
  cmp -s "$program/dravelo.exe" "$new_exe" && outcome=restored || outcome="kept (Wine)"
  echo "     a corrupted exe, REINSTALL=ALL REINSTALLMODE=$mode: exit code $status, $outcome"
  cp "$new_exe" "$program/dravelo.exe"
done
corrupt
msiexec /fecmus "$installer" >/dev/null
status=$?
cmp -s "$program/dravelo.exe" "$new_exe" && outcome=restored || outcome="kept (Wine)"
echo "     a corrupted exe, msiexec /fecmus PACKAGE: exit code $status, $outcome"
cp "$new_exe" "$program/dravelo.exe"
expect "it uninstalls" msiexec /x "$installer"
hkcu_value
expect "with its exe and the HKCU value" test $? != 0 -a ! -e "$program/dravelo.exe"

echo "-- the lower version, then this one over it, from a path with blanks and Chinese"
expect "the lower version installs" msiexec /i 'C:\older.msi'
expect "this version installs over it, silently, asking for no reboot (exit code 0)" \
  msiexec /i "$installer"
listed=$(entries)
echo "$listed" | sed 's/^/     entry: /'
expect "one entry in Programs and Features" test "$(awk '{ print $1, $2 }' <<<"$listed" | sort -u | grep -c .)" = 1
expect "its name, version, publisher and folder" test \
  "$(value DisplayName "$listed")|$(value DisplayVersion "$listed")|$(value Publisher "$listed")|$(value InstallLocation "$listed")" \
  = "Dravelo|$version|Tovric|C:\\Program Files (x86)\\Dravelo\\"
product=$(awk '{ print $2; exit }' <<<"$listed")
packed=$(python3 -c 'import sys, uuid; h = uuid.UUID(sys.argv[1]).hex.upper()
print(h[7::-1] + h[11:7:-1] + h[15:11:-1] + "".join(h[i + 1] + h[i] for i in range(16, 32, 2)))' "$product")
"$bench" reg query "HKCR\\Installer\\Products\\$packed" /v ProductIcon > "$work/icon" 2>/dev/null
icon=$(tr -d '\r' < "$work/icon" | sed -n 's/.*ProductIcon *REG_SZ *//p')
icon_file=$prefix/drive_c/$(sed 's/^C:\\//; s/\\/\//g' <<<"$icon")
expect "and its icon, res/dravelo.ico ($icon)" cmp -s "$icon_file" "$repo/res/dravelo.ico"
expect "the 32-bit package lands in Program Files (x86)" test -f "$program/dravelo.exe"
expect "nothing in the 64-bit Program Files" test ! -e "$prefix/drive_c/Program Files/Dravelo"
expect "the new exe replaced the lower version's" cmp -s "$program/dravelo.exe" "$new_exe"
expect "读我.txt beside it" test -f "$program/读我.txt"
link=$prefix/$(shortcut)"Dravelo by Tovric.lnk"
echo "     Start menu (Wine puts a per-machine shortcut in the user's): ${link#$prefix/}"
# lnk_holds TEXT: the shortcut holds TEXT, as the shell writes it there (UTF-16, or ANSI)
lnk_holds() { python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); t = sys.argv[2]
sys.exit(t.encode("utf-16-le") not in d and t.encode("cp936") not in d)' "$link" "$1"; }
# lnk_target: the path the shortcut starts, from its LinkInfo (local base path and common suffix)
lnk_target() { python3 -c 'import struct, sys
d = open(sys.argv[1], "rb").read()
flags = struct.unpack_from("<I", d, 20)[0]
at = 76 + (2 + struct.unpack_from("<H", d, 76)[0] if flags & 1 else 0)
if not flags & 2:
    sys.exit("the shortcut has no LinkInfo")
_, header, info_flags, _, base, _, suffix = struct.unpack_from("<7I", d, at)
text = lambda o: d[at + o:d.index(b"\0", at + o)].decode("cp936")
print(text(base) + text(suffix) if info_flags & 1 else "")' "$link"; }
target=$(lnk_target)
echo "     the shortcut's target: $target"
target_file=$prefix/drive_c/$(sed 's/^[Cc]:\\//; s/\\/\//g' <<<"$target")
expect "the Start menu shortcut's target is the installed exe" \
  test "$target" = 'C:\Program Files (x86)\Dravelo\dravelo.exe' -a -f "$target_file"
expect "which is this package's exe" cmp -s "$target_file" "$new_exe"
expect "with the package's icon" lnk_holds "C:\\windows\\Installer\\$product\\dravelo.ico"
expect "and its Chinese description" lnk_holds '查询域名的 DNS 记录'

echo "-- the installed exe, started through the shortcut, looks a name up through the stand-in nslookup, and closes"
"$repo/nslookup-standin/dns-server" start >/dev/null || exit 1
# start /wait ends with the exit code of what the shortcut started. A shortcut to nothing is not
# started: Wine would show an error box and wait for it to be closed. Whatever started, if no
# window answers the driver within 10 s, Wine's processes are ended, so nothing waits on them.
if [ -f "$target_file" ]; then
  "$bench" start /wait /unix "$link" &
  app=$!
  for _ in $(seq 1 100); do "$bench" "$driver" >/dev/null 2>&1 && break; sleep 0.1; done
  if "$bench" "$driver" >/dev/null 2>&1; then
    "$bench" "$driver" set resolver=127.0.0.1 domain=dravelo.test >/dev/null
    "$bench" "$driver" pick type=A >/dev/null
    output=$("$bench" "$driver" lookup 2>/dev/null | tr -d '\r')
    "$bench" "$driver" close >/dev/null
  else
    output="(no window answered the driver within 10 s)"
    "$bench" --server-stop
  fi
  wait $app
  status=$?
else
  output="(not started: the shortcut's target $target is no file)" status=
fi
record=$(dig @127.0.0.1 +short A dravelo.test | head -1)
sed 's/^/       /' <<<"$output" | head -8
expect "its lookup shows the zone's A record ($record)" grep -qF "$record" <<<"$output"
expect "it closes with exit code 0 (${status:-none})" test "$status" = 0

echo "-- the lower version over this one"
# Windows shows a failed launch condition's text; Wine logs neither it nor any text for it, so
# the text is read from the package, and the log shows the condition that failed.
msiexec /i 'C:\older.msi'
status=$?
message=$(msiinfo export "$work/older.msi" LaunchCondition | tr -d '\r' | awk -F '\t' '$1 == "NOT WIX_DOWNGRADE_DETECTED" { print $2 }')
echo "     the message it refuses with: $message"
# A Windows exit code reaches Linux in its low 8 bits: 1603 (ERROR_INSTALL_FAILURE) as 67.
expect "is refused (exit code 1603) when it finds the newer version" \
  test "$status" = 67 -a -n "$message" -a -n "$(grep 'WIX_DOWNGRADE_DETECTED = {' "$work/log")"
expect "and this version stays" cmp -s "$program/dravelo.exe" "$new_exe"

echo "-- uninstall, as Programs and Features does"
"$bench" reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" /v UninstallString \
  /reg:$(awk '{ print $1; exit }' <<<"$listed") 2>/dev/null | tr -d '\r' | sed -n 's/^ *UninstallString *REG_EXPAND_SZ */     its uninstall command: /p'
expect "the entry's uninstall (msiexec /x, its product code) ends with exit code 0" msiexec /x "$product"
left=$(find "$prefix/drive_c" -iname '*dravelo*' -o -name '读我.txt' 2>/dev/null | grep -v "/安装 包/\|/older.msi")
[ -z "$left" ] || echo "$left" | sed 's/^/     left: /'
expect "no file, folder or shortcut is left" test -z "$left"
expect "no entry is left" test -z "$(entries)"
"$bench" reg query "HKCR\\Installer\\Products\\$packed" >/dev/null 2>&1
expect "nor the product's registration" test $? != 0
"$bench" reg query 'HKCU\Software\Tovric' >/dev/null 2>&1
expect "nor the shortcut's HKCU value, or its keys" test $? != 0

echo "-- which Windows it installs on: the prefix reports Windows 2000, XP SP2, Server 2003, XP SP3"
# Wine reports the Windows its registry names: HKCU\Software\Wine's Version (a name, such as
# win2k), or without it the version, build and service pack under Windows NT\CurrentVersion
# and Control\Windows. Windows Installer's VersionNT and ServicePackLevel come from there.
# as_windows NAME | VERSION BUILD SERVICE_PACK: the prefix reports that Windows from now on,
# by Wine's name for it or by the values Windows keeps (one reg import, one process)
as_windows() {
  { echo REGEDIT4; echo
    echo '[HKEY_CURRENT_USER\Software\Wine]'
    if [ $# = 1 ]; then
      echo "\"Version\"=\"$1\""
    else
      echo '"Version"=-'; echo
      echo '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion]'
      echo "\"CurrentVersion\"=\"$1\""
      echo "\"CurrentBuildNumber\"=\"$2\""
      echo "\"CSDVersion\"=\"Service Pack $3\""; echo
      echo '[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Windows]'
      printf '"CSDVersion"=dword:%08x\n' $(($3 * 256))
    fi; } > "$work/windows.reg"
  "$bench" reg import "$(windows "$work/windows.reg")" >/dev/null 2>&1
}
# reported: "VersionNT ServicePackLevel" as the last msiexec logged them
reported() { for p in VersionNT ServicePackLevel; do grep -o "\b$p = [0-9]*" "$work/log" | head -1 | sed 's/.* = //'; done | paste -sd' '; }
# The install stopped at LaunchConditions: it ran, and CostInitialize, the action after it, did
# not (Wine's log names neither the condition that failed nor its message). No newer version
# was found, so the downgrade's own condition held.
refused_by_condition() {
  grep -q 'LaunchConditions' "$work/log" && ! grep -q 'CostInitialize' "$work/log" &&
    ! grep -q 'WIX_DOWNGRADE_DETECTED = {' "$work/log"
}
for windows in "Windows 2000 SP4|win2k|500 4" "Windows XP SP2|5.1 2600 2|501 2"; do
  IFS='|' read -r name how expected <<<"$windows"
  as_windows $how
  msiexec /i "$installer"
  status=$?
  echo "     Windows Installer saw VersionNT and ServicePackLevel: $(reported)"
  expect "$name: refused by the launch condition (exit code 1603)" \
    test "$status" = 67 -a "$(reported)" = "$expected"
  expect "$name: by the launch condition, not another" refused_by_condition
  expect "$name: nothing installed" test ! -e "$program" -a -z "$(entries)"
done
echo "     the message it refuses with: $(cut -f2 <<<"$wanted")"
# Windows XP x64 and Server 2003 are NT 5.2: VersionNT 502, with SP2 at most.
as_windows 5.2 3790 2
expect "Windows Server 2003 SP2: it installs" msiexec /i "$installer"
expect "Windows Server 2003 SP2: VersionNT 502, ServicePackLevel 2" test "$(reported)" = "502 2"
expect "with its exe" cmp -s "$program/dravelo.exe" "$new_exe"
# Installed OR: what is installed stays repairable and removable where it would not install.
as_windows 5.1 2600 2
rm "$program/dravelo.exe"
expect "Windows XP SP2, the product installed: a repair runs" msiexec /i "$installer" REINSTALL=ALL REINSTALLMODE=omus
expect "and restores the exe" cmp -s "$program/dravelo.exe" "$new_exe"
expect "and it uninstalls" msiexec /x "$installer"
expect "leaving no file and no entry" test ! -e "$program/dravelo.exe" -a -z "$(entries)"
as_windows 5.1 2600 3
expect "Windows XP SP3: it installs" msiexec /i "$installer"
expect "Windows XP SP3: VersionNT 501, ServicePackLevel 3" test "$(reported)" = "501 3"
expect "with its exe" cmp -s "$program/dravelo.exe" "$new_exe"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
