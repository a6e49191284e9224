#!/usr/bin/env bash
# The installer package's own validation, without Wine: release/ice-check.py passes the package
# make-msi makes from EXE, names the rule and severity each planted fault breaks, in a copy of it,
# refuses with a one-line message (exit status 2) what it cannot check, and prints an allowed
# warning with its reason; make-msi refuses versions that release/version.py refuses, each for
# that reason, and an exe of another version, and leaves nothing in the folder it was started in.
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
# version.py's refusal must be there and be what make-msi printed: an empty one would match any
# message, and make-msi refuses each of these for the exe's version as well.
for refused in 1.0.0.1 1.0 256.0.0 0.256.0 1.0.65536 01.0.0 1.0.0-rc1; do
  message=$(make_msi "$refused" "$work/refused.msi" 2>&1)
  why=$(python3 "$repo/release/version.py" check "$refused" 2>&1)
  expect "$refused: $message" test ! -e "$work/refused.msi" -a -n "$why" -a "$message" = "make-msi: $why"
done
other=$(python3 "$repo/release/version.py" greater "$version" 0.9.0 && echo 0.9.0 || echo 255.255.65535)
message=$(make_msi "$other" "$work/refused.msi" 2>&1)
expect "an exe that carries another version than the package's ($other): $message" test ! -e "$work/refused.msi"

echo "-- each fault, planted in a copy of the package, named by its rule and severity"
# FAULT|WHAT THE CHECK SAYS (a regular expression)|SQL STATEMENTS (;-separated, run by msibuild)
# [|EXIT STATUS, when not 1: 2 where a row names a row that does not exist]; %7C stands for |
long_name=Dravelo-DNS-records-lookup-for-Windows-XP-and-later-by-Tovric-12345678
faults=(
  "the exe unversioned|^DRAVELO error: The file dravelo.exe carries version|UPDATE \`File\` SET \`Version\` = '', \`Language\` = '' WHERE \`File\` = 'dravelo.exe'"
  "the exe hashed|^ICE60 error: The file dravelo.exe is Versioned. It cannot be hashed|INSERT INTO \`MsiFileHash\` (\`File_\`, \`Options\`, \`HashPart1\`, \`HashPart2\`, \`HashPart3\`, \`HashPart4\`) VALUES ('dravelo.exe', 0, 1, 2, 3, 4)"
  "the exe without a language|^ICE60 warning: The file dravelo.exe is not a Font|UPDATE \`File\` SET \`Language\` = '' WHERE \`File\` = 'dravelo.exe'"
  "the exe without the checksum bit|^DRAVELO error: The versioned file dravelo.exe lacks the checksum bit|UPDATE \`File\` SET \`Attributes\` = 512 WHERE \`File\` = 'dravelo.exe'"
  "a long name with blanks alone|^ICE03 error: Invalid Filename; Table: Shortcut, Column: Name, Key\(s\): StartMenu|UPDATE \`Shortcut\` SET \`Name\` = 'Dravelo by Tovric'"
  "the shortcut in the exe's component|^ICE43 error: Component Program has non-advertised shortcuts. It must use a registry key under HKCU as its KeyPath, not a file|UPDATE \`Shortcut\` SET \`Component_\` = 'Program'"
  "the same, mixing per-user and per-machine data|^ICE57 error: Component 'Program' has both per-user and per-machine data with a per-machine KeyPath|UPDATE \`Shortcut\` SET \`Component_\` = 'Program'"
  "a file as key path in the profile|^ICE38 error: Component Readme installs to user profile|UPDATE \`Component\` SET \`Directory_\` = 'ProgramMenuFolder' WHERE \`Component\` = 'Readme'"
  "an HKLM key path for the shortcut|^ICE43 error: Component StartMenu has non-advertised shortcuts. Its KeyPath registry key must fall under HKCU|UPDATE \`Registry\` SET \`Root\` = 2"
  "the action type 2099|^ICE68 warning: Even though custom action 'SetInstallLocation' is marked to be elevated|UPDATE \`CustomAction\` SET \`Type\` = 2099"
  "an action type that is none|^ICE68 error: Invalid custom action type for action 'SetInstallLocation'|UPDATE \`CustomAction\` SET \`Type\` = 3"
  "a component in the system folder|^ICE09 error: Component: Readme is a non-permanent system component|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('SystemFolder', 'TARGETDIR', '.'); UPDATE \`Component\` SET \`Directory_\` = 'SystemFolder' WHERE \`Component\` = 'Readme'"
  "a folder as key path, not created|^ICE18 error: KeyPath for Component: 'Empty' is Directory: 'INSTALLDIR'|INSERT INTO \`Component\` (\`Component\`, \`ComponentId\`, \`Directory_\`, \`Attributes\`) VALUES ('Empty', '{2D1F0C3B-5A4E-4F6D-8B7A-9C0E1F2A3B4C}', 'INSTALLDIR', 0)"
  "one file from two components|^ICE30 error: The target file 'dravelo.exe' is installed in 'ProgramFilesFolder.Dravelo' by two different components on an LFN system: 'Program' and 'Readme'|INSERT INTO \`File\` (\`File\`, \`Component_\`, \`FileName\`, \`FileSize\`, \`Attributes\`, \`Sequence\`) VALUES ('twice', 'Readme', 'dravelo.exe', 1, 512, 3)"
  "one short name from two components|^ICE30 error: The target file 'DRAVELO.EXE' might be installed in 'ProgramFilesFolder.Dravelo' by two different components on an SFN system: 'Program' and 'Readme'|INSERT INTO \`File\` (\`File\`, \`Component_\`, \`FileName\`, \`FileSize\`, \`Attributes\`, \`Sequence\`) VALUES ('twice', 'Readme', 'DRAVELO.EXE%7CDravelo tool.exe', 1, 512, 3)"
  "an upgrade that removes this version|^ICE61 warning: This product should remove only older versions of itself. The Maximum version is not less than the current product. \(9.0.0 $version\)|DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'; INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('{6B0C2D7E-5A41-4E0B-9C55-2E7F3A9D1C01}', '9.0.0', 1, 'WIX_UPGRADE_DETECTED')"
  "an upgrade property that is not secure|^ICE61 error: Upgrade.ActionProperty WIX_DOWNGRADE_DETECTED must be added to the SecureCustomProperties property|UPDATE \`Property\` SET \`Value\` = 'WIX_UPGRADE_DETECTED' WHERE \`Property\` = 'SecureCustomProperties'"
  "the upgrade's action property authored|^ICE61 error: Upgrade.ActionProperty WIX_UPGRADE_DETECTED cannot be authored in the Property table.|INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('WIX_UPGRADE_DETECTED', '1')"
  "an upgrade property in lower case|^ICE61 error: Upgrade.ActionProperty Wix_Upgrade must not contain lowercase letters.|UPDATE \`Upgrade\` SET \`ActionProperty\` = 'Wix_Upgrade' WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'"
  "one upgrade property for two rows|^ICE61 error: Upgrade.ActionProperty WIX_UPGRADE_DETECTED may be used in only one record of the Upgrade table.|UPDATE \`Upgrade\` SET \`ActionProperty\` = 'WIX_UPGRADE_DETECTED' WHERE \`ActionProperty\` = 'WIX_DOWNGRADE_DETECTED'"
  "an upgrade's maximum below its minimum|^ICE61 error: Upgrade.VersionMax cannot be less than Upgrade.VersionMin. \(WIX_UPGRADE_DETECTED\)|DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'; INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('{6B0C2D7E-5A41-4E0B-9C55-2E7F3A9D1C01}', '2.0.0', '1.0.0', 1, 'WIX_UPGRADE_DETECTED')"
  "an upgrade's minimum no version|^ICE61 error: Upgrade.VersionMin '1.0.0.0.0' is not a valid product version. \(WIX_UPGRADE_DETECTED\)|DELETE FROM \`Upgrade\` WHERE \`ActionProperty\` = 'WIX_UPGRADE_DETECTED'; INSERT INTO \`Upgrade\` (\`UpgradeCode\`, \`VersionMin\`, \`VersionMax\`, \`Attributes\`, \`ActionProperty\`) VALUES ('{6B0C2D7E-5A41-4E0B-9C55-2E7F3A9D1C01}', '1.0.0.0.0', '1.0.0', 1, 'WIX_UPGRADE_DETECTED')"
  "a key path file of another component|^ICE02 error: File: 'readme' cannot be the key file for Component: 'Program'. The file belongs to Component: 'Readme'|UPDATE \`Component\` SET \`KeyPath\` = 'readme' WHERE \`Component\` = 'Program'"
  "no Manufacturer|^ICE05 error: The entry: 'Manufacturer' is required in the 'Property' table.|DELETE FROM \`Property\` WHERE \`Property\` = 'Manufacturer'"
  "no InstallValidate|^ICE26 error: Action: 'InstallValidate' is required in the InstallExecuteSequence Sequence table.|DELETE FROM \`InstallExecuteSequence\` WHERE \`Action\` = 'InstallValidate'"
  "an action that is none|^ICE27 error: Unknown action: 'NoSuchAction' of InstallExecuteSequence table.|INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('NoSuchAction', 1002)"
  "a condition that does not parse|^ICE03 error: Bad conditional string; Table: InstallExecuteSequence, Column: Condition, Key\(s\): SetInstallLocation|UPDATE \`InstallExecuteSequence\` SET \`Condition\` = 'VersionNT >' WHERE \`Action\` = 'SetInstallLocation'"
  "a condition on a feature that is not there|^ICE79 error: Feature 'Nowhere' referenced in column 'InstallExecuteSequence'.'Condition' of row SetInstallLocation is invalid.|UPDATE \`InstallExecuteSequence\` SET \`Condition\` = '&Nowhere = 3' WHERE \`Action\` = 'SetInstallLocation'"
  "a registry number that is none|^ICE70 error: The value #one is an invalid numeric value for registry entry StartMenuShortcut.|UPDATE \`Registry\` SET \`Value\` = '#one'"
  "a reserved file attribute|^ICE45 error: Row 'dravelo.exe' in table 'File' has bits set in the 'Attributes' column that are reserved.|UPDATE \`File\` SET \`Attributes\` = 1664 WHERE \`File\` = 'dravelo.exe'"
  "ADDLOCAL authored|^ICE87 warning: The property 'ADDLOCAL' shouldn't be authored into the Property table.|INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('ADDLOCAL', 'ALL')"
  "a folder named as a property of the installer|^ICE99 error: The directory name: Privileged is the same as one of the MSI Public Properties|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('Privileged', 'TARGETDIR', '.')"
  "the older product removed mid-install|^ICE63 warning: Some action falls between InstallInitialize and RemoveExistingProducts|UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1700 WHERE \`Action\` = 'RemoveExistingProducts'"
  "the older product removed before InstallValidate|^ICE63 error: RemoveExistingProducts is sequenced before InstallValidate.|UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1300 WHERE \`Action\` = 'RemoveExistingProducts'"
  "RemoveExistingProducts on InstallValidate's number|^ICE82 warning: This action RemoveExistingProducts has duplicate sequence number 1400 in the table InstallExecuteSequence.|UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1400 WHERE \`Action\` = 'RemoveExistingProducts'"
  "REINSTALLMODE authored|^ICE40 warning: REINSTALLMODE is defined in the Property table. This may cause difficulties.|INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('REINSTALLMODE', 'amus')"
  "a component in no feature|^ICE21 error: Component: 'Readme' does not belong to any Feature.|DELETE FROM \`FeatureComponents\` WHERE \`Component_\` = 'Readme'"
  "two components with one GUID|^ICE08 error: Component: (Program%7CReadme) has a duplicate GUID: \{0E3F7C2A-8D14-4B6E-A1F9-5C2B7D3E9A02\}|UPDATE \`Component\` SET \`ComponentId\` = '{0E3F7C2A-8D14-4B6E-A1F9-5C2B7D3E9A02}' WHERE \`Component\` = 'Readme'"
  "a component GUID in lower case|^ICE03 error: Invalid GUID string; Table: Component, Column: ComponentId, Key\(s\): Readme|UPDATE \`Component\` SET \`ComponentId\` = '{4a9d1e6b-2c73-4f08-b5e1-7d3c9a2f6b03}' WHERE \`Component\` = 'Readme'"
  "a shortcut whose icon is no icon|^ICE03 error: Not A Valid Foreign Key; Table: Shortcut, Column: Icon_, Key\(s\): StartMenu|UPDATE \`Shortcut\` SET \`Icon_\` = 'nothing.ico'|2"
  "a file of a component that is not there|^ICE03 error: Not A Valid Foreign Key; Table: File, Column: Component_, Key\(s\): readme|UPDATE \`File\` SET \`Component_\` = 'Nowhere' WHERE \`File\` = 'readme'|2"
  "a 70-character ProductName|^ICE16 error: ProductName: '$long_name' is greater than 63 characters in length. Current length: 70|UPDATE \`Property\` SET \`Value\` = '$long_name' WHERE \`Property\` = 'ProductName'"
  "a five-field ProductVersion|^ICE24 error: ProductVersion: '1.0.0.0.0' is an invalid version string.|UPDATE \`Property\` SET \`Value\` = '1.0.0.0.0' WHERE \`Property\` = 'ProductVersion'"
  "no Media row with DiskId 1|^ICE71 error: The Media table requires an entry with DiskId=1. First DiskId is '2'.|UPDATE \`Media\` SET \`DiskId\` = 2"
  "a file past the media's LastSequence|^ICE04 error: File: readme, Sequence: 3 Greater Than Max Allowed by Media Table.|UPDATE \`File\` SET \`Sequence\` = 3 WHERE \`File\` = 'readme'"
  "AdminUser in a launch condition|^ICE86 warning: Property .AdminUser. found in column .LaunchCondition.\..Condition. in row AdminUser. .Privileged. property is often more appropriate.|INSERT INTO \`LaunchCondition\` (\`Condition\`, \`Description\`) VALUES ('AdminUser', 'Administrators only')"
  "a 64-bit folder in a 32-bit package|^ICE80 error: This 32Bit Package is using 64 bit property ProgramFiles64Folder|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('ProgramFiles64Folder', 'TARGETDIR', '.')"
  "a ProductLanguage the Template lacks|^ICE80 error: The 'ProductLanguage' property in the Property table has a value of '1033', which is not contained in the Template Summary Property stream.|UPDATE \`Property\` SET \`Value\` = '1033' WHERE \`Property\` = 'ProductLanguage'"
  "an icon that nothing uses|^ICE36 warning: Icon Bloat. Icon dravelo.ico is not used in the Class, Shortcut, or ProgID table.|DELETE FROM \`Property\` WHERE \`Property\` = 'ARPPRODUCTICON'; UPDATE \`Shortcut\` SET \`Icon_\` = ''"
  "the shortcut to a file of another component|^ICE69 error: Mismatched component reference. Entry 'StartMenu' of the Shortcut table belongs to component 'StartMenu'. However, the formatted string in column 'Target' references file 'dravelo.exe' which belongs to component 'Program'. Components are in the same feature.|UPDATE \`Shortcut\` SET \`Target\` = '[#dravelo.exe]'"
  "the shortcut naming another component, in its feature|^ICE69 warning: Mismatched component reference. Entry 'StartMenu' of the Shortcut table belongs to component 'StartMenu'. However, the formatted string in column 'Arguments' references component 'Program'. Components are in the same feature.|UPDATE \`Shortcut\` SET \`Arguments\` = '[\$Program]'"
  "a Start menu folder of our own, never removed|^ICE64 error: The directory DraveloMenu is in the user profile but is not listed in the RemoveFile table|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('DraveloMenu', 'ProgramMenuFolder', 'Dravelo'); UPDATE \`Shortcut\` SET \`Directory_\` = 'DraveloMenu'"
  "a shortcut folder that is a public property|^ICE90 warning: The shortcut 'StartMenu' has a directory that is a public property|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('DRAVELOMENU', 'ProgramMenuFolder', 'Dravelo'); UPDATE \`Shortcut\` SET \`Directory_\` = 'DRAVELOMENU'"
  "a 64-bit component in a 32-bit package|^ICE80 error: This package contains 64 bit component 'Readme'|UPDATE \`Component\` SET \`Attributes\` = 256 WHERE \`Component\` = 'Readme'"
  "a 32-bit component in a 64-bit folder|^ICE80 error: This 32BitComponent Readme uses 64BitDirectory ProgramFiles64Folder|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('ProgramFiles64Folder', 'TARGETDIR', '.'); UPDATE \`Component\` SET \`Directory_\` = 'ProgramFiles64Folder' WHERE \`Component\` = 'Readme'"
  "a file in a folder that is each user's own|^ICE91 warning: The file 'readme' will be installed to the per user directory 'AppDataFolder'|INSERT INTO \`Directory\` (\`Directory\`, \`Directory_Parent\`, \`DefaultDir\`) VALUES ('AppDataFolder', 'TARGETDIR', '.'); UPDATE \`Component\` SET \`Directory_\` = 'AppDataFolder' WHERE \`Component\` = 'Readme'"
)
for fault in "${faults[@]}"; do
  IFS='|' read -r what says statements status_wanted <<<"$fault"
  says=${says//%7C/|} statements=${statements//%7C/|}
  cp "$package" "$work/fault.msi"
  IFS=';' read -ra sql <<<"$statements"
  for statement in "${sql[@]}"; do
    msibuild "$work/fault.msi" -q "${statement# }" >/dev/null 2>&1 || echo "     msibuild refused: $statement"
  done
  found=$(check "$work/fault.msi" 2>&1)
  status=$?
  expect "$what: $(grep -E "$says" <<<"$found" | head -1 | cut -c1-110)" test $status = "${status_wanted:-1}" -a -n "$(grep -E "$says" <<<"$found")" ||
    sed "s/^/       it said ($status): /" <<<"$found"
done

# The icon as it was: the whole exe, imported as the Icon table's stream.
mkdir -p "$work/icon/Icon"
cp "$package" "$work/icon/fault.msi"
cp "$exe" "$work/icon/Icon/dravelo.ico.ibd"
printf 'Name\tData\r\ns72\tv0\r\nIcon\tName\r\ndravelo.ico\tdravelo.ico.ibd\r\n' > "$work/icon/Icon.idt"
(cd "$work/icon" && msibuild fault.msi -i Icon.idt)
found=$(check "$work/icon/fault.msi")
expect "the icon an exe: $(grep DRAVELO <<<"$found" | cut -c1-110)" \
  grep -q "^DRAVELO error: The icon dravelo.ico is not an .ico ($(stat -c %s "$exe") bytes)" <<<"$found"

echo "-- an exe whose PE checksum is not its bytes' sum"
python3 - "$work/in/dravelo.exe" "$work/bad.exe" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
field = struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64
struct.pack_into("<I", data, field, struct.unpack_from("<I", data, field)[0] ^ 0x10)
open(sys.argv[2], "wb").write(data)
PY
(cd "$work/here" && python3 "$repo/release/make-msi.py" "$repo/release/dravelo.wxs" "$version" "$time" \
  ../bad.exe ../in/readme.txt "$work/checksum.msi" >/dev/null)
found=$(check "$work/checksum.msi")
expect "a wrong PE checksum: $(grep DRAVELO <<<"$found" | cut -c1-110)" \
  grep -Eq "^DRAVELO error: The file dravelo.exe has the checksum bit, but its header's PE checksum is 0x[0-9a-f]{8} and its bytes sum to 0x[0-9a-f]{8}" <<<"$found"

echo "-- what ice-check cannot check: a one-line message and exit status 2, no traceback"
mkdir "$work/unreadable"
: > "$work/unreadable/empty.msi"
head -c 4096 "$package" > "$work/unreadable/truncated.msi"
head -c 1536 "$package" > "$work/unreadable/header-only.msi"
cp "$exe" "$work/unreadable/an-exe.msi"
mkdir "$work/unreadable/folder.msi"
for name in empty truncated header-only an-exe folder missing; do
  message=$(check "$work/unreadable/$name.msi" 2>&1)
  status=$?
  expect "$name: $message" test $status = 2 -a "$(wc -l <<<"$message")" = 1 -a -z "$(grep -F Traceback <<<"$message")" \
    -a -n "$(grep "^ice-check: .*$name.msi cannot be checked: " <<<"$message")"
done

echo "-- an allowed warning: named with its reason, and the package passes"
cp "$package" "$work/allowed.msi"
msibuild "$work/allowed.msi" -q "INSERT INTO \`Property\` (\`Property\`, \`Value\`) VALUES ('REINSTALLMODE', 'amus')"
found=$(cd "$repo/release" && python3 - "$work/allowed.msi" <<'PY'
import importlib.util, sys
located = importlib.util.spec_from_file_location("ice_check", "ice-check.py")
ice = importlib.util.module_from_spec(located)
located.loader.exec_module(ice)
ice.ALLOWED.append(("ICE40", "REINSTALLMODE", "a reason of the docs"))
sys.exit(ice.main(["ice-check.py", sys.argv[1]]))
PY
)
status=$?
expect "REINSTALLMODE allowed: $(head -1 <<<"$found" | cut -c1-110)" test $status = 0 -a \
  -n "$(grep -F "ICE40 warning (allowed: a reason of the docs): REINSTALLMODE is defined in the Property table." <<<"$found")"

echo "-- docs/installer.md's rule table is ice-check's own"
documented=$(awk '/--rules; release\/tests\/ice.sh checks/ { on = 1; next } on && /^$/ { exit } on' "$repo/docs/installer.md")
expect "the table in docs/installer.md is what ice-check.py --rules prints" \
  test -n "$documented" -a "$documented" = "$(python3 "$repo/release/ice-check.py" --rules)"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
