#!/usr/bin/env bash
# The command against iconv(1) and uconv on the same large files, whole runs to /dev/null:
# CPU time (user + system), the median of RUNS runs each (default 5), the three interleaved
# run by run, so that a busy moment of the machine falls on all three alike. The command is
# given each file's type (-T TYPE), or with --iconv-names iconv's own words for it
# (-f NAME -t UTF-8, the name iconv is given). With PIN=CPU every run is held to that
# processor (taskset), which a shared machine's other work then disturbs least.
# Usage: [RUNS=N] [PIN=CPU] bench/command-vs-peers.sh [--iconv-names] [COMMAND] [DIRECTORY]
set -euo pipefail
cd "$(dirname "$0")/.."
iconv_names=0
if [ "${1:-}" = --iconv-names ]; then iconv_names=1; shift; fi
command=${1:-build/default/bin/textfilter}
directory=${2:-${TMPDIR:-/tmp}/textfilter-bench}
runs=${RUNS:-5}
pin=()
if [ -n "${PIN:-}" ]; then pin=(taskset -c "$PIN"); fi
[ -f "$directory/families" ] || /usr/bin/python3 bench/make_texts.py "$directory"
command -v uconv >/dev/null || { echo "uconv not found (package icu-devtools)" >&2; exit 2; }

# One run's CPU seconds.
cpu() {
  { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}'
}
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-12s %6s %10s %8s %8s %9s %9s\n' family MB textfilter iconv uconv /iconv /uconv
while read -r name type iconv_name icu_name; do
  file=$directory/$name.txt
  megabytes=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1e6 }')
  ours=() theirs=() icu=()
  for _ in $(seq "$runs"); do
    if [ "$iconv_names" = 1 ]; then
      ours+=("$(cpu "${pin[@]}" "$command" -q -f "$iconv_name" -t UTF-8 "$file")")
    else
      ours+=("$(cpu "${pin[@]}" "$command" -q -T "$type" "$file")")
    fi
    theirs+=("$(cpu "${pin[@]}" iconv -f "$iconv_name" -t UTF-8 "$file")")
    icu+=("$(cpu "${pin[@]}" uconv -f "$icu_name" -t UTF-8 "$file")")
  done
  a=$(median "${ours[@]}") b=$(median "${theirs[@]}") c=$(median "${icu[@]}")
  awk -v n="$name" -v m="$megabytes" -v a="$a" -v b="$b" -v c="$c" \
    'BEGIN { printf "%-12s %6s %9.3fs %7.3fs %7.3fs %9.2f %9.2f\n", n, m, a, b, c, a / b, a / c }'
done < "$directory/families"
