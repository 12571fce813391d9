#!/usr/bin/python3
"""Writes large realistic text files of every family that iconv(1) also reads, for the
comparisons: lines of 6 to 18 words (40-120 characters), one in a hundred a paragraph of
150 to 400 words, ending in CR LF;
32 MB of single-byte text, about 12-24 MB of the others.
Usage: make_texts.py DIRECTORY"""

import pathlib
import random
import sys

WORDS = {
    "latin": "the quick brown fox jumps over lazy dog café naïve résumé über straße garçon".split(),
    "cyrillic": "съешь же ещё этих мягких французских булок да выпей чаю привет мир".split(),
    "japanese": "日本語 の テキスト です 東京 大阪 漢字 ひらがな カタカナ 文章 今日 天気".split(),
    "chinese": "中文 文本 第二 北京 上海 汉字 简体 今天 天气 很好 我们 你们".split(),
    "traditional": "中文 文本 第二 臺北 香港 漢字 繁體 今天 天氣 很好 我們 你們".split(),
    "korean": "한국어 텍스트 둘째 줄 서울 부산 오늘 날씨 좋다 우리 사람".split(),
    "hebrew": "שלום עולם דג סקרן שט בים מאוכזב ולפתע מצא חברה".split(),
}

# file name, words, Python codec, command's type, iconv's name, ICU's name
FAMILIES = [
    ("cp1252", "latin", "cp1252", "western-ansi-1252", "CP1252", "windows-1252"),
    ("cp1251", "cyrillic", "cp1251", "cyrillic-ansi-1251", "CP1251", "windows-1251"),
    ("cp1255", "hebrew", "cp1255", "hebrew-ansi-1255", "CP1255", "windows-1255"),
    ("shift_jis", "japanese", "cp932", "japanese-shiftjis", "CP932", "windows-932"),
    ("euc-jp", "japanese", "euc_jp", "japanese-euc", "EUC-JP", "ibm-954_P101-2007"),
    ("iso-2022-jp", "japanese", "iso2022_jp", "japanese-jis", "ISO-2022-JP", "ISO_2022,locale=ja,version=0"),
    ("gbk", "chinese", "gbk", "chinese-gb", "GBK", "windows-936-2000"),
    ("big5", "traditional", "big5", "chinese-big5", "CP950", "windows-950-2000"),
    ("cp949", "korean", "cp949", "korean-hangul", "CP949", "windows-949-2000"),
    ("utf-8-cjk", "japanese", "utf-8", "utf8-text", "UTF-8", "UTF-8"),
    ("utf-8-latin", "latin", "utf-8", "utf8-text", "UTF-8", "UTF-8"),
    ("utf-16le", "latin", "utf-16-le", "unicode", "UTF-16LE", "UTF-16LE"),
    ("ibm037", "latin", "cp037", "ebcdic-37", "IBM037", "ibm-37"),
]


def text(words, characters):
    lines = []
    count = 0
    while count < characters:
        # Now and then a long line: a paragraph of 150 to 400 words.
        length = random.randint(150, 400) if random.random() < 0.01 else random.randint(6, 18)
        line = " ".join(random.choice(words) for _ in range(length))
        lines.append(line)
        count += len(line) + 2
    return "\r\n".join(lines) + "\r\n"


def main():
    directory = pathlib.Path(sys.argv[1])
    directory.mkdir(parents=True, exist_ok=True)
    random.seed(1)
    texts = {}
    with open(directory / "families", "w") as listing:
        for name, words, codec, file_type, iconv_name, icu_name in FAMILIES:
            if words not in texts:
                wide = words in ("japanese", "chinese", "traditional", "korean")
                texts[words] = text(WORDS[words], (12 if wide else 32) << 20)
            (directory / f"{name}.txt").write_bytes(texts[words].encode(codec))
            listing.write(f"{name} {file_type} {iconv_name} {icu_name}\n")


if __name__ == "__main__":
    main()
