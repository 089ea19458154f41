#!/usr/bin/env bash
# Installs what is missing, builds Corvane, installs it for the current user into ~/.local (the
# program in ~/.local/bin, on the PATH; the desktop entry, icon, man page and completion under
# ~/.local/share) and starts it. Rebuilding or deleting the build never touches the data folder,
# ~/.local/share/corvane.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-release}
PREFIX=${CORVANE_PREFIX:-$HOME/.local}
# A relative XDG_DATA_HOME is to be ignored, as the desktop does.
DATA=${XDG_DATA_HOME:-}
case "$DATA" in
  /*) ;;
  *) DATA=$HOME/.local/share ;;
esac
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_TESTS=OFF \
  -DCORVANE_INSTALL_DATADIR="$DATA"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target corvane corvane_manpage
cmake --install "$BUILD_DIR" --prefix "$PREFIX"

# Earlier versions of this script installed the program into ~/.local/opt/corvane, its data
# beside it. That program and its menu entry go; its data folder stays until Corvane moves it
# to ~/.local/share/corvane at its first start.
OLD=$HOME/.local/opt/corvane
rm -f "$OLD/corvane"
if [ -f "$DATA/applications/corvane.desktop" ] &&
   grep -q "^TryExec=$OLD/corvane\$" "$DATA/applications/corvane.desktop"; then
  rm -f "$DATA/applications/corvane.desktop"
fi

# Menus and docks cache the icon theme and the entries; a stale cache hides the new ones.
ICONS="$DATA/icons/hicolor"
touch "$ICONS"
if [ -f "$ICONS/index.theme" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t "$ICONS" || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$DATA/applications" >/dev/null 2>&1 || true
fi

# Debian's ~/.profile puts ~/.local/bin on the PATH of every login once the folder exists; an
# account whose ~/.profile does not is given the same lines.
if [ "$PREFIX" = "$HOME/.local" ] && ! grep -qs '\.local/bin' "$HOME/.profile"; then
  cat >>"$HOME/.profile" <<'PROFILE'

# set PATH so it includes user's private bin if it exists (added by Corvane's scripts/run.sh)
if [ -d "$HOME/.local/bin" ] ; then
    PATH="$HOME/.local/bin:$PATH"
fi
PROFILE
fi
case ":$PATH:" in
  *":$PREFIX/bin:"*) ;;
  *) echo "corvane is in $PREFIX/bin, on the PATH from the next login on." ;;
esac
exec "$PREFIX/bin/corvane"
