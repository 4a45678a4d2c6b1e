#!/usr/bin/env bash
# Runs one command with a private Courier POP3 server beside it, then stops
# the server:
#
#   run-with-courier.sh PACKAGE_DIR COMMAND...
#
# Courier's packages conflict with Dovecot's, so they are not installed:
# they are downloaded once into PACKAGE_DIR and unpacked there, and their
# programs run in a private mount namespace where the files they were built
# to find are laid over the system's. The command sees MAILVANE_COURIER_PORT,
# MAILVANE_COURIER_MAILDIR, MAILVANE_COURIER_USER and
# MAILVANE_COURIER_PASSWORD. Exits 77 (skipped) when the packages cannot be
# had.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pkgdir=${1:?usage: run-with-courier.sh PACKAGE_DIR COMMAND...}
shift
skip() { echo "SKIP: $*" >&2; exit 77; }

packages=(courier-pop courier-base courier-authlib courier-authdaemon courier-authlib-userdb libcourier-unicode4)
mkdir -p "$pkgdir"
pkgdir=$(cd "$pkgdir" && pwd)
root=$pkgdir/root
if [ ! -x "$root/usr/lib/courier/courier/courierpop3login" ]; then
  rm -rf "$pkgdir/debs" "$root"
  mkdir -p "$pkgdir/debs"
  (cd "$pkgdir/debs" && apt-get download "${packages[@]}" >/dev/null 2>&1) ||
    (apt-get update >/dev/null 2>&1 && cd "$pkgdir/debs" && apt-get download "${packages[@]}" >/dev/null 2>&1) ||
    skip "Courier's packages (${packages[*]}) cannot be downloaded"
  for deb in "$pkgdir"/debs/*.deb; do dpkg-deb -x "$deb" "$root" || exit 1; done
fi
[ "$(id -u)" = 0 ] || skip "Courier runs in a mount namespace of its own, which needs root"
unshare -m true 2>/dev/null || skip "no mount namespace can be made here"

base=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-courier.XXXXXX")
chmod 0755 "$base"
server_pid=
cleanup() {
  # The namespace's processes, each by the id it wrote; the namespace goes with them.
  for name in couriertcpd authdaemond; do
    [ -s "$base/$name.pid" ] && kill "$(cat "$base/$name.pid")" 2>/dev/null
  done
  if [ -n "$server_pid" ]; then
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  rm -rf "$base"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

user=anna
password="pw-$RANDOM$RANDOM"
# The mailbox belongs to an unprivileged user, whose files the test (as
# root) can still write and delete.
uid=$(id -u nobody)
gid=$(id -g nobody)
mkdir -p "$base/Maildir"/{cur,new,tmp} "$base/etc/courier"
chown -R "$uid:$gid" "$base/Maildir"

cat >"$base/etc/courier/authdaemonrc" <<CONF
authmodulelist="authuserdb"
daemons=1
authdaemonvar=/run/courier/authdaemon
DEBUG_LOGIN=0
CONF
# userdb as makeuserdb builds it: the password goes to the shadow file.
hash=$(openssl passwd -6 "$password")
makedat="$root/usr/lib/courier/courier-authlib/makedatprog"
printf '%s\tuid=%s|gid=%s|home=%s|mail=%s/Maildir|_=\n.\n' "$user" "$uid" "$gid" "$base" "$base" |
  "$makedat" - "$base/etc/courier/userdb.tmp" "$base/etc/courier/userdb.dat" || exit 1
printf '%s\tsystempw=%s\n.\n' "$user" "$hash" |
  "$makedat" - "$base/etc/courier/userdbshadow.tmp" "$base/etc/courier/userdbshadow.dat" || exit 1

. "$here/../free-port.sh"
port=$(free_port)
unshare -m "$here/courier-inner.sh" "$root" "$base" "$port" &
server_pid=$!
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for _ in $(seq 100); do
  listening "$port" && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
listening "$port" || { echo "Courier did not start:" >&2; cat "$base/courier.log" >&2; exit 1; }

export MAILVANE_COURIER_PORT=$port
export MAILVANE_COURIER_MAILDIR=$base/Maildir
export MAILVANE_COURIER_USER=$user
export MAILVANE_COURIER_PASSWORD=$password
"$@"
