#!/usr/bin/env bash
# The Debian packages, unpacked as dpkg would install them, run one
# verification: cpack builds the .debs into a temporary folder, dpkg-deb -x
# unpacks every one into a temporary root, and the unpacked launcher
# (usr/bin/velmora) runs on a private Xvfb with the virtual devices of the
# packages. HOME and the XDG folders point into the temporary folder, so the
# check also shows that an installed (read-only, /usr) program folder sends
# its settings, records and card photo files to the user's folders.
#   unpacked_run.sh BUILD_DIR
# Exit 77 (skipped) without dpkg-deb, Xvfb or the face models.
set -euo pipefail
build=$(cd "$1" && pwd)

for tool in dpkg-deb dpkg-shlibdeps cpack Xvfb; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -e "$build/stage/models/tiny_face_detector_model.bin" ] || { echo "SKIP: no face models staged"; exit 77; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zq-package.XXXXXX")
xpid= vpid= keep=
cleanup() {
  [ -n "$vpid" ] && kill "$vpid" 2>/dev/null && wait "$vpid" 2>/dev/null
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  if [ -n "$keep" ]; then echo "left for a look: $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$tmp/journal" ] && { echo "--- journal"; cat "$tmp/journal"; }
  [ -f "$tmp/stderr" ] && { echo "--- stderr"; tail -n 40 "$tmp/stderr"; }
  [ -f "$tmp/zq.log" ] && { echo "--- SDK log"; iconv -f GBK -t UTF-8 "$tmp/zq.log" | tail -n 20; }
  keep=1
  exit 1
}

# 1. The packages, without rebuilding anything: cpack installs what the build made.
(cd "$build" && cpack -G DEB -B "$tmp/debs" >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack"; }
echo "packages made in ${SECONDS} s"
for p in velmora libzqscan libzqscan-dev zqscan-virtual-devices zqscan-tools zqscan-face-models; do
  ls "$tmp/debs/${p}_"*.deb >/dev/null 2>&1 || fail "no package $p"
done
deb() { ls "$tmp/debs/${1}_"*.deb; }
# Dependencies from dpkg-shlibdeps, plus the ones loaded at run time.
depends=$(dpkg-deb -f "$(deb velmora)" Depends)
for d in 'libqt6widgets6' 'libzqscan (= ' 'qt6-qpa-plugins' 'fonts-wqy-microhei'; do
  [[ $depends == *"$d"* ]] || fail "velmora does not depend on $d: $depends"
done
sdk_depends=$(dpkg-deb -f "$(deb libzqscan)" Depends)
[[ $sdk_depends == *libopencv* && $sdk_depends == *"zqscan-face-models (= "* ]] ||
  fail "libzqscan lacks its dependencies: $sdk_depends"
[ "$(dpkg-deb -f "$(deb zqscan-face-models)" Architecture)" = all ] || fail "the models are not architecture-independent"
# The virtual reader is only in its own package, so a counter can leave it out.
dpkg-deb -c "$(deb libzqscan)" | grep -q 'libsdtapi\|libWltRS' && fail "the SDK package holds the virtual reader"

root=$tmp/root
for f in "$tmp"/debs/*.deb; do dpkg-deb -x "$f" "$root"; done
multiarch=$(basename "$(dirname "$(find "$root/usr/lib" -name libZQscan.so)")")
for f in usr/bin/velmora usr/lib/velmora/Velmora usr/lib/velmora/res/GUI.jpg "usr/lib/$multiarch/libDIImageMgr.so" \
         "usr/lib/$multiarch/zqscan/libZQscan_dialogs.so" "usr/lib/$multiarch/libsdtapi.so" \
         usr/share/zqscan/models/tiny_face_detector_model.bin usr/share/zqscan/demo/face.png \
         usr/share/applications/velmora.desktop usr/share/velmora/autostart/velmora.desktop \
         usr/include/zqscan.h "usr/lib/$multiarch/pkgconfig/zqscan.pc"; do
  [ -e "$root/$f" ] || fail "$f is not in the packages"
done
# The development package builds the sample against the unpacked SDK.
if command -v cc >/dev/null && command -v pkg-config >/dev/null; then
  flags=$(PKG_CONFIG_PATH= PKG_CONFIG_LIBDIR=$root/usr/lib/$multiarch/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root \
          pkg-config --cflags --libs zqscan) || fail "pkg-config zqscan"
  # shellcheck disable=SC2086
  cc -o "$tmp/read_card" "$root/usr/share/doc/libzqscan-dev/examples/c/read_card.c" $flags 2>"$tmp/cc.log" ||
    { cat "$tmp/cc.log"; fail "the sample does not build from the development package"; }
fi
# As installed the program folder is read-only: nothing may be written below usr/.
chmod -R a-w "$root/usr"
touch "$tmp/started"

# 2. One verification with the virtual devices, headless.
home=$tmp/home
mkdir -p "$home" "$tmp/reader" "$tmp/run"
mkdir -m 0700 "$tmp/runtime"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$tmp/runtime
export XDG_CACHE_HOME=$home/.cache
unset VELMORA_DATA_DIR ZQ_ANALYSIS_MODEL_DIR ZQSCAN_CONF ZQSCAN_CAMERA1 ZQSCAN_CAMERA2 ZQSCAN_CAMERA3
# What the loader's cache does for an installed package: the unpacked SDK is
# found by bare name. Everything the SDK loads itself is found relative to it.
export LD_LIBRARY_PATH=$root/usr/lib/$multiarch
export ZQSCAN_VIRTUAL_ONLY=1 ZQSCAN_VIRTUAL_CAMERAS='document;face;infrared' SDTAPI_READER_DIR=$tmp/reader
export ZQSCAN_LOG_FILE=$tmp/zq.log QT_QPA_PLATFORM=xcb
# A generous time-out for a loaded machine; the pass ends as soon as the face matches.
mkdir -p -m 0700 "$XDG_CONFIG_HOME/velmora"
printf '[identify]\nthreshold=70\ntimeout=20\nreset_time=2\n' >"$XDG_CONFIG_HOME/velmora/config.ini"

mkfifo "$tmp/display.fifo"
exec {displayfd}<>"$tmp/display.fifo"
Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xpid=$!
read -r -t 20 -u "$displayfd" display || fail "Xvfb did not start"
export DISPLAY=:$display

mkfifo "$tmp/journal.fifo"
(cd "$tmp/run" && exec "$root/usr/bin/velmora" >"$tmp/journal.fifo" 2>"$tmp/stderr") &
vpid=$!
exec {journal}<"$tmp/journal.fifo"
: >"$tmp/journal"
# The next journal line with EVENT within SECONDS ("<time> <event> <text>").
# A message box met on the way is answered with OK, as at the counter.
wait_for() {
  local until=$((SECONDS + $2)) line time event
  while [ $SECONDS -lt "$until" ]; do
    IFS= read -r -t $((until - SECONDS)) -u "$journal" line || return 1
    printf '%s\n' "$line" >>"$tmp/journal"
    read -r time event _ <<<"$line"
    if [ "$event" = message ]; then
      command -v xdotool >/dev/null || fail "a message box and no xdotool to answer it: $line"
      sleep 0.5  # the box is journalled before it shows
      xdotool key Return
    fi
    [ "$event" = "$1" ] && { last=$line; return 0; }
  done
  return 1
}
wait_for ready 90 || fail "Velmora did not get ready"
"$root/usr/bin/zqcard" place "$root/usr/share/zqscan/demo/cards/demo.card" >/dev/null || fail "zqcard place"
wait_for pass 90 || fail "no pass for the demo card"
pass=$last
# The verdict's effects (the record among them) are done when the reset comes.
wait_for waiting 60 || fail "no reset after the pass"
kill "$vpid"; wait "$vpid" 2>/dev/null || true; vpid=

# 3. The record is in the user's data folder, read back by the installed zqrecords.
[ -f "$XDG_CONFIG_HOME/velmora/config.ini" ] || fail "config.ini is not in the user's configuration folder"
[ -d "$XDG_DATA_HOME/velmora/id_logs" ] || fail "no id_logs in the user's data folder"
[ "$(stat -c %a "$XDG_DATA_HOME/velmora/id_logs")" = 700 ] || fail "id_logs is not 0700"
[ -f "$XDG_RUNTIME_DIR/velmora/zp.bmp" ] || fail "the card photo is not in the private runtime folder"
records=$("$root/usr/bin/zqrecords" --last 1) || fail "zqrecords"
[[ $records == *110108198001153024* ]] || fail "the stored record is not the demo card's: $records"
written=$(find "$root" "$tmp/run" -mindepth 1 -newer "$tmp/started" \( -type f -o -type d \) -print)
[ -z "$written" ] || fail "written outside the user's folders: $written"
echo "pass: $pass (whole check ${SECONDS} s)"
echo "record: $records"
