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
# The layer folders as the build orders them (cmake/layers.cmake), and tools/.
read -r -a layers <<<"$(sed -n 's/^set(VGASHOW_LAYER_ORDER \(.*\))$/\1/p' cmake/layers.cmake)"
if [ "${#layers[@]}" -eq 0 ]; then
  echo "tidy: no layer order in cmake/layers.cmake" >&2
  exit 2
fi
git ls-files "${layers[@]}" tools |
  grep '\.cpp$' |
  xargs -P "${JOBS:-$(nproc)}" -n 4 "$tidy" -p "$build" --quiet
echo "tidy: no findings"
