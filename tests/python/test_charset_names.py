"""Character-set names: every name the resolver accepts reads as Python's codec of that
name reads, the spellings users type resolve to the right set, and the names that cannot
be read faithfully are refused with the reason."""

import codecs
import ctypes
import unicodedata

import pytest

import textfilter
from textfilter import _library as lib
from textfilter.errors import UnknownCharset

# Where a name's reading and Python's codec of it differ by the vendor's table, not by a
# fault: codec -> (the bytes, as hex, that may differ, or a test of them; why).
KNOWN_DIFFERENCES = {
    "shift_jis": ({"8191", "8192", "81ca", "8161", "817c", "8160"},
                  "the Shift-JIS row reads code page 932's mapping of these JIS codes"),
    "cp932": ({"a0", "fd", "fe", "ff"},
              "Python's own private-use reading of bytes Microsoft leaves unassigned"),
    "euc_kr": (lambda b: len(b) == 8 and b.startswith(b"\xa4\xd4"),
               "Python's eight-byte jamo composition, which other converters read as jamo"),
    "big5": (lambda b: b[0] in (0xA1, 0xA2, 0xC6, 0xC7, 0xC8, 0xF9),
             "Big5's ETEN and vendor rows"),
    "cp950": (lambda b: b[0] in (0xA1, 0xA2, 0xC6, 0xC7, 0xC8, 0xF9),
              "Big5's ETEN and vendor rows"),
    "iso2022_jp": (lambda b: b.startswith(b"\x1b(J"),
                   "ESC ( J's Roman set, read as ASCII (the type's coverage note)"),
    "johab": ({"5c"}, "glibc's JOHAB reads 0x5C as the won sign"),
    "cp273": ({"bc"}, "IBM's published table (overline, not macron)"),
    "cp1026": ({"9a"}, "IBM's published table (the lira sign)"),
    "big5hkscs": ({"a1c5", "a15a", "a1c3"}, "codes glibc's BIG5-HKSCS (2008) leaves undefined"),
    "gb18030": ({"8135f437", "a8bc"}, "GB18030-2005's exchange of U+1E3F and U+E7C7"),
    "euc_jisx0213": (lambda b: b[0] == 0x8F,
                     "Python also reads JIS X 0212's codes that JIS X 0213's plane 2 leaves out"),
    "shift_jisx0213": ({"815f", "81b0", "815c", "81d4", "81d5", "fc5a"},
                       "glibc's full-width readings of these JIS X 0213 codes"),
    "cp1006": ({"b2", "c7", "d5", "d6", "e3", "f9", "fa", "fb"}, "IBM's table of code page 1006"),
    "cp424": ({"8f", "78"}, "glibc's IBM424 table"),
    "cp856": ({"ee", "fa"}, "IBM's table of code page 856"),
    "cp861": ({"e6"}, "IBM's table (Greek mu, not the micro sign)"),
    "cp875": ({"6a", "74", "dd"}, "glibc's IBM875 table"),
}
KNOWN_BY_SET = {
    # ICU's "korean" is IBM's code page 1363, whose table differs from KS X 1001's here.
    ("ibm-1363_P11B-1998", "euc_kr"): {"a1a9", "a1a4", "a1aa", "a1ad", "a2c1", "a2a6"},
    # glibc's full-width readings of three JIS X 0213 codes.
    ("EUC-JISX0213", "euc_jisx0213"): {"a1bd", "a2d6", "a2d7"},
}

# The names users type, and the set each must resolve to: (name, the set's name or its
# converter, how it is read).
SPELLINGS = [
    ("gb18030", "gb18030", "STREAM"), ("GB18030", "gb18030", "STREAM"),
    ("gbk", "GBK", "STREAM"), ("cp936", "GBK", "STREAM"), ("windows-936", "GBK", "STREAM"),
    ("MS936", "GBK", "STREAM"), ("cp949", "UHC", "STREAM"), ("UHC", "UHC", "STREAM"),
    ("euc-kr", "euc-kr", "TABLE"), ("EUC-JP", "EUC-JP", "STREAM"), ("eucJP", "EUC-JP", "STREAM"),
    ("ujis", "EUC-JP", "STREAM"), ("MS932", "shift_jis", "TABLE"),
    ("windows-31j", "shift_jis", "TABLE"), ("BIG5-HKSCS", "BIG5HKSCS", "STREAM"),
    ("big5hkscs", "BIG5HKSCS", "STREAM"), ("ISO-8859-3", "ISO-8859-3", "TABLE"),
    ("iso8859_10", "ISO-8859-10", "TABLE"), ("ISO-8859-13", "ISO-8859-13", "TABLE"),
    ("ISO-8859-14", "ISO-8859-14", "TABLE"), ("ISO-8859-16", "ISO-8859-16", "TABLE"),
    ("latin-9", "iso-8859-15", "TABLE"), ("KOI8-U", "KOI8-U", "TABLE"),
    ("cp858", "IBM858", "TABLE"), ("IBM858", "IBM858", "TABLE"), ("cp1125", "CP1125", "TABLE"),
    ("IBM1140", "IBM1140", "TABLE"), ("cp1140", "IBM1140", "TABLE"), ("cp875", "IBM875", "TABLE"),
    ("ANSI_X3.4-1968", "ascii", "TABLE"), ("US-ASCII", "ascii", "TABLE"),
    ("macintosh", "macintosh", "TABLE"), ("x-mac-cyrillic", "mac-cyrillic", "TABLE"),
    ("windows-1252", "cp1252", "TABLE"), ("ibm-5348_P100-1997", "cp1252", "TABLE"),
    ("csIBM037", "ibm037", "TABLE"), ("gb2312", "EUC-CN", "STREAM"), ("euc-cn", "EUC-CN", "STREAM"),
    ("utf8", "utf-8", "UNICODE"), ("UTF-16LE", "utf-16le", "UNICODE"), ("johab", "johab", "STREAM"),
]

# Names whose sets cannot be read faithfully, and a word the reason must hold.
REFUSED = [
    ("ISO-2022-KR", "stateful"), ("ISO-2022-CN", "stateful"), ("HZ-GB-2312", "stateful"),
    ("UTF-7", "stateful"), ("SCSU", "stateful"), ("BOCU-1", "stateful"), ("IBM930", "stateful"),
    ("UTF-32", "zero bytes"), ("UTF-32LE", "zero bytes"), ("UCS-4", "zero bytes"),
]

SEPARATOR_CONTROLS = "NUL, CR, LF, tab, form feed, ESC and every other C0 and C1 control"


def python_codec(name):
    if name.isdigit():
        return None  # a number is an identifier, not a name
    try:
        return codecs.lookup(name).name
    except LookupError:
        return None


_REPERTOIRES = {}


def repertoire(codec):
    """(character, its bytes) for every character Python's codec encodes and decodes back,
    controls aside (the filter turns them into line ends, specials, or drops them)."""
    if codec not in _REPERTOIRES:
        multi = any(len(chr(c).encode(codec, "ignore")) > 1 for c in range(0x100, 0x10000, 97))
        top = 0x110000 if codec == "gb18030" else 0x30000 if multi else 0x10000
        found = []
        for cp in range(0x20, top):
            c = chr(cp)
            if 0xD800 <= cp < 0xE000 or unicodedata.category(c) == "Cc":
                continue
            try:
                encoded = c.encode(codec)
                if encoded and encoded.decode(codec) == c:
                    found.append((c, encoded))
            except (UnicodeError, LookupError):
                continue
        _REPERTOIRES[codec] = found
    return _REPERTOIRES[codec]


def known(charset, codec, encoded):
    if encoded.hex() in KNOWN_BY_SET.get((charset.name, codec), ()):
        return True
    allowed = KNOWN_DIFFERENCES.get(codec)
    if allowed is None:
        return False
    test = allowed[0]
    return test(encoded) if callable(test) else encoded.hex() in test


def read_through(name, data):
    with textfilter.open(data, charset=name) as document:
        return document.read()


def names_with_codecs():
    """(set, name, codec) once for each set and each Python codec its names reach."""
    seen = set()
    for charset in textfilter.charsets():
        if charset.mapping in (textfilter.Mapping.UNICODE, textfilter.Mapping.NONE):
            continue
        for name in (charset.name,) + charset.aliases:
            codec = python_codec(name)
            if codec is not None and (charset.id, codec) not in seen:
                seen.add((charset.id, codec))
                yield charset, name, codec


def test_every_accepted_name_reads_as_pythons_codec_of_that_name():
    # Each character on a line of its own (the codec's own line feed between them), so that
    # line i of the text is character i. Skipped: SEPARATOR_CONTROLS, and the known vendor
    # differences (a lead byte the set does not pair would take the next line's byte).
    unexplained = []
    checked = set()
    for charset, name, codec in names_with_codecs():
        pairs = [(c, encoded) for c, encoded in repertoire(codec)
                 if not known(charset, codec, encoded)]
        if not pairs:
            continue
        data = "\n".encode(codec).join(encoded for _, encoded in pairs)
        lines = read_through(name, data).split("\n")
        assert len(lines) == len(pairs), f"{name} ({codec}): {len(lines)} lines for {len(pairs)}"
        checked.add(codec)
        for (c, encoded), line in zip(pairs, lines):
            if line != c:
                unexplained.append(f"{name} ({charset.name}, Python {codec}): {encoded.hex()} "
                                   f"is {line!r}, Python U+{ord(c):04X}")
    assert not unexplained, "\n".join(unexplained[:400])
    # The families the resolver reaches beyond the rows are among those compared.
    for codec in ("gb18030", "gbk", "cp949", "euc_jp", "big5hkscs", "iso8859-3", "koi8-u",
                  "cp858", "cp1125", "cp1140", "cp875", "iso8859-16"):
        assert codec in checked, codec


@pytest.mark.parametrize("name,expected,mapping", SPELLINGS)
def test_spellings_users_type_resolve_to_the_right_set(name, expected, mapping):
    charset = textfilter.find_charset(name)
    assert expected in (charset.name, charset.converter) + charset.aliases, charset
    assert charset.mapping.name == mapping
    # The identifier finds the same set, and the listing holds it.
    assert textfilter.registry.charset_by_id(charset.id) == charset
    assert charset in textfilter.charsets()


def test_a_name_resolves_without_regard_to_case_dashes_underscores_dots_and_spaces():
    one = textfilter.find_charset("ISO-8859-13")
    for spelling in ("iso8859_13", "ISO 8859.13", "iso-8859-13"):
        assert textfilter.find_charset(spelling) == one


@pytest.mark.parametrize("name,reason", REFUSED)
def test_a_set_that_cannot_be_read_faithfully_is_refused_with_the_reason(name, reason):
    with pytest.raises(UnknownCharset) as refused:
        textfilter.find_charset(name)
    assert "cannot be read faithfully" in str(refused.value)
    assert reason in str(refused.value)
    info = lib.UTCharSetInfo()
    assert lib.library().UTFindCharSet(name.encode(), ctypes.byref(info)) == -5  # UT_ERR_CHARSET
    assert name.encode() not in [c.name.encode() for c in textfilter.charsets()]


def test_an_unknown_name_is_still_unknown():
    with pytest.raises(UnknownCharset, match="unknown character set 'no-such-set'"):
        textfilter.find_charset("no-such-set")


# Boundary cases of the multi-byte sets: (name, bytes, text).
BOUNDARIES = [
    ("gb18030", b"\x81\x30\x81\x30", "\u0080"),           # the first four-byte code
    ("gb18030", b"\x84\x31\xa4\x39", "\uffff"),           # the last one of the BMP
    ("gb18030", b"\x90\x30\x81\x30", "\U00010000"),       # the first beyond it
    ("gb18030", b"\xe3\x32\x9a\x35", "\U0010ffff"),       # the last
    ("gb18030", "€ 😀".encode("gb18030"), "€ 😀"),
    ("gbk", b"\x81\x40", "\u4e02"),                       # GBK's first lead
    ("gbk", b"\xfe\x4f", "\ufa29"),                       # and its last
    ("cp949", b"\x81\x41", "\uac02"),                     # UHC's first extended syllable
    ("cp949", b"\xc6\x52", "\ud7a3"),                     # and its last
    ("euc-kr", b"\xb0\xa1", "\uac00"),
    ("EUC-JP", b"\x8f\xb0\xa1", "\u4e02"),                # JIS X 0212's three-byte form
    ("EUC-JP", b"\x8e\xb1", "\uff71"),
    ("BIG5-HKSCS", b"\x88\x62", "\u00ca\u0304"),          # one code, two characters
    ("BIG5-HKSCS", b"\x87\x40", "\u43f0"),
    ("gb2312", b"\xa1\xa4", "\u30fb"),
]


@pytest.mark.parametrize("name,data,text", BOUNDARIES)
def test_multi_byte_boundaries(name, data, text):
    assert read_through(name, b"a" + data + b"z\n") == "a" + text + "z\n"


def test_a_character_split_by_the_segment_limit_is_joined():
    # The filter cuts a line after 1022 bytes: a four-byte character that straddles the cut
    # waits for the next segment.
    for offset in range(1018, 1023):
        data = b"a" * offset + "😀".encode("gb18030") + b"b\n"
        assert read_through("gb18030", data) == "a" * offset + "😀b\n", offset


def test_a_character_split_across_a_saved_position_reads_the_same_after_a_seek():
    # Each line's 😀 straddles the cut after 1022 bytes: the segment after the cut begins
    # with its bytes waiting, and its position carries them.
    data = (b"x" * 1020 + "😀".encode("gb18030") + b"yz\n") * 3
    with textfilter.open(data, charset="gb18030") as document:
        segments = list(document)
        assert "".join(s.text + ("\n" if s.brk == textfilter.Break.PARAGRAPH else "")
                       for s in segments) == ("x" * 1020 + "😀yz\n") * 3
        for index, segment in enumerate(segments):
            document.seek(segment.position)
            assert [s.text for s in document] == [s.text for s in segments[index:]], index


def test_single_byte_and_ebcdic_sets_beyond_the_rows():
    assert read_through("KOI8-U", "Ґанок є\n".encode("koi8_u")) == "Ґанок є\n"
    assert read_through("ISO-8859-16", "Țară și\n".encode("iso8859_16")) == "Țară și\n"
    # EBCDIC: its line end (0x25) and tab (0x05) still work; the euro of 1140 at 0x9F.
    assert read_through("IBM1140", "a\tb €\nc".encode("cp1140")) == "a\tb €\nc"
    assert read_through("cp875", "Αθήνα\n".encode("cp875")) == "Αθήνα\n"


def test_a_file_type_is_found_by_its_character_sets_name():
    assert textfilter.find_type("shift_jis").name == "japanese-shiftjis"
    assert textfilter.find_type("windows-1251").charset.name == "cp1251"
    info = lib.UTFileTypeInfo()
    assert lib.library().UTFindFileType(b"MS932", ctypes.byref(info)) == 0
    assert info.Id == textfilter.find_type("japanese-shiftjis").id
