#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs the show from a
# folder holding its four data files. With no display, the show is recorded
# under a virtual X server into a video file instead, and its path printed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVGASHOW_BENCHMARKS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target vgashow show_data

bin="$top/build-release"
# The build writes the default show's data files into build-release/show;
# VGASHOW_DATA_DIR points at a folder of other files of the same formats.
show_dir="${VGASHOW_DATA_DIR:-$bin/show}"
for file in kuviaa.dat src.dat salama.dat soitanto.dat; do
  if [ ! -e "$show_dir/$file" ]; then
    echo "run.sh: $show_dir/$file is missing: put the show's data files there" >&2
    exit 1
  fi
done

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  cd "$show_dir"
  exec "$bin/vgashow"
fi

if [ -x "$bin/vgashow-render" ]; then
  exec "$bin/vgashow-render" --output "$top/out/vgashow.mp4"
fi

# No display and no renderer: play the show on a virtual X server and record
# its screen and sound.
out="$top/out"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'kill "${xvfb_pid:-}" "${grab_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
display_number=$((90 + RANDOM % 400))
Xvfb ":$display_number" -screen 0 960x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
export DISPLAY=":$display_number" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw"
ffmpeg -loglevel error -y -f x11grab -framerate 35 -video_size 960x720 -i "$DISPLAY" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/picture.mp4" &
grab_pid=$!
(cd "$show_dir" && "$bin/vgashow") || true
kill -INT "$grab_pid" 2>/dev/null || true
wait "$grab_pid" 2>/dev/null || true
if [ -s "$work/sound.raw" ]; then
  ffmpeg -loglevel error -y -i "$work/picture.mp4" -f s16le -ar 44100 -ac 2 -i "$work/sound.raw" \
    -c:v copy -c:a aac -shortest "$out/vgashow.mp4"
else
  cp "$work/picture.mp4" "$out/vgashow.mp4"
fi
echo "No display here: the show was recorded to $out/vgashow.mp4"
