#!/usr/bin/env bash
# Installs what is missing, builds everything in build/ and runs every test.
# JOBS=N limits the build and the tests to N at a time (default: every core);
# VGASHOW_CMAKE_ARGS adds options to the configuration (CI: warnings as
# errors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
bash scripts/install-deps.sh
# shellcheck disable=SC2086
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${VGASHOW_CMAKE_ARGS:-} >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
