#!/usr/bin/env bash
# Shows the status window and each tab of the Settings dialog in English and
# in Russian, and the logon dialog in Russian, under Xvfb and keeps a
# screenshot of each, cut to the window:
#   tests/install/screenshots.sh BUILD_DIR OUTPUT_DIR
# The Russian pictures are taken on a Western system (code page 1252): the
# windows show the language file's texts in their own letters whatever the
# system's code page.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
export MAILVANE_WINE_ROOT="$build/wine"
. "$here/../wine-env.sh"
"$here/../wine-template.sh"

xvfb_pid=
prefix=
cleanup() {
  [ -n "$prefix" ] && { wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"; }
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_xvfb 800x600x24

# The shipped language file as the test programs see it.
lng="Z:${build//\//\\}\\mailvane.lng"

# VL PGothic from its Debian package, unpacked once into the build tree.
japanese_font() {
  local font="$build/fonts/VL-PGothic-Regular.ttf" tmp
  if [ ! -f "$font" ]; then
    tmp=$(mktemp -d)
    (cd "$tmp" && apt-get download -qq fonts-vlgothic >/dev/null 2>&1 ||
       { apt-get update -qq && apt-get download -qq fonts-vlgothic >/dev/null; })
    dpkg-deb -x "$tmp"/fonts-vlgothic_*.deb "$tmp/x"
    mkdir -p "$build/fonts"
    cp "$tmp"/x/usr/share/fonts/truetype/vlgothic/VL-PGothic-Regular.ttf "$font"
    rm -rf "$tmp"
  fi
  echo "$font"
}

# shot NAME LOCALE LANGUAGE_ID TEST_PROGRAM FILTER [TAB [INSTALLED_FOLDER]]
shot() {
  local name=$1 locale=$2 language=$3 program=$4 filter=$5 tab=${6:-0} folder=${7:-}
  prefix=$(mktemp -d "$MAILVANE_WINE_ROOT/shot.XXXXXX")
  copy_template_prefix "$prefix"
  export WINEPREFIX="$prefix"
  # Wine's own theme draws hot-track links in light grey; its classic colour
  # shows them as Windows does.
  wine reg add 'HKCU\Control Panel\Colors' /v HotTrackingColor /d '0 0 200' /f >/dev/null 2>&1
  # Wine has no Japanese letters of its own: a shot that shows them links a
  # free Japanese face behind the dialog fonts of its prefix alone.
  if [ -n "${cjk:-}" ]; then
    cp "$(japanese_font)" "$prefix/drive_c/windows/Fonts/"
    for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2"; do
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
        /t REG_MULTI_SZ /d "VL-PGothic-Regular.ttf,VL PGothic" /f >/dev/null 2>&1
    done
  fi
  LC_ALL=$locale MAILVANE_SHOT_LANGUAGE=$language MAILVANE_SHOT_TAB=$tab MAILVANE_SHOT_HOLD_MS=9000 \
    MAILVANE_SHOT_FOLDER="$folder" MAILVANE_SHOT_LANGUAGES="${languages:-}" \
    MAILVANE_LOGON_LNG="$lng" MAILVANE_LOGON_LANGUAGE=$language MAILVANE_LOGON_HOLD_MS=9000 \
    wine "$build/tests/$program" --gtest_also_run_disabled_tests --gtest_filter="$filter" >/dev/null 2>&1 &
  local test=$!
  sleep 7
  # The screen is black but for the window.
  import -window root "$out/$name.png"
  convert "$out/$name.png" -trim +repage "$out/$name.png"
  wait "$test" || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$prefix"
  prefix=
  echo "screenshot: $out/$name.png"
}

for lang in "en C.UTF-8 1033" "ru en_US.UTF-8 1049"; do
  set -- $lang
  shot "status-$1" "$2" "$3" install/status_window_test.exe '*HoldOpenForScreenshot'
  tab=0
  for page in general sound updates; do
    shot "settings-$page-$1" "$2" "$3" settings_dialog/configuration_test.exe '*HoldOpenForScreenshot' $tab
    tab=$((tab + 1))
  done
done
shot logon-ru en_US.UTF-8 1049 mail/mail_logon_test.exe '*HoldOpenForScreenshot'
# A long folder in Cyrillic on a Western system: its own letters, the middle
# of the path left out, never the short form.
shot status-long-folder en_US.UTF-8 1033 install/status_window_test.exe '*HoldOpenForScreenshot' 0 \
  'C:\users\Пользователь\Рабочий стол\Почтовые программы\Mailvane'
# The language list open on a Japanese system (code page 932): each language
# in its own letters.
cjk=1 languages=open shot settings-languages-ja ja_JP.UTF-8 1033 settings_dialog/configuration_test.exe \
  '*HoldOpenForScreenshot' 0
