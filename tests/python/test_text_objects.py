"""The C module that makes the package's str and Segments (textfilter._text_objects) against
Python's own UTF-8 codec and the package's pure-Python form of the same objects."""

import os

import pytest

import textfilter
from textfilter import _library as lib
from textfilter import reader as reader_module

objects = lib.text_objects()
needs_module = pytest.mark.skipif(objects is None, reason="the C module is not built")


def test_the_build_tree_loads_the_module_it_built():
    if os.environ.get("TEXTFILTER_TEXT_OBJECTS_BUILT") != "1":
        pytest.skip("the build made no C module")
    assert objects is not None
    assert reader_module._objects is objects


@pytest.fixture(params=["blocks", "plain"])
def form(request):
    """Each test of the module's str twice: with sixteen bytes decoded at once where the
    processor can, and with the plain character-at-a-time form alone."""
    was = objects._use_blocks(request.param == "blocks")
    yield request.param
    objects._use_blocks(was)


# Each str kind and the sequences at its edges, at every place of a 16-byte block and of
# the block after, among characters of one, two and three bytes, with the text's end near
# and far: the same str as Python's codec makes (== compares the kind too: a str of a wider
# kind than its characters need is unequal to the canonical one).
PIECES = ["", "a", "\u007f", "\u0080", "\u00e9", "\u00ff", "\u0100", "\u07ff", "\u0800",
          "\ud7ff", "\ue000", "\uffff", "\U00010000", "\U0010ffff", "\u20ac\u00e9",
          "\u65e5\u672c", "\u05d0\u0627"]
FILLERS = ["x", "\u00e9", "\u0416", "\u65e5"]


@needs_module
@pytest.mark.parametrize("piece", PIECES, ids=ascii)
def test_text_is_pythons_own_decode_at_every_place_of_a_block(piece, form):
    for filler in FILLERS:
        for before in range(0, 34):
            for after in (0, 1, 15, 16, 17, 40):
                text = filler * before + piece + filler * after
                data = text.encode("utf-8")
                made = objects.text(data, len(data))
                assert made == text, (filler, before, after)
                assert made.isascii() == text.isascii()


@needs_module
def test_text_takes_the_length_given_and_refuses_one_beyond_the_buffer():
    data = bytearray("caf\u00e9 au lait".encode("utf-8"))
    assert objects.text(data, 5) == "caf\u00e9"
    assert objects.text(memoryview(data), 0) == ""
    with pytest.raises(ValueError):
        objects.text(data, len(data) + 1)
    with pytest.raises(ValueError):
        objects.text(data, -1)


ILL_FORMED = [b"\x80", b"\xbf", b"\xc0\x80", b"\xc1\xbf", b"\xe0\x80\x80", b"\xe0\x9f\xbf",
              b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xf0\x8f\xbf\xbf", b"\xf4\x90\x80\x80",
              b"\xf5\x80\x80\x80", b"\xff", b"\xc3", b"\xe6\x9d", b"\xf0\x9f\x98", b"\xc3x",
              b"\xe6\x9dx"]


@needs_module
@pytest.mark.parametrize("bad", ILL_FORMED, ids=repr)
def test_ill_formed_utf8_raises_as_pythons_codec(bad, form):
    for filler in FILLERS:
        run = filler.encode("utf-8")
        for before in range(0, 34):
            for after in (3, 40):
                data = run * before + bad + run * after
                with pytest.raises(UnicodeDecodeError) as made:
                    objects.text(data, len(data))
                with pytest.raises(UnicodeDecodeError) as expected:
                    data.decode("utf-8")
                assert (made.value.start, made.value.end, made.value.reason) == \
                    (expected.value.start, expected.value.end, expected.value.reason), (filler, before, after)


def _everything(path, file_type, batch):
    """Segments (text, break, position), and the whole text, as the package reads them."""
    with reader_module.Document(path, file_type, None, batch=batch) as document:
        segments = [(s.text, s.brk, s.position) for s in document]
    return segments, textfilter.convert(path, file_type)


@needs_module
@pytest.mark.parametrize("batch", [False, True])
@pytest.mark.parametrize("name", ["long_shift_jis", "long_utf16"])
def test_the_module_and_the_pure_python_form_read_alike(name, batch, request, monkeypatch):
    path = request.getfixturevalue(name)
    file_type = {"long_shift_jis": "shift_jis", "long_utf16": "unicode"}[name]
    made = _everything(path, file_type, batch)
    monkeypatch.setattr(reader_module, "_objects", None)
    plain = _everything(path, file_type, batch)
    assert made == plain
    segments, _ = made
    assert {brk for _, brk, _ in segments} == set(textfilter.Break)
    assert (None in [position for _, _, position in segments]) == batch


@needs_module
def test_each_segment_is_of_the_kind_its_own_characters_need(tmp_path, monkeypatch):
    # One fetch's lines of every kind in turn: a segment's str is as narrow as its own
    # characters allow, whatever the widest of the fetch (== compares the kind too).
    lines = ["ascii only", "caf\u00e9", "\u20ac \u65e5\u672c", "\U0001f600 astral", ""] * 40
    path = tmp_path / "kinds.txt"
    path.write_bytes("\n".join(lines).encode("utf-8"))
    def texts():
        with textfilter.open(str(path), "utf-8") as document:
            return [segment.text for segment in document]
    made = texts()
    assert made == lines
    assert [text.isascii() for text in made] == [line.isascii() for line in lines]
    monkeypatch.setattr(reader_module, "_objects", None)
    assert made == texts()


@needs_module
def test_a_read_after_some_segments_is_the_rest_of_the_text(long_shift_jis, monkeypatch):
    def rest():
        with textfilter.open(long_shift_jis, "shift_jis") as document:
            for _ in range(5):
                next(document)
            return document.read()
    made = rest()
    monkeypatch.setattr(reader_module, "_objects", None)
    assert made == rest()


@needs_module
def test_a_whole_read_joins_the_characters_its_chunks_cut(tmp_path, monkeypatch):
    # Characters of one to four bytes, so that chunks of 16 to 40 bytes cut each kind at
    # each of its bytes; the read is the file's text, as the pure form reads it, of the kind
    # its characters need.
    lines = ["a\u00e9\u20ac\U0001f600" * 9, "\u65e5\u672c\u8a9e" * 7, "ascii " * 5, "",
             "\u00ff\u0100" * 11] * 30
    path = tmp_path / "cuts.txt"
    path.write_bytes("\n".join(lines).encode("utf-8"))
    expected = "\n".join(lines)  # the last line ends with the end, and no "\n"
    def whole():
        with textfilter.open(str(path), "utf-8") as document:
            return document.read()
    for chunk in range(16, 41):
        monkeypatch.setattr(reader_module, "_READ_CHUNK", chunk)
        assert whole() == expected, chunk
    monkeypatch.setattr(reader_module, "_objects", None)
    assert whole() == expected
    ascii_path = tmp_path / "ascii.txt"
    ascii_path.write_bytes(b"plain\n" * 4000)
    monkeypatch.setattr(reader_module, "_objects", objects)
    with textfilter.open(str(ascii_path), "utf-8") as document:
        assert document.read().isascii()
    with pytest.raises(ValueError):
        objects.read_text_all(0, 0, 15)


@needs_module
def test_text_agrees_with_pythons_codec_on_random_runs_of_every_kind(form):
    # Characters of each UTF-8 length and ill-formed bytes, in runs of random length: the
    # same str, or the same error.
    import random
    chooser = random.Random(20261225)
    alphabet = ["a", " ", "\n", "\u00e9", "\u00ff", "\u0100", "\u05d0", "\u07ff", "\u0800",
                "\u65e5", "\ud7ff", "\ue000", "\uffff", "\U00010000", "\U0001f600", "\U0010ffff"]
    ill = [b"\x80", b"\xc0", b"\xe0\x80", b"\xed\xa0\x80", b"\xf4\x90", b"\xff"]
    for round_ in range(3000):
        pieces = []
        for _ in range(chooser.randrange(0, 80)):
            run = chooser.choice(alphabet) * chooser.randrange(1, 20)
            pieces.append(run.encode("utf-8"))
        if round_ % 3 == 0 and pieces:
            pieces.insert(chooser.randrange(len(pieces)), chooser.choice(ill))
        data = b"".join(pieces)
        try:
            expected = data.decode("utf-8")
        except UnicodeDecodeError as error:
            with pytest.raises(UnicodeDecodeError) as made:
                objects.text(data, len(data))
            assert made.value.start == error.start
            continue
        assert objects.text(data, len(data)) == expected


@needs_module
@pytest.mark.parametrize("order", ["widening", "narrowing"])
def test_convert_makes_one_str_of_the_kind_its_widest_read_needs(tmp_path, order, monkeypatch):
    # Reads of each kind in turn, past the first room of the str: after each kind the str is
    # the text itself, in the narrowest kind that holds it (== compares the kind), and the
    # pure-Python form makes the same.
    kinds = ["plain ascii line {}\n", "caf\u00e9 line {}\n", "\u65e5\u672c line {}\n",
             "\U0001f600 line {}\n"]
    if order == "narrowing":
        kinds.reverse()
    for count in range(1, len(kinds) + 1):
        text = "".join(kind.format(i) for kind in kinds[:count] for i in range(6000))
        path = tmp_path / f"kinds-{count}.txt"
        path.write_bytes(text.encode("utf-8"))
        assert textfilter.convert(str(path), "utf-8") == text, count
        with monkeypatch.context() as plain:
            plain.setattr(reader_module, "_objects", None)
            assert textfilter.convert(str(path), "utf-8") == text, count
