#!/usr/bin/env bash
# Installs whatever the build and the tests need and is not there yet.
# Safe to run again: it only asks apt for packages that are missing.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

for p in cmake ninja-build g++-mingw-w64-i686 mingw-w64-i686-dev binutils-mingw-w64-i686 \
         libgtest-dev xvfb xauth imagemagick wine fonts-wine \
         dovecot-pop3d dovecot-imapd mailutils-imap4d mailutils-pop3d fetchmail mpop openssl python3 \
         clang libclang-rt-dev; do
  have "$p" || need+=("$p")
done
have wine32:i386 || need+=(wine32:i386)

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (${need[*]}); run this script as root" >&2
    exit 1
  fi
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# The pop-ups are drawn in Times New Roman, which Wine lacks. Liberation Serif
# has its metrics; only its files are taken, for the Wine prefixes alone:
# installed system-wide, the Liberation family takes the place of Wine's own
# sans fonts and their bold faces.
serif=/usr/local/lib/mailvane/fonts
if [ ! -f "$serif/LiberationSerif-Regular.ttf" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing $serif; run this script as root" >&2
    exit 1
  fi
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && apt-get download -qq fonts-liberation >/dev/null 2>&1 ||
     { apt-get update -qq && apt-get download -qq fonts-liberation; })
  dpkg-deb -x "$tmp"/fonts-liberation_*.deb "$tmp/x"
  mkdir -p "$serif"
  cp "$tmp"/x/usr/share/fonts/truetype/liberation/LiberationSerif-*.ttf "$serif/"
fi

# Wine takes the ANSI code page from the locale of the process: the tests of
# names in many scripts run under a Western (1252), a Russian (1251) and a
# Japanese (932) one.
for loc in en_US ru_RU ja_JP; do
  if ! locale -a 2>/dev/null | grep -qix "$loc.utf-\?8"; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "setup: missing locale $loc.UTF-8; run this script as root" >&2
      exit 1
    fi
    localedef -i "$loc" -f UTF-8 "$loc.UTF-8"
  fi
done
