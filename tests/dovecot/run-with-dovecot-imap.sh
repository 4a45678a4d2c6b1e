#!/usr/bin/env bash
# Runs one command with a private Dovecot that speaks IMAP as well, then
# stops it and everything this script started, by process id:
#
#   run-with-dovecot-imap.sh COMMAND...
#
# IMAP listens in the clear with STARTTLS (MAILVANE_DOVECOT_IMAP_PORT) and
# with TLS from the first byte (MAILVANE_DOVECOT_IMAPS_PORT), on a localhost
# certificate of a CA made for the run (MAILVANE_TLS_DIR/certs/ca.pem, for
# the command to trust). The command also sees MAILVANE_DOVECOT_MAILDIR,
# MAILVANE_DOVECOT_USER and MAILVANE_DOVECOT_PASSWORD (a second user
# "unicode" has the password "pässwörd€ж" in UTF-8), and
# MAILVANE_DOVECOT_FLAGS_DIR: a file "request" created there is answered by
# a file "flags" with Dovecot's own listing of the INBOX's UIDs and flags,
# and the request is removed; a message written there as "save.eml" is
# delivered into the INBOX with doveadm save, and the file removed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
base=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-dovecot-imap.XXXXXX")
chmod 0755 "$base"
loop=
cleanup() {
  [ -n "$loop" ] && kill "$loop" 2>/dev/null
  "$here/stop-dovecot.sh" "$base/server"
  rm -rf "$base"
}
trap cleanup EXIT

. "$here/../free-port.sh"

"$here/../tls/make-certs.sh" "$base/tls/certs" || exit 1
user=anna
password="pw-$RANDOM$RANDOM"
export MAILVANE_DOVECOT_CERT=$base/tls/certs/good.pem
export MAILVANE_DOVECOT_KEY=$base/tls/certs/server.key
MAILVANE_DOVECOT_IMAP_PORT=$(free_port)
MAILVANE_DOVECOT_IMAPS_PORT=$(free_port)
export MAILVANE_DOVECOT_IMAP_PORT MAILVANE_DOVECOT_IMAPS_PORT
# A second user whose password holds letters outside the Western code page
# ("pässwörd€ж" in UTF-8), for the test that types it.
port=$("$here/start-dovecot.sh" "$base/server" 0 "$user" "$password" \
  unicode $'p\xc3\xa4ssw\xc3\xb6rd\xe2\x82\xac\xd0\xb6') || exit 1
export MAILVANE_DOVECOT_PORT=$port
export MAILVANE_DOVECOT_MAILDIR=$base/server/Maildir
export MAILVANE_DOVECOT_USER=$user
export MAILVANE_DOVECOT_PASSWORD=$password
export MAILVANE_TLS_DIR=$base/tls
export MAILVANE_DOVECOT_FLAGS_DIR=$base/flags
mkdir -p "$MAILVANE_DOVECOT_FLAGS_DIR"
chmod 0777 "$MAILVANE_DOVECOT_FLAGS_DIR"

(
  while :; do
    if [ -e "$MAILVANE_DOVECOT_FLAGS_DIR/request" ]; then
      doveadm -f flow -c "$base/server/etc/dovecot.conf" fetch -u "$user" 'uid flags' mailbox INBOX all \
        >"$MAILVANE_DOVECOT_FLAGS_DIR/flags.tmp" 2>&1
      mv "$MAILVANE_DOVECOT_FLAGS_DIR/flags.tmp" "$MAILVANE_DOVECOT_FLAGS_DIR/flags"
      rm -f "$MAILVANE_DOVECOT_FLAGS_DIR/request"
    fi
    if [ -e "$MAILVANE_DOVECOT_FLAGS_DIR/save.eml" ]; then
      doveadm -c "$base/server/etc/dovecot.conf" save -u "$user" -m INBOX \
        <"$MAILVANE_DOVECOT_FLAGS_DIR/save.eml" >"$MAILVANE_DOVECOT_FLAGS_DIR/save.log" 2>&1
      rm -f "$MAILVANE_DOVECOT_FLAGS_DIR/save.eml"
    fi
    sleep 0.05
  done
) &
loop=$!
"$@"
