#!/bin/sh
# zqrecord's command line: --help on standard output with status 0, every bad
# argument refused with status 2 before any camera is touched.
set -u
tool=$1
fail=0
out=$("$tool" --help) && echo "$out" | grep -q '^usage: zqrecord' || { echo "--help"; fail=1; }
for args in "" "--seconds 3" "--record a.avi --device 4" "--record a.avi --device 1.5" \
            "--record a.avi --seconds abc" "--record a.avi --seconds 0" "--record a.avi --size 0x10" \
            "--record a.avi --pause-at 2" "--record a.avi --pause-at 2 --resume-at 1" \
            "--record a.avi --bogus" "--record"; do
  # shellcheck disable=SC2086
  "$tool" $args >/dev/null 2>&1
  status=$?
  [ "$status" -eq 2 ] || { echo "'$args' gave $status, not 2"; fail=1; }
done
exit $fail
