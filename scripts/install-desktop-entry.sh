#!/usr/bin/env bash
# Puts Corvane into the desktop's application menu for the current user.
# Usage: install-desktop-entry.sh PREFIX   (the folder that holds the installed executable)
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi
# Resolved before changing folders, so that a relative prefix means the caller's folder.
PREFIX=$(realpath -m -- "$1")
case "$PREFIX" in
  *$'\n'* | *$'\r'*) echo "$0: the prefix must not hold a line break" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."

EXECUTABLE="$PREFIX/corvane"
# The path goes into the entry as data, never as a command: Exec quotes it (escaping ", `, $
# and \ inside the quotes, doubling %), and both keys then escape \ as any string value does.
TRYEXEC_VALUE=$(printf '%s' "$EXECUTABLE" | sed -e 's/\\/\\\\/g')
EXEC_VALUE=\"$(printf '%s' "$EXECUTABLE" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')\"

DATA=${XDG_DATA_HOME:-$HOME/.local/share}
ICONS="$DATA/icons/hicolor"
mkdir -p "$DATA/applications" "$ICONS/scalable/apps"
cp resources/icons/corvane.svg "$ICONS/scalable/apps/corvane.svg"

# awk rather than sed: the values are inserted literally, whatever characters they hold.
ENTRY="$DATA/applications/corvane.desktop"
EXEC_VALUE=$EXEC_VALUE TRYEXEC_VALUE=$TRYEXEC_VALUE awk '
  function put(line, key, value,    out, i) {
    out = ""
    while ((i = index(line, key)) > 0) {
      out = out substr(line, 1, i - 1) value
      line = substr(line, i + length(key))
    }
    return out line
  }
  { print put(put($0, "@TRYEXEC@", ENVIRON["TRYEXEC_VALUE"]), "@EXEC@", ENVIRON["EXEC_VALUE"]) }
' resources/corvane.desktop.in > "$ENTRY.tmp"
mv -f "$ENTRY.tmp" "$ENTRY"

if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$ENTRY" || echo "$0: warning: $ENTRY does not validate" >&2
fi
# Menus and docks cache the icon theme; a stale cache hides the new icon.
touch "$ICONS"
if [ -f "$ICONS/index.theme" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t "$ICONS" || true
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$DATA/applications" >/dev/null 2>&1 || true
fi
