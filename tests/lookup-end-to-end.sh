#!/usr/bin/env bash
# Real lookups end to end: a local BIND serves the fixture zone on 127.0.0.1, the stand-in
# nslookup is installed into the Wine prefix, and the real window looks up each record type with
# 127.0.0.1 as its resolver. Every record that dig gets from the same server must be shown.
#   lookup-end-to-end.sh zh|en EXE DRIVER
# zh runs Wine in the Chinese (Simplified) locale, en in the English one; nslookup's labels and
# messages are then those of that system. The driver prints what it reads as UTF-8 either way.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
language=$1 exe=$2 driver=$3
case $language in
  zh) export DRAVELO_LOCALE=zh_CN.UTF-8
      server_line="服务器:  localhost" name_label="名称:    "
      not_found="*** localhost 找不到 nosuch.dravelo.test: Non-existent domain" ;;
  en) export DRAVELO_LOCALE=en_US.UTF-8
      server_line="Server:  localhost" name_label="Name:    "
      not_found="*** localhost can't find nosuch.dravelo.test: Non-existent domain" ;;
  *) echo "usage: lookup-end-to-end.sh zh|en EXE DRIVER" >&2; exit 2 ;;
esac
bench=$root/tools/wine-bench
dns=$root/nslookup-standin/dns-server
"$bench" --can-run "$exe" || exit  # 77: skipped where 32-bit programs cannot run
"$root/nslookup-standin/install-into-prefix" || exit 1
"$dns" start >/dev/null || exit 1
timings=$(mktemp)
trap '"$bench" "$driver" close >/dev/null 2>&1; "$dns" stop >/dev/null 2>&1; rm -f "$timings"' EXIT
"$bench" "$exe" &
app=$!
for _ in $(seq 1 100); do "$bench" "$driver" >/dev/null 2>&1 && break; sleep 0.1; done
"$bench" "$driver" >/dev/null 2>&1 || { echo "FAIL the window did not appear within 10 s"; exit 1; }

failures=0
shows() {  # shows TEXT: the output holds TEXT
  if grep -qF -- "$1" <<<"$output"; then echo "ok   $type $domain: $1"
  else echo "FAIL $type $domain: want '$1'"; failures=$((failures + 1)); fi
}
lookup() {  # lookup TYPE DOMAIN; ends the run when the lookup never finishes
  type=$1 domain=$2
  "$bench" "$driver" set resolver=127.0.0.1 "domain=$domain" >/dev/null
  "$bench" "$driver" pick "type=$type" >/dev/null
  output=$("$bench" "$driver" lookup 2>"$timings.err" | tr -d '\r')
  local status=$?
  cat "$timings.err" >>"$timings"
  if [ "$status" != 0 ]; then
    echo "FAIL $type $domain: the lookup did not finish (driver exit code $status):"
    cat "$timings.err"
    rm -f "$timings.err"
    kill -0 $app 2>/dev/null || { wait $app; echo "the exe has ended, exit code $?"; }
    exit 1
  fi
  rm -f "$timings.err"
}
for case in "MX dravelo.test" "A dravelo.test" "CNAME www.dravelo.test" "NS dravelo.test"; do
  set -- $case
  lookup "$1" "$2"
  shows "$server_line"  # the server's own name, from its PTR record
  records=$(dig @127.0.0.1 +short "$1" "$2")
  [ -n "$records" ] || { echo "FAIL dig found no $1 for $2"; failures=$((failures + 1)); }
  [ "$1" != A ] || shows "$name_label$2"
  while read -r record; do
    [ -n "$record" ] || continue
    case $1 in
      MX) shows "MX preference = ${record%% *}, mail exchanger = $(sed 's/\.$//' <<<"${record#* }")" ;;
      A) shows "$record" ;;
      CNAME) shows "canonical name = ${record%.}" ;;
      NS) shows "nameserver = ${record%.}" ;;
    esac
  done <<<"$records"
done
lookup MX nomail.dravelo.test  # the name has records, but no MX: the zone's SOA instead
shows "primary name server = ns1.dravelo.test"
lookup A nosuch.dravelo.test
# Standard error is not buffered and standard output is, when it is a pipe: the error comes first.
first=$(head -n 1 <<<"$output")
if [ "$first" = "$not_found" ]; then echo "ok   the error line comes first: $first"
else echo "FAIL first line '$first', want '$not_found'"; failures=$((failures + 1)); fi
echo "click to output shown: $(tr '\n' ' ' <"$timings")"
"$bench" "$driver" close >/dev/null
wait $app
exit $((failures > 0))
