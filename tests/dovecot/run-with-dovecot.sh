#!/usr/bin/env bash
# Runs one command with a private Dovecot beside it, then stops Dovecot:
#
#   run-with-dovecot.sh COMMAND...
#
# The command sees MAILVANE_DOVECOT_PORT, MAILVANE_DOVECOT_MAILDIR (the
# user's Maildir), MAILVANE_DOVECOT_USER and MAILVANE_DOVECOT_PASSWORD.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
base=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-dovecot.XXXXXX")
cleanup() {
  "$here/stop-dovecot.sh" "$base"
  rm -rf "$base"
}
trap cleanup EXIT

user=anna
password="pw-$RANDOM$RANDOM"
port=$("$here/start-dovecot.sh" "$base" 0 "$user" "$password") || exit 1
export MAILVANE_DOVECOT_PORT=$port
export MAILVANE_DOVECOT_MAILDIR=$base/Maildir
export MAILVANE_DOVECOT_USER=$user
export MAILVANE_DOVECOT_PASSWORD=$password
"$@"
