#!/usr/bin/env bash
# Runs one command with a private GNU mailutils imap4d on a loopback port,
# then stops the server by its process id:
#
#   run-with-mailutils-imap4d.sh COMMAND...
#
# The server has one user (a virtual domain of its own, password file under
# the run's directory) whose INBOX is an mbox file that the command may write
# between its checks. The command sees MAILVANE_MAILUTILS_PORT,
# MAILVANE_MAILUTILS_USER, MAILVANE_MAILUTILS_PASSWORD and
# MAILVANE_MAILUTILS_INBOX (the mbox file).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v imap4d >/dev/null || { echo "imap4d is not installed (mailutils-imap4d, scripts/setup.sh)" >&2; exit 1; }
base=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-imap4d.XXXXXX")
chmod 0755 "$base"
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$server" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$server" 2>/dev/null
  fi
  rm -rf "$base"
}
trap cleanup EXIT

. "$here/../free-port.sh"

domain=mailvane.test
user=anna
password="pw-$RANDOM$RANDOM"
port=$(free_port)
mkdir -p "$base/passwd" "$base/home"
# passwd(5) lines; the password is given to openssl on its input, not its
# command line.
hash=$(printf '%s\n' "$password" | openssl passwd -1 -stdin) || exit 1
printf '%s:%s:%s:%s::%s:/bin/sh\n' "$user" "$hash" "$(id -u)" "$(id -g)" "$base/home" >"$base/passwd/$domain"
: >"$base/home/INBOX"
cat >"$base/imap4d.conf" <<EOF
auth {
  authentication generic;
  authorization virtdomain;
};
virtdomain {
  passwd-dir "$base/passwd";
};
logging {
  syslog no;
};
mode daemon;
foreground yes;
server 127.0.0.1:$port {
};
EOF

imap4d --config-file="$base/imap4d.conf" >"$base/imap4d.log" 2>&1 &
server=$!
ready=
for _ in $(seq 100); do
  if perl -MIO::Socket::INET -e 'exit !IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $ARGV[0])' "$port"; then
    ready=1
    break
  fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$ready" ]; then
  echo "imap4d did not start:" >&2
  cat "$base/imap4d.log" >&2
  exit 1
fi

export MAILVANE_MAILUTILS_PORT=$port
export MAILVANE_MAILUTILS_USER=$user@$domain
export MAILVANE_MAILUTILS_PASSWORD=$password
export MAILVANE_MAILUTILS_INBOX=$base/home/INBOX
"$@"
