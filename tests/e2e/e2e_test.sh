#!/usr/bin/env bash
# Uses the installed program as a person would, under Xvfb, with keys typed by xdotool:
# creates a project, fills its settings, adds items, saves, exports, uploads to a local FTP
# server and imports a feed; then checks the store file and the feeds byte for byte.
# Usage: e2e_test.sh <build-dir>
set -euo pipefail
# The expected feeds were written in Japan: their dates say +09:00.
export TZ=Asia/Tokyo
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../../scripts/xdrive.sh"
make_work_folder

cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null

mkdir -p "$WORK/ftp/feeds"
start_ftp_server "$WORK/ftp" e2e 's3cret&pw'
start_display

"$CORVANE" >"$WORK/corvane.log" 2>&1 &
APP=$!
PIDS+=($APP)

focus '^Corvane'

# A second start on the same data folder says so and brings nothing down.
"$CORVANE" >"$WORK/second.log" 2>&1 &
SECOND=$!
PIDS+=($SECOND)
for _ in $(seq 100); do grep -q 'このデータフォルダーで既に起動しています' "$WORK/second.log" && break; sleep 0.1; done
grep -q 'このデータフォルダーで既に起動しています' "$WORK/second.log" || fail "a second start did not refuse the data folder"
BOX=""
for _ in $(seq 100); do BOX=$(xdotool search --onlyvisible --pid "$SECOND" 2>/dev/null | tail -1 || true); [ -n "$BOX" ] && break; sleep 0.1; done
[ -n "$BOX" ] || fail "the second start shows no message box"
xdotool windowfocus --sync "$BOX"; sleep 0.3
key Return
rc=0; wait "$SECOND" || rc=$?
[ "$rc" = 1 ] || fail "the second start ended with $rc, not 1"
kill -0 "$APP" 2>/dev/null || fail "the second start brought the first one down"
focus '^Corvane'

# A new project; its settings dialog opens at once.
key alt+f n
focus '^プロジェクト設定$'
key ctrl+a; type_text "E2E Project"
key alt+n; key ctrl+a; type_text "5"
key alt+t; type_text 'My Feed & <Co> "q"'
key alt+s; type_text "https://www.example.jp/"
key alt+r; type_text "https://www.example.jp/index.rdf"
key alt+d; type_text "Line one"; key Return; type_text "Line two ]]> end"
key alt+e; key Down                        # EUC-JP
key alt+t; key ctrl+Tab                    # FTP settings
key alt+a; type_text "127.0.0.1"
key alt+u; type_text "e2e"
key alt+p; type_text "s3cret&pw"
key alt+n; key ctrl+a; type_text "$PORT"
key alt+m                                  # passive
key alt+d; type_text "feeds"
key alt+f; type_text "e2e.rdf"
key ctrl+Tab                               # automatic export
key alt+p                                  # write the feed on save
key alt+f; type_text "$WORK/auto.rdf"
key Return

# Three items; the last one is not published.
focus '^Corvane'
add_item() { # title url yyyymmdd hhmmss description-line...
    key ctrl+n; key ctrl+a; type_text "$1"; key Return
    type_text "$2"; key Return
    type_text "$3"; key Return
    type_text "$4"; key Return
    local first=1
    shift 4
    for line in "$@"; do
        [ $first = 1 ] || key Return
        type_text "$line"; first=0
    done
}
add_item "First item & <b>" "https://www.example.jp/a.html" 20260401 093005 "desc line 1" "desc line 2"
add_item "Second item ]]> x" "https://www.example.jp/A.html" 20260402 000000 "only line"
add_item "Draft" "https://www.example.jp/draft.html" 20260403 120000 "not yet"
key alt+l; key Escape                      # title field, then Escape moves to the list
key space                                  # unpublish the selected item (the draft)
sleep 0.8                                  # the deferred re-sort

key ctrl+s
wait_file "$WORK/auto.rdf"
cp "$WORK/auto.rdf" "$WORK/auto-first.rdf"

# Export to a file chosen in the save dialog.
key ctrl+shift+s
sleep 0.8
type_text "$WORK/export.rdf"; key Return
wait_file "$WORK/export.rdf"

# Upload to the FTP server.
focus '^Corvane'
key ctrl+u
wait_file "$WORK/ftp/feeds/e2e.rdf"
sleep 0.5
focus '^アップロード$'
key Return                                 # the button now reads OK: closes the connection

# Import a feed from a file.
focus '^Corvane'
key alt+t i
focus '^RSSファイルの取り込み$'
type_text "$HERE/fixtures/import.rdf"; key Return
sleep 0.5
focus '^Corvane'
key ctrl+s
sleep 0.5
key alt+f x
for _ in $(seq 100); do kill -0 "$APP" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP" 2>/dev/null && fail "Corvane did not close"

# Byte-for-byte checks against the expected files (with this run's port and folder).
expect() { # expect <expected fixture> <actual file>
    sed -e "s|@PORT@|$PORT|g" -e "s|@WORK@|$WORK|g" "$HERE/fixtures/$1" > "$WORK/expected"
    cmp "$WORK/expected" "$2" || { diff <(od -c "$WORK/expected") <(od -c "$2") | head -20; fail "$2 differs from $1"; }
}
expect expected-rss.xml "$DATA/rss.xml"
expect expected-trash.xml "$DATA/trash.xml"
expect expected-before-import.rdf "$WORK/export.rdf"
expect expected-before-import.rdf "$WORK/auto-first.rdf"
expect expected-after-import.rdf "$WORK/auto.rdf"
# The server stores in ASCII mode and so keeps its own line ends: LF.
tr -d '\r' < "$WORK/export.rdf" > "$WORK/export-lf.rdf"
cmp "$WORK/export-lf.rdf" "$WORK/ftp/feeds/e2e.rdf" || fail "the uploaded feed differs from the exported one"
# The history in the data folder; the window's state in the settings folder, its values
# depend on the display.
expect expected-Corvane.ini "$DATA/Corvane.ini"
grep -q $'^\\[Window\\]\r$' "$HOME/.config/corvane/settings.ini" || fail "settings.ini has no [Window] section"
[ "$(stat -c %a "$DATA")" = 700 ] || fail "the data folder is open to others: $(stat -c %a "$DATA")"
[ ! -e "$DATA/\$temp.rdf" ] || fail "the upload's temporary file was left behind"

# The command line of the installed program, without a display: it lists the project, and its
# export is byte for byte what the window wrote.
env -u DISPLAY "$CORVANE" list >"$WORK/list.txt" || fail "corvane list failed"
grep -q "^1	E2E Project	" "$WORK/list.txt" || fail "corvane list does not show the project"
env -u DISPLAY "$CORVANE" export "E2E Project" -o "$WORK/cli-export.rdf" ||
    fail "corvane export failed"
expect expected-after-import.rdf "$WORK/cli-export.rdf"
echo "e2e: all files as expected"
