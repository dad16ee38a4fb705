#!/usr/bin/env bash
# Installs what building and running need, builds the programs and runs the
# show from a folder holding its four data files. With no display, or one
# that cannot be opened, the show is rendered offline into a video file
# instead, and its path printed. JOBS=N limits the build to N jobs;
# VGASHOW_BUILD_DIR=DIR runs the programs of that build folder as they are,
# with nothing installed or built.
set -euo pipefail
caller="$PWD"
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
if [ -n "${VGASHOW_BUILD_DIR:-}" ]; then
  bin="$(cd "$caller" && cd "$VGASHOW_BUILD_DIR" && pwd)"
else
  bash scripts/install-deps.sh run
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVGASHOW_BENCHMARKS=OFF \
    -DVGASHOW_TESTS=OFF >/dev/null
  cmake --build build-release -j "${JOBS:-$(nproc)}" --target vgashow vgashow-render show_data
  bin="$top/build-release"
fi
# The build writes the default show's data files into build-release/show;
# VGASHOW_DATA_DIR points at a folder of other files of the same formats,
# relative to the folder run.sh was started from.
show_dir="${VGASHOW_DATA_DIR:-$bin/show}"
case "$show_dir" in /*) ;; *) show_dir="$caller/$show_dir" ;; esac
# Each a plain readable file: a FIFO in its place would hold the show in its
# open for ever ([ -f ] looks at the type without opening it).
while read -r file; do
  if [ ! -e "$show_dir/$file" ]; then
    echo "run.sh: $show_dir/$file is missing: put the show's data files there" >&2
    exit 1
  fi
  if [ ! -f "$show_dir/$file" ]; then
    echo "run.sh: $show_dir/$file is not a plain file: put the show's data files there" >&2
    exit 1
  fi
  if [ ! -r "$show_dir/$file" ]; then
    echo "run.sh: $show_dir/$file cannot be read" >&2
    exit 1
  fi
done <"$bin/data-files.txt"

# Whether the display the environment names can be opened.
display_opens() {
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket="$WAYLAND_DISPLAY"
    case "$socket" in /*) ;; *) socket="${XDG_RUNTIME_DIR:-/nonexistent}/$socket" ;; esac
    [ -S "$socket" ] && return 0
  fi
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  if display_opens; then
    cd "$show_dir"
    exec "$bin/vgashow"
  fi
  echo "run.sh: the display ${WAYLAND_DISPLAY:-$DISPLAY} cannot be opened, so the show is rendered to a video instead" >&2
  why="The display cannot be opened"
else
  why="No display here"
fi

# No display: the renderer plays the same show on a virtual clock and writes
# it, picture and sound, to a video file.
mkdir -p "$top/out"
status=0
"$bin/vgashow-render" --data "$show_dir" --video "$top/out/vgashow.mp4" || status=$?
if [ "$status" -eq 0 ]; then
  echo "$why: the show was rendered to $top/out/vgashow.mp4"
fi
exit "$status"
