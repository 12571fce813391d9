#!/usr/bin/python3
"""Writes samples/: one small file per family of text the filter reads, each beside the
UTF-8 the command must turn it into (NAME.utf8), and samples/samples.list, which names the
file type each is read as. Run from the project root; the files are committed."""

import pathlib

SAMPLES = pathlib.Path("samples")

# name, file type, codec, text (lines end in CR LF in the file, LF in the expected text)
CASES = [
    ("utf-8", "utf8-text", "utf-8", "Grüße aus Köln — 東京\n\tשלום עולם\nLast line 😀"),
    ("utf-16le-mark", "unicode", "utf-16", "Unicode with a byte-order mark: Ελληνικά, 中文, 😀\nsecond line"),
    ("utf-16be-zeros", "ascii-7bit", "utf-16-be", "Big-endian UTF-16 found by its zero bytes\nÀ bientôt"),
    ("cp1252", "western-ansi-1252", "cp1252", "Grüße, café — €5 «quoted»\nsecond line"),
    ("iso-8859-2", "latin2", "iso-8859-2", "Zażółć gęślą jaźń\nPříliš žluťoučký kůň"),
    ("koi8-r", "cyrillic-koi8r", "koi8-r", "Привет, мир\nвторая строка"),
    ("cp1251", "cyrillic-ansi-1251", "cp1251", "Съешь же ещё этих мягких французских булок"),
    ("mac-greek", "greek-mac", "mac-greek", "Καλημέρα κόσμε\nΞεσκεπάζω την ψυχοφθόρα βδελυγμία"),
    ("mac-turkish", "turkish-mac", "mac-turkish", "Pijamalı hasta yağız şoföre çabucak güvendi"),
    ("cp1255", "hebrew-ansi-1255", "cp1255", "שלום עולם\nדג סקרן שט בים מאוכזב"),
    ("cp1256", "arabic-ansi-1256", "cp1256", "مرحبا بالعالم\nسطر ثان"),
    ("cp720", "arabic-dos-720", "cp720", "مرحبا بالعالم"),
    ("mac-arabic", "arabic-mac", "mac-arabic", "مرحبا بالعالم ١٢٣"),
    ("shift_jis", "japanese-shiftjis", "cp932", "日本語のテキスト ｶﾀｶﾅ\n二行目\tタブ"),
    ("euc-jp", "japanese-euc", "euc-jp", "日本語のテキスト ｶﾀｶﾅ\n二行目"),
    ("iso-2022-jp", "japanese-jis", "iso-2022-jp", "日本語のテキスト\n二行目 ABC"),
    ("gbk", "chinese-gb", "gbk", "中文文本\n第二行"),
    ("big5", "chinese-big5", "big5", "中文繁體\n第二行"),
    ("cp949", "korean-hangul", "cp949", "한국어 텍스트\n둘째 줄"),
    ("johab", "korean-johab", "johab", "한국어 조합형\n둘째 줄"),
    ("ibm037", "ebcdic-37", "cp037", "Grüße aus Köln\nzweite Zeile"),
    ("ibm500", "ebcdic-500", "cp500", "première ligne\nseconde ligne"),
    ("ascii-7bit", "7bit-text", "ascii", "plain seven-bit text\n\tindented line"),
]


def hebrew_7bit(text):
    """SI 960: the Hebrew letters alef to tav in place of 0x60 to 0x7A."""
    return bytes(0x60 + ord(c) - 0x5D0 if "\u05d0" <= c <= "\u05ea" else ord(c) for c in text)


def main():
    lines = ["# name  file type  (samples/NAME.txt is read as the type; NAME.utf8 is the expected text)"]
    for name, file_type, codec, text in CASES:
        encoded = text.replace("\n", "\r\n").encode(codec)
        (SAMPLES / f"{name}.txt").write_bytes(encoded)
        (SAMPLES / f"{name}.utf8").write_bytes(text.encode("utf-8"))
        lines.append(f"{name} {file_type}")
    text = "שלום עולם, HELLO 123\nשורה שניה"  # no lower-case Latin: those bytes are Hebrew
    (SAMPLES / "hebrew-7bit.txt").write_bytes(hebrew_7bit(text.replace("\n", "\r\n")))
    (SAMPLES / "hebrew-7bit.utf8").write_bytes(text.encode("utf-8"))
    lines.append("hebrew-7bit hebrew-7bit")
    (SAMPLES / "samples.list").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
