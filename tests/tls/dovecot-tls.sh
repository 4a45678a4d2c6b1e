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

free_port() {
  perl -MIO::Socket::INET -e \
    'print IO::Socket::INET->new(Listen => 1, LocalAddr => "127.0.0.1", LocalPort => 0, ReuseAddr => 1)->sockport'
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

stop() {
  local pidfile="$1/dovecot.pid" pid
  [ -s "$pidfile" ] || return 0
  pid=$(cat "$pidfile")
  kill "$pid" 2>/dev/null || { rm -f "$pidfile"; return 0; }
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
  rm -f "$pidfile"
}

start_once() {
  local base=$1 cert=$2 key=$3 user=$4 password=$5
  command -v dovecot >/dev/null || { echo "dovecot is not installed (dovecot-pop3d)" >&2; exit 1; }
  mkdir -p "$base"
  base=$(cd "$base" && pwd)
  local plain secure=0 ssl=no ssl_lines=""
  plain=$(free_port)
  if [ "$cert" != - ]; then
    secure=$(free_port)
    while [ "$secure" = "$plain" ]; do secure=$(free_port); done
    ssl=yes
    ssl_lines="ssl_cert = <$cert
ssl_key = <$key
ssl_min_protocol = TLSv1.2"
  fi

  local uid gid internal group login
  uid=$(id -u); gid=$(id -g); internal=$(id -un); group=$(id -gn); login=$internal
  # Dovecot runs neither its own processes nor mail access as root; then the
  # package's unprivileged users take over, and the maildir belongs to one.
  if [ "$uid" = 0 ]; then
    internal=dovecot; group=dovecot; login=dovenull
    uid=$(id -u dovecot); gid=$(id -g dovecot)
  fi
  mkdir -p "$base/etc" "$base/run" "$base/Maildir/cur" "$base/Maildir/new" "$base/Maildir/tmp"
  chmod 0755 "$base" "$base/run"
  chown -R "$uid:$gid" "$base/Maildir"
  printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$user" "$password" "$uid" "$gid" "$base" >"$base/etc/passwd"
  chgrp "$group" "$base/etc/passwd"
  chmod 0640 "$base/etc/passwd"

  cat >"$base/etc/dovecot.conf" <<CONF
protocols = pop3
listen = 127.0.0.1
base_dir = $base/run
state_dir = $base/run
log_path = $base/dovecot.log
info_log_path = $base/dovecot.log
ssl = $ssl
$ssl_lines
disable_plaintext_auth = no
auth_mechanisms = plain
default_internal_user = $internal
default_internal_group = $group
default_login_user = $login
first_valid_uid = 1
first_valid_gid = 1
mail_location = maildir:$base/Maildir
pop3_uidl_format = %08Xu%08Xv
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $base/etc/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%u $base/etc/passwd
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $plain
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = $secure
    ssl = yes
  }
  chroot =
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = 0
  }
}
service anvil {
  chroot =
}
service stats {
  chroot =
}
CONF

  rm -f "$base/dovecot.pid"
  dovecot -c "$base/etc/dovecot.conf" 2>>"$base/start.log" || return 1
  for _ in $(seq 100); do
    if [ -s "$base/run/master.pid" ] && listening "$plain" && { [ "$secure" = 0 ] || listening "$secure"; }; then
      cp "$base/run/master.pid" "$base/dovecot.pid"
      echo "$plain $secure"
      return 0
    fi
    sleep 0.1
  done
  [ -s "$base/run/master.pid" ] && kill "$(cat "$base/run/master.pid")" 2>/dev/null
  return 1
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
