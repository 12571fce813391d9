#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and uses it as a user and a host developer
# would: the installed command, its RUNPATH, the manual page, and the example host built
# once with pkg-config and once with find_package.
# Usage: scripts/check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
expected=$(cat "$source/samples/shift_jis.utf8")

# The installed command runs from its prefix.
[ "$("$prefix/bin/textfilter" -T shift_jis "$source/samples/shift_jis.txt")" = "$expected" ] ||
  fail "the installed command does not convert"

# Every built and installed binary finds its libraries relative to itself, and nothing else
# (an empty entry is the working directory; an absolute one is this machine's).
while IFS= read -r -d '' binary; do
  file "$binary" 2>/dev/null | grep -q ELF || readelf -h "$binary" >/dev/null 2>&1 || continue
  runpath=$(readelf -d "$binary" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
  [ -z "$runpath" ] && continue
  IFS=: read -r -a entries <<< "$runpath:"
  for entry in "${entries[@]}"; do
    case $entry in
      '$ORIGIN'|'$ORIGIN/'*) ;;
      *) fail "$binary: RUNPATH entry '$entry' in '$runpath'" ;;
    esac
  done
  [[ $runpath == *: || $runpath == :* || $runpath == *::* ]] && fail "$binary: empty RUNPATH entry"
done < <(find "$prefix" "$build/bin" "$build/lib" -type f \( -name '*.so*' -o -path '*/bin/*' \) -print0)

# The Python package, installed in the prefix's site directory, finds the installed
# libraries from where it lies (no TEXTFILTER_LIBRARY, no library path).
site=$(dirname "$(find "$prefix" -path '*-packages/textfilter/__init__.py')")
[ "$(env -u TEXTFILTER_LIBRARY PYTHONPATH="$(dirname "$site")" /usr/bin/python3 -m textfilter \
      -T shift_jis "$source/samples/shift_jis.txt")" = "$expected" ] ||
  fail "the installed Python package does not convert"

[ -f "$prefix/share/man/man1/textfilter.1" ] || fail "no manual page"
grep -q '^\.SH "EXIT STATUS"' "$prefix/share/man/man1/textfilter.1" || fail "manual page without EXIT STATUS"
grep -q 'TEXTFILTER_VERSION_STRING' "$prefix/include/textfilter/textfilter.h" || fail "header without version"

# The example host, with pkg-config.
pcdir=$(dirname "$(find "$prefix" -name textfilter.pc)")
cp -r "$source/examples" "$work/by-pkg-config"
PKG_CONFIG_PATH=$pcdir make -s -C "$work/by-pkg-config" >/dev/null
[ "$("$work/by-pkg-config/print_text" "$source/samples/shift_jis.txt" japanese-shiftjis)" = "$expected" ] ||
  fail "the example built with pkg-config does not convert"

# The example host, with find_package.
cmake -S "$source/examples" -B "$work/by-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/by-cmake" >/dev/null
[ "$("$work/by-cmake/print_text" "$source/samples/utf-16le-mark.txt" unicode)" = "$(cat "$source/samples/utf-16le-mark.utf8")" ] ||
  fail "the example built with find_package does not convert"
echo "install, pkg-config and find_package: ok"
