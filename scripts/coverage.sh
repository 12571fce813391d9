#!/usr/bin/env bash
# Line coverage of the filter's sources (src/) and of the host library's (hostlib/) reached
# by the fuzzers: builds them with
# clang's source-based coverage, runs each once over its seeds and the corpus it has grown
# (build/fuzz/corpus-NAME, from scripts/fuzz.sh), and prints llvm-cov's report.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset coverage >/dev/null
cmake --build --preset coverage
out=build/coverage/profiles
rm -rf "$out"
mkdir -p "$out"
objects=()
for name in host metamorphic restore differential fast_path utf_reference reader names direct_path; do
  binary=build/coverage/bin/textfilter_${name}_fuzz
  inputs=(fuzz/seeds/$name)
  [ -d fuzz/regressions/$name ] && inputs+=(fuzz/regressions/$name)
  [ -d build/fuzz/corpus-$name ] && inputs+=(build/fuzz/corpus-$name)
  LLVM_PROFILE_FILE="$out/$name-%p.profraw" "$binary" -runs=0 "${inputs[@]}" >/dev/null 2>&1
  objects+=(-object "$binary")
done
llvm-profdata merge -sparse "$out"/*.profraw -o "$out/all.profdata"
llvm-cov report "${objects[@]:1}" -instr-profile="$out/all.profdata" "$PWD/src" "$PWD/hostlib"
