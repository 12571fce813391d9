#!/usr/bin/python3
"""Builds the guess set: files of 1 to 8 KB of real translated prose, each in a character
set its language is written in, from the machine's gettext catalogues.

    /usr/bin/python3 bench/make_guess_set.py [DIR [SEED]]     (default: tests/guess-set)

SEED (default none) picks other messages for each file: a fresh set of the same rows, to
check that what the committed set shows holds on text it has not seen.

Writes DIR/<name> for each row of ROWS and DIR/MANIFEST, one line a file:

    name  language  charset  file-type  request

charset is the set the bytes are in (a name the registry resolves); file-type and request
(`-` for the type's own) are how a reader opens the file to read it right. The text of each
message is taken whole, one message a line, only when every character encodes in the set.
The set is committed: the tests read the files and the manifest, not the catalogues.
"""
import codecs
import glob
import gettext
import os
import random
import subprocess
import sys
import unicodedata

# name, language, codec (Python's, or "iconv:NAME"), charset, file type, request, form
# form: "" plain, "bom" with a byte-order mark
ROWS = [
    # Japanese
    ("ja-sjis-1", "ja", "shift_jis", "shift_jis", "japanese-shiftjis", "-", ""),
    ("ja-sjis-2", "ja", "shift_jis", "shift_jis", "japanese-shiftjis", "-", ""),
    ("ja-sjis-3", "ja", "shift_jis", "shift_jis", "japanese-shiftjis", "-", ""),
    ("ja-eucjp-1", "ja", "euc_jp", "euc-jp", "japanese-euc", "-", ""),
    ("ja-eucjp-2", "ja", "euc_jp", "euc-jp", "japanese-euc", "-", ""),
    ("ja-eucjp-3", "ja", "euc_jp", "euc-jp", "japanese-euc", "-", ""),
    ("ja-jis-1", "ja", "iso2022_jp", "iso-2022-jp", "japanese-jis", "-", ""),
    ("ja-jis-2", "ja", "iso2022_jp", "iso-2022-jp", "japanese-jis", "-", ""),
    # Chinese
    ("zh-gbk-1", "zh_CN", "gbk", "gbk", "chinese-gb", "-", ""),
    ("zh-gbk-2", "zh_CN", "gbk", "gbk", "chinese-gb", "-", ""),
    ("zh-gbk-3", "zh_CN", "gbk", "gbk", "chinese-gb", "-", ""),
    ("zh-gb18030-1", "zh_CN", "gb18030", "gb18030", "chinese-gb", "-", ""),
    ("zh-big5-1", "zh_TW", "big5", "big5", "chinese-big5", "-", ""),
    ("zh-big5-2", "zh_TW", "big5", "big5", "chinese-big5", "-", ""),
    ("zh-big5-3", "zh_TW", "big5", "big5", "chinese-big5", "-", ""),
    # Korean
    ("ko-euckr-1", "ko", "euc_kr", "euc-kr", "korean-hangul", "-", ""),
    ("ko-euckr-2", "ko", "euc_kr", "euc-kr", "korean-hangul", "-", ""),
    ("ko-uhc-1", "ko", "euc_kr", "cp949", "korean-ansi-949", "-", ""),
    ("ko-johab-1", "ko", "johab", "johab", "korean-johab", "-", ""),
    ("ko-johab-2", "ko", "johab", "johab", "korean-johab", "-", ""),
    ("ko-johab-3", "ko", "johab", "johab", "korean-johab", "-", ""),
    # Cyrillic
    ("ru-koi8r-1", "ru", "koi8_r", "koi8-r", "cyrillic-koi8r", "-", ""),
    ("ru-koi8r-2", "ru", "koi8_r", "koi8-r", "cyrillic-koi8r", "-", ""),
    ("ru-cp1251-1", "ru", "cp1251", "cp1251", "cyrillic-ansi-1251", "-", ""),
    ("uk-cp1251-1", "uk", "cp1251", "cp1251", "cyrillic-ansi-1251", "-", ""),
    ("bg-cp1251-1", "bg", "cp1251", "cp1251", "cyrillic-ansi-1251", "-", ""),
    ("ru-cp866-1", "ru", "cp866", "cp866", "russian-dos-866", "-", ""),
    ("ru-cp866-2", "ru", "cp866", "cp866", "russian-dos-866", "-", ""),
    ("ru-iso88595-1", "ru", "iso8859_5", "iso-8859-5", "cyrillic-iso-8859-5", "-", ""),
    ("bg-iso88595-1", "bg", "iso8859_5", "iso-8859-5", "cyrillic-iso-8859-5", "-", ""),
    ("ru-maccyr-1", "ru", "mac_cyrillic", "mac-cyrillic", "cyrillic-mac", "-", ""),
    ("bg-maccyr-1", "bg", "mac_cyrillic", "mac-cyrillic", "cyrillic-mac", "-", ""),
    ("ru-cp855-1", "ru", "cp855", "cp855", "cyrillic-dos-855", "-", ""),
    # Greek
    ("el-cp1253-1", "el", "cp1253", "cp1253", "greek-ansi-1253", "-", ""),
    ("el-cp1253-2", "el", "cp1253", "cp1253", "greek-ansi-1253", "-", ""),
    ("el-iso88597-1", "el", "iso8859_7", "iso-8859-7", "greek-iso-8859-7", "-", ""),
    ("el-macgreek-1", "el", "mac_greek", "mac-greek", "greek-mac", "-", ""),
    # Hebrew
    ("he-cp1255-1", "he", "cp1255", "cp1255", "hebrew-ansi-1255", "-", ""),
    ("he-cp1255-2", "he", "cp1255", "cp1255", "hebrew-ansi-1255", "-", ""),
    ("he-iso88598-1", "he", "iso8859_8", "iso-8859-8", "hebrew-iso-8859-8", "-", ""),
    ("he-cp862-1", "he", "cp862", "cp862", "hebrew-dos-862", "-", ""),
    # Arabic
    ("ar-cp1256-1", "ar", "cp1256", "cp1256", "arabic-ansi-1256", "-", ""),
    ("ar-cp1256-2", "ar", "cp1256", "cp1256", "arabic-ansi-1256", "-", ""),
    ("ar-iso88596-1", "ar", "iso8859_6", "iso-8859-6", "arabic-iso-8859-6", "-", ""),
    ("ar-cp720-1", "ar", "cp720", "cp720", "arabic-dos-720", "-", ""),
    # Thai
    ("th-cp874-1", "th", "cp874", "cp874", "thai-ansi-874", "-", ""),
    ("th-cp874-2", "th", "cp874", "cp874", "thai-ansi-874", "-", ""),
    # Turkish
    ("tr-cp1254-1", "tr", "cp1254", "cp1254", "turkish-ansi-1254", "-", ""),
    ("tr-iso88599-1", "tr", "iso8859_9", "iso-8859-9", "turkish-iso-8859-9", "-", ""),
    ("tr-cp857-1", "tr", "cp857", "cp857", "turkish-dos-857", "-", ""),
    ("tr-macturkish-1", "tr", "mac_turkish", "mac-turkish", "turkish-mac", "-", ""),
    # Baltic
    ("lt-cp1257-1", "lt", "cp1257", "cp1257", "baltic-ansi-1257", "-", ""),
    ("lv-cp1257-1", "lv", "cp1257", "cp1257", "baltic-ansi-1257", "-", ""),
    ("et-cp1257-1", "et", "cp1257", "cp1257", "baltic-ansi-1257", "-", ""),
    ("lt-iso88594-1", "lt", "iso8859_4", "iso-8859-4", "baltic-iso-8859-4", "-", ""),
    # Central European
    ("pl-cp1250-1", "pl", "cp1250", "cp1250", "central-europe-ansi-1250", "-", ""),
    ("cs-cp1250-1", "cs", "cp1250", "cp1250", "central-europe-ansi-1250", "-", ""),
    ("hu-iso88592-1", "hu", "iso8859_2", "iso-8859-2", "central-europe-iso-8859-2", "-", ""),
    ("pl-iso88592-1", "pl", "iso8859_2", "iso-8859-2", "central-europe-iso-8859-2", "-", ""),
    ("cs-cp852-1", "cs", "cp852", "cp852", "central-europe-dos-852", "-", ""),
    ("pl-macce-1", "pl", "mac_latin2", "mac-centraleurope", "central-europe-mac", "-", ""),
    # Western
    ("de-cp1252-1", "de", "cp1252", "cp1252", "western-ansi-1252", "-", ""),
    ("fr-cp1252-1", "fr", "cp1252", "cp1252", "western-ansi-1252", "-", ""),
    ("es-iso88591-1", "es", "latin_1", "iso-8859-1", "western-iso-8859-1", "-", ""),
    ("pt-iso88591-1", "pt", "latin_1", "iso-8859-1", "western-iso-8859-1", "-", ""),
    ("it-iso885915-1", "it", "iso8859_15", "iso-8859-15", "unidentified", "iso-8859-15", ""),
    ("fr-cp437-1", "fr", "cp437", "cp437", "ascii-8bit", "-", ""),
    ("de-cp850-1", "de", "cp850", "cp850", "unidentified", "cp850", ""),
    ("es-cp850-1", "es", "cp850", "cp850", "unidentified", "cp850", ""),
    ("fr-macroman-1", "fr", "mac_roman", "macintosh", "western-mac", "-", ""),
    ("de-macroman-1", "de", "mac_roman", "macintosh", "western-mac", "-", ""),
    # EBCDIC
    ("en-ibm037-1", "en_GB", "iconv:IBM037", "ibm037", "ebcdic-37", "-", ""),
    ("fr-ibm500-1", "fr", "iconv:IBM500", "ibm500", "ebcdic-500", "-", ""),
    ("de-ibm273-1", "de", "iconv:IBM273", "ibm273", "ebcdic-273", "-", ""),
    ("da-ibm277-1", "da", "iconv:IBM277", "ibm277", "ebcdic-277", "-", ""),
    ("nb-ibm277-1", "nb", "iconv:IBM277", "ibm277", "ebcdic-277", "-", ""),
    ("sv-ibm278-1", "sv", "iconv:IBM278", "ibm278", "ebcdic-278", "-", ""),
    ("fi-ibm278-1", "fi", "iconv:IBM278", "ibm278", "ebcdic-278", "-", ""),
    ("it-ibm280-1", "it", "iconv:IBM280", "ibm280", "ebcdic-280", "-", ""),
    ("es-ibm284-1", "es", "iconv:IBM284", "ibm284", "ebcdic-284", "-", ""),
    ("en-ibm285-1", "en_GB", "iconv:IBM285", "ibm285", "ebcdic-285", "-", ""),
    ("fr-ibm297-1", "fr", "iconv:IBM297", "ibm297", "ebcdic-297", "-", ""),
    # UTF-16, with and without a byte-order mark
    ("ru-utf16le-bom-1", "ru", "utf_16_le", "utf-16le", "unicode", "-", "bom"),
    ("ja-utf16be-bom-1", "ja", "utf_16_be", "utf-16be", "unicode", "-", "bom"),
    ("de-utf16le-1", "de", "utf_16_le", "utf-16le", "unicode", "-", ""),
    ("el-utf16be-1", "el", "utf_16_be", "utf-16be", "unidentified", "utf-16be", ""),
    ("zh-utf16le-1", "zh_CN", "utf_16_le", "utf-16le", "unicode", "-", ""),
    ("ru-utf16be-1", "ru", "utf_16_be", "utf-16be", "unidentified", "utf-16be", ""),
    # UTF-8
    ("ja-utf8-1", "ja", "utf_8", "utf-8", "utf8-text", "-", ""),
    ("ru-utf8-1", "ru", "utf_8", "utf-8", "utf8-text", "-", ""),
    ("fr-utf8-bom-1", "fr", "utf_8", "utf-8", "utf8-text", "-", "bom"),
    ("ar-utf8-1", "ar", "utf_8", "utf-8", "utf8-text", "-", ""),
    # Seven-bit
    ("en-ascii-1", "en", "ascii", "ascii", "7bit-text", "-", ""),
    ("en-ascii-2", "en", "ascii", "ascii", "7bit-text", "-", ""),
]

NON_LATIN = {"ja", "zh_CN", "zh_TW", "ko", "ru", "uk", "bg", "el", "he", "ar", "th"}
BOMS = {"utf_16_le": codecs.BOM_UTF16_LE, "utf_16_be": codecs.BOM_UTF16_BE, "utf_8": codecs.BOM_UTF8}


def messages(language):
    """The prose of a language's catalogues: whole messages of some words, sorted."""
    found = set()
    # English is the catalogues' own text: the German catalogues' keys
    source = "de" if language == "en" else language
    for path in sorted(glob.glob(f"/usr/share/locale/{source}/LC_MESSAGES/*.mo")):
        try:
            with open(path, "rb") as stream:
                catalog = gettext.GNUTranslations(stream)._catalog
        except Exception:  # a catalogue Python cannot parse is skipped
            continue
        for key, text in catalog.items():
            if language == "en":
                text = key[0] if isinstance(key, tuple) else key
            if not isinstance(text, str):
                continue
            text = " ".join(text.split())
            if not 40 <= len(text) <= 400 or text.count(" ") < 4:
                continue
            if any(c in text for c in "%\\<>{}_|`@#$~^[]*="):
                continue
            if any(unicodedata.category(c).startswith("C") for c in text):
                continue
            letters = [c for c in text if c.isalpha()]
            if language in NON_LATIN and sum(c > "\u024f" for c in letters) < len(letters) * 0.6:
                continue
            if language == "en" and not text.isascii():
                continue
            found.add(text)
    return sorted(found)


def encode(text, codec):
    if codec == "gb18030" and text.encode("gb18030") != text.encode("gbk", "replace"):
        raise UnicodeError("GB18030 beyond GBK: the GB type reads GBK")
    if codec.startswith("iconv:"):
        run = subprocess.run(["iconv", "-f", "UTF-8", "-t", codec[6:]], input=text.encode(),
                             capture_output=True)
        if run.returncode != 0:
            raise UnicodeError(run.stderr.decode(errors="replace"))
        back = subprocess.run(["iconv", "-f", codec[6:], "-t", "UTF-8"], input=run.stdout,
                              capture_output=True)
        if back.returncode != 0 or back.stdout.decode() != text:
            raise UnicodeError("does not come back")
        return run.stdout
    data = text.encode(codec)
    if data.decode(codec) != text:
        raise UnicodeError("does not come back")
    return data


def build(directory, seed=""):
    os.makedirs(directory, exist_ok=True)
    cache = {}
    manifest = []
    for index, (name, language, codec, charset, file_type, request, form) in enumerate(ROWS):
        if language not in cache:
            cache[language] = messages(language)
        pool = list(cache[language])
        random.Random(name + seed).shuffle(pool)
        target = 1024 + (index * 1543) % 7168
        lines = []
        size = 0
        for text in pool:
            if codec.startswith("iconv:"):
                # a process a message is slow: Latin-1 text only here, and the whole
                # file checked at the end
                if not all(ord(c) < 0x100 for c in text):
                    continue
                size += len(text) + 1
            else:
                try:
                    size += len(encode(text + "\n", codec))
                except UnicodeError:
                    continue
            lines.append(text)
            if size >= target:
                break
        while True:
            body = "\n".join(lines) + "\n"
            try:
                data = encode(body, codec)
                break
            except UnicodeError:
                # drop the messages the set cannot hold, one at a time
                for i, text in enumerate(lines):
                    try:
                        encode(text + "\n", codec)
                    except UnicodeError:
                        del lines[i]
                        break
                else:
                    raise
        while len(data) > 8192:
            lines.pop()
            data = encode("\n".join(lines) + "\n", codec)
        if form == "bom":
            data = BOMS[codec] + data
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)
        manifest.append(f"{name}\t{language}\t{charset}\t{file_type}\t{request}")
        print(f"{name:20} {len(data):5} bytes {len(lines):3} messages", file=sys.stderr)
    with open(os.path.join(directory, "MANIFEST"), "w") as out:
        out.write("# name\tlanguage\tcharset\tfile-type\trequest ('-': the type's own)\n")
        out.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    build(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "guess-set"),
          sys.argv[2] if len(sys.argv) > 2 else "")
