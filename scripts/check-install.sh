#!/usr/bin/env bash
# Checks the install as a user meets it. Builds the programs alone (no tests)
# in build-install/ for the prefix /usr and installs them twice: with
# DESTDIR into a staging folder, and with --prefix into an unusual prefix (a
# space and brackets in its name). For each it checks that every file is
# there, validates the desktop entry and the AppStream metainfo, and then,
# as an ordinary user (nobody, when run as root) in a home folder that is
# not the data folder and without --data, runs the installed renderer (the
# same WAV bytes as the build's) and the installed show under Xvfb until its
# first picture is on the screen. At the unusual prefix it starts the
# desktop entry as a desktop does (gio launch, with PATH=/usr/bin:/bin),
# and renders once more after moving the whole tree elsewhere.
#   --deb FILE  then installs that package with dpkg, runs the same checks
#               at /usr (the desktop entry too), removes and purges it and
#               checks that nothing of it is left. Needs root, and a machine
#               where vgashow is not installed already.
# JOBS=N limits the build to N jobs.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
deb=""
case "${1:-}" in
  --deb)
    [ $# -eq 2 ] || { echo "usage: bash scripts/check-install.sh [--deb FILE]" >&2; exit 2; }
    deb="$(realpath "$2")"
    ;;
  "") ;;
  *) echo "usage: bash scripts/check-install.sh [--deb FILE]" >&2; exit 2 ;;
esac
if [ -n "$deb" ]; then
  [ "$(id -u)" -eq 0 ] || { echo "check-install: --deb installs the package: run it as root" >&2; exit 2; }
  if dpkg-query -W -f='${Status}' vgashow 2>/dev/null | grep -q 'ok installed'; then
    echo "check-install: vgashow is installed on this machine already; --deb would replace it" >&2
    exit 2
  fi
fi

cmake -S . -B build-install -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVGASHOW_TESTS=OFF -DVGASHOW_BENCHMARKS=OFF >/dev/null
cmake --build build-install -j "${JOBS:-$(nproc)}"

source scripts/virtual-screen.sh
work="$(mktemp -d)"
chmod 755 "$work"
show_pid=""
installed_deb=0
cleanup() {
  [ -n "$show_pid" ] && kill "$show_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  # A check that stopped half way leaves no package behind either.
  [ "$installed_deb" -eq 1 ] && dpkg -P vgashow >/dev/null 2>&1
  rm -rf "$work"
  return 0
}
trap cleanup EXIT

# The user the installed programs run as, with a home folder of its own and
# nothing of this shell's environment but what is named.
home="$work/home"
if [ "$(id -u)" -eq 0 ]; then
  install -d -o nobody -m 755 "$home"
  as_user() { runuser -u nobody -- env -i -C "$home" PATH=/usr/bin:/bin HOME="$home" "$@"; }
else
  mkdir "$home"
  echo "check-install: not root, so the installed programs run as $(id -un)"
  as_user() { env -i -C "$home" PATH=/usr/bin:/bin HOME="$home" "$@"; }
fi
if [ -e /usr/share/vgashow ] && [ -z "$deb" ]; then
  echo "check-install: /usr/share/vgashow exists here, so a program that did not find its own" \
    "installed show would still find that one" >&2
fi

fail=0
problem() {
  echo "check-install: $*" >&2
  fail=1
}

start_virtual_screen check-install
# What the build's own renderer makes of the build's show.
build-install/vgashow-render --quiet --data build-install/show --wav "$work/build.wav" >/dev/null

# The files an install at PREFIX (under ROOT) holds.
check_files() {
  local root="$1" prefix="$2" file
  local expected=(
    bin/vgashow bin/vgashow-render bin/vgashow-assets
    share/man/man6/vgashow.6 share/man/man1/vgashow-render.1 share/man/man1/vgashow-assets.1
    share/applications/org.vgashow.vgashow.desktop
    share/metainfo/org.vgashow.vgashow.metainfo.xml
    share/icons/hicolor/scalable/apps/vgashow.svg
    share/doc/vgashow/THIRD-PARTY.md
  )
  for size in 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/vgashow.png"); done
  while read -r file; do expected+=("share/vgashow/$file"); done <build-install/data-files.txt
  for file in "${expected[@]}"; do
    # The package's manual pages are compressed.
    [ -s "$root$prefix/$file" ] || [ -s "$root$prefix/$file.gz" ] || problem "$prefix/$file is not installed"
  done
  for program in vgashow vgashow-render vgashow-assets; do
    [ -x "$root$prefix/bin/$program" ] || problem "$prefix/bin/$program is not executable"
  done
  desktop-file-validate "$root$prefix/share/applications/org.vgashow.vgashow.desktop" || problem "the desktop entry at $prefix is not valid"
  appstreamcli validate --no-net --pedantic --explain "$root$prefix/share/metainfo/org.vgashow.vgashow.metainfo.xml" >/dev/null ||
    problem "the metainfo at $prefix is not valid (appstreamcli validate --pedantic)"
}

# The render in the user's home, without --data: the same sound as the build's.
check_render() {
  local bin="$1"
  rm -f "$home/x.wav"
  if ! as_user "$bin/vgashow-render" --quiet --wav x.wav >/dev/null; then
    problem "$bin/vgashow-render --wav x.wav, run in a home folder, failed"
  elif ! cmp -s "$home/x.wav" "$work/build.wav"; then
    problem "$bin/vgashow-render in a home folder wrote other sound than the build's renderer"
  else
    echo "check-install: $bin/vgashow-render, run in a home folder, wrote the build's sound"
  fi
  rm -f "$home/x.wav"
}

# Waits for the show's window to show a picture (many colours; the window
# is black until the first title fades in), then ends it. `show_pid` is the
# process that started it; unless `detached` (gio launch returns at once),
# its end is the show's.
wait_for_first_picture() {
  local what="$1" detached="${2:-}" window="" colours=0 _
  for _ in $(seq 150); do
    window="$(DISPLAY="$display" xdotool search --onlyvisible --name '^vgashow$' 2>/dev/null | head -1 || true)"
    if [ -n "$window" ]; then
      colours="$(import -display "$display" -window "$window" png:- 2>/dev/null |
        convert png:- -format '%k' info:- 2>/dev/null || echo 0)"
      [ "${colours:-0}" -gt 64 ] && break
    fi
    [ -n "$detached" ] || kill -0 "$show_pid" 2>/dev/null || break
    sleep 0.2
  done
  if [ "${colours:-0}" -gt 64 ]; then
    echo "check-install: $what reached its first picture ($colours colours in its window)"
  else
    problem "$what did not reach its first picture"
  fi
  # The show itself, by the process id its window gives.
  local shown
  shown="$(DISPLAY="$display" xdotool getwindowpid "$window" 2>/dev/null || true)"
  [ -n "$shown" ] && { kill "$shown" 2>/dev/null || true; }
  kill "$show_pid" 2>/dev/null || true
  wait "$show_pid" 2>/dev/null || true
  show_pid=""
  # No window left behind for the next check.
  for _ in $(seq 50); do
    DISPLAY="$display" xdotool search --name '^vgashow$' >/dev/null 2>&1 || break
    sleep 0.1
  done
}

check_live() {
  local bin="$1"
  as_user DISPLAY="$display" SDL_AUDIODRIVER=dummy "$bin/vgashow" >"$work/live.txt" 2>&1 &
  show_pid=$!
  wait_for_first_picture "$bin/vgashow, run in a home folder,"
}

# The desktop entry's Exec line as a desktop runs it: gio launch, or the
# line itself through the shell where gio is missing, on a reduced PATH.
check_desktop_entry() {
  local desktop="$1"
  if command -v gio >/dev/null; then
    as_user DISPLAY="$display" SDL_AUDIODRIVER=dummy gio launch "$desktop" >"$work/desktop.txt" 2>&1 &
  else
    local line
    line="$(sed -n 's/^Exec=//p' "$desktop" | sed -e 's/%%/%/g' -e 's/\\\\/\\/g')"
    as_user DISPLAY="$display" SDL_AUDIODRIVER=dummy sh -c "exec $line" >"$work/desktop.txt" 2>&1 &
  fi
  show_pid=$!
  wait_for_first_picture "the desktop entry $desktop" detached
  grep -q 'Unable to load' "$work/desktop.txt" && problem "$(cat "$work/desktop.txt")"
  return 0
}

echo "== staged at /usr"
staged="$work/staged"
DESTDIR="$staged" cmake --install build-install >/dev/null
chmod -R a+rX "$staged"
check_files "$staged" /usr
grep -qx 'Exec=/usr/bin/vgashow' "$staged/usr/share/applications/org.vgashow.vgashow.desktop" ||
  problem "the desktop entry at /usr does not start /usr/bin/vgashow"
check_render "$staged/usr/bin"
check_live "$staged/usr/bin"

echo "== at an unusual prefix"
unusual="$work/opt/vgashow 1.0 (check)"
cmake --install build-install --prefix "$unusual" >/dev/null
chmod -R a+rX "$work/opt"
check_files "" "$unusual"
check_render "$unusual/bin"
check_live "$unusual/bin"
check_desktop_entry "$unusual/share/applications/org.vgashow.vgashow.desktop"

echo "== the unusual prefix moved elsewhere"
moved="$work/moved/vgashow"
mkdir -p "$work/moved"
mv "$unusual" "$moved"
chmod a+rx "$work/moved"
check_render "$moved/bin"

if [ -n "$deb" ]; then
  echo "== the package $(basename "$deb")"
  dpkg -i "$deb" >/dev/null
  installed_deb=1
  owned="$work/owned.txt"
  dpkg -L vgashow >"$owned"
  check_files "" /usr
  check_render /usr/bin
  check_live /usr/bin
  check_desktop_entry /usr/share/applications/org.vgashow.vgashow.desktop
  dpkg -r vgashow >/dev/null
  installed_deb=0
  while read -r path; do
    [ -e "$path" ] && [ ! -d "$path" ] && problem "dpkg -r left $path"
  done <"$owned"
  # With no configuration files, removing is purging already.
  if dpkg-query -W -f='${Status}' vgashow 2>/dev/null | grep -q 'config-files'; then
    dpkg -P vgashow >/dev/null
  fi
  if dpkg-query -W -f='${Status}' vgashow 2>/dev/null | grep -qv 'not-installed'; then
    problem "dpkg -P left the package known to dpkg: $(dpkg-query -W -f='${Status}' vgashow)"
  fi
  # A folder of the package that is left must be another package's.
  while read -r path; do
    if [ -d "$path" ] && [ "$path" != "/." ] && ! dpkg -S "$path" >/dev/null 2>&1; then
      problem "dpkg -P left the folder $path"
    elif [ -e "$path" ] && [ ! -d "$path" ]; then
      problem "dpkg -P left $path"
    fi
  done <"$owned"
fi

[ "$fail" -eq 0 ] && echo "check-install: the install is complete"
exit "$fail"
