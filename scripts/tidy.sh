#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the product's own code:
# the layer folders, host/ and tools/. Needs a configured build for the
# compile commands (default build/, or TIDY_BUILD). Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${TIDY_BUILD:-build}"
tidy="$(command -v clang-tidy-14 || command -v clang-tidy)"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; configure the build first" >&2
  exit 2
fi
git ls-files platform data music screen pictures effects formats show content render host tools |
  grep '\.cpp$' |
  xargs -P "${JOBS:-$(nproc)}" -n 4 "$tidy" -p "$build" --quiet
echo "tidy: no findings"
