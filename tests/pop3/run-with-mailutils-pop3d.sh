#!/usr/bin/env bash
# Runs one command with private GNU mailutils pop3d servers on loopback
# ports, then stops them by their process ids:
#
#   run-with-mailutils-pop3d.sh COMMAND...
#
# The servers share one user (a virtual domain of their own, password file
# under the run's directory) whose mailbox is an mbox file that the command
# may write between its checks. The command sees
#   MAILVANE_MAILUTILS_POP3_PLAIN   port of a server without TLS
#   MAILVANE_MAILUTILS_POP3_STLS    port of a server that offers STLS
#   MAILVANE_MAILUTILS_POP3_POP3S   port of a server that speaks TLS from the first byte
#   MAILVANE_MAILUTILS_POP3_EXPIRE  port of a server that deletes a message once it is read
#   MAILVANE_MAILUTILS_POP3_DELAY   port of a server that takes one logon an hour, and
#                                   has taken it
#   MAILVANE_MAILUTILS_USER, MAILVANE_MAILUTILS_PASSWORD, MAILVANE_MAILUTILS_INBOX
#   MAILVANE_TLS_DIR                certs/ca.pem is the CA the TLS servers' certificate
#                                   (for localhost) is issued by
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command -v pop3d >/dev/null || { echo "pop3d is not installed (mailutils-pop3d, scripts/setup.sh)" >&2; exit 1; }
base=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-pop3d.XXXXXX")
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
trap 'exit 1' INT TERM HUP

. "$here/../free-port.sh"

"$here/../tls/make-certs.sh" "$base/certs" >"$base/certs.log" 2>&1 || { cat "$base/certs.log" >&2; exit 1; }

domain=mailvane.test
user=anna
password="pw-$RANDOM$RANDOM"
mkdir -p "$base/passwd" "$base/home"
# passwd(5) lines; the password is given to openssl on its input, not on its
# command line.
hash=$(printf '%s\n' "$password" | openssl passwd -1 -stdin) || exit 1
printf '%s:%s:%s:%s::%s:/bin/sh\n' "$user" "$hash" "$(id -u)" "$(id -g)" "$base/home" >"$base/passwd/$domain"
: >"$base/home/INBOX"

# start NAME PORT SETTINGS: one pop3d with a configuration and a log of its own.
start() {
  local name=$1 port=$2 settings=$3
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
tls {
  ssl-certificate-file "$base/certs/good.pem";
  ssl-key-file "$base/certs/server.key";
};
tls-file-checks {
  key-file none;
  cert-file none;
  ca-file none;
};
mode daemon;
foreground yes;
$settings
server 127.0.0.1:$port {
};
CONF
  pop3d --config-file="$base/$name.conf" >"$base/$name.log" 2>&1 &
  local pid=$!
  servers+=("$pid")
  for _ in $(seq 100); do
    perl -MIO::Socket::INET -e 'exit !IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $ARGV[0])' "$port" &&
      return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "pop3d ($name) did not start:" >&2
  cat "$base/$name.log" >&2
  return 1
}

declare -A ports
for name in plain stls pop3s delay expire; do
  ports[$name]=$(free_port)
done
start plain "${ports[plain]}" "tls-mode false;" || exit 1
start stls "${ports[stls]}" "tls-mode ondemand;" || exit 1
start pop3s "${ports[pop3s]}" "tls-mode connection;" || exit 1
start expire "${ports[expire]}" "tls-mode false; expire 0; delete-expired yes;" || exit 1
start delay "${ports[delay]}" "tls-mode false; login-delay 3600; stat-file \"$base/logins.db\";" || exit 1
# The server makes its logon statistics at the first logon, readable by its
# group, and then refuses to use them until only their owner may read them.
MAILVANE_LOGON="$user@$domain $password" perl -MIO::Socket::INET -e '
  my ($user, $password) = split / /, $ENV{MAILVANE_LOGON};
  my $s = IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $ARGV[0]) or exit 1;
  <$s>;
  for ("USER $user", "PASS $password", "QUIT") { print $s "$_\r\n"; <$s>; }' "${ports[delay]}" || exit 1
chmod 0600 "$base/logins.db" || exit 1

export MAILVANE_MAILUTILS_POP3_PLAIN=${ports[plain]}
export MAILVANE_MAILUTILS_POP3_STLS=${ports[stls]}
export MAILVANE_MAILUTILS_POP3_POP3S=${ports[pop3s]}
export MAILVANE_MAILUTILS_POP3_DELAY=${ports[delay]}
export MAILVANE_MAILUTILS_POP3_EXPIRE=${ports[expire]}
export MAILVANE_MAILUTILS_USER=$user@$domain
export MAILVANE_MAILUTILS_PASSWORD=$password
export MAILVANE_MAILUTILS_INBOX=$base/home/INBOX
export MAILVANE_TLS_DIR=$base
"$@"
