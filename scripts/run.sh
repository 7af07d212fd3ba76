#!/usr/bin/env bash
# Installs what is missing, builds the launcher and runs it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja
cmake --build "$BUILD_DIR" --target kelvane-launcher
exec "$BUILD_DIR/apps/kelvane-launcher/kelvane-launcher" "$@"
