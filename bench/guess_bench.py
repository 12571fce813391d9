#!/usr/bin/python3
"""Accuracy and time a file of character-set guesses on the guess set (tests/guess-set).

    /usr/bin/python3 bench/guess_bench.py [DIR] [--verbose]

For each file of DIR/MANIFEST: our guess (UTGuessText, and the reader's open without a
type), uchardet alone, charset-normalizer and chardet (when installed). A guess is right
when the text it reads equals the text of the file's own set (so an equivalent set, cp1252
for ISO-8859-1 text, counts); the truth is read by the reader with the manifest's type and
request, the peers' guesses by Python's codecs. Times are the best of five a file, of the
guess alone, in this process.
"""
import ctypes
import os
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "python"))
os.environ.setdefault("TEXTFILTER_LIBRARY", os.path.join(here, "..", "build", "default", "lib"))

import textfilter  # noqa: E402
from textfilter import guess as tg  # noqa: E402

try:
    import charset_normalizer
except ImportError:
    charset_normalizer = None
try:
    import chardet
except ImportError:
    chardet = None


def manifest(directory):
    rows = []
    with open(os.path.join(directory, "MANIFEST")) as stream:
        for line in stream:
            if line.startswith("#") or not line.strip():
                continue
            rows.append(line.rstrip("\n").split("\t"))
    return rows


def truth(path, file_type, request):
    return textfilter.convert(path, file_type, None if request == "-" else request)


def uchardet_name():
    u = ctypes.CDLL("libuchardet.so.0")
    u.uchardet_new.restype = ctypes.c_void_p
    u.uchardet_get_charset.restype = ctypes.c_char_p
    u.uchardet_get_charset.argtypes = [ctypes.c_void_p]
    u.uchardet_handle_data.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
    u.uchardet_data_end.argtypes = [ctypes.c_void_p]
    u.uchardet_delete.argtypes = [ctypes.c_void_p]

    def name(data):
        h = u.uchardet_new()
        u.uchardet_handle_data(h, data, len(data))
        u.uchardet_data_end(h)
        found = u.uchardet_get_charset(h).decode()
        u.uchardet_delete(h)
        return found or None
    return name


def python_reads(data, name):
    if not name:
        return None
    try:
        return data.decode(name)
    except (LookupError, UnicodeError):
        return None


def timed(function, data, rounds=5):
    best = None
    result = None
    for _ in range(rounds):
        start = time.perf_counter()
        result = function(data)
        spent = time.perf_counter() - start
        best = spent if best is None else min(best, spent)
    return result, best


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    verbose = "--verbose" in sys.argv
    directory = args[0] if args else os.path.join(here, "..", "tests", "guess-set")
    rows = manifest(directory)
    detect_uchardet = uchardet_name()
    peers = [("uchardet alone", detect_uchardet)]
    if charset_normalizer is not None:
        peers.append(("charset-normalizer", lambda d: (charset_normalizer.from_bytes(d).best() or
                                                       type("n", (), {"encoding": None})).encoding))
    if chardet is not None:
        peers.append(("chardet", lambda d: chardet.detect(d)["encoding"]))
    ours_right = ours_sure_wrong = opened_right = ours_unsure = 0
    ours_time = 0.0
    ours_max = (0.0, "")
    start = time.perf_counter()
    with open(os.path.join(directory, rows[0][0]), "rb") as stream:
        tg.detect(stream.read())
    cold = time.perf_counter() - start
    peer_right = {name: 0 for name, _ in peers}
    peer_time = {name: 0.0 for name, _ in peers}
    wrong = []
    for name, language, charset, file_type, request in rows:
        path = os.path.join(directory, name)
        with open(path, "rb") as stream:
            data = stream.read()
        text = truth(path, file_type, request)
        g, spent = timed(tg.detect, data)
        ours_time += spent
        ours_max = max(ours_max, (spent, name))
        mine = textfilter.convert(path, g.file_type, g.charset) if g.charset_id else None
        opened = textfilter.convert(path)  # the open without a type or a set
        right = mine == text
        ours_unsure += not g.sure
        ours_right += right
        opened_right += opened == text
        seven_bit = file_type == "7bit-text"
        if not right:
            wrong.append((name, charset, g))
            if g.sure and not seven_bit:
                ours_sure_wrong += 1
        line = f"{name:20} {charset:18} {g.charset:18} {g.confidence:3} {'sure' if g.sure else 'unsure':6} {'ok' if right else 'WRONG'}"
        for peer, function in peers:
            found, spent = timed(function, data, 1 if peer != "uchardet alone" else 5)
            peer_time[peer] += spent
            ok = python_reads(data, found) == text.replace("\n", "\n") or python_reads(data, found) == text
            peer_right[peer] += ok
            line += f" | {str(found):14} {'ok' if ok else '--'}"
        if verbose:
            print(line)
    n = len(rows)
    print(f"{n} files in {directory}")
    print(f"{'guess':22} {'right':>8} {'ms a file':>10}")
    print(f"{'ours (UTGuessText)':22} {ours_right:>4}/{n:<3} {ours_time / n * 1000:10.2f}")
    print(f"{'ours (open, no type)':22} {opened_right:>4}/{n:<3} {'':>10}")
    print(f"  ours: slowest file {ours_max[0] * 1000:.2f} ms ({ours_max[1]}); the first guess of the "
          f"process (tables built) {cold * 1000:.2f} ms")
    for peer, _ in peers:
        print(f"{peer:22} {peer_right[peer]:>4}/{n:<3} {peer_time[peer] / n * 1000:10.2f}")
    print(f"ours unsure: {ours_unsure}; wrong while sure (outside the seven-bit types): {ours_sure_wrong}")
    for name, charset, g in wrong:
        print(f"  wrong: {name} ({charset}) guessed {g.charset} {g.confidence} "
              f"{'sure' if g.sure else 'unsure'} [{g.method}]")


if __name__ == "__main__":
    main()
