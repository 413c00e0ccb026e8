#!/usr/bin/env bash
# The C samples from the program folder: the demo card read and decoded, its
# holder's live face verified, a preview in its own window, a still, a PDF and
# a recording; then the samples rebuilt from their staged sources.
set -u
stage=$1 cards=$2
ex=$stage/examples
work=$(mktemp -d)
xpid=
trap '[ -n "$xpid" ] && kill "$xpid" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
expect() { grep -qx -- "$1" <<<"$2" || fail "missing line '$1' in: $2"; }

# In a sanitizer build: GLib keeps a buffer from its library constructor for the process's life.
printf 'leak:libglib-2.0.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ZQSCAN_VIRTUAL_ONLY=1 ZQSCAN_VIRTUAL_CAMERAS="document;face;infrared"
export SDTAPI_READER_DIR=$work/slot ZQSCAN_LOG_FILE=$work/zq.log XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$work/runtime" "$work/card" "$work/pages"
cd "$work" || exit 1

out=$("$ex/read_card" card 0 2>&1) && fail "read_card without a card: $out"
expect "read_card: no card read" "$out"
"$stage/zqcard" place "$cards/demo.card" >/dev/null
out=$("$ex/read_card" card 2) || fail "read_card exit $?: $out"
expect "name:      林晓燕" "$out"
expect "sex:       女" "$out"
expect "nation:    汉" "$out"
expect "birth:     19800115" "$out"
expect "address:   北京市海淀区中关村南大街5号院3号楼2单元501室" "$out"
expect "id:        110108198001153024" "$out"
expect "authority: 北京市公安局海淀分局" "$out"
expect "validity:  20200115-20400115" "$out"
expect "photo:     card/zp.bmp" "$out"
[ "$(stat -c %s card/zp.wlt)" = 1024 ] || fail "zp.wlt size"
[ "$(head -c 2 card/zp.bmp)" = BM ] || fail "zp.bmp is no BMP"

# Colour and infrared liveness: the holder in front of the swaying cameras passes.
out=$("$ex/verify_face" card/zp.bmp 1 10) || fail "verify_face exit $?: $out"
expect "verdict: passed.*" "$out"
grep -q "^infrared liveness: [01]\.[0-9][0-9]$" <<<"$out" || fail "infrared score: $out"
[ "$(head -c 2 card/live.jpg | od -An -tx1 | tr -d ' ')" = ffd8 ] || fail "live.jpg is no JPEG"
# Another person's card against the same face fails at the time-out.
cp "$cards/second.jpg" card/other.jpg
out=$("$ex/verify_face" card/other.jpg 0 1) && fail "the second person passed: $out"
expect "verdict: failed.*" "$out"

out=$("$ex/still" page.jpg) || fail "still exit $?: $out"
expect "wrote page.jpg" "$out"
expect "frame 640 x 480: JPEG of [0-9]* bytes in a buffer of 921654" "$out"
[ "$(identify -format '%m %x' page.jpg)" = "JPEG 200" ] || fail "still: $(identify page.jpg)"

out=$("$ex/pdf" scan.pdf "$work/pages") || fail "pdf exit $?: $out"
expect "wrote scan.pdf (2 pages)" "$out"
if command -v pdfinfo >/dev/null; then
  pdfinfo scan.pdf | grep -q '^Pages: *2$' || fail "pdf: $(pdfinfo scan.pdf)"
fi

out=$("$ex/record" clip.avi 1) || fail "record exit $?: $out"
expect "a still while recording: 0 (refused)" "$out"
expect "wrote clip.avi" "$out"
[ "$(head -c 4 clip.avi)" = RIFF ] || fail "clip.avi is no AVI"
[ ! -e refused.jpg ] || fail "a still was taken while recording"

if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xpid=$!
  for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
  out=$(DISPLAY=":$(head -n1 "$work/display")" "$ex/preview" 2 1) || fail "preview exit $?: $out"
  expect "device 2: camera vid=5a51pid=1002" "$out"
  expect "preview 640 x 480, status 2 (running)" "$out"
else
  echo "preview skipped: no Xvfb"
fi

# A newcomer's build: the staged sources, the staged header and zqscan.pc only.
cp -r "$ex/c" built
make -s -C built PKG_CONFIG_PATH="$stage" CFLAGS="-O0 -Wall -Wextra -Werror" >/dev/null || fail "samples do not build from the program folder"
for s in preview read_card verify_face still pdf record; do [ -x "built/$s" ] || fail "$s not built"; done
echo "C samples: all checks passed"
