#!/usr/bin/env bash
# Takes the screenshots in docs/ from the installed program under Xvfb, driving it with keys
# as a person would. Needs a built tree: bash scripts/screenshots.sh [build-dir] [trust-question]
# (with trust-question, only the upload window's trust question for an FTPS server).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=$(cd "${1:-build}" && pwd)
source scripts/xdrive.sh
make_work_folder

cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
mkdir -p "$DATA" "$WORK/ftp"
start_ftp_server "$WORK/ftp" diary 'secret'
sed "s/@PORT@/$PORT/" docs/sample/rss.xml > "$DATA/rss.xml"
start_display

shot() { # shot <file> <window title>
    sleep 0.8
    import -window "$(window "$2")" "$ROOT/docs/$1"
}

# The upload to an FTPS server whose certificate is its own (self-signed): the question whether
# to trust it, answered no.
trust_question_shot() {
    if [ -n "${CORVANE_PID:-}" ]; then kill "$CORVANE_PID"; wait "$CORVANE_PID" 2>/dev/null || true; fi
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 \
        -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
        -keyout "$WORK/ftps.key" -out "$WORK/ftps.pem" 2>/dev/null
    mkdir -p "$WORK/ftps"
    start_ftp_server "$WORK/ftps" diary 'secret' "$WORK/ftps"
    sed -e "s/@PORT@/$PORT/" -e '0,/<passive>-1<\/passive>/s||<passive>-1</passive>\n      <protocol>ftps</protocol>|' \
        docs/sample/rss.xml > "$DATA/rss.xml"
    "$CORVANE" >/dev/null 2>&1 &
    PIDS+=($!)
    CORVANE_PID=$!
    focus '^Corvane'
    key ctrl+u
    shot trust-question.png '^証明書の確認$'
    key Escape
}
if [ "${2:-}" = trust-question ]; then
    trust_question_shot
    echo "docs/trust-question.png written"
    exit 0
fi

"$CORVANE" >/dev/null 2>&1 &
PIDS+=($!)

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
"$CORVANE" >/dev/null 2>&1 &
PIDS+=($!)
focus '^Corvane'
key alt+t k
shot feed-check.png '^フィードの検査'
key Escape

CORVANE_PID=${PIDS[-1]}
trust_question_shot
echo "screenshots written to docs/"
