#!/usr/bin/python3
"""CPU time of the Python package against Python's own open().read(), every family.

    /usr/bin/python3 bench/python_bench.py [--mb 32] [--small 2000] [--rounds 3] [--sets a,b]
                                           [--charset]

For each family (cp1252, cp1251, cp1255, Shift-JIS, EUC-JP, ISO-2022-JP, GBK, Big5,
cp949, UTF-8 of CJK and of Latin text, UTF-16LE with its byte-order mark, IBM037), a
document of about --mb MB of text in lines of mixed length: iterating textfilter.open()
over it (segments), textfilter.convert() on its path, and open(path, encoding=...).read().
Then --small documents of 1 KB each (none for 0), converted one by one with
textfilter.convert() and read with open().read(). Figures are the best of --rounds, in CPU
seconds of this process (time.process_time), and ms a document for the small ones, each
with its ratio and the target it is held to (convert at most open().read(); iterating at
most 1.5x convert; a small document at most 2x open().read()). The documents are written
to a temporary directory and removed afterwards. --sets picks families by their names
below. The package is given each document's file type, or with --charset the codec name
Python is given (charset="gbk"), which for EUC-JP, GBK and cp949 names a set beyond the
file types' rows.
"""
import argparse
import os
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "python"))
os.environ.setdefault("TEXTFILTER_LIBRARY", os.path.join(here, "..", "build", "default", "lib"))

import textfilter  # noqa: E402

LATIN = "Caf\u00e9 na\u00efve \u20ac5 r\u00e9sum\u00e9 \u00e0 la cr\u00e8me, \"quoted\"; "
CYRILLIC = "\u0416\u0438\u0437\u043d\u044c \u043f\u0440\u0435\u043a\u0440\u0430\u0441\u043d\u0430, 42 \u0433\u043e\u0434\u0430. "
HEBREW = "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd, \u05e1\u05e4\u05e8 12 \u05d3\u05e3. "
JAPANESE = "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3001\u30ab\u30bf\u30ab\u30ca\u3068 kana 7 \u3002"
HALF_WIDTH = "\uff76\uff80\uff76\uff85 "
CHINESE = "\u4e2d\u6587\u7684\u6587\u7ae0\uff0c\u6c49\u5b57 2024 \u5e74\u3002"
TRADITIONAL = "\u4e2d\u6587\u7684\u6587\u7ae0\uff0c\u6f22\u5b57 2024 \u5e74\u3002"
KOREAN = "\ud55c\uad6d\uc5b4 \ubb38\uc7a5, \uae00\uc790 15 \uac1c. "
MIXED = "Stra\u00dfe \u65e5\u672c \u0416\u0438\u0437\u043d\u044c \u03b1\u03b2 "

# name, textfilter type, Python codec, words, what goes before the document's bytes
SETS = [
    ("cp1252", "cp1252", "cp1252", LATIN, b""),
    ("cp1251", "cp1251", "cp1251", CYRILLIC, b""),
    ("cp1255", "cp1255", "cp1255", HEBREW, b""),
    ("shift_jis", "shift_jis", "shift_jis", JAPANESE + HALF_WIDTH, b""),
    ("euc-jp", "euc-jp", "euc_jp", JAPANESE + HALF_WIDTH, b""),
    ("iso-2022-jp", "iso-2022-jp", "iso2022_jp", JAPANESE, b""),
    ("gbk", "gbk", "gbk", CHINESE, b""),
    ("big5", "big5", "big5", TRADITIONAL, b""),
    ("cp949", "cp949", "cp949", KOREAN, b""),
    ("utf-8 cjk", "utf-8", "utf-8", JAPANESE + CHINESE + KOREAN, b""),
    ("utf-8 latin", "utf-8", "utf-8", LATIN + "plain ascii words and more of them, ", b""),
    ("utf-16le", "unicode", "utf-16", MIXED, b"\xff\xfe"),
    ("ibm037", "ebcdic-37", "cp037", LATIN.replace("\u20ac", "$"), b""),
]

TARGET_CONVERT, TARGET_ITERATE, TARGET_SMALL = 1.0, 1.5, 2.0


def document(words: str, size: int, codec: str, mark: bytes) -> bytes:
    """About size bytes of numbered lines, 20 to 170 characters long, CR LF ended (a
    stateful codec encodes each line whole, so each line returns to ASCII)."""
    lines = [mark]
    total = len(mark)
    i = 0
    encode_as = "utf-16-le" if codec == "utf-16" else codec
    while total < size:
        line = (words * (1 + i % 9))[: 20 + (i * 37) % 150] + str(i)
        data = (line + "\r\n").encode(encode_as)
        lines.append(data)
        total += len(data)
        i += 1
    return b"".join(lines)


def small_document(words: str, index: int, codec: str, mark: bytes) -> bytes:
    """About 1 KB, cut at a line end so that both readers read the same characters."""
    data = document(words + str(index), 1024, codec, mark)
    end = data.rfind("\r\n".encode("utf-16-le" if codec == "utf-16" else codec), 0, 1100)
    return data[:end + (4 if codec == "utf-16" else 2)] if end > 0 else data


def best(rounds: int, work) -> float:
    times = []
    for _ in range(rounds):
        start = time.process_time()
        work()
        times.append(time.process_time() - start)
    return min(times)


def iterate(path: str, named: dict) -> None:
    with textfilter.open(path, **named) as reader:
        for _segment in reader:
            pass


def verdict(ratio: float, target: float) -> str:
    return "ok" if ratio <= target else "over"


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, default=32)
    parser.add_argument("--small", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--sets", default="", help="comma-separated names (default: all)")
    parser.add_argument("--charset", action="store_true",
                        help="name each document's set in Python's words (charset=CODEC), "
                             "not by its file type")
    options = parser.parse_args()
    chosen = [s for s in SETS if not options.sets or s[0] in options.sets.split(",")]
    with tempfile.TemporaryDirectory() as directory:
        print(f"{'set':<12} {'MB':>5} {'iterate s':>10} {'convert s':>10} {'read s':>8}"
              f" {'convert/read':>13} {'(<=1.0)':>7} {'iterate/convert':>16} {'(<=1.5)':>7}")
        for name, type_name, codec, words, mark in chosen:
            named = {"charset": codec} if options.charset else {"type": type_name}
            path = os.path.join(directory, "big-" + name.replace(" ", "-"))
            with open(path, "wb") as file:
                file.write(document(words, int(options.mb * 1e6), codec, mark))
            size = os.path.getsize(path) / 1e6
            iterated = best(options.rounds, lambda: iterate(path, named))
            converted = best(options.rounds, lambda: textfilter.convert(path, **named))
            read = best(options.rounds, lambda: open(path, encoding=codec, newline="").read())
            print(f"{name:<12} {size:>5.1f} {iterated:>10.3f} {converted:>10.3f} {read:>8.3f}"
                  f" {converted / read:>13.2f} {verdict(converted / read, TARGET_CONVERT):>7}"
                  f" {iterated / converted:>16.2f} {verdict(iterated / converted, TARGET_ITERATE):>7}")
        if options.small <= 0:
            return
        print()
        print(f"{'set':<12} {'documents':>9} {'convert ms':>11} {'read ms':>8} {'ratio':>6}"
              f" {'(<=2.0)':>7}")
        for name, type_name, codec, words, mark in chosen:
            named = {"charset": codec} if options.charset else {"type": type_name}
            paths = []
            for i in range(options.small):
                path = os.path.join(directory, f"small-{name.replace(' ', '-')}-{i}")
                with open(path, "wb") as file:
                    file.write(small_document(words, i, codec, mark))
                paths.append(path)
            converted = best(options.rounds,
                             lambda: [textfilter.convert(path, **named) for path in paths])
            read = best(options.rounds, lambda: [open(path, encoding=codec, newline="").read()
                                                 for path in paths])
            n = len(paths)
            print(f"{name:<12} {n:>9} {converted / n * 1e3:>11.4f} {read / n * 1e3:>8.4f}"
                  f" {converted / read:>6.2f} {verdict(converted / read, TARGET_SMALL):>7}")


if __name__ == "__main__":
    main()
