#!/usr/bin/env bash
# zqsnap from the staged program folder: help, argument errors, and a still
# and a PDF from the virtual document camera.
set -u
stage="$1"
snap="$stage/zqsnap"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out="$("$snap" --help)" || fail "--help exit $?"
grep -q '^usage: zqsnap' <<<"$out" || fail "--help text: $out"

# Each bad argument: exit 2, one line on standard error, nothing on standard output.
for args in "" "--quality 0 a.jpg" "--colour blue a.jpg" "--rotate 90 a.jpg" "--crop preset:1,2 a.jpg" \
            "--device 4 a.jpg" "--pdf 2 a.jpg" "--contrast 1.2 a.jpg" "--bogus a.jpg" "a.jpg b.jpg" "--dpi"; do
  # shellcheck disable=SC2086
  "$snap" $args >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq 2 ] || fail "'$args' exit $status"
  [ "$(wc -l <"$work/err")" -eq 1 ] || fail "'$args' stderr: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "'$args' stdout: $(cat "$work/out")"
done

# In a sanitizer build: GLib keeps a buffer from its library constructor for the process's life.
printf 'leak:libglib-2.0.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ZQSCAN_VIRTUAL_ONLY=1 ZQSCAN_VIRTUAL_CAMERAS=document ZQSCAN_LOG_FILE="$work/zq.log"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$work/runtime"
cd "$work" || exit 1
out="$("$snap" --warmup 1 --crop auto --whiten 255 --quality 70 --dpi 150 page.jpg)" || fail "still exit $?"
[ "$out" = "wrote page.jpg ($(stat -c %s page.jpg) bytes)" ] || fail "still output: $out"
[ "$(identify -format '%m %x' page.jpg)" = "JPEG 150" ] || fail "still: $(identify page.jpg)"

out="$("$snap" --warmup 0.5 --interval 0 --pdf 2 --dpi 144 scan.pdf)" || fail "pdf exit $?"
[ "$(grep -c '(PDF page)$' <<<"$out")" -eq 2 ] || fail "pdf pages: $out"
grep -q "^wrote scan.pdf (.* bytes) (PDF)$" <<<"$out" || fail "pdf output: $out"
if command -v pdfinfo >/dev/null; then
  pdfinfo scan.pdf | grep -q '^Pages: *2$' || fail "pdf: $(pdfinfo scan.pdf)"
fi
echo "zqsnap: ok"
