#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/), runs every program that measures rows of the
# benchmark table, and prints the rows they report as one aligned table.
# Usage: bash scripts/bench.sh [program...]   (default: every program of BENCH_PROGRAMS)
# CORVANE_BENCH_DIR: folder for the generated files (default /tmp).
# A program reports a row by printing a tab-separated line
#   TABLE<TAB>what<TAB>size<TAB>ours<TAB>peer<TAB>ratio<TAB>goal<TAB>met
# and anything else it likes; everything it prints is kept in build-bench/bench-logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

# The programs that print TABLE lines, with their arguments, one entry each. Add new ones here.
BENCH_PROGRAMS=(
  "store_bench"
  "feed_reader_bench"
  "feed_writer_bench"
  "ui_window_bench"
  "ui_itemlist_bench"
)

bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON \
  -DCORVANE_BUILD_TESTS=OFF >/dev/null

selected=()
if [ $# -gt 0 ]; then
  for wanted in "$@"; do
    found=""
    for entry in "${BENCH_PROGRAMS[@]}"; do
      [ "${entry%% *}" = "$wanted" ] && found=$entry
    done
    if [ -z "$found" ]; then
      echo "unknown benchmark '$wanted'; known: ${BENCH_PROGRAMS[*]%% *}" >&2
      exit 2
    fi
    selected+=("$found")
  done
else
  selected=("${BENCH_PROGRAMS[@]}")
fi

targets=()
for entry in "${selected[@]}"; do
  targets+=("${entry%% *}")
done
cmake --build "$BUILD_DIR" --parallel 2 --target "${targets[@]}"

LOGS="$BUILD_DIR/bench-logs"
mkdir -p "$LOGS"
rows="$LOGS/table.tsv"
: >"$rows"
failed=()
for entry in "${selected[@]}"; do
  read -r -a command <<<"$entry"
  program=${command[0]}
  log="$LOGS/$program.log"
  echo "== $entry (log in $log)"
  status=0
  QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bench/$program" "${command[@]:1}" 2>&1 | tee "$log" | grep -v '^TABLE' || status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] || failed+=("$program (exit $status)")
  grep '^TABLE' "$log" | cut -f2- >>"$rows" || true
done

echo
{
  printf 'what\tsize\tours\tpeer\tratio\tgoal\tmet\n'
  cat "$rows"
} | column -t -s $'\t'
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
