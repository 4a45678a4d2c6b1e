#!/usr/bin/env bash
# Runs one command with private GNU mailutils imap4d servers on loopback
# ports, then stops them by their process ids:
#
#   run-with-mailutils-imap4d.sh COMMAND...
#
# The servers have one user (a virtual domain of their own, password file
# under the run's directory) whose INBOX is an mbox file that the command may
# write between its checks. The command sees MAILVANE_MAILUTILS_PORT,
# MAILVANE_MAILUTILS_USER, MAILVANE_MAILUTILS_PASSWORD and
# MAILVANE_MAILUTILS_INBOX (the mbox file). A second server on the same
# mailbox, MAILVANE_MAILUTILS_NOLOGIN_PORT, is set up with login-disabled:
# it lists LOGINDISABLED beside AUTH=PLAIN without offering TLS, and takes
# AUTHENTICATE PLAIN in the clear all the same; its log, which records every
# logon, is MAILVANE_MAILUTILS_NOLOGIN_LOG.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v imap4d >/dev/null || { echo "imap4d is not installed (mailutils-imap4d, scripts/setup.sh)" >&2; exit 1; }
base=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-imap4d.XXXXXX")
chmod 0755 "$base"
servers=()
cleanup() {
  for server in "${servers[@]}"; do
    kill "$server" 2>/dev/null
    for _ in $(seq 50); do
      kill -0 "$server" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$server" 2>/dev/null
  done
  rm -rf "$base"
}
trap cleanup EXIT

. "$here/../free-port.sh"

domain=mailvane.test
user=anna
password="pw-$RANDOM$RANDOM"
mkdir -p "$base/passwd" "$base/home"
# passwd(5) lines; the password is given to openssl on its input, not on its
# command line.
hash=$(printf '%s\n' "$password" | openssl passwd -1 -stdin) || exit 1
printf '%s:%s:%s:%s::%s:/bin/sh\n' "$user" "$hash" "$(id -u)" "$(id -g)" "$base/home" >"$base/passwd/$domain"
: >"$base/home/INBOX"

# start NAME PORT [SETTING]: one imap4d with a configuration and a log of its own.
start() {
  local name=$1 port=$2 setting=${3:-}
  cat >"$base/$name.conf" <<CONF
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
$setting
mode daemon;
foreground yes;
server 127.0.0.1:$port {
};
CONF
  imap4d --config-file="$base/$name.conf" >"$base/$name.log" 2>&1 &
  local pid=$!
  servers+=("$pid")
  for _ in $(seq 100); do
    perl -MIO::Socket::INET -e 'exit !IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $ARGV[0])' "$port" &&
      return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "imap4d ($name) did not start:" >&2
  cat "$base/$name.log" >&2
  return 1
}

port=$(free_port)
start imap4d "$port" || exit 1
nologin_port=$(free_port)
start nologin "$nologin_port" "login-disabled yes;" || exit 1

export MAILVANE_MAILUTILS_PORT=$port
export MAILVANE_MAILUTILS_NOLOGIN_PORT=$nologin_port
export MAILVANE_MAILUTILS_NOLOGIN_LOG=$base/nologin.log
export MAILVANE_MAILUTILS_USER=$user@$domain
export MAILVANE_MAILUTILS_PASSWORD=$password
export MAILVANE_MAILUTILS_INBOX=$base/home/INBOX
"$@"
