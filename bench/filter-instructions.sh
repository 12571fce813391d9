#!/usr/bin/env bash
# Instructions a byte and a delivered unit, counted by callgrind, of the filter alone (an
# in-memory host file, routines that count) and of the limit loop (one indirect call of the
# same routine a unit), on 8 MB of each family. Each figure is less a run that only loads
# the text; the limit's is the filter run and the loop together, less the filter run.
# Usage: bench/filter-instructions.sh [DIRECTORY]
set -euo pipefail
cd "$(dirname "$0")/.."
compare=build/default/bin/textfilter_compare
directory=${1:-${TMPDIR:-/tmp}/textfilter-bench}
[ -f "$directory/families" ] || /usr/bin/python3 bench/make_texts.py "$directory"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$@" >"$work/stdout" 2>"$work/err"
  sed -n 's/^summary: //p' "$work/out"
}

printf '%-12s %10s %10s %12s %12s\n' family filter/B filter/unit limit/unit filter/limit
while read -r name _; do
  base=$(count "$compare" "$directory" --only none "$name")
  filter=$(( $(count "$compare" "$directory" --only filter "$name") - base ))
  read -r bytes units < "$work/stdout"
  both=$(( $(count "$compare" "$directory" --only limit "$name") - base ))
  awk -v f="$filter" -v b="$both" -v n="$bytes" -v u="$units" -v name="$name" \
    'BEGIN { l = b - f; printf "%-12s %10.1f %10.1f %12.1f %12.2f\n", name, f / n, f / u, l / u, l / f }'
done < "$directory/families"
