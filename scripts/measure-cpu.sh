#!/usr/bin/env bash
# Sets the page's CPU against the window's at one picture size, both counted
# the same way: the window (vgashow under a virtual X server of its own,
# sized so that the window opens at that size) with the X server and the
# sound server beside the program; the page (headless Chromium, the picture
# held at that size) with the same sound server beside the browser, whose
# own compositor does what the X server does for the window. Both play to a
# null sink of a sound server started for the run. Each whole show is taken
# RUNS times, the window and the page in turn.
#   bash scripts/measure-cpu.sh [640x480|1280x960]   (default 1280x960)
#   MEASURE_CPU_BUILD   the native build folder with vgashow (default build)
#   MEASURE_CPU_SITE    the page's folder (default out/web, from
#                       bash scripts/web.sh --build); its data files are the
#                       window's too
#   RUNS                how many of each (default 2)
#   TARGET              window, page or both (default both)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

size="${1:-1280x960}"
case "$size" in
  640x480) screen=1024x768 ;;
  1280x960) screen=1920x1080 ;;
  *) echo "measure-cpu.sh: the size is 640x480 or 1280x960 (the window's two)" >&2; exit 2 ;;
esac
build="${MEASURE_CPU_BUILD:-build}"
site="${MEASURE_CPU_SITE:-out/web}"
runs="${RUNS:-2}"
target="${TARGET:-both}"
case "$runs" in ''|*[!0-9]*) echo "measure-cpu.sh: RUNS must be a number" >&2; exit 2 ;; esac
case "$target" in window|page|both) ;; *) echo "measure-cpu.sh: TARGET must be window, page or both" >&2; exit 2 ;; esac
if [ "$target" != page ] && [ ! -x "$build/vgashow" ]; then
  echo "measure-cpu.sh: no $build/vgashow (build it, or set MEASURE_CPU_BUILD)" >&2; exit 1
fi
[ -f "$site/index.html" ] || { echo "measure-cpu.sh: no page in $site (bash scripts/web.sh --build)" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
pulse_pid=""
server_pid=""
cleanup() {
  for pid in "$server_pid" "$pulse_pid" "$xvfb_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/virtual-screen.sh
source "$top/scripts/virtual-screen.sh"
start_virtual_screen measure-cpu.sh "$screen"

# A sound server of this run only, playing into a null sink at the music's rate.
# shellcheck source=scripts/sound-server.sh
source "$top/scripts/sound-server.sh"
start_sound_server measure-cpu.sh "$work/pulse"

# The page on a loopback port of its own.
port=""
for candidate in $(seq 18500 18599); do
  python3 scripts/serve-web.py --port "$candidate" --bind 127.0.0.1 "$site" >"$work/serve.log" 2>&1 &
  server_pid=$!
  sleep 0.5
  if kill -0 "$server_pid" 2>/dev/null; then port="$candidate"; break; fi
  server_pid=""
done
[ -n "$port" ] || { echo "measure-cpu.sh: no free port for the page" >&2; exit 1; }

echo "== $size, load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for run in $(seq "$runs"); do
  if [ "$target" != page ]; then
    DISPLAY="$display" VGASHOW_CPU_SERVERS="xvfb=$xvfb_pid,pulseaudio=$pulse_pid" \
      node measure/window_cpu.js "$build/vgashow" "$site"
  fi
  if [ "$target" != window ]; then
    VGASHOW_CPU_SERVERS="pulseaudio=$pulse_pid" node measure/page_cpu.js "http://127.0.0.1:$port/" "$size"
  fi
  echo "== run $run done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
done
