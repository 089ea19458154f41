#!/usr/bin/env bash
# Runs the short clang-tidy set of .clang-tidy over the product's sources (not the tests, the
# benchmarks or the fuzz harnesses), or over the sources named, with the compile commands of a
# build folder (default build, configured by scripts/test.sh). Exits non-zero on any finding.
# Usage: tidy.sh [build-dir [source...]]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build}
[ -f "$BUILD_DIR/compile_commands.json" ] || { echo "no $BUILD_DIR/compile_commands.json: build first" >&2; exit 2; }
SOURCES=$(find app ui publish feed model text platform -name '*.cpp' | sort)
[ $# -gt 1 ] && SOURCES=${*:2}
# clang reads gcc's commands: options that it does not know are not findings.
LOG=$BUILD_DIR/clang-tidy.log
status=0
run-clang-tidy -quiet -p "$BUILD_DIR" -j "$(nproc)" \
  -extra-arg=-Wno-unknown-warning-option -extra-arg=-Wno-unused-command-line-argument \
  $(for f in $SOURCES; do printf '%s ' "$PWD/$f"; done) >"$LOG" 2>&1 || status=$?
sed 's/\x1b\[[0-9;]*m//g' "$LOG" | grep -E -A4 '(warning|error):' || true
[ $status -eq 0 ] && echo "clang-tidy: no findings in $(echo "$SOURCES" | wc -w) files"
exit $status
