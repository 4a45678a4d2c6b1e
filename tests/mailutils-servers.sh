# Sourced by the scripts that run a command beside private GNU mailutils
# servers (imap4d, pop3d). After mailutils_begin PROGRAM, $base is a run
# directory that goes when the script exits, and $user, $domain and $password
# name the one user, whose mailbox is the mbox file $base/home/INBOX.
# mailutils_start PROGRAM NAME PORT SETTINGS starts one server with a
# configuration and a log of its own; every server started is stopped by its
# process id on the way out.

mailutils_begin() {
  local program=$1
  command -v "$program" >/dev/null ||
    { echo "$program is not installed (mailutils-$program, scripts/setup.sh)" >&2; exit 1; }
  base=$(mktemp -d "${TMPDIR:-/tmp}/mailvane-$program.XXXXXX")
  chmod 0755 "$base"
  servers=()
  trap mailutils_cleanup EXIT
  # A run stopped by a signal still stops its servers and removes $base.
  trap 'exit 1' INT TERM HUP

  domain=mailvane.test
  user=anna
  password="pw-$RANDOM$RANDOM"
  mkdir -p "$base/passwd" "$base/home"
  # passwd(5) lines; the password is given to openssl on its input, not on its
  # command line.
  local hash
  hash=$(printf '%s\n' "$password" | openssl passwd -1 -stdin) || exit 1
  printf '%s:%s:%s:%s::%s:/bin/sh\n' "$user" "$hash" "$(id -u)" "$(id -g)" "$base/home" >"$base/passwd/$domain"
  : >"$base/home/INBOX"
}

mailutils_cleanup() {
  local server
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

mailutils_start() {
  local program=$1 name=$2 port=$3 settings=$4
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
mode daemon;
foreground yes;
$settings
server 127.0.0.1:$port {
};
CONF
  "$program" --config-file="$base/$name.conf" >"$base/$name.log" 2>&1 &
  local pid=$!
  servers+=("$pid")
  for _ in $(seq 100); do
    perl -MIO::Socket::INET -e 'exit !IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $ARGV[0])' "$port" &&
      return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "$program ($name) did not start:" >&2
  cat "$base/$name.log" >&2
  return 1
}
