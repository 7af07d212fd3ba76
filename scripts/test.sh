#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Pass -DKELVANE_SANITIZE=ON (or any CMake option) to change the build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
for arg in "$@"; do
  if [ "$arg" = "-DKELVANE_SANITIZE=ON" ]; then BUILD_DIR="${BUILD_DIR}-asan"; fi
done
# Tests build at -O1 without debug info and with assertions on: about half the
# compile time of an optimised debug build, and asserts guard the tests too.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 "$@"
cmake --build "$BUILD_DIR"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)"
