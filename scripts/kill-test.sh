#!/usr/bin/env bash
# Kills a process that saves a large workspace, and then the history file, at random moments,
# many times over, and checks after each kill that the file is whole and loads: each file both
# replaced through a temporary file and rewritten in place (an unprivileged process, a read-only
# folder; as root the test gives up root in the saving process itself).
# Usage: bash scripts/kill-test.sh [kills per file, default 300]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-kill}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCORVANE_BUILD_TESTS=ON -DCORVANE_BUILD_UI=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target SaveKill_test
CORVANE_KILLS="${1:-300}" "$BUILD_DIR/tests/SaveKill_test"
