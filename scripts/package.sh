#!/usr/bin/env bash
# Builds the Debian package from a copy of this tree in a temporary folder
# (dpkg-buildpackage writes beside the tree it builds), runs lintian on it
# and puts the .deb into out/. Installs the packaging tools when missing.
# JOBS=N limits the build to N jobs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
packages=(build-essential debhelper dpkg-dev fakeroot lintian cmake ninja-build pkg-config
  libsdl2-dev libopenmpt-dev libpng-dev libpulse-dev)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The tracked files only: no build folders, no outputs.
git ls-files -z | tar -c --null -T - | tar -x -C "$work" --one-top-level=vgashow
(
  cd "$work/vgashow"
  DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; exit 1; }
)
deb="$(ls "$work"/vgashow_*.deb)"
echo "== lintian"
# Errors fail the package; warnings are shown.
lintian --fail-on error --tag-display-limit 0 "$deb" "$work"/vgashow_*.changes
mkdir -p out
cp "$deb" out/
echo "The package is $top/out/$(basename "$deb"):"
dpkg-deb --field "out/$(basename "$deb")" Package Version Depends Recommends
