#!/usr/bin/env bash
# Regenerates tests/analysis/fixtures/face_golden.json: cuts the fixed crops of
# crops.json out of the model package's sample photos (ImageMagick, the same
# libjpeg-turbo decoder OpenCV uses; the fixture records a hash of each crop's
# pixels so the C++ test proves it sees the same input) and runs golden.js.
set -euo pipefail
help="usage: make-golden.sh
Regenerates tests/analysis/fixtures/face_golden.json: cuts the crops of
crops.json out of the face model package's sample photos and records the
package's own outputs for them (node, ImageMagick).

  -h, --help    this text

Environment:
  NPM_PREFIX    the npm folder holding the model package (default .deps/npm)

Exit status: 0 written, 1 failed, 2 bad arguments."
case "${1-}" in
  -h|--help) echo "$help"; exit 0 ;;
  "") ;;
  *) echo "make-golden.sh: unknown argument \"$1\" (see --help)" >&2; exit 2 ;;
esac
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
npm_dir="${NPM_PREFIX:-$root/.deps/npm}"
demo="$npm_dir/node_modules/@vladmandic/face-api/demo"
[ -d "$demo" ] || { echo "make-golden: $demo missing; run scripts/install-deps" >&2; exit 1; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
node -e '
  const { crops } = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const c of crops) console.log(c.name, c.image, c.rect.join(" "));
' "$here/crops.json" | while read -r name image x y w h; do
  convert "$demo/$image" -crop "${w}x${h}+${x}+${y}" +repage -depth 8 "ppm:$tmp/$name.ppm"
done
node "$here/golden.js" "$npm_dir" "$here/crops.json" "$tmp" > "$tmp/face_golden.json"
mkdir -p "$root/tests/analysis/fixtures"
mv "$tmp/face_golden.json" "$root/tests/analysis/fixtures/face_golden.json"
echo "make-golden: wrote tests/analysis/fixtures/face_golden.json"
