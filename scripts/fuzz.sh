#!/usr/bin/env bash
# Builds the fuzzers (clang, ASan + UBSan) and runs each for SECONDS (default 60) from its
# committed seeds, the inputs of its past findings (fuzz/regressions/NAME) and the corpus it
# has grown in build/fuzz. Any finding fails the run and
# leaves its input in build/fuzz/findings/. Usage: scripts/fuzz.sh [SECONDS [FUZZER...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
fuzzers=("$@")
[ ${#fuzzers[@]} -gt 0 ] || fuzzers=(host metamorphic restore differential fast_path utf_reference reader names direct_path)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/findings
for name in "${fuzzers[@]}"; do
  corpus=build/fuzz/corpus-$name
  mkdir -p "$corpus"
  inputs=(fuzz/seeds/$name)
  [ -d fuzz/regressions/$name ] && inputs+=(fuzz/regressions/$name)
  max_len=8192
  [ "$name" = fast_path ] && max_len=65536
  echo "fuzzing $name for ${seconds}s"
  if ! ./build/fuzz/bin/textfilter_${name}_fuzz -max_total_time="$seconds" -max_len=$max_len \
      -timeout=60 -print_final_stats=1 -artifact_prefix=build/fuzz/findings/$name- "$corpus" "${inputs[@]}" \
      > build/fuzz/$name.log 2>&1; then
    tail -n 60 build/fuzz/$name.log >&2
    echo "fuzzer $name found a fault: build/fuzz/findings/" >&2
    exit 1
  fi
  grep -E "^stat::(number_of_executed_units|average_exec_per_sec)|DONE" build/fuzz/$name.log | tr '\n' ' '
  echo
done
