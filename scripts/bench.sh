#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/), runs every program of the list below, and
# prints the TABLE lines they write as one aligned table:
#   what  size  ours  peer  ratio  goal  met
# Each program measures its rows side by side with its peer in the same run.
# Usage: bash scripts/bench.sh            (CORVANE_BENCH_DIR: folder for the files, default /tmp)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_BUILD_BENCH=ON \
  -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

# One command line a program, run from the build folder.
PROGRAMS=(
  "bench/store_bench"
  "bench/ui_window_bench"
  "bench/ui_itemlist_bench"
)

table=$(mktemp)
trap 'rm -f "$table"' EXIT
printf 'what\tsize\tours\tpeer\tratio\tgoal\tmet\n' >"$table"
failed=0
for p in "${PROGRAMS[@]}"; do
  echo "== $p" >&2
  # The programs' own notes (lines starting with #) go to the terminal; the TABLE lines are kept.
  if ! (cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen $p) 2>&1 | tee /dev/stderr |
      { grep '^TABLE	' || true; } | cut -f2- >>"$table"; then
    echo "$p failed" >&2
    failed=1
  fi
done
echo
awk -F'\t' '{ for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) }
              if (NF > nf) nf = NF }
  END { for (r = 1; r <= NR; r++) { line = ""
          for (i = 1; i <= nf; i++) line = line sprintf("%-" w[i] "s  ", cell[r, i])
          sub(/ +$/, "", line); print line } }' "$table"
exit "$failed"
