#!/usr/bin/env bash
# Measures, from outside the program, how long a run from a start point
# takes to show its first picture: vgashow runs unmodified under a virtual X
# server of its own (sound to SDL's dummy device) with VGASHOW_FROM set, and
# a probe polls the screen's pixels from the launch until the first one that
# is not black. Prints for each start point the time from the launch to that
# picture less the start-up pauses (2,650 ms), the run from the start first
# for comparison; the goal is at most 150 ms for any start point. A start
# point whose picture is black at its moment shows nothing to find.
#   MEASURE_START_BUILD   build folder (default build)
#   MEASURE_START_POINTS  start points (default: a row in each busy scene)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
build="${MEASURE_START_BUILD:-build}"
points="${MEASURE_START_POINTS:-2:20 3:30 5:20 6:40 7:20 9:30 11:40 13:20 14:8 15:40 16:10 17:20}"
[ -x "$build/vgashow" ] || { echo "measure-start.sh: no $build/vgashow; build first" >&2; exit 1; }

xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
# shellcheck source=scripts/virtual-screen.sh
source "$top/scripts/virtual-screen.sh"
start_virtual_screen measure-start.sh

probe() {
  python3 - "$display" "$1" "$top/$build/vgashow" "$top/$build/show" <<'PROBE'
import ctypes, os, subprocess, sys, time
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XGetPixel.restype = ctypes.c_ulong
x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
display, start, program, folder = sys.argv[1:5]
connection = x11.XOpenDisplay(display.encode())
root = x11.XDefaultRootWindow(connection)
environment = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
if start:
    environment["VGASHOW_FROM"] = start
launched = time.monotonic()
child = subprocess.Popen([program], cwd=folder, env=environment, stdout=subprocess.DEVNULL)
seen = None
# Three rows of the 1024x768 screen, every fourth pixel (ZPixmap, all planes).
while seen is None and child.poll() is None and time.monotonic() - launched < 30:
    for y in (240, 384, 520):
        image = x11.XGetImage(connection, root, 0, y, 1024, 1, 0xFFFFFFFF, 2)
        if not image:
            continue
        lit = any(x11.XGetPixel(image, column, 0) & 0xFFFFFF for column in range(0, 1024, 4))
        # XImage's first field is its width, its data pointer the fifth word.
        x11.XFree(ctypes.cast(image, ctypes.POINTER(ctypes.c_void_p))[2])
        x11.XFree(image)
        if lit:
            seen = time.monotonic()
            break
    time.sleep(0.001)
child.kill()
child.wait()
name = start or "the start"
print(f"{name}\t{(seen - launched) * 1000 - 2650:.0f} ms" if seen else f"{name}\tno picture")
PROBE
}

echo "start point	first picture beyond the start-up pauses"
probe ""
for point in $points; do probe "$point"; done
