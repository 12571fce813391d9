#!/usr/bin/env bash
# One 1 KB file of each family: the command against iconv(1), wall time, the median of
# RUNS runs each (default 30), interleaved run by run; and, with --instructions, the
# instructions of one run of each under callgrind. The command runs twice over: given the
# file type (-T), and given iconv's own words (-f NAME -t UTF-8, the name iconv is given).
# Usage: bench/small-file.sh [--instructions] [COMMAND] [DIRECTORY]
set -euo pipefail
cd "$(dirname "$0")/.."
instructions=0
if [ "${1:-}" = --instructions ]; then instructions=1; shift; fi
command=${1:-build/default/bin/textfilter}
directory=${2:-${TMPDIR:-/tmp}/textfilter-small}
runs=${RUNS:-30}

/usr/bin/python3 - "$directory" <<'PY'
import pathlib, random, sys
directory = pathlib.Path(sys.argv[1])
directory.mkdir(parents=True, exist_ok=True)
words = {
    "latin": "the quick brown fox jumps over lazy dog café naïve résumé über straße garçon",
    "ascii": "the quick brown fox jumps over the lazy dog, 12 times; then (again) it rests.",
    "japanese": "日本語 の テキスト です 東京 大阪 漢字 ひらがな カタカナ 文章 今日 天気",
    "chinese": "中文 文本 第二 北京 上海 汉字 简体 今天 天气 很好 我们 你们",
    "traditional": "中文 文本 第二 臺北 香港 漢字 繁體 今天 天氣 很好 我們 你們",
    "korean": "한국어 텍스트 둘째 줄 서울 부산 오늘 날씨 좋다 우리 사람",
}
families = [  # file, words, Python codec
    ("cp1252", "latin", "cp1252"), ("shift_jis", "japanese", "cp932"),
    ("euc-jp", "japanese", "euc_jp"), ("gbk", "chinese", "gbk"),
    ("big5", "traditional", "big5"), ("cp949", "korean", "cp949"),
    ("utf-8", "japanese", "utf-8"), ("utf-16le", "latin", "utf-16-le"),
    ("ibm037", "latin", "cp037"), ("ascii", "ascii", "ascii"),
]
random.seed(1)
for name, key, codec in families:
    vocabulary = words[key].split()
    data = b""
    while True:
        line = " ".join(random.choice(vocabulary) for _ in range(random.randint(6, 12))) + "\r\n"
        encoded = line.encode(codec)
        if len(data) + len(encoded) > 1024:
            break
        data += encoded
    (directory / (name + ".txt")).write_bytes(data)
PY

# file, the command's type, iconv's name
families="cp1252 western-ansi-1252 CP1252
shift_jis japanese-shiftjis CP932
euc-jp japanese-euc EUC-JP
gbk chinese-gb GBK
big5 chinese-big5 CP950
cp949 korean-hangul CP949
utf-8 utf8-text UTF-8
utf-16le unicode UTF-16LE
ibm037 ebcdic-37 IBM037
ascii ascii-7bit ASCII"

if [ $instructions = 1 ]; then
  count() {
    local out
    out=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1
    callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
    rm -f "$out"
  }
  printf '%-10s %14s %14s %14s %7s %7s\n' family "textfilter -T" "textfilter -f" iconv "-T" "-f"
  while read -r name type iconv_name; do
    file=$directory/$name.txt
    ours=$(count "$command" -q -T "$type" "$file")
    named=$(count "$command" -q -f "$iconv_name" -t UTF-8 "$file")
    theirs=$(count iconv -f "$iconv_name" -t UTF-8 "$file")
    printf '%-10s %14s %14s %14s %7.2f %7.2f\n' "$name" "$ours" "$named" "$theirs" \
      "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')" \
      "$(awk -v a="$named" -v b="$theirs" 'BEGIN { print a / b }')"
  done <<< "$families"
  exit 0
fi

# Wall time of each run, spawned directly (the same cost for both), output to /dev/null.
/usr/bin/python3 - "$command" "$directory" "$runs" <<PY
import os, statistics, sys, time
command, directory, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
families = [line.split() for line in """$families""".splitlines()]
null = os.open(os.devnull, os.O_WRONLY)

def wall(argv):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    _, status = os.waitpid(pid, 0)
    if status != 0:
        sys.exit(f"{argv} failed ({status})")
    return (time.perf_counter_ns() - start) / 1e6

iconv = "/usr/bin/iconv"
print(f"{'family':<10} {'textfilter -T':>13} {'textfilter -f':>13} {'iconv':>7} {'-T':>5} {'-f':>5}"
      f"   (ms, median of {runs})")
for name, file_type, iconv_name in families:
    path = os.path.join(directory, name + ".txt")
    ours, named, theirs = [], [], []
    for _ in range(runs):
        ours.append(wall([command, "-q", "-T", file_type, path]))
        named.append(wall([command, "-q", "-f", iconv_name, "-t", "UTF-8", path]))
        theirs.append(wall([iconv, "-f", iconv_name, "-t", "UTF-8", path]))
    a, n, b = statistics.median(ours), statistics.median(named), statistics.median(theirs)
    print(f"{name:<10} {a:>13.2f} {n:>13.2f} {b:>7.2f} {a / b:>5.2f} {n / b:>5.2f}")
PY
