#!/usr/bin/env bash
# Installs the Debian packages vgashow needs. Quiet when everything is
# already there; uses sudo when not root.
#   install-deps.sh run    building and running the show (scripts/run.sh)
#   install-deps.sh        that and everything the tests, tools and
#                          measurements need (scripts/test.sh, CI)
set -euo pipefail

# Building and running: compiler, build tools, the libraries the programs
# link, ffmpeg for the renderer's video and xdpyinfo to try the display.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libopenmpt-dev libpng-dev libpulse-dev
  ffmpeg x11-utils
)
# The tests, benchmarks, measurements and checks on top.
test_packages=(
  clang clang-format clang-tidy libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxmp-dev openmpt123
  pulseaudio pulseaudio-utils
  xvfb xdotool openbox imagemagick netpbm tmux valgrind
  libx11-dev libxdamage-dev libxfixes-dev
  desktop-file-utils appstream libglib2.0-bin
  stress-ng
)

case "${1:-all}" in
  run) packages=("${run_packages[@]}") ;;
  all | test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: bash scripts/install-deps.sh [run]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
