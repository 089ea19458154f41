#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (ASan + UBSan) in build-fuzz/ and runs each
# for a while, one after the other, on a copy of its seed corpus.
# Usage: bash scripts/fuzz.sh [seconds] [harness...]   (defaults: 600 seconds, every harness)
# Exits non-zero when a harness finds something and says where the input that shows it lies.
set -euo pipefail
cd "$(dirname "$0")/.."

ALL=(store feed ftp_reply date text ini known_hosts)
SECONDS_EACH=${1:-600}
if ! [[ "$SECONDS_EACH" =~ ^[0-9]+$ ]] || [ "$SECONDS_EACH" -eq 0 ]; then
  echo "usage: bash scripts/fuzz.sh [seconds] [harness...]   harnesses: ${ALL[*]}" >&2
  exit 2
fi
shift || true
HARNESSES=("$@")
[ ${#HARNESSES[@]} -gt 0 ] || HARNESSES=("${ALL[@]}")
for h in "${HARNESSES[@]}"; do
  if [[ ! " ${ALL[*]} " =~ " $h " ]]; then
    echo "unknown harness '$h'; known: ${ALL[*]}" >&2
    exit 2
  fi
done

# clang and its runtime libraries (libFuzzer, the sanitizers) come from Debian.
bash scripts/install-deps.sh clang libclang-rt-14-dev

BUILD_DIR=build-fuzz
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCORVANE_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" --parallel 2

failed=()
summary=()
for h in "${HARNESSES[@]}"; do
  work="$BUILD_DIR/fuzz-work/$h"
  corpus="$work/corpus"
  artifacts="$work/findings/"
  log="$work/fuzz.log"
  mkdir -p "$corpus" "$artifacts"
  # The seeds join whatever earlier runs grew; the committed seeds stay as they are.
  cp -n fuzz/corpus/"$h"/* "$corpus"/ 2>/dev/null || true
  echo "== $h: ${SECONDS_EACH} s, log in $log"
  status=0
  "$BUILD_DIR/fuzz/${h}_fuzz" "$corpus" -dict="fuzz/dict/$h.dict" \
    -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$artifacts" >"$log" 2>&1 || status=$?
  # The last status line of libFuzzer: "#N  DONE/pulse/NEW ... cov: C ft: F corp: K/S ... exec/s: E".
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")
  corp=$(sed -nE 's/.* corp: ([0-9]+\/[0-9]+[a-zA-Z]*).*/\1/p' <<<"$last")
  execs=$(sed -nE 's/.* exec\/s: ([0-9]+).*/\1/p' <<<"$last")
  line="$h: exec/s ${execs:-?}, cov ${cov:-?}, ft ${ft:-?}, corpus ${corp:-?}"
  if [ "$status" -ne 0 ]; then
    crash=$(ls -t "$artifacts" 2>/dev/null | head -n 1 || true)
    line="$line, FINDING (exit $status): ${artifacts}${crash:-?}"
    failed+=("$h")
    grep -E 'ERROR:|check failed|runtime error' "$log" | head -n 5 || true
  else
    line="$line, nothing found"
  fi
  echo "$line"
  summary+=("$line")
done

echo
echo "Summary (${SECONDS_EACH} s each):"
printf '  %s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Findings in: ${failed[*]}. Reproduce with: $BUILD_DIR/fuzz/<harness>_fuzz <input>" >&2
  exit 1
fi
