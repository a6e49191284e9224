#!/usr/bin/env bash
# The installer package's own validation, without Wine: release/ice-check.py passes the package
# make-msi makes from EXE, and names the rule each planted fault breaks, in a copy of it; make-msi
# refuses versions that release/version.py refuses and an exe of another version, and leaves
# nothing in the folder it was started in.
#   ice.sh EXE
set -uo pipefail
exe=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
time=$(git -C "$repo" log -1 --format=%ct)
check() { python3 "$repo/release/ice-check.py" "$@"; }

echo "-- the package, made from a folder of its own"
mkdir "$work/in" "$work/here"
cp "$exe" "$work/in/dravelo.exe"
printf 'Dravelo\r\n' | iconv -t CP936 > "$work/in/readme.txt"
# make_msi VERSION OUT: run from $work/here, with paths relative to it
make_msi() { (cd "$work/here" && python3 "$repo/release/make-msi.py" "$repo/release/dravelo.wxs" "$1" "$time" \
  ../in/dravelo.exe ../in/readme.txt "$2"); }
make_msi "$version" package.msi >/dev/null || exit 1
package=$work/here/package.msi
result=$(cd "$work/here" && check package.msi)
expect "it breaks none of the rules: $result" test $? = 0
make_msi 1.0.0.1 refused.msi 2>/dev/null
expect "make-msi and ice-check leave nothing in the folder they ran in but the package" \
  test "$(ls -A "$work/here")" = package.msi

echo "-- versions make-msi refuses, in release/version.py's words"
for refused in 1.0.0.1 1.0 256.0.0 0.256.0 1.0.65536 01.0.0 1.0.0-rc1; do
  message=$(make_msi "$refused" "$work/refused.msi" 2>&1)
  expect "$refused: $message" test ! -e "$work/refused.msi" -a -n "$(grep -F "$(python3 "$repo/release/version.py" check "$refused" 2>&1)" <<<"$message")"
done
other=$(python3 "$repo/release/version.py" greater "$version" 0.9.0 && echo 0.9.0 || echo 255.255.65535)
message=$(make_msi "$other" "$work/refused.msi" 2>&1)
expect "an exe that carries another version than the package's ($other): $message" test ! -e "$work/refused.msi"

echo "-- each fault, planted in a copy of the package, named by its rule"
# FAULT|WHAT THE CHECK SAYS (a regular expression)|SQL STATEMENTS (;-separated, run by msibuild)
faults=(
  "the exe unversioned|^DRAVELO: The file dravelo.exe carries version|UPDATE \`File\` SET \`Version\` = '', \`Language\` = '' WHERE \`File\` = 'dravelo.exe'"
  "the exe hashed|^ICE60: The file dravelo.exe is Versioned. It cannot be hashed|INSERT INTO \`MsiFileHash\` (\`File_\`, \`Options\`, \`HashPart1\`, \`HashPart2\`, \`HashPart3\`, \`HashPart4\`) VALUES ('dravelo.exe', 0, 1, 2, 3, 4)"
  "the exe without a language|^ICE60: The file dravelo.exe is not a Font|UPDATE \`File\` SET \`Language\` = '' WHERE \`File\` = 'dravelo.exe'"
  "the exe without the checksum bit|^DRAVELO: The versioned file dravelo.exe lacks the checksum bit|UPDATE \`File\` SET \`Attributes\` = 512 WHERE \`File\` = 'dravelo.exe'"
  "a long name with blanks alone|^ICE03: Invalid filename; Table: Shortcut, Column: Name, Key\(s\): StartMenu|UPDATE \`Shortcut\` SET \`Name\` = 'Dravelo by Tovric'"
  "the shortcut in the exe's component|^ICE43: Component Program has non-advertised shortcuts. It must use a registry key under HKCU as its KeyPath, not a file|UPDATE \`Shortcut\` SET \`Component_\` = 'Program'"
  "the same, mixing per-user and per-machine data|^ICE57: Component 'Program' has both per-user and per-machine data with a per-machine KeyPath|UPDATE \`Shortcut\` SET \`Component_\` = 'Program'"
  "a file as key path in the profile|^ICE38: Component Readme installs to user profile|UPDATE \`Component\` SET \`Directory_\` = 'ProgramMenuFolder' WHERE \`Component\` = 'Readme'"
  "an HKLM key path for the shortcut|^ICE43: Component StartMenu has non-advertised shortcuts. Its KeyPath registry key must fall under HKCU|UPDATE \`Registry\` SET \`Root\` = 2"
  "the action type 2099|^ICE68: Even though custom action 'SetInstallLocation' is marked to be elevated|UPDATE \`CustomAction\` SET \`Type\` = 2099"
  "an action type that is none|^ICE68: Invalid custom action type for action 'SetInstallLocation'|UPDATE \`CustomAction\` SET \`Type\` = 3"
  "a component in the system folder|^ICE09: Component: Readme is a non-permanent system component|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('SystemFolder', 'TARGETDIR', '.'); UPDATE \`Component\` SET \`Directory_\` = 'SystemFolder' WHERE \`Component\` = 'Readme'"
  "a folder as key path, not created|^ICE18: KeyPath for Component: 'Empty' is Directory: 'INSTALLDIR'|INSERT INTO \`Component\` (\`Component\`, \`ComponentId\`, \`Directory_\`, \`Attributes\`) VALUES ('Empty', '{2D1F0C3B-5A4E-4F6D-8B7A-9C0E1F2A3B4C}', 'INSTALLDIR', 0)"
  "one file from two components|^ICE30: The target file 'dravelo.exe' is installed in 'ProgramFilesFolder.Dravelo' by two different components on an LFN system: 'Program' and 'Readme'|INSERT INTO \`File\` (\`File\`, \`Component_\`, \`FileName\`, \`FileSize\`, \`Attributes\`, \`Sequence\`) VALUES ('twice', 'Readme', 'dravelo.exe', 1, 512, 3)"
  "an upgrade that removes this version|^ICE61: This product should remove only older versions of itself. The Maximum version is not less than the current product. \(9.0.0 $version\)|DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'; INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('{6B0C2D7E-5A41-4E0B-9C55-2E7F3A9D1C01}', '9.0.0', 1, 'WIX_UPGRADE_DETECTED')"
  "an upgrade property that is not secure|^ICE61: Upgrade.ActionProperty WIX_DOWNGRADE_DETECTED must be added to the SecureCustomProperties property|UPDATE \`Property\` SET \`Value\` = 'WIX_UPGRADE_DETECTED' WHERE \`Property\` = 'SecureCustomProperties'"
  "the older product removed mid-install|^ICE63: Some action falls between InstallInitialize and RemoveExistingProducts|UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1700 WHERE \`Action\` = 'RemoveExistingProducts'"
  "a Start menu folder of our own, never removed|^ICE64: The directory DraveloMenu is in the user profile but is not listed in the RemoveFile table|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('DraveloMenu', 'ProgramMenuFolder', 'Dravelo'); UPDATE \`Shortcut\` SET \`Directory_\` = 'DraveloMenu'"
  "a shortcut folder that is a public property|^ICE90: The shortcut 'StartMenu' has a directory that is a public property|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('DRAVELOMENU', 'ProgramMenuFolder', 'Dravelo'); UPDATE \`Shortcut\` SET \`Directory_\` = 'DRAVELOMENU'"
  "a 64-bit component in a 32-bit package|^ICE80: This package contains 64 bit component 'Readme'|UPDATE \`Component\` SET \`Attributes\` = 256 WHERE \`Component\` = 'Readme'"
  "a 32-bit component in a 64-bit folder|^ICE80: This 32BitComponent Readme uses 64BitDirectory ProgramFiles64Folder|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('ProgramFiles64Folder', 'TARGETDIR', '.'); UPDATE \`Component\` SET \`Directory_\` = 'ProgramFiles64Folder' WHERE \`Component\` = 'Readme'"
  "a file in a folder that is each user's own|^ICE91: The file 'readme' will be installed to the per user directory 'AppDataFolder'|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('AppDataFolder', 'TARGETDIR', '.'); UPDATE \`Component\` SET \`Directory_\` = 'AppDataFolder' WHERE \`Component\` = 'Readme'"
)
for fault in "${faults[@]}"; do
  IFS='|' read -r what says statements <<<"$fault"
  cp "$package" "$work/fault.msi"
  IFS=';' read -ra sql <<<"$statements"
  for statement in "${sql[@]}"; do
    msibuild "$work/fault.msi" -q "${statement# }" >/dev/null 2>&1 || echo "     msibuild refused: $statement"
  done
  found=$(check "$work/fault.msi")
  status=$?
  expect "$what: $(grep -E "$says" <<<"$found" | head -1 | cut -c1-110)" test $status = 1 -a -n "$(grep -E "$says" <<<"$found")" ||
    sed 's/^/       it said: /' <<<"$found"
done

# The icon as it was: the whole exe, imported as the Icon table's stream.
mkdir -p "$work/icon/Icon"
cp "$package" "$work/icon/fault.msi"
cp "$exe" "$work/icon/Icon/dravelo.ico.ibd"
printf 'Name\tData\r\ns72\tv0\r\nIcon\tName\r\ndravelo.ico\tdravelo.ico.ibd\r\n' > "$work/icon/Icon.idt"
(cd "$work/icon" && msibuild fault.msi -i Icon.idt)
expect "the icon an exe: $(check "$work/icon/fault.msi" | cut -c1-110)" \
  grep -q "^DRAVELO: The icon dravelo.ico is not an .ico ($(stat -c %s "$exe") bytes)" <<<"$(check "$work/icon/fault.msi")"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
