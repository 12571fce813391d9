#!/usr/bin/env bash
# Instructions a byte, counted by callgrind (the same count on a busy machine): the command
# and iconv(1) on the first 4 MB of each family's file, output to /dev/null.
# Usage: bench/instructions.sh [COMMAND] [DIRECTORY]
set -euo pipefail
cd "$(dirname "$0")/.."
command=${1:-build/default/bin/textfilter}
directory=${2:-${TMPDIR:-/tmp}/textfilter-bench}
[ -f "$directory/families" ] || /usr/bin/python3 bench/make_texts.py "$directory"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The instructions callgrind counts for a whole run.
count() {
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$@" >/dev/null 2>"$work/err"
  sed -n 's/^summary: //p' "$work/out"
}

printf '%-12s %14s %10s %8s\n' family textfilter iconv ratio
while read -r name type iconv_name _; do
  head -c 4000000 "$directory/$name.txt" > "$work/in"
  bytes=$(stat -c %s "$work/in")
  ours=$(count "$command" -q -T "$type" "$work/in")
  theirs=$(count iconv -f "$iconv_name" -t UTF-8 -c "$work/in")
  awk -v a="$ours" -v b="$theirs" -v n="$bytes" -v f="$name" \
    'BEGIN { printf "%-12s %13.1f/B %9.1f/B %8.2f\n", f, a / n, b / n, a / b }'
done < "$directory/families"
