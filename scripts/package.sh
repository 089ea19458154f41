#!/usr/bin/env bash
# Installs what is missing, builds Corvane for release and makes its Debian package,
# build-package/corvane_<version>_<architecture>.deb, checked by lintian. Install it with
#   sudo apt install ./build-package/corvane_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-package}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
# One package in the folder, so that the install line names exactly one.
rm -f "$BUILD_DIR"/corvane_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
DEB=$(ls "$BUILD_DIR"/corvane_*.deb)
lintian --fail-on error "$DEB"
echo "$DEB"
