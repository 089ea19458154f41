#!/usr/bin/env bash
# Installs what is missing, builds Corvane, installs it for the current user and starts it.
# The program lives in a folder of its own outside the build tree, so that rebuilding or
# deleting the build never touches the "user" data folder beside the executable.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-release}
PREFIX=${CORVANE_PREFIX:-$HOME/.local/opt/corvane}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target corvane
cmake --install "$BUILD_DIR" --prefix "$PREFIX"
bash scripts/install-desktop-entry.sh "$PREFIX"
exec "$PREFIX/corvane"
