#!/usr/bin/env bash
# Starts a private Dovecot POP3 server as the current user, for tests.
#
#   start-dovecot.sh BASE_DIR [PORT [USER [PASSWORD [USER PASSWORD]...]]]
#
# Everything lives under BASE_DIR: the configuration (BASE_DIR/etc), the
# runtime directory (BASE_DIR/run), the log (BASE_DIR/dovecot.log), the pid
# file (BASE_DIR/dovecot.pid) and the user's maildir (BASE_DIR/Maildir, a
# Maildir++ layout with cur/ new/ tmp/). Without PORT (or with 0) a free
# loopback port is chosen. USER and PASSWORD default to "anna" and "secret";
# more users may follow, each with its password, sharing the same Maildir.
# Prints the port on standard output. Stop it with stop-dovecot.sh BASE_DIR.
#
# Without TLS unless MAILVANE_DOVECOT_CERT and MAILVANE_DOVECOT_KEY name a
# certificate and its key (PEM): then the plain listener offers STLS, and
# with MAILVANE_DOVECOT_SECURE_PORT a listener on that port speaks TLS from
# the first byte.
#
# IMAP as well when MAILVANE_DOVECOT_IMAP_PORT names a port for it (with
# STARTTLS when there is a certificate), and MAILVANE_DOVECOT_IMAPS_PORT one
# that speaks TLS from the first byte.
set -euo pipefail

base=${1:?usage: start-dovecot.sh BASE_DIR [PORT [USER [PASSWORD]]]}
port=${2:-0}
user=${3:-anna}
password=${4:-secret}

command -v dovecot >/dev/null || { echo "dovecot is not installed (dovecot-pop3d)" >&2; exit 1; }
mkdir -p "$base"
base=$(cd "$base" && pwd)

if [ "$port" = 0 ]; then
  . "$(dirname "$0")/../free-port.sh"
  port=$(free_port)
fi

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

uid=$(id -u)
gid=$(id -g)
internal=$(id -un)
group=$(id -gn)
login=$internal
# Dovecot refuses to run its login and internal processes as root; there they
# take the package's own unprivileged users, which must reach the runtime dir.
# Mail access as uid 0 is refused too: the mailbox then belongs to "dovecot",
# whose files the test (as root) can still write and delete.
if [ "$uid" = 0 ]; then
  internal=dovecot
  group=dovecot
  login=dovenull
  uid=$(id -u dovecot)
  gid=$(id -g dovecot)
fi
ssl=no
ssl_lines=
secure=${MAILVANE_DOVECOT_SECURE_PORT:-0}
if [ -n "${MAILVANE_DOVECOT_CERT:-}" ]; then
  ssl=yes
  ssl_lines="ssl_cert = <$MAILVANE_DOVECOT_CERT
ssl_key = <${MAILVANE_DOVECOT_KEY:?a certificate needs its key}
ssl_min_protocol = TLSv1.2"
else
  secure=0
fi
imap=${MAILVANE_DOVECOT_IMAP_PORT:-0}
imaps=${MAILVANE_DOVECOT_IMAPS_PORT:-0}
[ "$ssl" = yes ] || imaps=0
protocols=pop3
if [ "$imap" != 0 ] || [ "$imaps" != 0 ]; then
  protocols="pop3 imap"
fi

mkdir -p "$base/etc" "$base/run" "$base/Maildir/cur" "$base/Maildir/new" "$base/Maildir/tmp"
chmod 0755 "$base" "$base/run"
chown -R "$uid:$gid" "$base/Maildir"

printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$user" "$password" "$uid" "$gid" "$base" >"$base/etc/passwd"
shift $(($# < 4 ? $# : 4))
while [ $# -ge 2 ]; do
  printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$1" "$2" "$uid" "$gid" "$base" >>"$base/etc/passwd"
  shift 2
done
# The auth process reads it as the internal user.
chgrp "$group" "$base/etc/passwd"
chmod 0640 "$base/etc/passwd"

cat >"$base/etc/dovecot.conf" <<CONF
protocols = $protocols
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
    port = $port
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
    address = 127.0.0.1
    port = $imap
  }
  inet_listener imaps {
    address = 127.0.0.1
    port = $imaps
    ssl = yes
  }
  chroot =
}
service anvil {
  chroot =
}
service stats {
  chroot =
}
CONF

rm -f "$base/dovecot.pid"
dovecot -c "$base/etc/dovecot.conf"
# The master writes its pid into the runtime directory; wait for it and the listener.
for _ in $(seq 100); do
  if [ -s "$base/run/master.pid" ] && listening "$port" && { [ "$secure" = 0 ] || listening "$secure"; } &&
    { [ "$imap" = 0 ] || listening "$imap"; } && { [ "$imaps" = 0 ] || listening "$imaps"; }; then
    cp "$base/run/master.pid" "$base/dovecot.pid"
    echo "$port"
    exit 0
  fi
  sleep 0.1
done
echo "dovecot did not start; see $base/dovecot.log" >&2
[ -s "$base/run/master.pid" ] && kill "$(cat "$base/run/master.pid")" 2>/dev/null
exit 1
