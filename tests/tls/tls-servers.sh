#!/usr/bin/env bash
# Runs one TLS test program against its own servers:
#
#   tls-servers.sh WINE_RUN TEST_EXE [ARGS...]
#
# makes a CA and the server certificates (make-certs.sh), starts one Dovecot
# per certificate on free loopback ports, fills the mailboxes, runs the
# program through WINE_RUN (a Wine prefix of its own) and stops every server
# it started, by process id. The program learns where everything is from:
#   MAILVANE_TLS_DIR          the run's directory (certs/ca.pem is the CA to trust)
#   MAILVANE_TLS_USER, MAILVANE_TLS_PASSWORD   the mailbox user of every server
#   MAILVANE_TLS_<NAME>       "PLAIN_PORT SECURE_PORT" of server NAME, whose
#                             log is <dir>/<name>/dovecot.log
# Servers: GOOD (a localhost certificate from the CA), CLEAR (no TLS, no
# STLS), UNTRUSTED, NOISSUER, WRONGNAME, EXPIRED, NOTCA, NOSIGN, BADNAME
# (see make-certs.sh). The certificates of the table (make-certs.sh) have a
# small TLS server each, which only greets: MAILVANE_TLS_<NAME> is
# "0 SECURE_PORT" for them. The certificates' CRLs and OCSP answers come
# from a loopback HTTP server; what it holds at /stall/ answers only once
# the test has created <dir>/release-stall.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
run=${1:?usage: tls-servers.sh WINE_RUN TEST_EXE [ARGS...]}
shift

dir=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-tls.XXXXXX")
chmod 0755 "$dir"
started=()
pids=()
cleanup() {
  for base in "${started[@]}"; do "$here/dovecot-tls.sh" stop "$base"; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

# Waits until the server PID has written FILE; false when it died first.
wait_for_file() {  # pid file
  for _ in $(seq 200); do
    [ -s "$2" ] && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

# The revocation server first: its address goes into the certificates.
mkdir -p "$dir/certs"
python3 "$here/cert_servers.py" http "$dir/certs" "$dir/http.port" "$dir/release-stall" &
pids+=($!)
wait_for_file "${pids[-1]}" "$dir/http.port" || { echo "the revocation server did not start" >&2; exit 1; }
"$here/make-certs.sh" "$dir/certs" "http://127.0.0.1:$(cat "$dir/http.port")"
export MAILVANE_TLS_DIR=$dir
export MAILVANE_TLS_USER=anna
MAILVANE_TLS_PASSWORD=$(openssl rand -hex 12)
export MAILVANE_TLS_PASSWORD

# Three messages, the last larger than many TLS records.
fill_mailbox() {
  local maildir=$1/Maildir/new n
  for n in 1 2 3; do
    {
      printf 'From: Sender %s <sender%s@example.test>\nSubject: Message %s\nMessage-ID: <m%s@example.test>\n\n' \
        "$n" "$n" "$n" "$n"
      if [ "$n" = 3 ]; then
        for _ in $(seq 2000); do printf '%s\n' "A line of the long message, long enough to fill many records."; done
      else
        printf 'Body %s.\n' "$n"
      fi
    } >"$maildir/170000000$n.M${n}P1.mailvane"
  done
  chown -R --reference="$1/Maildir" "$1/Maildir"
}

server() {  # name cert
  local name=$1 cert=$2 key=- ports
  [ "$cert" = - ] || { cert=$dir/certs/$cert.pem; key=$dir/certs/server.key; }
  started+=("$dir/$name")
  ports=$("$here/dovecot-tls.sh" start "$dir/$name" "$cert" "$key" "$MAILVANE_TLS_USER" "$MAILVANE_TLS_PASSWORD")
  fill_mailbox "$dir/$name"
  export "MAILVANE_TLS_${name^^}=$ports"
}

server good good
server clear -
server untrusted untrusted
server noissuer noissuer
server wrongname wrongname
server expired expired
server notca notca
server nosign nosign
server badname badname

table=(wildcom wildcard partwild cnonly cnbeside ipcn ipdns ipsan md5 sha1 weakissuer shortkey shortissuer
  nccn ncsan ncok ncexcluded crlgood crlrevoked revokedissuer crloffline crlstall ocspgood ocsprevoked)
python3 "$here/cert_servers.py" tls "$dir/certs" "$dir/table.ports" "${table[@]}" &
pids+=($!)
wait_for_file "${pids[-1]}" "$dir/table.ports" || { echo "the certificate table's servers did not start" >&2; exit 1; }
while read -r name port; do export "MAILVANE_TLS_${name^^}=0 $port"; done <"$dir/table.ports"

. "$here/../free-port.sh"

# Whether openssl s_server PID listens: it says so in LOG. A probe would use
# up its one connection. False when it died, on a port taken meanwhile.
s_server_ready() {
  for _ in $(seq 100); do
    grep -q ACCEPT "$2" 2>/dev/null && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A TLS 1.2 server that asks to renegotiate once the test has created the
# file <dir>/renegotiate; MAILVANE_TLS_RENEGOTIATE is its port.
renegotiating_server() {
  local port server attempt
  mkfifo "$dir/renegotiate.in"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    openssl s_server -accept "127.0.0.1:$port" -cert "$dir/certs/good.pem" -key "$dir/certs/server.key" -tls1_2 \
      -naccept 1 <"$dir/renegotiate.in" >"$dir/renegotiate.log" 2>&1 &
    server=$!
    pids+=("$server")
    # Its input stays open for as long as it runs.
    (
      while [ ! -e "$dir/renegotiate" ] && kill -0 "$server" 2>/dev/null; do sleep 0.05; done
      echo r
      while kill -0 "$server" 2>/dev/null; do sleep 0.1; done
    ) >"$dir/renegotiate.in" &
    pids+=($!)
    s_server_ready "$server" "$dir/renegotiate.log" && break
  done
  export MAILVANE_TLS_RENEGOTIATE=$port
}
renegotiating_server

# A TLS server whose greeting is one line without end: MAILVANE_TLS_LONGLINE.
long_line_server() {
  python3 "$here/longline_server.py" "$dir/certs/good.pem" "$dir/certs/server.key" "$dir/longline.port" &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$dir/longline.port" ] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  MAILVANE_TLS_LONGLINE=$(cat "$dir/longline.port")
  export MAILVANE_TLS_LONGLINE
}
long_line_server

set +e
"$run" "$@"
status=$?
set -e
if [ "$status" -ne 0 ]; then
  for log in "$dir"/*/dovecot.log; do
    echo "== $log"
    tail -n 20 "$log"
  done
fi
exit "$status"
