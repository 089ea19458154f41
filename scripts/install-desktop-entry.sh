#!/usr/bin/env bash
# Puts Corvane into the desktop's application menu for the current user.
set -euo pipefail
cd "$(dirname "$0")/.."
PREFIX=$1
DATA=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$DATA/applications" "$DATA/icons/hicolor/scalable/apps"
cp resources/icons/corvane.svg "$DATA/icons/hicolor/scalable/apps/corvane.svg"
sed "s|@EXEC@|$PREFIX/corvane|" resources/corvane.desktop.in > "$DATA/applications/corvane.desktop"
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$DATA/applications" >/dev/null 2>&1 || true
fi
