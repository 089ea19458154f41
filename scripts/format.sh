#!/usr/bin/env bash
# Checks (--check) or fixes (--fix) the formatting of every C++ file of the product, the tests,
# the benchmarks and the fuzzers against .clang-format. --check changes nothing and exits
# non-zero, naming each place, when a file is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  --check) mode=(--dry-run -Werror) ;;
  --fix) mode=(-i) ;;
  *) echo "usage: $0 --check | --fix" >&2; exit 2 ;;
esac
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
mapfile -d '' files < <(find platform text model feed ui app tests bench fuzz -type f \
  \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
"$CLANG_FORMAT" --style=file "${mode[@]}" "${files[@]}"
