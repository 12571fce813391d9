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


def edge_texts():
    """(name, file type, bytes): what sits at the edges of segments and runs in each family:
    replacements, ill-formed and 4-byte sequences and leads just before a line end, lines
    about the segment limits, tabs past ten, runs of line ends, a character cut by the end."""
    ends = b"a\rb\nc\r\nd\n\re\r\r\nf\n\ng\r\r" + b"\t" * 12 + b"h\n"
    utf8 = (b"a\xef\xbf\xbd\nb\xef\xbf\xbd\r\n\xf0\x9f\x98\x80\n\xc0\x80\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82\n" +
            b"\xef\xbb\xbf\xc2\x85\xe2\x80\xa8\xe2\x80\xa9" + ends + b"a" * 2046 + b"\xf0\x9f\x98\x80" * 3 + b"\n" +
            b"a" * 2047 + b"\xef\xbf\xbd\xe2\x82\xac\n" + b"\xf0\x9f\x98")
    units = ([0x61, 0xFFFD, 0x0A, 0xD800, 0x0A, 0xDC00, 0x0D, 0x0A, 0xD83D, 0xDE00, 0xFEFF, 0x2028, 0x2029] +
             list(ends) + [0x61] * 2047 + [0xD83D, 0xDE00] * 2 + [0x0A] + [0x61] * 1000 + [0xD83D, 0xDE00, 0xD83D])
    utf16 = b"\xff\xfe" + b"".join(struct.pack("<H", u) for u in units) + b"a"
    sjis = (b"a\x82\n\x82\xa0\x81\r\n\x9f\xfc\xa0\xe0\x40\x82\x7f\x82\xfd" + ends + b"a" * 1021 + b"\x82\xa0" * 3 +
            b"\n" + b"a" * 1022 + b"\x82\xa0\n" + b"\x82")
    euc = (b"a\xa4\n\x8e\xb1\x8f\xb0\xa1\x8e\n\x8f\xb0\r\n\xa1\xa0" + ends + b"a" * 1021 + b"\x8f\xb0\xa1" * 3 +
           b"\n" + b"\x8f\xb0")
    jis = (b"a\x1b$B0!0\"\x1b(B\n\x1b$B0\n\x1b(I1_\x1b(B\x1b$(D0!\x1b(B\x0e1\x0f\x1b$\n" + ends + b"a" * 1020 +
           b"\x1b$B" + b"0!" * 40 + b"\x1b(B\n" + b"\x1b$B0")
    ebcdic = (b"\xc1\x15\xc2\x25\xc3\x0d\x25\xc4\x25\x0d\xc5\x0d\x0d\x25" + b"\x05" * 12 + b"\xc1" * 1023 + b"\x15" +
              b"\x40\x4a\x5a\xff\x00" * 300)
    return [("edge-utf-8", "utf8-text", utf8), ("edge-utf-16le", "unicode", utf16),
            ("edge-shift_jis", "japanese-shiftjis", sjis), ("edge-euc-jp", "japanese-euc", euc),
            ("edge-iso-2022-jp", "japanese-jis", jis), ("edge-ibm037", "ebcdic-37", ebcdic)]


def write(fuzzer, name, data):
    folder = SEEDS / fuzzer
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    types = file_types()
    indexes = type_indexes()
    own_request = charset_count()  # one past the list: the type's own request
    samples = ROOT / "samples"
    mix = bytes([0x38, 0x38, 0x04, 0x02, 0x38, 0x0C, 0x05, 0x3A, 0xF2, 0x13, 0x33, 0x07, 0x3B, 0x06, 0x01,
                 0x09, 0x38, 0x0E, 0x02, 0x17, 0x3A, 0x04, 0x00, 0x39, 0x0C, 0x01, 0x1A, 0x07])
    for name, type_name, text in edge_texts():
        for suffix, flags, buffer, sizes, calls in (("", 0, 0, (15, 15, 15, 15), bytes([0x38] * 4)),
                                                    ("-batch", 1, 1, (0, 2, 12, 8), mix)):
            write("direct_path", name + suffix, bytes([indexes[fold(type_name)]]) + struct.pack("<H", own_request) +
                  bytes([flags, buffer]) + bytes(sizes) + bytes([len(calls)]) + calls + text)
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
        # direct_path: the two paths side by side, reading on to the end; batched with a cycle
        # of short Reads and a mix of calls and restores; the same unbatched; a guess over
        # the 32-bit pair
        for suffix, flags, buffer, sizes, calls in (("", 0, 0, (15, 15, 15, 15), bytes([0x38] * 4)),
                                                    ("-batch", 1, 1, (0, 2, 12, 8), mix),
                                                    ("-mix", 0, 2, (1, 4, 9, 13), mix),
                                                    ("-guess-32", 0x0E, 0, (3, 5, 7, 11), mix)):
            write("direct_path", name + suffix, bytes([indexes[fold(type_name)]]) + struct.pack("<H", own_request) +
                  bytes([flags, buffer]) + bytes(sizes) + bytes([len(calls)]) + calls + text)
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
