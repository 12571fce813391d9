#!/usr/bin/env bash
# Installs a build tree into a fresh prefix and uses it as a user, a host developer and a
# packager would: the installed command, its RUNPATH, the Python package and its metadata,
# the symbol versions, the documentation and manual pages, both pkg-config modules, and the
# two example hosts built once with pkg-config and once with find_package.
# Usage: scripts/check-install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "check-install: $*" >&2; exit 1; }
# Whether a command's whole output matches a pattern. Not "command | grep -q": under
# pipefail, grep leaving at its first match can fail the command with SIGPIPE.
prints() { local pattern=$1 output; shift; output=$("$@" 2>/dev/null) || true; grep -q -- "$pattern" <<< "$output"; }
expected=$(cat "$source/samples/shift_jis.utf8")

# The installed command runs from its prefix.
[ "$("$prefix/bin/textfilter" -T shift_jis "$source/samples/shift_jis.txt")" = "$expected" ] ||
  fail "the installed command does not convert"

# Every built and installed binary finds its libraries relative to itself, and nothing else
# (an empty entry is the working directory; an absolute one is this machine's).
while IFS= read -r -d '' binary; do
  prints ELF file "$binary" || readelf -h "$binary" >/dev/null 2>&1 || continue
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
# libraries from where it lies (no TEXTFILTER_LIBRARY, no library path), and python3 -m
# textfilter runs the installed command beside them, not another textfilter on PATH.
site=$(dirname "$(find "$prefix" -path '*-packages/textfilter/__init__.py')")
[ "$(env -u TEXTFILTER_LIBRARY PYTHONPATH="$(dirname "$site")" /usr/bin/python3 -c \
      'import sys, textfilter; sys.stdout.write(textfilter.convert(sys.argv[1], "shift_jis"))' \
      "$source/samples/shift_jis.txt")" = "$expected" ] ||
  fail "the installed Python package does not convert"
# Where the build made the C module of the package's str and Segments, the installed
# package loads its own installed copy.
if compgen -G "$build/lib/_text_objects*.so" >/dev/null; then
  loaded=$(env -u TEXTFILTER_LIBRARY PYTHONPATH="$(dirname "$site")" /usr/bin/python3 -c \
    'import textfilter.reader as r; print(r._objects.__file__ if r._objects else "none")')
  [[ $loaded == "$site"/_text_objects*.so ]] || fail "the installed package loads no C module of its own ($loaded)"
fi
mkdir "$work/elsewhere"
printf '#!/bin/sh\necho "another textfilter"\nexit 99\n' > "$work/elsewhere/textfilter"
chmod +x "$work/elsewhere/textfilter"
module() {
  env -u TEXTFILTER_LIBRARY -u TEXTFILTER_COMMAND PATH="$work/elsewhere:$PATH" \
    PYTHONPATH="$(dirname "$site")" /usr/bin/python3 -m textfilter "$@"
}
[ "$(module -T shift_jis "$source/samples/shift_jis.txt")" = "$expected" ] ||
  fail "python3 -m textfilter does not run the installed command"
[ "$(module --version)" = "$("$prefix/bin/textfilter" --version)" ] ||
  fail "python3 -m textfilter --version is not the installed command's"

# The package's metadata answers from the install prefix, with the libraries' version, and
# the package is marked as typed.
version=$(sed -n 's/^#define TEXTFILTER_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/textfilter/textfilter.h")
[ "$(env -u TEXTFILTER_LIBRARY PYTHONPATH="$(dirname "$site")" /usr/bin/python3 -c \
      'import importlib.metadata, textfilter; print(importlib.metadata.version("textfilter"), textfilter.__version__)')" \
  = "$version $version" ] || fail "importlib.metadata.version(\"textfilter\") or __version__ is not $version"
[ -f "$site/py.typed" ] || fail "no py.typed"
record=$(find "$(dirname "$site")" -path "*/textfilter-$version.dist-info/RECORD")
[ -n "$record" ] || fail "no RECORD in the package's dist-info"
grep -q '^textfilter/__init__\.py,sha256=' "$record" || fail "RECORD lists no textfilter/__init__.py"
(cd "$(dirname "$site")" && cut -d, -f1 "$record" | while read -r listed; do [ -f "$listed" ] || exit 1; done) ||
  fail "RECORD lists a file that was not installed"

# Both libraries carry their version node on every export.
for pair in libtextfilter.so.1:TEXTFILTER_1 libtextfilter-host.so.1:TEXTFILTER_HOST_1; do
  library=$(find "$prefix" -name "${pair%%:*}" | head -n 1)
  [ -n "$library" ] || fail "no ${pair%%:*}"
  prints " ${pair#*:} " objdump -T "$library" || fail "$library: no version node ${pair#*:}"
  unversioned=$(objdump -T "$library" | grep -v '\*UND\*' | awk '/ DF / && $(NF-1) != "'"${pair#*:}"'"')
  [ -z "$unversioned" ] || fail "$library: exports outside ${pair#*:}: $unversioned"
done

# Documentation: README, licence and changelog (when the tree has one), the section-3 pages.
doc=$prefix/share/doc/textfilter
for file in README.md LICENSE ARCHITECTURE.md; do
  [ -f "$doc/$file" ] || fail "no $doc/$file"
done
[ ! -f "$source/NEWS" ] || [ -f "$doc/NEWS" ] || fail "no $doc/NEWS"
for page in UTTextOpen UTTextNext UTTextReadText UTTextSeek UTTextClose HostFile UTOpenFileHost UTOpenMemoryHost; do
  [ -f "$prefix/share/man/man3/$page.3" ] || fail "no man3 page $page"
  MANPATH=$prefix/share/man man -w 3 "$page" >/dev/null 2>&1 || [ ! -x "$(command -v man)" ] ||
    fail "man 3 $page does not find its page"
done

# pkg-config: a reader host links the host library alone; a host that calls the filter
# links both.
pcdir=$(dirname "$(find "$prefix" -name textfilter.pc)")
host_libs=$(PKG_CONFIG_PATH=$pcdir pkg-config --libs textfilter-host)
[[ " $host_libs " == *" -ltextfilter-host "* && " $host_libs " != *" -ltextfilter "* ]] ||
  fail "pkg-config --libs textfilter-host gives '$host_libs'"
filter_libs=$(PKG_CONFIG_PATH=$pcdir pkg-config --libs textfilter)
[[ " $filter_libs " == *" -ltextfilter "* ]] || fail "pkg-config --libs textfilter gives '$filter_libs'"
[ "$(PKG_CONFIG_PATH=$pcdir pkg-config --modversion textfilter-host)" = "$version" ] ||
  fail "textfilter-host.pc is not version $version"

[ -f "$prefix/share/man/man1/textfilter.1" ] || fail "no manual page"
grep -q '^\.SH "EXIT STATUS"' "$prefix/share/man/man1/textfilter.1" || fail "manual page without EXIT STATUS"
grep -q 'TEXTFILTER_VERSION_STRING' "$prefix/include/textfilter/textfilter.h" || fail "header without version"

# The example hosts, with pkg-config. The reader host needs nothing of the filter's at link
# time: it loads the filter beside the host library.
cp -r "$source/examples" "$work/by-pkg-config"
PKG_CONFIG_PATH=$pcdir make -s -C "$work/by-pkg-config" >/dev/null
[ "$("$work/by-pkg-config/print_text" "$source/samples/shift_jis.txt" japanese-shiftjis)" = "$expected" ] ||
  fail "the example built with pkg-config does not convert"
prints 'NEEDED.*\[libtextfilter\.so' readelf -d "$work/by-pkg-config/read_text" &&
  fail "read_text links the filter"
[ "$("$work/by-pkg-config/read_text" "$source/samples/shift_jis.txt" japanese-shiftjis)" = "$expected" ] ||
  fail "the reader example built with pkg-config does not convert"

# The example host, with find_package.
cmake -S "$source/examples" -B "$work/by-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/by-cmake" >/dev/null
[ "$("$work/by-cmake/print_text" "$source/samples/utf-16le-mark.txt" unicode)" = "$(cat "$source/samples/utf-16le-mark.utf8")" ] ||
  fail "the example built with find_package does not convert"
[ "$("$work/by-cmake/read_text" "$source/samples/utf-16le-mark.txt" unicode)" = "$(cat "$source/samples/utf-16le-mark.utf8")" ] ||
  fail "the reader example built with find_package does not convert"
echo "install, pkg-config and find_package: ok"
