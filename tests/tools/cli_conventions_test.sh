#!/usr/bin/env bash
# The tools' command-line conventions: --help on standard output with status
# 0 naming every option and variable the tool reads; a bad argument refused
# with status 2, one line "TOOL: reason" on standard error, nothing on standard
# output and nothing started.
set -u
stage=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export ZQSCAN_VIRTUAL_ONLY=1 ZQSCAN_VIRTUAL_CAMERAS=document ZQSCAN_LOG_FILE="$work/zq.log" DISPLAY=
failed=0
fail() { echo "FAIL: $*"; failed=1; }

declare -A run=(
  [zqpreview]="$stage/zqpreview"
  [zqrecord]="$stage/zqrecord"
  [zqsnap]="$stage/zqsnap"
  [zqcard]="$stage/zqcard"
  [zqrecords]="$stage/zqrecords"
  [zqcameras]="$stage/zqcameras"
  [zqfaceeval]="$stage/zqfaceeval"
  [zqfacecapture]="$stage/zqfacecapture"
  [make-golden.sh]="bash $source/tools/face-golden/make-golden.sh"
)

# tool | what its help must name
help_names=(
  "zqpreview|--device --seconds --size --position --turn --dialog --autocrop --faces --record --verbose --help
   DISPLAY ZQSCAN_VIRTUAL_CAMERAS ZQSCAN_VIRTUAL_ONLY ZQSCAN_CAMERA1..3 ZQSCAN_CONF ZQSCAN_H264_ENCODER
   ZQSCAN_LOG_FILE ZQ_ANALYSIS_MODEL_DIR"
  "zqrecord|--record --device --seconds --size --pause-at --resume-at --verbose --help
   ZQSCAN_VIRTUAL_CAMERAS ZQSCAN_VIRTUAL_ONLY ZQSCAN_VIRTUAL_AUDIO ZQSCAN_H264_ENCODER ZQSCAN_LOG_FILE"
  "zqsnap|--device --size --quality --dpi --colour --rotate --crop --whiten --contrast --brightness --pdf
   --interval --warmup --help ZQSCAN_VIRTUAL_CAMERAS ZQ_ANALYSIS_MODEL_DIR"
  "zqcard|make place remove show read --name --sex --nation --birth --address --id --authority --from --to
   --photo --fail --status --bmp --wlt --out --help SDTAPI_READER_DIR XDG_RUNTIME_DIR"
  "zqrecords|--folder --date --last --help VELMORA_DATA_DIR XDG_DATA_HOME"
  "zqcameras|--help ZQSCAN_VIRTUAL_CAMERAS ZQSCAN_VIRTUAL_ONLY"
  "zqfaceeval|--target-far --confidence --setting --csv --attempts --plot --models --quiet --liveness --mode
   --timeout --card --config --from-labels --crops --help"
  "zqfacecapture|--consent --person --pictures --interval --device --wait --no-card --help
   SDTAPI_READER_DIR ZQSCAN_VIRTUAL_CAMERAS"
  "make-golden.sh|--help NPM_PREFIX"
)
for entry in "${help_names[@]}"; do
  tool=${entry%%|*}
  # shellcheck disable=SC2086
  ${run[$tool]} --help >out 2>err
  status=$?
  [ "$status" -eq 0 ] || fail "$tool --help: status $status"
  [ ! -s err ] || fail "$tool --help wrote to standard error: $(cat err)"
  grep -q "^usage: " out || fail "$tool --help: no usage line"
  for name in ${entry#*|}; do
    grep -qF -- "$name" out || fail "$tool --help does not name $name"
  done
done

# tool | bad arguments (one case per line)
bad=(
  "zqpreview|--seconds abc"   "zqpreview|--seconds -3"     "zqpreview|--seconds"
  "zqpreview|--size 800"      "zqpreview|--position 10"    "zqpreview|--dialog colour"
  "zqpreview|--verbose=1"     "zqpreview|stray"
  "zqrecord|--record a.avi --seconds abc"  "zqrecord|--record a.avi --device 1.5"  "zqrecord|"
  "zqsnap|--quality 0 a.jpg"  "zqsnap|--crop preset:1,2 a.jpg"  "zqsnap|a.jpg b.jpg"
  "zqcard|"                   "zqcard|bogus"               "zqcard|read --out"
  "zqcard|read stray"         "zqcard|show"                "zqcard|make x.card --status find"
  "zqcard|place a.card --bogus"  "zqcard|make x.card --fail never"  "zqcard|make x.card --sex 1"
  "zqrecords|--date 2026-02-30"  "zqrecords|--date yesterday"  "zqrecords|--last -1"
  "zqrecords|--folder"        "zqrecords|stray"
  "zqcameras|--bogus"         "zqcameras|stray"
  "zqfaceeval|--setting 101 x"  "zqfaceeval|--target-far"  "zqfaceeval|x y"
  "zqfacecapture|x"           "zqfacecapture|--consent r --pictures 0 x"  "zqfacecapture|--consent r x y"
  "make-golden.sh|--bogus"
)
for entry in "${bad[@]}"; do
  tool=${entry%%|*}
  args=${entry#*|}
  # shellcheck disable=SC2086
  ${run[$tool]} $args >out 2>err
  status=$?
  [ "$status" -eq 2 ] || fail "$tool $args: status $status, not 2"
  [ ! -s out ] || fail "$tool $args wrote to standard output: $(cat out)"
  [ "$(wc -l <err)" -eq 1 ] && grep -q "^$tool: ." err || fail "$tool $args: not one reason line: $(cat err)"
done
[ ! -e a.avi ] && [ ! -e a.jpg ] && [ ! -e x.card ] || fail "a refused command wrote a file"

# zqrecords tells a wrong folder from a day without records.
"$stage/zqrecords" --folder "$work/nowhere" >out 2>err
[ $? -eq 1 ] && grep -q "nowhere: no such folder" err || fail "zqrecords, missing folder: $(cat err)"
"$stage/zqrecords" --folder "$work" >out 2>err
[ $? -eq 1 ] && grep -q "holds no records" err || fail "zqrecords, folder without id_logs: $(cat err)"
mkdir id_logs
"$stage/zqrecords" --folder "$work" --date 2026-01-02 >out 2>err
[ $? -eq 0 ] && [ ! -s out ] && grep -q "no records on 2026-01-02" err || fail "zqrecords, empty day: $(cat err)"

# --seconds ends a preview (no display: the frames flow unseen).
timeout 60 "$stage/zqpreview" --seconds 0.5 >out 2>err
status=$?
[ "$status" -eq 0 ] || fail "zqpreview --seconds 0.5: status $status: $(cat err)"

[ "$failed" -eq 0 ] && echo "tool conventions: ok"
exit "$failed"
