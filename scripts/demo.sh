#!/usr/bin/env bash
# Shows every sample: what the open decided (--info), then its text as UTF-8.
# Usage: scripts/demo.sh [COMMAND]   (default: the built command)
set -euo pipefail
cd "$(dirname "$0")/.."
command=${1:-build/default/bin/textfilter}
while read -r name type; do
  case $name in ''|'#'*) continue ;; esac
  printf '==== samples/%s.txt (-T %s)\n' "$name" "$type"
  "$command" --info -T "$type" "samples/$name.txt" | sed -n '/^values\|^decoder\|^detected\|^reported\|^right-to-left/p'
  "$command" -T "$type" "samples/$name.txt"
  printf '\n\n'
done < samples/samples.list
