#!/usr/bin/env bash
# Builds the fuzz targets of the two picture readers, of the module check and
# of a show folder's show.json and PNG readers with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer), writes a starting corpus
# from the encoder, the PCX, S3M and PNG writers and show.json, and
# fuzzes each target for a bounded time. Fails on any crash, sanitizer
# report, leak or input slower than FUZZ_TIMEOUT seconds.
#   FUZZ_SECONDS   time per target (default 60)
#   FUZZ_TIMEOUT   limit per input in seconds (default 5)
#   FUZZ_BUILD     build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."

fuzz_seconds="${FUZZ_SECONDS:-60}"
fuzz_timeout="${FUZZ_TIMEOUT:-5}"
build="${FUZZ_BUILD:-build-fuzz}"

# shellcheck disable=SC2086
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVGASHOW_FUZZ=ON -DVGASHOW_BENCHMARKS=OFF ${VGASHOW_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" \
  --target picture_stream_fuzz title_picture_fuzz module_check_fuzz show_folder_fuzz write-fuzz-seeds

work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work/stream-seeds" "$work/title-seeds" "$work/module-seeds" "$work/folder-seeds" \
  "$work/stream-corpus" "$work/title-corpus" "$work/module-corpus" "$work/folder-corpus"
"$build/tests/write-fuzz-seeds" "$work/stream-seeds" "$work/title-seeds" "$work/module-seeds" \
  "$work/folder-seeds"

# UndefinedBehaviorSanitizer reports are fatal, not just printed.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"

run_target() {
  local name="$1" corpus="$2" seeds="$3" max_len="$4"
  echo "-- $name: ${fuzz_seconds} s"
  "$build/tests/$name" "$corpus" "$seeds" \
    -max_total_time="$fuzz_seconds" -timeout="$fuzz_timeout" -max_len="$max_len" \
    -artifact_prefix="$work/$name-" -print_final_stats=1 2>"$work/$name.log" || {
    tail -n 60 "$work/$name.log"
    echo "$name failed: see $work/$name.log and the input in $work/$name-*" >&2
    return 1
  }
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|DONE |Done " "$work/$name.log" || true
}

# A picture stream needs a few thousand bytes for a picture in runs; two
# title pictures in runs some twenty thousand.
run_target picture_stream_fuzz "$work/stream-corpus" "$work/stream-seeds" 20000
run_target title_picture_fuzz "$work/title-corpus" "$work/title-seeds" 65536
# The default show's module, the largest seed, is some 32 KB.
run_target module_check_fuzz "$work/module-corpus" "$work/module-seeds" 65536
# show.json is some 3 KB; a 320x200 picture's PNG up to some 40 KB.
run_target show_folder_fuzz "$work/folder-corpus" "$work/folder-seeds" 65536
echo "fuzzing found nothing"
