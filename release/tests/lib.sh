# Sourced by the release tests: $repo and the release's $version, their checks (expect), and a
# throwaway CA, keys and timestamping authority of their own.
#   begin_pki       makes a work folder ($work, removed at the end) with the certificates of
#                   make-pki.sh in $pki (password $PKI_PASSWORD), and starts the timestamping
#                   authority on 127.0.0.1: $timestamp_url; $dead_url is where nothing listens
# Everything runs inside the private network, which has only loopback.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
version=$(sed -n 's/^project(dravelo VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
export PKI_PASSWORD=throwaway-password

begin_pki() {
  work=$(mktemp -d)
  trap 'stop_pki; rm -rf "$work"' EXIT
  pki=$work/pki
  start_pki "$pki"
}

start_pki() {
  pki=$1
  "$here/make-pki.sh" "$pki"
  rm -f "$pki/port"
  python3 "$here/timestamp-server.py" "$pki" "$pki/port" &
  timestamp_pid=$!
  for _ in $(seq 1 100); do
    [ -f "$pki/port" ] && break
    kill -0 "$timestamp_pid" 2>/dev/null || { echo "the timestamping authority did not start" >&2; return 1; }
    sleep 0.1
  done
  [ -f "$pki/port" ] || { echo "the timestamping authority took no port within 10 s" >&2; return 1; }
  timestamp_url=http://127.0.0.1:$(cat "$pki/port")
  # A port that was free a moment ago: a request there is refused.
  dead_url=http://127.0.0.1:$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
}

stop_pki() {
  [ -z "${timestamp_pid:-}" ] || kill "$timestamp_pid" 2>/dev/null || true
}

# The test's own checks, counted: expect DESCRIPTION COMMAND...
failures=0
expect() {
  if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}

# The ordinary account that checks releases in these tests, as anyone checks one: as themselves,
# not as root (CI runs as root).
#   make_checker      makes the account $checker, once, with a home of its own
#   as_checker CMD…   runs CMD as $checker with a clean environment, in the current folder; what
#                     it reads must be readable by $checker, and a clone it runs git in its own
checker=dravelo-checker
make_checker() {
  local tries
  for tries in 1 2 3 4 5; do  # useradd refuses while another test holds /etc/passwd's lock
    id -u "$checker" >/dev/null 2>&1 && return 0
    useradd --create-home --shell /bin/bash "$checker" 2>/dev/null && return 0
    sleep 1
  done
  id -u "$checker" >/dev/null 2>&1
}
as_checker() {
  runuser -u "$checker" -- env -i HOME="$(getent passwd "$checker" | cut -d: -f6)" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 LC_ALL=C.UTF-8 "$@"
}
