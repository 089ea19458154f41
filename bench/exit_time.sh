#!/usr/bin/env bash
# Times the installed program under Xvfb on a large workspace: from the window going away after
# "終了" to the end of the process, and whether every start reaches its window.
# Usage: exit_time.sh <build-dir-with-bench> [runs] [projects]
# (configure with -DCORVANE_BUILD_BENCH=ON; 40 projects are about 100 MB of store file).
set -euo pipefail
BUILD=$(cd "$1" && pwd)
RUNS=${2:-10}
PROJECTS=${3:-40}
HERE=$(cd "$(dirname "$0")" && pwd)
source "$HERE/../scripts/xdrive.sh"
make_work_folder

cmake --install "$BUILD" --prefix "$WORK/prefix" >/dev/null
mkdir -p "$DATA"
"$BUILD/bench/make_workspace" "$DATA/rss.xml" "$PROJECTS"
echo "store file: $(du -m "$DATA/rss.xml" | cut -f1) MB"
start_display

failed=0
for i in $(seq "$RUNS"); do
    "$CORVANE" >"$WORK/log" 2>&1 &
    APP=$!
    w=""
    for _ in $(seq 600); do
        w=$(xdotool search --onlyvisible --name '^Corvane' 2>/dev/null | tail -1 || true)
        [ -n "$w" ] && break
        kill -0 "$APP" 2>/dev/null || break
        sleep 0.05
    done
    if [ -z "$w" ]; then
        wait "$APP" && rc=0 || rc=$?
        echo "run $i: no window, exit status $rc"; cat "$WORK/log"; failed=$((failed + 1))
        continue
    fi
    xdotool windowfocus --sync "$w"; sleep 0.3
    xdotool key --clearmodifiers alt+f; sleep 0.3
    xdotool key --clearmodifiers x
    while xdotool search --onlyvisible --name '^Corvane' >/dev/null 2>&1; do sleep 0.01; done
    t0=$(date +%s%N)
    wait "$APP" && rc=0 || rc=$?
    t1=$(date +%s%N)
    echo "run $i: exit status $rc, process ended $(( (t1 - t0) / 1000000 )) ms after its window"
done
echo "starts without a window: $failed of $RUNS"
