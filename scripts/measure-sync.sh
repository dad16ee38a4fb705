#!/usr/bin/env bash
# Measures how far the live show's pictures are from its music, from outside
# the program: vgashow runs unmodified under a virtual X server of its own
# with its sound going to a null sink of a sound server started for the run,
# and one recorder notes on one clock when the window's picture changes and
# what the sink plays. The recording is aligned with the offline render's
# sound, whose step log says at which row each scene change happens.
# A bare click-and-flash program measured the same way first gives the
# offset of the recording path itself, which is taken off the show's: it
# shares no code with the show and flashes when the server's playback clock
# of its own stream reaches its click.
#   MEASURE_SYNC_BUILD   build folder (default build-sync)
#   MEASURE_SYNC_KEEP    a folder to keep the recordings in (default: none kept)
#   STRESS=N             N busy processes (stress-ng --cpu N) beside the
#                        probe and the show
#   VGASHOW_FROM=P[:R]   the show from a start point; its sound is set
#                        against the render from the same point, and the
#                        scene changes before it are left out
#   PAUSE_AT=SECONDS     pauses the show (its Pause key, through xdotool) that
#                        long after its window shows, for PAUSE_FOR seconds
#                        (default 5); the scene changes after the pause are
#                        measured where the show's step log says it put them;
#                        the window only (TARGET=page takes no pause)
#   TARGET=page          the web page instead of the window: built with
#                        scripts/web.sh --build, served from out/web on a
#                        loopback port of its own, shown by BROWSER headful
#                        (firefox, Debian's firefox-esr, the default; or
#                        chromium) in kiosk mode on a fresh profile, started
#                        by Enter past its flash warning and recorded
#                        for MEASURE_SYNC_SECONDS (default 175)
#   MEASURE_SYNC_SITE    with TARGET=page, a page already built (a copy of
#                        out/web) to serve instead of building out/web, so
#                        that a series of runs measures one build
# The sink is held at a short latency (10 ms) for the whole run by a stream
# of silence, so that the probe and the show are recorded through the same
# sink latency whatever their own streams ask for.
# The last line printed is "median X ms, largest Y ms, dropouts N": the
# dropouts are gaps of digital silence over 5 ms in the recorded music that
# the render does not have.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh

build="${MEASURE_SYNC_BUILD:-build-sync}"
stress="${STRESS:-0}"
case "$stress" in
  ''|*[!0-9]*) echo "measure-sync.sh: STRESS must be a number of processes" >&2; exit 2 ;;
esac
target="${TARGET:-window}"
browser="${BROWSER:-firefox}"
case "$target" in
  window) ;;
  page)
    case "$browser" in
      firefox) browser_command=firefox-esr ;;
      chromium) browser_command=chromium ;;
      *) echo "measure-sync.sh: BROWSER must be firefox or chromium" >&2; exit 2 ;;
    esac
    command -v "$browser_command" >/dev/null || {
      echo "measure-sync.sh: $browser_command is not installed (apt-get install $browser_command)" >&2
      exit 1
    }
    command -v xdotool >/dev/null || { echo "measure-sync.sh: TARGET=page needs xdotool" >&2; exit 1; }
    ;;
  *) echo "measure-sync.sh: TARGET must be window or page" >&2; exit 2 ;;
esac
pause_at="${PAUSE_AT:-}"
pause_for="${PAUSE_FOR:-5}"
number='^[0-9]+([.][0-9]+)?$'
if [ -n "$pause_at" ] && ! [[ "$pause_at" =~ $number && "$pause_for" =~ $number ]]; then
  echo "measure-sync.sh: PAUSE_AT and PAUSE_FOR are numbers of seconds" >&2; exit 2
fi
if [ -n "$pause_at" ] && [ "$target" != window ]; then
  echo "measure-sync.sh: PAUSE_AT pauses the window only, not TARGET=$target" >&2; exit 2
fi
if [ "$stress" -gt 0 ] && ! command -v stress-ng >/dev/null; then
  echo "measure-sync.sh: STRESS needs stress-ng (bash scripts/install-deps.sh)" >&2
  exit 1
fi

# The measuring tools (measure/) are built only when asked for.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVGASHOW_MEASURE=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target vgashow vgashow-render show_data \
  av_sync_recorder av_sync_analyse av_click_probe >/dev/null
build="$(cd "$build" && pwd)"
bench="$build/measure"

if [ -n "${MEASURE_SYNC_KEEP:-}" ]; then
  mkdir -p "$MEASURE_SYNC_KEEP"
  work="$(cd "$MEASURE_SYNC_KEEP" && pwd)"
else
  work="$(mktemp -d)"
fi
xvfb_pid=""
pulse_pid=""
stress_pid=""
hold_pid=""
server_pid=""
browser_pid=""
cleanup() {
  for pid in "$browser_pid" "$server_pid" "$hold_pid"; do
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  done
  if [ -n "$stress_pid" ]; then kill "$stress_pid" 2>/dev/null || true; wait "$stress_pid" 2>/dev/null || true; fi
  if [ -n "$pulse_pid" ]; then kill "$pulse_pid" 2>/dev/null || true; wait "$pulse_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  if [ -z "${MEASURE_SYNC_KEEP:-}" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

# A virtual X server on a display nobody uses.
# shellcheck source=scripts/virtual-screen.sh
source "$top/scripts/virtual-screen.sh"
start_virtual_screen measure-sync.sh

# A sound server of this run only, playing into a null sink at the music's rate.
# shellcheck source=scripts/sound-server.sh
source "$top/scripts/sound-server.sh"
start_sound_server measure-sync.sh "$work/pulse"
# A sink's latency follows the shortest its streams ask for; this stream of
# silence asks for 10 ms for the whole run.
pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=10 \
  --client-name=measure-hold --stream-name=hold </dev/zero &
hold_pid=$!

export DISPLAY="$display" SDL_AUDIODRIVER=pulseaudio

# Records while PROGRAM runs (in the folder given), into $work/NAME.*.
record() {
  local name="$1" window="$2" seconds="$3" folder="$4"
  shift 4
  "$bench/av_sync_recorder" "$work/$name" "$window" "$seconds" measure.monitor &
  local recorder_pid=$!
  sleep 0.5
  (cd "$folder" && "$@") >"$work/$name.out" 2>"$work/$name.err" || true
  wait "$recorder_pid" || { echo "measure-sync.sh: the recorder failed" >&2; exit 1; }
}

if [ "$stress" -gt 0 ]; then
  echo "== load: $stress busy processes (stress-ng --cpu $stress) on $(nproc) cores"
  stress-ng --cpu "$stress" --quiet &
  stress_pid=$!
  sleep 2
else
  echo "== load: none added ($(cut -d' ' -f1 /proc/loadavg) load average)"
fi

echo "== calibration: a bare click and flash"
record click vgashow-click 45 "$work" "$bench/av_click_probe" 20
"$bench/av_sync_analyse" click "$work/click" | tee "$work/click.txt"
calibration="$(sed -n 's/^calibration median \([-0-9.]*\) ms.*/\1/p' "$work/click.txt")"
[ -n "$calibration" ] || { echo "measure-sync.sh: no calibration figure" >&2; exit 1; }

echo "== the show (about 2.5 minutes)"
"$build/vgashow-render" --data "$build/show" --wav "$work/ref.wav" --log "$work/ref.tsv" --quiet \
  >/dev/null
start_frame=0
if [ -n "${VGASHOW_FROM:-}" ]; then
  # Both renders end at the return to text mode, so the sound from the start
  # point is the whole sound's tail: its first frame is the difference.
  mv "$work/ref.wav" "$work/whole.wav"
  "$build/vgashow-render" --data "$build/show" --from "$VGASHOW_FROM" --wav "$work/ref.wav" \
    --quiet >/dev/null
  start_frame=$((($(stat -c %s "$work/whole.wav") - $(stat -c %s "$work/ref.wav")) / 4))
  echo "from $VGASHOW_FROM: the sound begins at frame $start_frame of the whole show's"
fi
if [ "$target" = window ]; then
  # The pause: the key twice, PAUSE_FOR apart, once the window has shown for
  # PAUSE_AT seconds.
  press_pause() {
    local window=""
    for _ in $(seq 600); do
      window="$(xdotool search --name '^vgashow$' 2>/dev/null | head -n 1 || true)"
      if [ -n "$window" ] && xwininfo -id "$window" 2>/dev/null | grep -q IsViewable; then break; fi
      window=""
      sleep 0.1
    done
    [ -n "$window" ] || return 0
    sleep "$pause_at"
    xdotool key --window "$window" Pause
    sleep "$pause_for"
    xdotool key --window "$window" Pause
  }
  seconds=200
  pause_args=()
  presser_pid=""
  if [ -n "$pause_at" ]; then
    export VGASHOW_LOG="$work/live.tsv"
    seconds=$(awk -v s="$seconds" -v p="$pause_for" 'BEGIN { printf "%d", s + p + 1 }')
    press_pause &
    presser_pid=$!
  fi
  record show vgashow "$seconds" "$build/show" "$build/vgashow"
  if [ -n "$presser_pid" ]; then
    wait "$presser_pid" || true
    paused_at=$(awk -F'\t' '$5 == "Pause" { print $1; exit }' "$work/live.tsv")
    resumed_at=$(awk -F'\t' '$5 == "Resume" { print $1; exit }' "$work/live.tsv")
    [ -n "$paused_at" ] && [ -n "$resumed_at" ] ||
      { echo "measure-sync.sh: the show's log has no pause" >&2; exit 1; }
    paused_ms=$(awk -v a="$paused_at" -v b="$resumed_at" 'BEGIN { printf "%.3f", b - a }')
    echo "paused at $paused_at ms of the show for $paused_ms ms"
    pause_args=("$paused_at" "$paused_ms")
  fi
  "$bench/av_sync_analyse" show "$work/show" "$work/ref.wav" "$work/ref.tsv" \
    "$build/show/soitanto.dat" "$calibration" "$start_frame" "${pause_args[@]}"
  exit 0
fi

# The page, shown by a browser on the same screen and sound server.
if [ -n "${MEASURE_SYNC_SITE:-}" ]; then
  site="$(cd "$MEASURE_SYNC_SITE" && pwd)"
  [ -f "$site/index.html" ] || { echo "measure-sync.sh: $site holds no page" >&2; exit 1; }
else
  bash scripts/web.sh --build >"$work/web-build.log" 2>&1 ||
    { echo "measure-sync.sh: the page did not build" >&2; tail -n 20 "$work/web-build.log" >&2; exit 1; }
  site="$top/out/web"
fi
for name in kuviaa.dat src.dat salama.dat soitanto.dat; do
  cmp -s "$site/$name" "$build/show/$name" ||
    { echo "measure-sync.sh: out/web/$name is not the render's $name" >&2; exit 1; }
done
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
python3 scripts/serve-web.py --port "$port" "$site" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 50); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/')" 2>/dev/null && break
  sleep 0.1
done
address="http://127.0.0.1:$port/"
if [ -n "${VGASHOW_FROM:-}" ]; then address="${address}?from=$VGASHOW_FROM"; fi
profile="$work/profile"
rm -rf "$profile"
mkdir -p "$profile"
if [ "$browser" = firefox ]; then
  # Sound without a gesture, the sound opened in the page's own process
  # (through Firefox's audio sandbox a page's stream to a PulseAudio server
  # has been seen to hang the page at its start), and nothing fetched from
  # elsewhere.
  cat >"$profile/user.js" <<'EOF2'
user_pref("media.autoplay.default", 0);
user_pref("media.autoplay.blocking_policy", 0);
user_pref("media.cubeb.sandbox", false);
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.enabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("app.normandy.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("network.prefetch-next", false);
user_pref("services.settings.server", "http://127.0.0.1:1/");
user_pref("browser.newtabpage.activity-stream.feeds.section.topstories", false);
user_pref("browser.topsites.contile.enabled", false);
user_pref("signon.rememberSignons", false);
EOF2
  browser_args=(--no-remote --profile "$profile" --kiosk "$address")
else
  browser_args=(--user-data-dir="$profile" --no-first-run --no-default-browser-check
    --disable-background-networking --disable-component-update --disable-sync
    --disable-features=Translate,MediaRouter,OptimizationHints --password-store=basic
    --autoplay-policy=no-user-gesture-required --kiosk "$address")
  if [ "$(id -u)" -eq 0 ]; then browser_args=(--no-sandbox "${browser_args[@]}"); fi
fi
seconds="${MEASURE_SYNC_SECONDS:-175}"
echo "== the page in $browser_command (about 2.5 minutes)"
"$browser_command" "${browser_args[@]}" >"$work/browser.log" 2>&1 &
browser_pid=$!
# The page is up once the window carries its title and the browser has
# settled (a fresh profile keeps it busy for a few seconds); the recorder
# starts then, since a browser's start has been seen to break a recording
# stream already open on the server. With no window manager a browser takes
# the first click into a window it has not been given the focus of as its
# own, so the window is given it first; a click on the middle of the screen
# gives the page the keys, Enter then answers the flash warning and starts
# the show (a start while one is starting is ignored, should the click have
# met the start button), and the pointer waits in a corner.
page_window=""
for _ in $(seq 300); do
  page_window="$(xdotool search --onlyvisible --name '^vgashow' 2>/dev/null | head -n 1 || true)"
  [ -n "$page_window" ] && break
  sleep 0.1
done
[ -n "$page_window" ] || { echo "measure-sync.sh: the page's window did not appear" >&2; exit 1; }
sleep 4
"$bench/av_sync_recorder" --browser "$work/show" vgashow "$seconds" measure.monitor &
recorder_pid=$!
sleep 1
xdotool windowfocus --sync "$page_window"
read -r screen_width screen_height < <(xdotool getdisplaygeometry)
xdotool mousemove --sync $((screen_width / 2)) $((screen_height / 2)) click 1
sleep 0.2
xdotool key Return
xdotool mousemove $((screen_width - 1)) $((screen_height - 1))
wait "$recorder_pid" || { echo "measure-sync.sh: the recorder failed" >&2; exit 1; }
kill "$browser_pid" 2>/dev/null || true
wait "$browser_pid" 2>/dev/null || true
browser_pid=""
"$bench/av_sync_analyse" show "$work/show" "$work/ref.wav" "$work/ref.tsv" \
  "$site/soitanto.dat" "$calibration" "$start_frame"
