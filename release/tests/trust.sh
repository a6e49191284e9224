#!/usr/bin/env bash
# Windows' own judge of signatures, as far as Wine has it, on this build's dravelo.exe signed
# with a throwaway CA: WinVerifyTrust (through the verify_trust helper, at the build's width)
# tells a good signature from none and from a byte changed after signing. It does not build
# the chain to a trusted root: Wine accepts a good signature whose root is in no store, so that
# part cannot be judged here. Then the build's own exe tests run once more, on the signed exe.
#   trust.sh EXE VERIFY_TRUST_EXE TESTS_FOLDER
set -uo pipefail
exe=$(realpath "$1") judge=$(realpath "$2") tests=$(realpath "$3")
. "$(dirname "$0")/lib.sh"
wine=$repo/tools/wine-bench
"$wine" --can-run "$exe" || { echo "not run: 32-bit programs cannot run on this machine"; exit 77; }
begin_pki || exit 1

# The exe's folder layout for its tests: tests/ beside app/, with the signed exe in app/.
mkdir -p "$work/app" "$work/tests"
DRAVELO_SIGN_PASSWORD=$PKI_PASSWORD "$repo/release/sign" --pkcs12 "$work/pki/signer.p12" \
  --timestamp "$timestamp_url" "$exe" "$work/app/dravelo.exe" "$work/dravelo.exe.sig" || exit 1
cp "$exe" "$work/unsigned.exe"
# One byte of the code changed after signing: the digest no longer matches.
cp "$work/app/dravelo.exe" "$work/changed.exe"
text=$(python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", data, 60)[0]
count, optional = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
first = pe + 24 + optional
print(struct.unpack_from("<I", data, first + 20)[0] + 16)  # 16 bytes into the first section
' "$work/changed.exe")
printf '\x5a' | dd of="$work/changed.exe" bs=1 seek="$text" conv=notrunc 2>/dev/null
cmp -s "$work/changed.exe" "$work/app/dravelo.exe" && printf '\xa5' | dd of="$work/changed.exe" bs=1 seek="$text" conv=notrunc 2>/dev/null

windows() { echo "Z:${1//\//\\}"; }
"$wine" "$judge" "$(windows "$work/app/dravelo.exe")" "$(windows "$work/unsigned.exe")" \
  "$(windows "$work/changed.exe")" > "$work/judged" 2>&1
tr -d '\r' < "$work/judged" | sed 's/^/     WinVerifyTrust: /'
answer() { tr -d '\r' < "$work/judged" | awk -v f="$1" 'index($0, f) { print $1 }'; }
expect "the signed exe: 0 (a good signature)" test "$(answer app\\dravelo.exe)" = 0x00000000
expect "the unsigned exe: TRUST_E_NOSIGNATURE" test "$(answer unsigned.exe)" = 0x800B0100
expect "one byte changed after signing: TRUST_E_BAD_DIGEST" test "$(answer changed.exe)" = 0x80096010

# The exe tests take ..\app\dravelo.exe beside their own folder: here, the signed one.
for f in "$tests"/*; do ln -s "$f" "$work/tests/"; done
rm -f "$work/tests/exe_tests.exe"
cp "$tests/exe_tests.exe" "$work/tests/"
echo "     the exe tests, on the signed exe:"
"$wine" "$work/tests/exe_tests.exe" --gtest_brief=1 > "$work/exe-tests" 2>&1
status=$?
tr -d '\r' < "$work/exe-tests" | sed 's/^/       /' | tail -6
expect "the signed exe passes the exe tests" test "$status" = 0

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
