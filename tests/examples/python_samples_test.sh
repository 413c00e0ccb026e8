#!/usr/bin/env bash
# The zqscan package from the program folder: its unit checks, then the two
# scripts on the virtual devices with the demo card.
set -u
stage=$1 cards=$2 python=$3 here=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
expect() { grep -qx -- "$1" <<<"$2" || fail "missing line '$1' in: $2"; }

export PYTHONPATH=$stage/python PYTHONDONTWRITEBYTECODE=1
export ZQSCAN_VIRTUAL_ONLY=1 ZQSCAN_VIRTUAL_CAMERAS="document;face;infrared"
export SDTAPI_READER_DIR=$work/slot ZQSCAN_LOG_FILE=$work/zq.log XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$work/runtime" "$work/card"
cd "$work" || exit 1

(cd "$here" && "$python" -m unittest -q test_zqscan 2>&1) || fail "unit checks"

out=$("$python" "$stage/examples/python/read_and_verify.py" --folder card --wait 0 2>&1) && fail "no card: $out"
expect "no card read" "$out"
"$stage/zqcard" place "$cards/demo.card" >/dev/null
out=$("$python" "$stage/examples/python/read_and_verify.py" --folder card --liveness 2 --wait 2) ||
  fail "read_and_verify exit $?: $out"
expect "name:       林晓燕" "$out"
expect "sex:        女" "$out"
expect "nation:     汉" "$out"
expect "id_number:  110108198001153024" "$out"
expect "valid_to:   20400115" "$out"
expect "verdict:    passed (similarity 0\.[5-9][0-9], colour liveness [01]\.[0-9][0-9], infrared liveness off)" "$out"
expect "live photo: card/live.jpg" "$out"

out=$("$python" "$stage/examples/python/scan_page.py" --pages 2 --dpi 150 page.jpg scan.pdf) ||
  fail "scan_page exit $?: $out"
expect "wrote page.jpg" "$out"
expect "wrote scan.pdf: 2 page(s) from 640 x 480 frames" "$out"
[ "$(identify -format '%m %x' page.jpg)" = "JPEG 150" ] || fail "still: $(identify page.jpg)"
if command -v pdfinfo >/dev/null; then
  pdfinfo scan.pdf | grep -q '^Pages: *2$' || fail "pdf: $(pdfinfo scan.pdf)"
fi
echo "Python samples: all checks passed"
