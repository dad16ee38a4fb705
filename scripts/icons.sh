#!/usr/bin/env bash
# Renders the icon's PNGs at the icon theme's sizes for applications from
# dist/vgashow.svg into dist/icons/, for desktops that do not read the
# scalable one, each drawn for its size. The same bytes on every run; commit them with a change of
# the drawing. Installs librsvg2-bin when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v rsvg-convert >/dev/null; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends librsvg2-bin >/dev/null
fi
# At 48 and 64 pixels the drawing's fine detail (class "detail") is left out.
small="$(mktemp --suffix=.css)"
trap 'rm -f "$small"' EXIT
echo '.detail { display: none; }' >"$small"
for size in 48 64 128 256; do
  style=()
  [ "$size" -le 64 ] && style=(--stylesheet "$small")
  rsvg-convert "${style[@]}" -w "$size" -h "$size" dist/vgashow.svg -o "dist/icons/vgashow-$size.png"
done
