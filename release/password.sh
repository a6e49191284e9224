# Sourced by the release tools that hold the signing password (make-release, package, sign), at
# their very start: it leaves the environment before the tool runs anything, so no child ever
# inherits it. From there it goes on only through a descriptor to release/sign (--password-fd),
# and from sign to openssl and osslsigncode on their standard input.
#   read_password_fd FD   takes the password from descriptor FD instead, and closes FD
#   password              prints the password, for a descriptor or a standard input
# have_password is set where a password was given, an empty one included.
have_password="" password_text=""
if [ -n "${DRAVELO_SIGN_PASSWORD+set}" ]; then
  password_text=$DRAVELO_SIGN_PASSWORD have_password=1
fi
unset DRAVELO_SIGN_PASSWORD

read_password_fd() {
  local fd=$1
  [[ $fd =~ ^[0-9]+$ ]] || { echo "--password-fd takes a descriptor number, not $fd." >&2; exit 1; }
  IFS= read -r -d '' password_text <&"$fd" || true
  exec {fd}<&-
  have_password=1
}

password() { printf '%s' "$password_text"; }
