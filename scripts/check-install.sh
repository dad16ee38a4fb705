#!/usr/bin/env bash
# Checks the install: builds the programs alone (no tests) in build-install/,
# installs them with cmake --install into a DESTDIR, checks that every file
# is there, validates the desktop entry and the AppStream metainfo, and runs
# the installed vgashow-render on the installed default show (one shot).
# JOBS=N limits the build to N jobs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
cmake -S . -B build-install -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVGASHOW_TESTS=OFF -DVGASHOW_BENCHMARKS=OFF >/dev/null
cmake --build build-install -j "${JOBS:-$(nproc)}"
dest="$(mktemp -d)"
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install build-install >/dev/null

fail=0
expected=(
  usr/bin/vgashow usr/bin/vgashow-render usr/bin/vgashow-assets
  usr/share/man/man6/vgashow.6 usr/share/man/man1/vgashow-render.1 usr/share/man/man1/vgashow-assets.1
  usr/share/applications/org.vgashow.Vgashow.desktop
  usr/share/metainfo/org.vgashow.Vgashow.metainfo.xml
  usr/share/icons/hicolor/256x256/apps/vgashow.png
  usr/share/doc/vgashow/LICENSE usr/share/doc/vgashow/THIRD-PARTY.md
)
while read -r file; do expected+=("usr/share/vgashow/$file"); done <build-install/data-files.txt
for file in "${expected[@]}"; do
  if [ ! -s "$dest/$file" ]; then
    echo "check-install: $file is not installed" >&2
    fail=1
  fi
done
for program in vgashow vgashow-render vgashow-assets; do
  [ -x "$dest/usr/bin/$program" ] || { echo "check-install: $program is not executable" >&2; fail=1; }
done

desktop="$dest/usr/share/applications/org.vgashow.Vgashow.desktop"
desktop-file-validate "$desktop" || fail=1
grep -qx 'Path=/usr/share/vgashow' "$desktop" ||
  { echo "check-install: the desktop entry does not start the show in /usr/share/vgashow" >&2; fail=1; }
appstreamcli validate --no-net --explain "$dest/usr/share/metainfo/org.vgashow.Vgashow.metainfo.xml" || fail=1

# The installed renderer on the installed data: the first scene's picture.
shots="$dest/shots"
mkdir "$shots"
if "$dest/usr/bin/vgashow-render" --quiet --data "$dest/usr/share/vgashow" --shot 1:40 \
  --shot-dir "$shots" >/dev/null; then
  [ -s "$shots/shot-1-40.png" ] || { echo "check-install: the installed renderer wrote no shot" >&2; fail=1; }
else
  echo "check-install: the installed renderer failed on the installed data" >&2
  fail=1
fi
"$dest/usr/bin/vgashow-render" --version

[ "$fail" -eq 0 ] && echo "check-install: the install is complete"
exit "$fail"
