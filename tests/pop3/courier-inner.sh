#!/usr/bin/env bash
# Runs inside a private mount namespace (see start-courier.sh): the
# unpacked packages and this run's configuration take the places their
# programs were built to look in, then authdaemond and couriertcpd run in
# the foreground until they are stopped.
#
#   courier-inner.sh PACKAGE_ROOT BASE_DIR PORT
set -euo pipefail
pkg=$1 base=$2 port=$3

mount --make-rprivate /
# Read-only overlays: the packages' files beside the system's own.
mount -t overlay overlay -o "lowerdir=$pkg/usr/lib:/usr/lib" /usr/lib
mount -t overlay overlay -o "lowerdir=$base/etc:/etc" /etc
mount -t tmpfs tmpfs /run
mkdir -p /run/courier/authdaemon

export PATH=/usr/bin:/bin:/usr/sbin:/sbin
/usr/lib/courier/courier-authlib/authdaemond >>"$base/courier.log" 2>&1 &
echo $! >"$base/authdaemond.pid"
for _ in $(seq 100); do [ -S /run/courier/authdaemon/socket ] && break; sleep 0.05; done

cd "$base"
# The login process as the package's own start script runs it.
env -i PATH="$PATH" POP3AUTH="" POP3AUTH_TLS="" POP3_PROXY=0 \
  "$pkg/usr/sbin/couriertcpd" -address=127.0.0.1 -maxprocs=10 -maxperip=10 -nodnslookup -noidentlookup \
  -stderr="$base/courier.log" "$port" /usr/lib/courier/courier/courierpop3login \
  /usr/lib/courier/courier/courierpop3d Maildir &
echo $! >"$base/couriertcpd.pid"
wait
