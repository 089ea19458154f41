#!/usr/bin/env bash
# Takes the screenshots in docs/ from the installed program under Xvfb, driving it with keys
# as a person would. Needs a built tree: bash scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=${1:-build}
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$WORK"' EXIT

cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
DATA="$WORK/prefix/user/$(id -un)"
mkdir -p "$DATA" "$WORK/ftp"
PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
sed "s/@PORT@/$PORT/" docs/sample/rss.xml > "$DATA/rss.xml"
/usr/bin/python3 - "$WORK/ftp" "$PORT" <<'PY' &
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
a = DummyAuthorizer(); a.add_anonymous(sys.argv[1], perm="elradfmw")
h = FTPHandler; h.authorizer = a; h.passive_ports = range(40000, 40100)
FTPServer(("127.0.0.1", int(sys.argv[2])), h).serve_forever()
PY

export DISPLAY=:97
Xvfb $DISPLAY -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
"$WORK/prefix/corvane" >/dev/null 2>&1 &
xdotool search --sync --name '^Corvane' >/dev/null
sleep 1

shot() { # shot <file> <window title>: there is no window manager, so windows are found by title
    sleep 0.8
    import -window "$(xdotool search --sync --onlyvisible --name "$2" | tail -1)" "$ROOT/docs/$1"
}
key() { xdotool key --clearmodifiers "$@"; sleep 0.4; }

WIN=$(xdotool search --name '^Corvane' | head -1)
xdotool windowfocus --sync "$WIN"
# Select the second item of the first project so the editor shows it.
key Tab Down
shot main-window.png "^Corvane"

key ctrl+o
shot settings-project.png "^プロジェクト設定$"
key ctrl+Tab
shot settings-ftp.png "^プロジェクト設定$"
key ctrl+Tab
shot settings-export.png "^プロジェクト設定$"
key Escape

key alt+t i
shot import-dialog.png "^RSSファイルの取り込み$"
key Escape

key alt+h a
shot about-box.png "^バージョン情報$"
key Escape

key ctrl+u
sleep 2
shot upload-window.png "^アップロード$"
echo "screenshots written to docs/"
