#!/usr/bin/python3
"""CPU time of the Python package against Python's own open().read().

    /usr/bin/python3 bench/python_bench.py [--mb 32] [--small 2000] [--rounds 3]

For each of cp1252, Shift-JIS and UTF-8, a document of about --mb MB of text in lines of
mixed length: iterating textfilter.open() over it (segments), textfilter.convert() on its
path, and open(path, encoding=...).read(). Then --small documents of 1 KB each, converted
one by one with textfilter.convert() and read with open().read(). Figures are the best of
--rounds, in CPU seconds of this process (time.process_time), and ms a document for the
small ones. The documents are written to a temporary directory and removed afterwards.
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

SETS = [("cp1252", "cp1252", "Caf\u00e9 na\u00efve \u20ac5 r\u00e9sum\u00e9 "),
        ("shift_jis", "shift_jis", "\u65e5\u672c\u8a9e\u306e\u6587\u7ae0 kana \u30ab\u30bf\u30ab\u30ca "),
        ("utf-8", "utf-8", "Stra\u00dfe \u65e5\u672c \u0416\u0438\u0437\u043d\u044c \u03b1\u03b2 ")]


def document(words: str, size: int, codec: str) -> bytes:
    lines = []
    total = 0
    i = 0
    while total < size:
        line = (words * (1 + i % 9))[: 20 + (i * 37) % 150] + str(i)
        data = (line + "\r\n").encode(codec)
        lines.append(data)
        total += len(data)
        i += 1
    return b"".join(lines)


def best(rounds: int, work) -> float:
    times = []
    for _ in range(rounds):
        start = time.process_time()
        work()
        times.append(time.process_time() - start)
    return min(times)


def iterate(path: str, type_name: str) -> None:
    with textfilter.open(path, type_name) as reader:
        for _segment in reader:
            pass


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, default=32)
    parser.add_argument("--small", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as directory:
        print(f"{'set':<10} {'MB':>5} {'iterate s':>10} {'convert s':>10} {'open().read() s':>16}"
              f" {'iterate/read':>13} {'convert/read':>13}")
        for type_name, codec, words in SETS:
            path = os.path.join(directory, "big-" + codec)
            with open(path, "wb") as file:
                file.write(document(words, int(options.mb * 1e6), codec))
            size = os.path.getsize(path) / 1e6
            iterated = best(options.rounds, lambda: iterate(path, type_name))
            converted = best(options.rounds, lambda: textfilter.convert(path, type_name))
            read = best(options.rounds, lambda: open(path, encoding=codec, newline="").read())
            print(f"{type_name:<10} {size:>5.1f} {iterated:>10.3f} {converted:>10.3f} {read:>16.3f}"
                  f" {iterated / read:>13.1f} {converted / read:>13.1f}")
        print()
        print(f"{'set':<10} {'documents':>9} {'convert ms':>11} {'open().read() ms':>17} {'ratio':>6}")
        for type_name, codec, words in SETS:
            paths = []
            for i in range(options.small):
                path = os.path.join(directory, f"small-{codec}-{i}")
                with open(path, "wb") as file:
                    file.write(document(words + str(i), 1000, codec)[:1024])
                paths.append(path)
            # a Shift-JIS cut at 1 KB may split a character: both sides read the same bytes
            converted = best(options.rounds,
                             lambda: [textfilter.convert(path, type_name) for path in paths])
            read = best(options.rounds, lambda: [open(path, encoding=codec, errors="replace",
                                                      newline="").read() for path in paths])
            n = len(paths)
            print(f"{type_name:<10} {n:>9} {converted / n * 1e3:>11.4f} {read / n * 1e3:>17.4f}"
                  f" {converted / read:>6.1f}")


if __name__ == "__main__":
    main()
