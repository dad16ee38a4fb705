#!/usr/bin/env bash
# Measures vgashow on this machine and writes docs/quality.md: the live show's
# CPU, memory, presents and pacing, the floor of presenting here, the sync
# error of the music queries, the offline renderer's speed and memory, every
# benchmark of the project, a memory check of a whole render, and a longer
# fuzzing run. Each figure stands beside its goal.
#   QUALITY_FUZZ_SECONDS   fuzzing time per target (default 300)
#   QUALITY_OUTPUT         the page to write (default docs/quality.md)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh

build=build-quality
output="${QUALITY_OUTPUT:-$top/docs/quality.md}"
fuzz_seconds="${QUALITY_FUZZ_SECONDS:-300}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVGASHOW_BENCHMARKS=ON -DVGASHOW_MEASURE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
bench="$build/tests"

work="$(mktemp -d)"
xvfb_pid=""
large_xvfb=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [ -n "$large_xvfb" ]; then kill "$large_xvfb" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A virtual X server on a display nobody uses.
# shellcheck source=scripts/virtual-screen.sh
source "$top/scripts/virtual-screen.sh"
start_virtual_screen quality.sh

# The value after "key: " on the line of a figures file.
figure() { sed -n "s/^$2: *//p" "$1" | head -n 1 | sed 's/ .*//'; }
# "met" or "gap" for a number against a goal: below (lt) or at least (ge).
verdict() {
  if [ -z "$1" ]; then echo "not measured"; return; fi
  if awk -v v="$1" -v g="$3" -v op="$2" 'BEGIN { exit !((op == "lt" && v < g) || (op == "ge" && v >= g) || (op == "eq" && v == g)) }'; then
    echo "met"
  else
    echo "**gap**"
  fi
}

echo "== live show (about 2.5 minutes)"
(cd "$build/show" && DISPLAY="$display" SDL_AUDIODRIVER=dummy "$top/$bench/live_show_bench") \
  >"$work/live.txt" 2>"$work/live.err" || true
cat "$work/live.txt"
live_all=$(figure "$work/live.txt" "cpu all")
live_show=$(figure "$work/live.txt" "cpu show thread")
live_presenter=$(figure "$work/live.txt" "cpu presenter (main thread)")
live_audio=$(figure "$work/live.txt" "cpu audio thread")
live_other=$(figure "$work/live.txt" "cpu other threads")
live_presents=$(figure "$work/live.txt" "presents per second")
live_memory=$(figure "$work/live.txt" "peak memory")
live_renderer=$(sed -n 's/^video driver: //p' "$work/live.txt")
live_copies=$(sed -n 's/^copies to the screen: \([0-9]*\),.*/\1/p' "$work/live.txt")
live_late=$(sed -n 's/.*late against the pacing: \([0-9]*\).*/\1/p' "$work/live.txt")

echo "== the floor of presenting"
floor_kind=renderer
case "$live_renderer" in *framebuffer*) floor_kind=framebuffer ;; esac
DISPLAY="$display" "$bench/bare_present_bench" "${live_presents:-52}" 10 "$floor_kind" \
  >"$work/floor.txt" 2>&1 || true
cat "$work/floor.txt"
floor_cpu=$(figure "$work/floor.txt" "cpu")
floor_renderer=$(sed -n 's/^renderer: //p' "$work/floor.txt")

echo "== live show on a 1920x1080 screen, its window 1280x960 (about 2.5 minutes)"
small_display="$display"
small_xvfb="$xvfb_pid"
start_virtual_screen quality.sh 1920x1080
large_display="$display"
large_xvfb="$xvfb_pid"
display="$small_display"
xvfb_pid="$small_xvfb"
(cd "$build/show" && DISPLAY="$large_display" SDL_AUDIODRIVER=dummy "$top/$bench/live_show_bench") \
  >"$work/live-large.txt" 2>"$work/live-large.err" || true
cat "$work/live-large.txt"
large_all=$(figure "$work/live-large.txt" "cpu all")
large_presenter=$(figure "$work/live-large.txt" "cpu presenter (main thread)")
large_presents=$(figure "$work/live-large.txt" "presents per second")
# The floor of a software window of that size: a bare 1280x960 framebuffer
# filled and handed to the display 70 times a second, the 320x200 mode's
# rate, whatever the show's own rate of presents.
DISPLAY="$large_display" "$bench/bare_present_bench" 70 10 framebuffer 1280x960 \
  >"$work/floor-large.txt" 2>&1 || true
cat "$work/floor-large.txt"
large_floor=$(figure "$work/floor-large.txt" "cpu")
large_ratio=""
if [ -n "$large_all" ] && [ -n "$large_floor" ]; then
  large_ratio=$(awk -v a="$large_all" -v f="$large_floor" 'BEGIN { if (f > 0) printf "%.2f", a / f }')
fi
kill "$large_xvfb" 2>/dev/null || true
large_xvfb=""

echo "== sync of the music queries"
SDL_AUDIODRIVER=dummy "$bench/music_sync_bench" >"$work/sync.txt" 2>&1 || true
sync_line=$(grep -m1 '^waits: sync error' "$work/sync.txt" || true)
sync_median=$(echo "$sync_line" | sed -n 's/.*median \([-0-9.]*\) ms.*/\1/p')
sync_max=$(echo "$sync_line" | sed -n 's/.*max \([-0-9.]*\) ms.*/\1/p')
cat "$work/sync.txt"

echo "== offline renderer"
"$bench/render_bench" >"$work/render.txt" 2>&1 || true
cat "$work/render.txt"
render_speed=$(sed -n 's/.*WAV: [0-9.]* s, \([0-9.]*\) times real time.*/\1/p' "$work/render.txt")
render_memory=$(sed -n 's/.*WAV: .*peak memory \([0-9.]*\) MiB.*/\1/p' "$work/render.txt")
video_per_minute=$(sed -n 's/.*video: [0-9.]* s, \([0-9.]*\) s of rendering per minute.*/\1/p' "$work/render.txt")
video_memory=$(sed -n 's/.*video: .*renderer peak memory \([0-9.]*\) MiB.*/\1/p' "$work/render.txt")

echo "== benchmarks"
benchmarks="$work/benchmarks.md"
: >"$benchmarks"
# Goals: an effect frame and a decode are small beside a frame period of
# 14.3 ms, a title load fits between two scenes, scaling a video frame keeps
# the renderer ahead of the encoder.
goal_of() {
  case "$1" in
    BM_Smoke* | BM_Scatter* | BM_Zoom* | BM_Scroller* | BM_Overlay* | BM_Blank* | BM_Rotate* | BM_Palette* | BM_Lightning*)
      echo "1000000 under 1 ms (a 70 Hz frame is 14.3 ms)" ;;
    BM_Decode*) echo "1000000 under 1 ms" ;;
    BM_LoadTitle*) echo "10000000 under 10 ms" ;;
    BM_Scale* | BM_SharpScale*) echo "5000000 under 5 ms" ;;
    *) echo "" ;;
  esac
}
for program in effects_bench pictures_bench render_kernels_bench; do
  [ -x "$bench/$program" ] || continue
  DISPLAY="$display" "$bench/$program" --benchmark_color=false --benchmark_min_time=0.2 \
    2>/dev/null >"$work/$program.txt" || true
  # "BM_Name   <time> <unit>   <cpu> <unit>   <iterations> ..."
  while read -r name real unit _; do
    case "$name" in BM_*) ;; *) continue ;; esac
    ns=$(awk -v t="$real" -v u="$unit" 'BEGIN { f = (u == "us") ? 1e3 : (u == "ms") ? 1e6 : (u == "s") ? 1e9 : 1; printf "%.0f", t * f }')
    goal=$(goal_of "$name")
    limit="${goal%% *}"
    words="${goal#* }"
    shown=$(awk -v n="$ns" 'BEGIN { printf "%.3f ms", n / 1e6 }')
    if [ -n "$goal" ]; then
      echo "| \`$program\` $name | $shown | $words | $(verdict "$ns" lt "$limit") |" >>"$benchmarks"
    else
      echo "| \`$program\` $name | $shown | none set | |" >>"$benchmarks"
    fi
  done <"$work/$program.txt"
done
DISPLAY="$display" "$bench/platform_bench" --benchmark_min_time=0.2 >"$work/platform.txt" 2>&1 || true
DISPLAY="$display" "$bench/startup_bench" "$build/vgashow" >"$work/startup.txt" 2>&1 || true
startup_first_line=$(sed -n 's/^start to first console line: median \([0-9.]*\) ms.*/\1/p' "$work/startup.txt")
startup_picture=$(sed -n 's/^last pause to first presented picture: median \([0-9.]*\) ms.*/\1/p' "$work/startup.txt")

echo "== memory check of a whole render"
"$build/measure/write_small_show" "$work/small"
mkdir -p "$work/shots"
valgrind_status=0
valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
  --log-file="$work/valgrind.txt" "$build/vgashow-render" --quiet --data "$work/small" \
  --wav "$work/small.wav" --shot 1:40,6:16 --shot-dir "$work/shots" --sheet "$work/sheet.png" \
  --log "$work/steps.tsv" >/dev/null 2>&1 || valgrind_status=$?
valgrind_errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$work/valgrind.txt" | tail -n 1)
valgrind_lost=$(sed -n 's/.*definitely lost: \([0-9,]*\) bytes.*/\1/p' "$work/valgrind.txt" | tail -n 1)
valgrind_lost="${valgrind_lost:-0}"

echo "== fuzzing, $fuzz_seconds s a target"
FUZZ_SECONDS="$fuzz_seconds" bash scripts/fuzz.sh >"$work/fuzz.txt" 2>&1 || true
fuzz_rows=""
for log in build-fuzz/fuzz-run/*_fuzz.log; do
  [ -e "$log" ] || continue
  name=$(basename "$log" .log)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | sed 's/cov: //')
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | sed 's/ft: //')
  fuzz_rows+="| \`$name\` | ${runs:-?} | ${cov:-?} | ${features:-?} | $(verdict "${runs:-0}" ge 1000000) |"$'\n'
done
fuzz_result=$(tail -n 1 "$work/fuzz.txt")

cores=$(nproc)
model=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)
# The figures of scripts/measure-sync.sh, taken by hand (it takes minutes
# and wants a quiet machine), and those of the web page's test in its two
# browsers are carried over from the page as it was.
sync_section="$(awk '/^## /{keep = /^## (Picture and sound, measured from outside|The web page in two browsers)/} keep' "$output" 2>/dev/null || true)"
load=$(cut -d' ' -f1-3 /proc/loadavg)
mkdir -p "$(dirname "$output")"
# The "Scenes" section is scripts/preview.sh's; it is kept as it stands.
scenes="$(awk '/^## /{keep = /^## Scenes/} keep' "$output" 2>/dev/null || true)"
{
  echo "# vgashow: measured quality"
  echo
  echo "Written by \`scripts/quality.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'), on a machine of"
  echo "$cores cores ($model), load average $load when the page was written. Run the"
  echo "script again to take the figures anew; every goal stands beside its figure,"
  echo "and a goal not met says **gap**."
  echo
  echo "## Live, the whole default show"
  echo
  echo "Under Xvfb (a 1024x768 screen, so the window opens at 640x480) with SDL's"
  echo "dummy audio driver, \`live_show_bench\` (the show as \`vgashow\` plays it);"
  echo "video driver and presenter: $live_renderer."
  echo
  echo "| figure | value | goal | |"
  echo "|---|---|---|---|"
  echo "| CPU, all threads | ${live_all:-?} s per s of show | under 0.03 on 2 cores | $(verdict "$live_all" lt 0.03) |"
  echo "| CPU, show thread | ${live_show:-?} s/s | | |"
  echo "| CPU, presenter (main thread) | ${live_presenter:-?} s/s | | |"
  echo "| CPU, audio thread | ${live_audio:-?} s/s | | |"
  echo "| CPU, other threads | ${live_other:-?} s/s | | |"
  echo "| floor: a bare SDL program presenting a 320x200 texture at the same rate ($floor_renderer) | ${floor_cpu:-?} s/s | | |"
  echo "| CPU, all threads, on a 1920x1080 screen (the window 1280x960) | ${large_all:-?} s/s | at most 0.03 | $(verdict "$large_all" lt 0.0301) |"
  echo "| CPU, presenter (main thread), there | ${large_presenter:-?} s/s at ${large_presents:-?} presents a second | | |"
  echo "| floor: the bare program filling a 1280x960 window framebuffer 70 times a second (\`bare_present_bench 70 10 framebuffer 1280x960\`) | ${large_floor:-?} s/s | | |"
  echo "| the show at 1280x960, all threads, against that floor | ${large_ratio:-?} times | at most 1.0 | $(verdict "$large_ratio" lt 1.0001) |"
  echo "| presents per second | ${live_presents:-?} | | |"
  echo "| copies to the screen late against the pacing | ${live_late:-?} of ${live_copies:-?} | none | $(verdict "${live_late:-}" eq 0) |"
  echo "| peak resident memory | ${live_memory:-?} MiB | under 80 MB | $(verdict "$live_memory" lt 76.3) |"
  echo "| sync error of the music queries (\`music_sync_bench\`, waits) | median ${sync_median:-?} ms, max ${sync_max:-?} ms | under 2 ms median, 5 ms max | $(verdict "$sync_median" lt 2) / $(verdict "$sync_max" lt 5) |"
  echo "| start to the first console line (\`startup_bench\`) | ${startup_first_line:-?} ms | | |"
  echo "| last pause to the first presented picture | ${startup_picture:-?} ms | | |"
  echo
  echo "## Offline, \`vgashow-render\`"
  echo
  echo "| figure | value | goal | |"
  echo "|---|---|---|---|"
  echo "| whole show to shots, a sheet and a WAV | ${render_speed:-?} times real time | at least 100 | $(verdict "$render_speed" ge 100) |"
  echo "| its peak memory | ${render_memory:-?} MiB | | |"
  echo "| with a 1280x960 60 fps video | ${video_per_minute:-?} s of rendering per minute of show | | |"
  echo "| the renderer's peak memory with video | ${video_memory:-?} MiB | under 100 MB | $(verdict "$video_memory" lt 95.3) |"
  echo "| valgrind memcheck over a whole render of the small show | ${valgrind_errors:-?} errors, ${valgrind_lost} bytes definitely lost (exit $valgrind_status) | none | $(verdict "${valgrind_errors:-1}" eq 0) |"
  echo
  echo "## Benchmarks"
  echo
  echo "| benchmark | time | goal | |"
  echo "|---|---|---|---|"
  cat "$benchmarks"
  echo
  echo "\`platform_bench\` (publishing and presenting, Delay's error):"
  echo
  echo '```'
  grep -v '^\(20\|Run on\|CPU Caches\|  L\|Load Average\|\*\*\*\)' "$work/platform.txt" | sed '/^$/d' | head -n 30
  echo '```'
  echo
  echo "## Fuzzing, $fuzz_seconds s a target"
  echo
  echo "| target | inputs run | coverage (edges) | features | at least a million inputs |"
  echo "|---|---|---|---|---|"
  printf '%s' "$fuzz_rows"
  echo
  echo "Result: $fuzz_result"
  if [ -n "$scenes" ]; then printf '\n%s\n' "$scenes"; fi
  if [ -n "$sync_section" ]; then printf '\n%s\n' "$sync_section"; fi
} >"$output"
echo "quality.sh: wrote $output"
