#!/usr/bin/env bash
# Builds the Debian package from a copy of this tree in a temporary folder
# (dpkg-buildpackage writes beside the tree it builds), checks the programs'
# hardening (hardening-check) and runs lintian on it as an ordinary user,
# and puts the .deb and its -dbgsym package (the programs' debugging
# symbols; a .deb on Debian, a .ddeb where debhelper names it so) into out/. Installs the packaging tools when missing.
# The maintainer is the one who builds it, as Debian's tools take it:
# DEBFULLNAME and DEBEMAIL, when set, replace the project's placeholder in
# debian/control and debian/changelog of the copy that is built.
# VGASHOW_PROJECT_URL=https://... is the project's web address: the
# package's Homepage, and the metainfo's homepage and screenshot.
# JOBS=N limits the build to N jobs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
packages=(build-essential debhelper dpkg-dev fakeroot lintian devscripts cmake ninja-build pkg-config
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
  if [ -n "${DEBEMAIL:-}" ]; then
    maintainer="${DEBFULLNAME:-${DEBEMAIL%@*}} <$DEBEMAIL>"
    sed -i "s|^Maintainer: .*|Maintainer: $maintainer|" debian/control
    sed -i "s|^ -- [^<]*<[^>]*>| -- $maintainer|" debian/changelog
  fi
  if [ -n "${VGASHOW_PROJECT_URL:-}" ]; then
    sed -i "0,/^Standards-Version:/s|^Standards-Version:.*|&\nHomepage: $VGASHOW_PROJECT_URL|" debian/control
  fi
  DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log"; exit 1; }
)
deb="$(ls "$work"/vgashow_*.deb)"
dbgsym="$(ls "$work"/vgashow-dbgsym_*.*deb)"

echo "== hardening"
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
# Every feature the compiler has, the fortified calls included where a
# program makes any (an unknown result is no failure).
hardening-check --color "$work"/unpacked/usr/bin/* || { echo "package: a program lacks hardening" >&2; exit 1; }

echo "== lintian"
# As an ordinary user, as lintian asks: it unpacks what it is given. Errors
# fail the package; warnings are shown.
lint_user=()
if [ "$(id -u)" -eq 0 ]; then
  chmod -R a+rX "$work"
  lint_user=(runuser -u nobody -- env HOME="$work")
fi
"${lint_user[@]}" lintian --fail-on error --tag-display-limit 0 "$deb" "$work"/vgashow_*.changes
mkdir -p out
cp "$deb" "$dbgsym" out/
echo "The package is $top/out/$(basename "$deb"), its debugging symbols $top/out/$(basename "$dbgsym"):"
dpkg-deb --field "out/$(basename "$deb")" Package Version Depends Recommends
