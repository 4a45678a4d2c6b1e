#!/usr/bin/env bash
# A private Dovecot POP3 server for the TLS tests, everything under BASE_DIR
# (configuration, runtime directory, log BASE_DIR/dovecot.log, the maildir
# BASE_DIR/Maildir of the one user).
#
#   dovecot-tls.sh start BASE_DIR CERT KEY USER PASSWORD   (CERT "-": no TLS at all)
#       prints "PLAIN_PORT SECURE_PORT" (SECURE_PORT 0 without TLS); the plain
#       listener offers STLS whenever there is a certificate
#   dovecot-tls.sh stop BASE_DIR                           stops it by its process id
set -euo pipefail
dovecot_dir=$(cd "$(dirname "$0")/../dovecot" && pwd)

. "$dovecot_dir/../free-port.sh"

stop() { "$dovecot_dir/stop-dovecot.sh" "$1"; }

start_once() {
  local base=$1 cert=$2 key=$3 user=$4 password=$5
  mkdir -p "$base"
  local plain secure=0
  plain=$(free_port)
  if [ "$cert" != - ]; then
    secure=$(free_port)
    while [ "$secure" = "$plain" ]; do secure=$(free_port); done
  else
    cert= key=
  fi
  MAILVANE_DOVECOT_CERT=$cert MAILVANE_DOVECOT_KEY=$key MAILVANE_DOVECOT_SECURE_PORT=$secure \
    "$dovecot_dir/start-dovecot.sh" "$base" "$plain" "$user" "$password" >/dev/null 2>>"$base/start.log" || return 1
  echo "$plain $secure"
}

start() {
  # A port is only known to be free when it was looked at; another program
  # may take it before Dovecot binds it, so a failed start tries new ones.
  local attempt
  for attempt in 1 2 3 4 5; do
    start_once "$@" && return 0
    stop "$1"
  done
  echo "dovecot did not start; see $1/dovecot.log and $1/start.log" >&2
  exit 1
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) stop "${2:?usage: dovecot-tls.sh stop BASE_DIR}" ;;
  *) echo "usage: dovecot-tls.sh start|stop BASE_DIR ..." >&2; exit 2 ;;
esac
