#!/usr/bin/env bash
# Installs what is missing, builds Corvane, installs it for the current user and starts it.
# The program lives in a folder of its own outside the build tree, so that rebuilding or
# deleting the build never touches the "user" data folder beside the executable; its desktop
# entry and icon go where the desktop's menu looks for the current user's programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-release}
PREFIX=${CORVANE_PREFIX:-$HOME/.local/opt/corvane}
# A relative XDG_DATA_HOME is to be ignored, as the desktop does.
DATA=${XDG_DATA_HOME:-}
case "$DATA" in
  /*) ;;
  *) DATA=$HOME/.local/share ;;
esac
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_INSTALL_DATADIR="$DATA"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target corvane
cmake --install "$BUILD_DIR" --prefix "$PREFIX"

# Menus and docks cache the icon theme and the entries; a stale cache hides the new ones.
ICONS="$DATA/icons/hicolor"
touch "$ICONS"
if [ -f "$ICONS/index.theme" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t "$ICONS" || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$DATA/applications" >/dev/null 2>&1 || true
fi
exec "$PREFIX/corvane"
