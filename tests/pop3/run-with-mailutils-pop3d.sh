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
. "$here/../free-port.sh"
. "$here/../mailutils-servers.sh"
mailutils_begin pop3d

"$here/../tls/make-certs.sh" "$base/certs" >"$base/certs.log" 2>&1 || { cat "$base/certs.log" >&2; exit 1; }

tls="tls {
  ssl-certificate-file \"$base/certs/good.pem\";
  ssl-key-file \"$base/certs/server.key\";
};
tls-file-checks {
  key-file none;
  cert-file none;
  ca-file none;
};"
# start NAME PORT SETTINGS: one pop3d with the TLS certificate beside SETTINGS.
start() { mailutils_start pop3d "$1" "$2" "$tls
$3"; }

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
