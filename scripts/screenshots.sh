#!/usr/bin/env bash
# Takes the screenshots in docs/ from the installed program under Xvfb, driving it with keys
# as a person would. Needs a built tree: bash scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(cd "${1:-build}" && pwd)
source scripts/xdrive.sh
make_work_folder

cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
DATA="$WORK/prefix/user/$(id -un)"
mkdir -p "$DATA" "$WORK/ftp"
start_ftp_server "$WORK/ftp" diary 'secret'
sed "s/@PORT@/$PORT/" docs/sample/rss.xml > "$DATA/rss.xml"
start_display
"$WORK/prefix/corvane" >/dev/null 2>&1 &
PIDS+=($!)

shot() { # shot <file> <window title>
    sleep 0.8
    import -window "$(window "$2")" "$ROOT/docs/$1"
}

focus '^Corvane'
key Tab Down                       # the second item of the first project
shot main-window.png '^Corvane'

key ctrl+o
focus '^プロジェクト設定$'
shot settings-project.png '^プロジェクト設定$'
key alt+t; key ctrl+Tab
shot settings-ftp.png '^プロジェクト設定$'
key alt+a; key ctrl+Tab
shot settings-export.png '^プロジェクト設定$'
key Escape

focus '^Corvane'
key alt+t i
focus '^RSSファイルの取り込み$'
type_text "https://www.example.jp/diary/index.rdf"
shot import-dialog.png '^RSSファイルの取り込み$'
key Escape

focus '^Corvane'
key alt+h a
shot about-box.png '^バージョン情報$'
key Escape

focus '^Corvane'
key alt+t p
shot feed-preview.png '^フィードのプレビュー'
key Escape

focus '^Corvane'
key ctrl+u
wait_file "$WORK/ftp/index.rdf"
sleep 1
shot upload-window.png '^アップロード$'

# The check needs a faulty feed: the sample again, with the slips the check is there to catch.
kill "${PIDS[-1]}"; wait "${PIDS[-1]}" 2>/dev/null || true
sed -e "s/@PORT@/$PORT/" -e 's|<url>https://www.example.jp/diary/2026/03/20.html|<url>www.example.jp/diary/2026/03/20.html|' \
    -e 's|2026/04/01 9:30:00|2062/04/01 9:30:00|' -e 's|桜が咲きました|桜が咲きました①|' \
    -e '0,/<rssencoding>UTF-8/s|<rssencoding>UTF-8|<rssencoding>EUC-JP|' docs/sample/rss.xml > "$DATA/rss.xml"
"$WORK/prefix/corvane" >/dev/null 2>&1 &
PIDS+=($!)
focus '^Corvane'
key alt+t k
shot feed-check.png '^フィードの検査'
key Escape
echo "screenshots written to docs/"
