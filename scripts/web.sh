#!/usr/bin/env bash
# Builds the show as a web page into out/web/ (the program and its music
# player in WebAssembly, the page, the default show's four data files) and
# serves it on http://127.0.0.1:8080 (VGASHOW_WEB_PORT to change it) with
# scripts/serve-web.py, which sends each file's precompressed twin: every
# file gets a .gz (and a .br where Debian's brotli is installed) beside it.
# --build only builds. Installs what is missing first: the native build's
# packages (the data files are written by the native vgashow-assets),
# Debian's emscripten, and libopenmpt's Debian source package, which is
# compiled for the page once and kept in build-web/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"

serve=1
case "${1:-}" in
  --build) serve=0 ;;
  "") ;;
  *) echo "usage: bash scripts/web.sh [--build]" >&2; exit 2 ;;
esac

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi

bash scripts/install-deps.sh
web_packages=(emscripten dpkg-dev python3 brotli)
missing=()
for package in "${web_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# emscripten's JavaScript optimiser needs Debian's acorn, which a node from
# elsewhere does not look for; and its cache must be writable.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
if [ ! -w /usr/share/emscripten/cache ]; then
  export EM_CACHE="$top/build-web/em-cache"
fi

# libopenmpt from Debian's source package: the version the native build links.
openmpt_version="$(dpkg-query -W -f='${Version}' libopenmpt-dev | sed 's/-[^-]*$//')"
openmpt_source="$top/build-web/libopenmpt-src/libopenmpt-$openmpt_version"
openmpt_prefix="$top/build-web/libopenmpt"
if [ ! -f "$openmpt_source/Makefile.am" ]; then
  mkdir -p "$top/build-web/libopenmpt-src"
  if [ -n "$(apt-get source --print-uris libopenmpt 2>/dev/null | grep dsc)" ]; then
    (cd "$top/build-web/libopenmpt-src" && apt-get source -qq "libopenmpt=$(dpkg-query -W -f='${Version}' libopenmpt-dev)" >/dev/null)
  else
    # The machine has no source entries: the same mirrors as its package
    # entries, as source entries in an apt setup of this build's own (its
    # lists and the package lists it fetches under build-web/apt), so that
    # nothing is added to the machine's apt sources.
    echo "Fetching libopenmpt's source through a private apt source list of the machine's mirrors"
    apt_dir="$top/build-web/apt"
    rm -rf "$apt_dir"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >"$apt_dir/sources.list.d/debian-src.sources"
    fi
    grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | sed 's/^deb /deb-src /' \
      >"$apt_dir/sources.list.d/debian-src.list" || true
    private_apt=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
      -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1")
    mkdir -p "$apt_dir/cache/archives/partial"
    apt-get "${private_apt[@]}" update -qq
    (cd "$top/build-web/libopenmpt-src" &&
      apt-get "${private_apt[@]}" source -qq "libopenmpt=$(dpkg-query -W -f='${Version}' libopenmpt-dev)" >/dev/null)
  fi
fi
# Built once and again only when its build settings change.
if [ ! -f "$openmpt_prefix/lib/libopenmpt.a" ]; then
  echo "Building libopenmpt $openmpt_version for the page (once)"
fi
emcmake cmake -S web/libopenmpt -B build-web/libopenmpt-build -G Ninja \
  -DOPENMPT_SOURCE_DIR="$openmpt_source" -DCMAKE_INSTALL_PREFIX="$openmpt_prefix" >/dev/null
cmake --build build-web/libopenmpt-build -j "${JOBS:-$(nproc)}"
cmake --install build-web/libopenmpt-build >/dev/null

# The page.
emcmake cmake -S web -B build-web/page -G Ninja -DVGASHOW_OPENMPT_PREFIX="$openmpt_prefix" >/dev/null
cmake --build build-web/page -j "${JOBS:-$(nproc)}"

# The default show's data files, written by the native program that writes them.
cmake -S . -B build-web/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DVGASHOW_BENCHMARKS=OFF >/dev/null
cmake --build build-web/native -j "${JOBS:-$(nproc)}" --target vgashow-assets

rm -rf out/web
mkdir -p out/web
cp build-web/page/site/index.html build-web/page/site/vgashow-page.js \
  build-web/page/site/vgashow-page.css build-web/page/site/vgashow-controls.js \
  build-web/page/site/vgashow-silent.js build-web/page/site/vgashow-offline.js \
  build-web/page/site/vgashow-icon.svg build-web/page/site/vgashow.webmanifest build-web/page/site/vgashow.js \
  build-web/page/site/vgashow.wasm build-web/page/site/vgashow-player.js \
  build-web/page/site/vgashow-player.wasm out/web/
build-web/native/vgashow-assets out/web >/dev/null
# The screenshot the AppStream metainfo names, at the page's address.
cp docs/contact-sheet.png out/web/
# Each file compressed once here at the best settings, so a server sends the
# twin instead of compressing on every request. -n keeps the name and time
# out of the gzip header: the same build gives the same bytes.
find out/web -type f ! -name '*.gz' ! -name '*.br' -print0 |
  while IFS= read -r -d '' file; do
    gzip -9 -n -k -f "$file"
    if command -v brotli >/dev/null; then brotli -q 11 -k -f "$file"; fi
  done
echo "The page is in $top/out/web"

[ "$serve" -eq 1 ] || exit 0
port="${VGASHOW_WEB_PORT:-8080}"
exec python3 scripts/serve-web.py --port "$port" --bind 127.0.0.1 out/web
