#!/usr/bin/env bash
# The command against iconv(1) on the same large files, whole runs: the median CPU time
# (user + system) of five runs each, output to /dev/null.
# Usage: bench/command-vs-iconv.sh [COMMAND] [DIRECTORY]
set -euo pipefail
cd "$(dirname "$0")/.."
command=${1:-build/default/bin/textfilter}
directory=${2:-${TMPDIR:-/tmp}/textfilter-bench}
[ -f "$directory/families" ] || /usr/bin/python3 bench/make_texts.py "$directory"

# The median of five runs' CPU seconds.
cpu() {
  local times=() t
  for _ in 1 2 3 4 5; do
    t=$( { TIMEFORMAT='%U %S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}')
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n 3p
}

printf '%-12s %8s %12s %10s %8s\n' family MB textfilter iconv ratio
while read -r name type iconv_name _; do
  file=$directory/$name.txt
  megabytes=$(awk -v b="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", b / 1e6 }')
  ours=$(cpu "$command" -q -T "$type" "$file")
  theirs=$(cpu iconv -f "$iconv_name" -t UTF-8 "$file")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
  printf '%-12s %8s %11ss %9ss %8s\n' "$name" "$megabytes" "$ours" "$theirs" "$ratio"
done < "$directory/families"
