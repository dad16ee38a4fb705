#!/usr/bin/env bash
# scripts/run.sh against data folders with a file missing, a folder or a
# FIFO in a data file's place: one line naming the file, exit 1, and no
# wait on the FIFO (the check looks at the type without opening it; the
# timeout turns a hang into a failure).
#   run_script_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failures=0
check() {
  local name="$1" file="$2" words="$3" status=0
  rm -rf "$work/data" && mkdir "$work/data"
  while read -r data_file; do cp "$build_dir/show/$data_file" "$work/data/"; done \
    <"$build_dir/data-files.txt"
  rm -f "$work/data/$file"
  case "$name" in
    fifo) mkfifo "$work/data/$file" ;;
    folder) mkdir "$work/data/$file" ;;
  esac
  env -u DISPLAY -u WAYLAND_DISPLAY VGASHOW_BUILD_DIR="$build_dir" \
    VGASHOW_DATA_DIR="$work/data" timeout 30 bash "$source_dir/scripts/run.sh" \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  local wanted="run.sh: $work/data/$file $words"
  if [ "$status" -ne 1 ] || [ "$(cat "$work/err")" != "$wanted" ] || [ -s "$work/out" ]; then
    echo "$name in place of $file: exit $status (wanted 1), standard error:" >&2
    cat "$work/err" >&2
    echo "wanted: $wanted" >&2
    failures=$((failures + 1))
  fi
}

check fifo soitanto.dat "is not a plain file: put the show's data files there"
check fifo kuviaa.dat "is not a plain file: put the show's data files there"
check folder src.dat "is not a plain file: put the show's data files there"
check missing salama.dat "is missing: put the show's data files there"
exit "$failures"
