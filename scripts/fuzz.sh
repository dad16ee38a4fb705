#!/usr/bin/env bash
# Builds the fuzz targets of the two picture readers, of the module check, of
# the module reader with its size cap, of a show folder's show.json and PNG
# readers, of the start-point scan and of the whole show on the virtual clock
# with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer), writes
# a starting corpus from the encoder, the PCX, S3M and PNG writers and
# show.json, and fuzzes each target, by default for a bounded time. Fails on
# any crash, sanitizer report, leak, input slower than FUZZ_TIMEOUT seconds
# or input over libFuzzer's memory limit.
#   FUZZ_SECONDS   time per target (default 60; with FUZZ_RUNS, none unless set)
#   FUZZ_RUNS      inputs per target: a long run, until this many inputs
#                  have run in all (e.g. 10000000)
#   FUZZ_FORK      worker processes per target (libFuzzer's -fork; default 1,
#                  one process without workers)
#   FUZZ_TARGETS   the targets to run, separated by spaces (default all)
#   FUZZ_TIMEOUT   limit per input in seconds (default 5)
#   FUZZ_BUILD     build folder (default build-fuzz)
# A long run on six cores, one target at a time:
#   FUZZ_RUNS=10000000 FUZZ_FORK=6 scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_runs="${FUZZ_RUNS:-}"
if [ -n "$fuzz_runs" ]; then
  fuzz_seconds="${FUZZ_SECONDS:-0}"
else
  fuzz_seconds="${FUZZ_SECONDS:-60}"
fi
fuzz_fork="${FUZZ_FORK:-1}"
fuzz_timeout="${FUZZ_TIMEOUT:-5}"
build="${FUZZ_BUILD:-build-fuzz}"
all_targets="picture_stream_fuzz title_picture_fuzz module_check_fuzz module_reader_fuzz show_folder_fuzz start_point_scan_fuzz show_fuzz"
targets="${FUZZ_TARGETS:-$all_targets}"
for name in $targets; do
  case " $all_targets " in
    *" $name "*) ;;
    *)
      echo "fuzz.sh: no target $name (the targets: $all_targets)" >&2
      exit 2
      ;;
  esac
done
for value in "$fuzz_fork" "$fuzz_timeout" "$fuzz_seconds" ${fuzz_runs:+"$fuzz_runs"}; do
  case "$value" in
    '' | *[!0-9]*)
      echo "fuzz.sh: '$value' is not a whole number" >&2
      exit 2
      ;;
  esac
done

# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVGASHOW_FUZZ=ON -DVGASHOW_BENCHMARKS=OFF ${VGASHOW_CMAKE_ARGS:-} >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets write-fuzz-seeds

# A long run keeps the logs and corpora of the targets it does not run, so
# that targets can be run one after another or side by side.
if [ -n "$fuzz_runs" ]; then
  work="$build/fuzz-long"
else
  work="$build/fuzz-run"
  rm -rf "$work"
fi
mkdir -p "$work"
# A folder of seeds of this run's own, so that runs side by side never see
# another's half written.
seeds="$(mktemp -d "$work/seeds.XXXXXX")"
trap 'rm -rf "$seeds"' EXIT
mkdir -p "$seeds/stream" "$seeds/title" "$seeds/module" "$seeds/folder" "$seeds/scan" \
  "$seeds/show"
"$build/tests/write-fuzz-seeds" "$seeds/stream" "$seeds/title" "$seeds/module" \
  "$seeds/folder" "$seeds/scan" "$seeds/show"

# UndefinedBehaviorSanitizer reports are fatal, not just printed.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"

# The peak memory of the run and of every worker, where GNU time is there.
measure=()
if [ -x /usr/bin/time ]; then
  measure=(/usr/bin/time -f "peak memory of one process: %M KiB; wall time: %e s")
fi

run_target() {
  local name="$1" seed_folder="$2" max_len="$3"
  local corpus="$work/$name-corpus" log="$work/$name.log"
  local limits=(-max_total_time="$fuzz_seconds")
  [ -n "$fuzz_runs" ] && limits+=(-runs="$fuzz_runs")
  # Workers by default pass over a crash, a timeout or an input over the
  # memory limit and go on; here each ends the run.
  [ "$fuzz_fork" -gt 1 ] &&
    limits+=(-fork="$fuzz_fork" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  rm -rf "$corpus" "$work/$name-"*
  mkdir -p "$corpus"
  echo "-- $name: ${fuzz_runs:-${fuzz_seconds} s}${fuzz_runs:+ inputs} on $fuzz_fork process(es)"
  "${measure[@]}" "$build/tests/$name" "$corpus" "$seed_folder" "${limits[@]}" \
    -timeout="$fuzz_timeout" -max_len="$max_len" \
    -artifact_prefix="$work/$name-" -print_final_stats=1 2>"$log" || {
    tail -n 60 "$log"
    echo "$name failed: see $log and the input in $work/$name-*" >&2
    return 1
  }
  if [ "$fuzz_fork" -gt 1 ]; then
    # The workers' totals: inputs run, coverage, corpus, rate, and the
    # memory limits, timeouts and crashes met.
    grep -E "^#[0-9]+: cov:" "$log" | tail -n 1
  else
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|DONE |Done " "$log" || true
  fi
  grep -E "^peak memory of one process" "$log" || true
  echo "corpus: $(find "$corpus" -type f | wc -l) inputs"
}

for name in $targets; do
  case "$name" in
    # A picture stream needs a few thousand bytes for a picture in runs; two
    # title pictures in runs some twenty thousand.
    picture_stream_fuzz) run_target "$name" "$seeds/stream" 20000 ;;
    title_picture_fuzz) run_target "$name" "$seeds/title" 65536 ;;
    # The default show's module, the largest seed, is some 32 KB.
    module_check_fuzz) run_target "$name" "$seeds/module" 65536 ;;
    # The reader's cap in the target is half of this, so inputs fall on both
    # sides.
    module_reader_fuzz) run_target "$name" "$seeds/module" 65536 ;;
    # show.json is some 3 KB; a 320x200 picture's PNG up to some 40 KB.
    show_folder_fuzz) run_target "$name" "$seeds/folder" 65536 ;;
    start_point_scan_fuzz) run_target "$name" "$seeds/scan" 65536 ;;
    # The small show seeds are some 40 KB: two flat titles, flat pictures
    # and a fast module.
    show_fuzz) run_target "$name" "$seeds/show" 65536 ;;
  esac
done
echo "fuzzing found nothing"
