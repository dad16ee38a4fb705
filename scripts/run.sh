#!/usr/bin/env bash
# Installs what is missing, builds the programs and runs the show from a
# folder holding its four data files. With no display, the show is rendered
# offline into a video file instead, and its path printed.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVGASHOW_BENCHMARKS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target vgashow vgashow-render show_data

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

# No display: the renderer plays the same show on a virtual clock and writes
# it, picture and sound, to a video file.
mkdir -p "$top/out"
status=0
"$bin/vgashow-render" --data "$show_dir" --video "$top/out/vgashow.mp4" || status=$?
if [ "$status" -eq 0 ]; then
  echo "No display here: the show was rendered to $top/out/vgashow.mp4"
fi
exit "$status"
