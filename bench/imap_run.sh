#!/usr/bin/env bash
# Builds and runs the IMAP benchmark: an INBOX of 10,000 messages (or the
# sizes given) on a private Dovecot behind the proxy that delays each
# direction by 20 ms, checked first with an empty cache (all new) and then
# again (nothing new), side by side with "fetchmail -c" with proto IMAP on
# the same mailbox through the same proxy; then the latency of push: 20
# messages delivered while the account idles, each timed until the new-mail
# window shows, under Wine, without the proxy. Prints the tables.
#
#   bench/imap_run.sh [SIZES...]      (default: 10000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scripts/common.sh"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000)
delay=0.020
pushes=20

# Quiet when it builds; the compiler's words when it does not.
if ! built=$(build_all imap_bench 2>&1); then echo "$built" >&2; exit 1; fi
export MAILVANE_WINE_ROOT="$build/wine"
ensure_display
"$root/tests/wine-template.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-imap-bench.XXXXXX")
chmod 0755 "$work"
proxy_pid=
cleanup() {
  [ -n "$proxy_pid" ] && kill "$proxy_pid" 2>/dev/null
  "$root/tests/dovecot/stop-dovecot.sh" "$work/dovecot" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

user=anna
password="bench-$RANDOM$RANDOM"
. "$root/tests/free-port.sh"

# N small unseen messages, indexed by Dovecot once so that indexing is not timed.
fill_mailbox() {
  local n=$1 maildir=$work/dovecot/Maildir
  python3 - "$maildir/cur" "$n" <<'PY'
import sys
folder, n = sys.argv[1], int(sys.argv[2])
for i in range(1, n + 1):
    with open("%s/%07d.bench:2," % (folder, i), "w", newline="") as f:
        f.write("From: Sender %d <sender%d@example.test>\r\nTo: anna@example.test\r\n"
                "Subject: Message %d\r\nMessage-ID: <%d@example.test>\r\n\r\nHello.\r\n" % (i, i, i, i))
PY
  chown -R --reference="$maildir" "$maildir/cur" 2>/dev/null || true
  doveadm -c "$work/dovecot/etc/dovecot.conf" mailbox status -u "$user" messages INBOX >/dev/null
}

now() { date +%s.%N; }

results=()
push_out=
for n in "${sizes[@]}"; do
  "$root/tests/dovecot/stop-dovecot.sh" "$work/dovecot" 2>/dev/null || true
  rm -rf "$work/dovecot"
  imap=$(free_port)
  MAILVANE_DOVECOT_IMAP_PORT=$imap "$root/tests/dovecot/start-dovecot.sh" "$work/dovecot" 0 "$user" "$password" >/dev/null
  fill_mailbox "$n"

  : >"$work/stats"
  rm -f "$work/proxy-port"
  python3 "$here/delay_proxy.py" "$imap" "$delay" "$work/stats" "$work/proxy-port" &
  proxy_pid=$!
  for _ in $(seq 100); do [ -s "$work/proxy-port" ] && break; sleep 0.05; done
  proxy=$(cat "$work/proxy-port")

  out=$("$root/tests/wine-run.sh" "$build/bench/imap_bench.exe" "$proxy" "$user" "$password" | tr -d '\r')
  for _ in $(seq 100); do [ "$(wc -l <"$work/stats")" -ge 2 ] && break; sleep 0.05; done
  mv_all=$(echo "$out" | awk '$2=="all-new"{print $3, $4}')
  mv_none=$(echo "$out" | awk '$2=="nothing-new"{print $3, $4}')
  mv_all_stats=$(sed -n 1p "$work/stats")
  mv_none_stats=$(sed -n 2p "$work/stats")

  # fetchmail -c only looks: with proto IMAP it counts the unseen messages.
  mkdir -p "$work/fm"
  export FETCHMAILHOME=$work/fm
  printf 'set no syslog\npoll 127.0.0.1 with proto IMAP port %s\n  user "%s" there with password "%s" is root here\n  options keep sslproto %s\n' \
    "$proxy" "$user" "$password" "''" >"$work/fetchmailrc"
  chmod 0600 "$work/fetchmailrc"
  t0=$(now)
  fm_text=$(fetchmail -c -f "$work/fetchmailrc" 2>&1 || true)
  t1=$(now)
  for _ in $(seq 100); do [ "$(wc -l <"$work/stats")" -ge 3 ] && break; sleep 0.05; done
  fm_stats=$(sed -n 3p "$work/stats")
  kill "$proxy_pid" 2>/dev/null; wait "$proxy_pid" 2>/dev/null || true; proxy_pid=
  fm_ms=$(echo "$t0 $t1" | awk '{printf "%.1f", ($2-$1)*1000}')
  fm_says=$(echo "$fm_text" | grep -o '[0-9]* messages*\( ([0-9]* seen)\)*' | head -1 || true)
  results+=("$n all-new $mv_all | $mv_all_stats | - | - | -")
  results+=("$n nothing-new $mv_none | $mv_none_stats | $fm_ms | $fm_stats | $fm_says")
done

# Push: the last mailbox, straight to Dovecot.
push_out=$("$root/tests/wine-run.sh" "$build/bench/imap_bench.exe" "$imap" "$user" "$password" \
  "$work/dovecot/Maildir" "$pushes" | tr -d '\r')

echo
echo "IMAP check, 20 ms each way (round trips and commands counted by the proxy)"
printf '%-8s %-12s | %10s %6s %6s %8s | %12s %6s %8s | %s\n' \
  messages check "mailvane ms" new trips commands "fetchmail ms" trips commands "fetchmail says"
for r in "${results[@]}"; do
  IFS='|' read -r a b c d e <<<"$r"
  read -r n check ms new <<<"$a"
  read -r cmds trips _ _ <<<"$b"
  read -r fms <<<"$c"
  read -r fcmds ftrips _ _ <<<"$d"
  printf '%-8s %-12s | %10s %6s %6s %8s | %12s %6s %8s | %s\n' \
    "$n" "$check" "$ms" "$new" "$trips" "$cmds" "$fms" "${ftrips:--}" "${fcmds:--}" "$(echo $e)"
done
echo
echo "Push latency under Wine, $pushes deliveries while idling (delivery to visible window)"
echo "$push_out" | grep '^push '
