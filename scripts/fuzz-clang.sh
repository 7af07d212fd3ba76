#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer programs with clang, the way a fuzzing
# session does (cmake/Fuzz.cmake), and replays each one's seeds once. The
# normal build compiles them with g++ and a replay driver; this proves that
# they and the libraries they read with also build under clang.
#   bash scripts/fuzz-clang.sh <build folder>
set -euo pipefail
BUILD="${1:?usage: fuzz-clang.sh <build folder>}"
SRC="$(cd "$(dirname "$0")/.." && pwd)"
JOBS="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

CC=clang-14 CXX=clang++-14 cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DKELVANE_FUZZ=ON -DKELVANE_SANITIZE=OFF \
  -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCH=OFF >/dev/null

mapfile -t targets < <(find "$SRC/libs" -path '*/fuzz/*.cpp' -printf '%f\n' | sed 's/\.cpp$//' | sort)
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"

for t in "${targets[@]}"; do
  program=$(find "$BUILD/libs" -type f -name "$t" -perm -u+x | head -n 1)
  seeds=$(find "$SRC/libs" -type d -path "*/fuzz/seeds/$t" | head -n 1)
  # -runs=0: every seed once, nothing new tried; a crash or a sanitizer
  # report ends the program with a non-zero status.
  if [ -n "$seeds" ]; then
    "$program" -runs=0 "$seeds" 2>"$BUILD/$t.log" || { cat "$BUILD/$t.log" >&2; echo "$t: failed" >&2; exit 1; }
  else
    "$program" -runs=0 2>"$BUILD/$t.log" || { cat "$BUILD/$t.log" >&2; echo "$t: failed" >&2; exit 1; }
  fi
  echo "$t: seeds replayed"
done
