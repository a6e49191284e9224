# Sourced by the release tools that hold the signing password (make-release, package, sign), at
# their very start, before they run anything. A password given in DRAVELO_SIGN_PASSWORD leaves the
# process at once: the tool starts itself again without it, and hands it to its new self on a
# descriptor. Unsetting the variable would not do: the environment a process started with stays in
# its /proc/PID/environ, which every process of the same user can read. From there the password
# goes on only through a descriptor to release/sign (--password-fd), and from sign to openssl and
# osslsigncode on their standard input. It is never expanded in a command that bash -x traces.
#   DRAVELO_SIGN_PASSWORD_FD=N   the password is read from descriptor N, to its end (one final
#                                line end dropped), and N is closed; how the tool hands it to itself
#   read_password_fd FD          takes the password from descriptor FD instead (--password-fd), and
#                                closes FD
#   password                     prints the password, for a descriptor or a standard input
# have_password is set where a password was given, an empty one included.
have_password="" password_text=""
{ password_trace=$-; set +x; } 2>/dev/null
if [ -n "${DRAVELO_SIGN_PASSWORD+set}" ]; then
  # A here-string of this size is a pipe that bash fills itself: no other process sees it.
  exec {password_fd}<<<"$DRAVELO_SIGN_PASSWORD"
  unset DRAVELO_SIGN_PASSWORD
  export DRAVELO_SIGN_PASSWORD_FD=$password_fd
  if [[ $password_trace == *x* ]]; then exec "$BASH" -x "$0" "$@"; else exec "$BASH" "$0" "$@"; fi
fi
if [ -n "${DRAVELO_SIGN_PASSWORD_FD+set}" ]; then
  password_fd=$DRAVELO_SIGN_PASSWORD_FD
  unset DRAVELO_SIGN_PASSWORD_FD
  [[ $password_fd =~ ^[0-9]+$ ]] ||
    { echo "DRAVELO_SIGN_PASSWORD_FD takes a descriptor number, not $password_fd." >&2; exit 1; }
  IFS= read -r -d '' password_text <&"$password_fd" || true
  password_text=${password_text%$'\n'}
  exec {password_fd}<&-
  have_password=1
fi
[[ $password_trace != *x* ]] || set -x

read_password_fd() {
  local fd=$1
  [[ $fd =~ ^[0-9]+$ ]] || { echo "--password-fd takes a descriptor number, not $fd." >&2; exit 1; }
  IFS= read -r -d '' password_text <&"$fd" || true
  exec {fd}<&-
  have_password=1
}

password() {
  { local trace=$-; set +x; } 2>/dev/null
  printf '%s' "$password_text"
  [[ $trace != *x* ]] || set -x
}
