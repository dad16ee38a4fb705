#!/usr/bin/env bash
# Renders the default show once with vgashow-render and makes from it what a
# visitor sees first:
#   docs/preview.webp      about 10 s of the show's best moments, animated
#   docs/contact-sheet.png one picture of each of the twelve scenes
#   docs/quality.md        its "Scenes" section: each scene's figures from
#                          the renderer's shots (scene_figures), beside its
#                          goal; the other sections are left as they are
# The figures come from the shots alone, not from any clock, so they are the
# same on every machine.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh

build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVGASHOW_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target vgashow-assets vgashow-render scene_figures

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$build/vgashow-assets" "$work/data"
mkdir "$work/shots"
"$build/vgashow-render" --data "$work/data" --quiet --log "$work/steps.log" \
  --video "$work/show.mkv" --size 640x480 --fps 30 \
  --sheet docs/contact-sheet.png \
  --shot "$("$build/tests/scene_figures" --shots)" --shot-dir "$work/shots" >/dev/null

# The moments of the preview: a line of the step log, seconds after it, and
# how many seconds to show.
moments=(
  "FadeIn 10|1.5|1.0"                   # the first title
  "WaitForPosition 3 done|2.0|0.8"      # the second
  "WaitForPosition 4 done|3.0|1.3"      # the zoom scroller
  "ZoomScroller end|-4.0|1.3"           # and its overlay
  "WaitForPosition 7 done|2.0|0.8"      # turning colours
  "PaletteRotationScene end|2.0|0.8"    # smoke in turning colours
  "WaitForPosition 11 done|0.0|1.8"     # the zoom pulse, out of its close-up
  "WaitForPosition 11 done|6.0|0.8"     # a field of suns
  "ScatterZoom begin|0.8|1.2"           # light spreading over it
  "WaitForPosition 14 done|0.6|1.0"     # lightning
)
filters=""
inputs=""
n=0
for moment in "${moments[@]}"; do
  IFS='|' read -r step after length <<<"$moment"
  at_ms="$(awk -F'\t' -v step="$step" '$5 == step { print $1; exit }' "$work/steps.log")"
  if [ -z "$at_ms" ]; then
    echo "preview.sh: no \"$step\" in the step log" >&2
    exit 1
  fi
  start="$(awk -v ms="$at_ms" -v after="$after" 'BEGIN { printf "%.3f", ms / 1000 + after }')"
  filters+="[0:v]trim=start=$start:duration=$length,setpts=PTS-STARTPTS[m$n];"
  inputs+="[m$n]"
  n=$((n + 1))
done
ffmpeg -nostdin -hide_banner -loglevel error -y -i "$work/show.mkv" \
  -filter_complex "${filters}${inputs}concat=n=$n:v=1:a=0,fps=15[out]" -map "[out]" \
  -c:v libwebp_anim -lossless 0 -quality 60 -compression_level 6 -loop 0 -an docs/preview.webp
preview_bytes="$(stat -c %s docs/preview.webp)"
if [ "$preview_bytes" -gt 4000000 ]; then
  echo "preview.sh: docs/preview.webp is $preview_bytes bytes, over 4 MB" >&2
  exit 1
fi
echo "preview.sh: wrote docs/preview.webp ($preview_bytes bytes) and docs/contact-sheet.png"

# The "Scenes" section of docs/quality.md, put in place of the one there or
# after the last section.
section="$work/scenes.md"
{
  echo "## Scenes, from the renderer's shots"
  echo
  echo "Written by \`scripts/preview.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'): \`scene_figures\` over"
  echo "\`vgashow-render\` shots of the default show at every fourth row of the positions each"
  echo "scene plays in, read as the PNG files hold them (8-bit sRGB through their palette)."
  echo "Neighbour difference: the mean over all pixels and components of |difference| / 255"
  echo "between a pixel and its right neighbour and between it and its lower one, the two"
  echo "directions averaged (a flat picture 0, random pixels about 0.3 to 0.4). Contrast:"
  echo "the standard deviation of the luma over the picture, out of 255. The zoom scroller"
  echo "weaves a moving copy (even columns) and a still copy (odd columns); each is also"
  echo "measured on its own, and the goal is theirs (the frame as a whole, the two woven"
  echo "together, has none). Pictures of one colour (faded out, cleared) are left out."
  echo
  "$build/tests/scene_figures" "$work/shots"
} >"$section"
awk -v section="$section" '
  function put(   line) { while ((getline line < section) > 0) print line }
  /^## / {
    if (skipping) print ""
    skipping = $0 ~ /^## Scenes/
    if (skipping) { put(); placed = 1 }
  }
  !skipping { print }
  END { if (!placed) { print ""; put() } }
' docs/quality.md >"$work/quality.md"
cp "$work/quality.md" docs/quality.md
echo "preview.sh: wrote the scenes of docs/quality.md"
