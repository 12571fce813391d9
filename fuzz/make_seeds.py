#!/usr/bin/python3
"""Writes the fuzzers' seed files, fuzz/seeds/FUZZER/NAME, from samples/: for every family
of text a file that reaches well past a 1 KB buffer (the sample again and again, then its
lines run together into one longer than a segment), behind the header each fuzzer reads
first. File types and requests are taken from the registry. Run from the project root; the
seeds are committed."""

import pathlib
import re
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
SEEDS = ROOT / "fuzz" / "seeds"


def header_numbers():
    text = (ROOT / "include/textfilter/textfilter.h").read_text()
    numbers = {m[0]: int(m[1]) for m in re.findall(r"\b(TF_FILE_\w+) = (\d+)", text)}
    numbers.update({m[0]: int(m[1], 16) for m in re.findall(r"#define (TF_CHARSET_\w+) (0x[0-9A-Fa-f]+)u", text)})
    return numbers


def number(expression, numbers):
    return numbers[expression] if expression in numbers else int(expression, 0)


def file_types():
    """name or alias (folded) -> (file type, request)"""
    numbers = header_numbers()
    types = {}
    row = re.compile(r'^TEXTFILTER_FILE_TYPE\((\w+), "([^"]*)", "([^"]*)", "[^"]*", (\w+)\)', re.M)
    for macro, name, aliases, request in row.findall((ROOT / "src/charset/file_types.def").read_text()):
        entry = (number(macro, numbers), number(request, numbers))
        for n in [name] + aliases.split():
            types[fold(n)] = entry
    return types


def type_indexes():
    """name or alias (folded) -> index of the type in the registry's list"""
    indexes = {}
    row = re.compile(r'^TEXTFILTER_FILE_TYPE\((\w+), "([^"]*)", "([^"]*)"', re.M)
    for index, (_, name, aliases) in enumerate(row.findall((ROOT / "src/charset/file_types.def").read_text())):
        for n in [name] + aliases.split():
            indexes[fold(n)] = index
    return indexes


def charset_count():
    return len(re.findall(r"^TEXTFILTER_CHARSET\(", (ROOT / "src/charset/charsets.def").read_text(), re.M))


def fold(name):
    return name.lower().replace("-", "").replace("_", "")


def long_text(sample):
    """The sample repeated past 3 KB, then its lines run together past 1,100 bytes."""
    data = sample * (3000 // max(len(sample), 1) + 1)
    joined = sample.replace(b"\r", b"").replace(b"\n", b" ")
    return data + joined * (1100 // max(len(joined), 1) + 1) + sample


def write(fuzzer, name, data):
    folder = SEEDS / fuzzer
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    types = file_types()
    indexes = type_indexes()
    own_request = charset_count()  # one past the list: the type's own request
    samples = ROOT / "samples"
    for line in (samples / "samples.list").read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        name, type_name = line.split()
        file_type, request = types[fold(type_name)]
        text = long_text((samples / (name + ".txt")).read_bytes())
        kind = struct.pack("<HI", file_type, request)
        script = bytes([0, 0, 2, 0, 1, 0x12, 0, 0, 3, 0, 0x13, 0, 5, 0x1A, 0x0B, 4, 0, 7, 0, 0, 0, 0])
        # host: a plain host, one placed across 4 GiB, one 32-bit across 2 GiB with short Reads
        for suffix, flags, sizes in (("", 0, 0), ("-4g", 0x20, 0), ("-2g", 0x12, 0x10)):
            write("host", name + suffix, kind + bytes([flags, sizes]) + struct.pack("<I", 0xFFFFFFFC) +
                  bytes([0xC0, 0]) + struct.pack("<H", len(text) // 2) + bytes([len(script)]) + script + text)
        # reader: plain, batched with short Reads and text read as well, the 32-bit pair
        forgeries = bytes(range(3, 256, 16))
        # and the library's own objects: over memory (traced), a descriptor, a pipe
        for suffix, flags, sizes, host in (("", 0, 0, 0), ("-batch", 0x41, 0x04, 0), ("-32", 0x02, 0x05, 0),
                                           ("-memory", 0, 0, 5), ("-descriptor", 0x01, 0, 2), ("-pipe", 0, 0, 3)):
            write("reader", name + suffix, bytes([indexes[fold(type_name)]]) + struct.pack("<H", own_request) +
                  bytes([flags, sizes, 0, 0, 0x23, host]) + forgeries + text)
        write("names", name, bytes([len(name)]) + type_name.encode() + b"\0" + text[:4096])
        write("metamorphic", name, kind + bytes([0, 6]) + struct.pack("<I", 0x5555AAAA) + text)
        order = bytes(range(7, 256, 16))
        for suffix, flags in (("", 0x10), ("-4g", 0x1C | 0x10)):
            write("restore", name + suffix, kind + bytes([flags]) + struct.pack("<H", len(text) // 2) + bytes([0]) +
                  struct.pack("<I", 0x2AAAAAAB) + bytes([len(order)]) + order + text)
        # differential: each sample as single-byte text; its UTF-8 as UTF-8 and UTF-16
        write("differential", name + "-bytes", bytes([3, 0]) + text)
        utf8 = long_text((samples / (name + ".utf8")).read_bytes())
        for mode in (0, 4, 1, 2, 0x80 | 1):
            write("differential", "%s-mode%d" % (name, mode & 7), bytes([mode & 0x7F, mode & 0x80 | 5]) + utf8)


if __name__ == "__main__":
    main()
