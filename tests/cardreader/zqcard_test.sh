#!/usr/bin/env bash
# zqcard end to end: place the demo card, read it through the SDK as the
# program does, make and show a card file.
set -euo pipefail
stage=$1
cards=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDTAPI_READER_DIR=$work/slot
cd "$work"
check() { if ! grep -q -- "$1" <<<"$2"; then echo "missing '$1' in:"; echo "$2"; exit 1; fi; }

"$stage/zqcard" place "$cards/demo.card"
out=$("$stage/zqcard" read --out photos)
check "name: *林晓燕$" "$out"
check "sex: *女$" "$out"
check "nation: *汉$" "$out"
check "id: *110108198001153024$" "$out"
check "validity: *20200115-20400115$" "$out"
check "photo: *photos/zp.bmp (102x126), from photos/zp.wlt$" "$out"
[ "$(stat -c %s photos/zp.wlt)" = 1024 ]
[ "$(head -c 2 photos/zp.bmp)" = BM ]
read -r width height < <(od -An -t u4 -j 18 -N 8 photos/zp.bmp)
[ "$width $height" = "102 126" ]
[ "$(od -An -t u2 -j 28 -N 2 photos/zp.bmp | tr -d ' ')" = 24 ]

# Without --out the photo goes to a private folder, never the current one.
mkdir -m 0700 runtime
"$stage/zqcard" place "$cards/demo.card"
out=$(XDG_RUNTIME_DIR=$work/runtime "$stage/zqcard" read)
check "photo: *$work/runtime/zqcard/zp.bmp " "$out"
[ "$(stat -c %a runtime/zqcard)" = 700 ]
[ ! -e zp.wlt ] && [ ! -e zp.bmp ]

# Read once per placement; taken off, nothing is read.
if "$stage/zqcard" read >/dev/null 2>&1; then echo "read twice"; exit 1; fi
"$stage/zqcard" place "$cards/second.card"
check "name: *王建国$" "$("$stage/zqcard" read)"
"$stage/zqcard" remove
[ -z "$(ls "$SDTAPI_READER_DIR")" ]

mkdir made
cp "$cards/second.jpg" made/face.jpg
"$stage/zqcard" make made/x.card --name "赵 六" --sex 9 --nation 56 --birth 19900101 \
  --address 某地 --id 12345 --authority 某局 --from 20200101 --to 长期 --photo made/face.jpg \
  --status find=0x80
check "^photo=face.jpg$" "$(cat made/x.card)"
out=$("$stage/zqcard" show made/x.card --bmp made/x.bmp)
check "name: *赵 六$" "$out"
check "sex: *9$" "$out"
check "nation: *基诺$" "$out"
check "find answers 0x80" "$out"
[ "$(head -c 2 made/x.bmp)" = BM ]
if "$stage/zqcard" make bad.card --name 一二三四五六七八九十一二三四五六 --photo made/face.jpg 2>/dev/null; then
  echo "a name of 16 characters was accepted"; exit 1
fi
check "name: *林?$" "$("$stage/zqcard" show "$cards/outside-gbk.card")"
echo "zqcard: all checks passed"
