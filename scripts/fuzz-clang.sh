#!/usr/bin/env bash
# Builds every fuzz target with clang and replays its seeds. The normal
# build compiles them with g++; a fuzzing session builds them as libFuzzer
# programs with clang (cmake/Fuzz.cmake). This proves, cheaply enough for
# every run of the suite, that they and the libraries they read with also
# build under clang: no optimisation and no sanitizer instrumentation (what
# clang refuses is refused by its front end either way), linked with the
# replay driver of cmake/fuzz/replay_main.cpp.
#   bash scripts/fuzz-clang.sh <build folder>
set -euo pipefail
BUILD="${1:?usage: fuzz-clang.sh <build folder>}"
SRC="$(cd "$(dirname "$0")/.." && pwd)"
JOBS="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"

CC=clang-14 CXX=clang++-14 cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE=-O0 -DKELVANE_FUZZ=OFF -DKELVANE_SANITIZE=OFF \
  -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCH=OFF >/dev/null

# The targets as cmake/Fuzz.cmake finds them, by globs below the source
# folder: a pattern over whole paths would also match the folders above it
# (a checkout in a folder named "fuzz" makes every source a target).
shopt -s nullglob
targets=()
for src in "$SRC"/libs/*/fuzz/*.cpp; do
  name=${src##*/}
  targets+=("${name%.cpp}")
done
cmake --build "$BUILD" -j "$JOBS" --target "${targets[@]}"

for t in "${targets[@]}"; do
  program=$(find "$BUILD/libs" -type f -name "$t" -perm -u+x | head -n 1)
  seeds=""
  for dir in "$SRC"/libs/*/fuzz/seeds/"$t"; do seeds=$dir; done
  # A crash ends the replay with a non-zero status.
  if [ -n "$seeds" ]; then "$program" "$seeds"; else "$program"; fi
done
