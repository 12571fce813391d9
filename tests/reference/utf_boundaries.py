#!/usr/bin/env python3
"""Writes the UTF-8 and UTF-16 boundary cases with what Python decodes from each.

Usage: utf_boundaries.py OUTPUT

Each line of OUTPUT is "FORM BYTES EXPECTED": FORM is utf-8, utf-16le or utf-16be; BYTES
the input in hexadecimal; EXPECTED the code points that bytes.decode(FORM, 'replace')
gives, in hexadecimal and separated by '.', or '-' for none.

UTF-8: every byte from 0x20 on alone; every byte of 0x80 or more followed by second bytes
at the edges of each lead's range and just past them; every 3- and 4-byte lead with its
further bytes at the edges (overlong forms, surrogates, values beyond U+10FFFF) and cut
short; each between ASCII and at the end of the input. UTF-16, in both byte orders: every
pair and triple of units around the surrogate ranges (lone and paired, in and out of
order), between ASCII units and at the end.
"""
import sys

# Second bytes at every range's edges and one past them: 80-BF, A0-BF after E0, 80-9F after
# ED, 90-BF after F0, 80-8F after F4.
SECOND = [0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0]
FURTHER = [0x7F, 0x80, 0xBF, 0xC0]
UNITS = [0x0041, 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD]


def utf8_sequences():
    for byte in range(0x20, 0x100):
        yield bytes([byte])
    for lead in range(0x80, 0x100):
        length = 2 if 0xC0 <= lead <= 0xDF else 3 if 0xE0 <= lead <= 0xEF else 4 if lead >= 0xF0 else 2
        for second in SECOND:
            yield bytes([lead, second])
            if length >= 3:
                for third in FURTHER:
                    yield bytes([lead, second, third])
                    if length == 4:
                        for fourth in FURTHER:
                            yield bytes([lead, second, third, fourth])


def utf16_sequences():
    for first in UNITS:
        for second in UNITS:
            yield [first, second]
            for third in UNITS:
                yield [first, second, third]


def line(form, data):
    decoded = data.decode(form, "replace")
    expected = ".".join("%X" % ord(c) for c in decoded) or "-"
    return "%s %s %s\n" % (form, data.hex().upper(), expected)


def main():
    lines = []
    for sequence in utf8_sequences():
        lines.append(line("utf-8", b"abc" + sequence + b"z"))
        lines.append(line("utf-8", b"abc" + sequence))
    for units in utf16_sequences():
        for form in ("utf-16le", "utf-16be"):
            order = "little" if form == "utf-16le" else "big"
            data = b"".join(unit.to_bytes(2, order) for unit in [0x61] + units)
            lines.append(line(form, data + (0x7A).to_bytes(2, order)))
            lines.append(line(form, data))
    with open(sys.argv[1], "w", encoding="ascii") as out:
        out.writelines(lines)


if __name__ == "__main__":
    main()
