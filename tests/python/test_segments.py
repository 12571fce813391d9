"""Segments fetched many a call: the same segments, breaks and positions as one call a
segment gives, across fetch boundaries, after seeks, for empty documents and for a segment
longer than the fetch buffer; read() and info after a partial iteration."""

import ctypes

import pytest

import textfilter
from textfilter import _library as lib
from textfilter import reader as reader_module


def one_by_one(path, file_type):
    """(text, break, position state) of every segment, one UTTextNext a segment."""
    library = lib.library()
    found = textfilter.registry.find_type(file_type)
    handle = ctypes.c_void_p()
    error = ctypes.c_int32(0)
    data = open(path, "rb").read() if isinstance(path, str) else path
    file = library.UTOpenMemoryHost(data, len(data), ctypes.byref(error))
    options = lib.UTTextOptions(lib.UT_TEXT_OWN_FILE, None, None, None)
    assert library.UTTextOpen(file, found.id, 0, ctypes.byref(options), ctypes.byref(handle)) == 0
    segment = lib.UTTextSegment()
    found_segments = []
    while library.UTTextNext(handle, ctypes.byref(segment)) == 1:
        found_segments.append((ctypes.string_at(segment.Text, segment.Length).decode("utf-8"),
                               segment.Break, bytes(segment.Position.Bytes)))
    library.UTTextClose(handle)
    return found_segments


def as_tuples(segments):
    return [(s.text, int(s.brk), s.position.state) for s in segments]


@pytest.fixture(params=["long_shift_jis", "long_utf16"])
def long_file(request):
    return request.getfixturevalue(request.param), {"long_shift_jis": "shift_jis",
                                                     "long_utf16": "unicode"}[request.param]


@pytest.mark.parametrize("first_text", [16, 1 << 12])
def test_segments_across_fetches_are_those_of_one_call_a_segment(long_file, first_text,
                                                                 monkeypatch):
    # 16 bytes: nearly every segment is longer than the first buffer, which grows for it.
    monkeypatch.setattr(reader_module, "_FIRST_TEXT", first_text)
    path, file_type = long_file
    expected = one_by_one(path, file_type)
    assert len(expected) > 4 * reader_module._FIRST_RECORDS  # several fetches
    with textfilter.open(path, file_type) as doc:
        segments = list(doc)
        assert doc.info.segments == len(expected)
    assert as_tuples(segments) == expected
    assert all(s.position is not None for s in segments)


def test_positions_from_every_fetch_restore_their_segments(long_file):
    path, file_type = long_file
    with textfilter.open(path, file_type) as doc:
        segments = list(doc)
    # A position from each stretch of the document, restored out of order in a new reader.
    chosen = list(range(0, len(segments), 97))[::-1] + [len(segments) - 1]
    with textfilter.open(path, file_type) as doc:
        for index in chosen:
            doc.seek(segments[index].position)
            assert next(doc) == segments[index]
            if index + 1 < len(segments):
                assert next(doc) == segments[index + 1]


def test_a_seek_drops_the_segments_fetched_ahead(long_shift_jis):
    with textfilter.open(long_shift_jis, "shift_jis") as doc:
        first = [next(doc) for _ in range(3)]
        doc.seek(first[1].position)
        assert next(doc) == first[1]
        assert doc.info.segments == 4


def test_read_after_a_partial_iteration_goes_on_from_the_next_segment(long_shift_jis):
    whole = textfilter.convert(long_shift_jis, "shift_jis")
    with textfilter.open(long_shift_jis, "shift_jis") as doc:
        head = [next(doc) for _ in range(5)]
        assert doc.info.segments == 5
        written = "".join(s.text + ("\n" if s.brk == textfilter.Break.PARAGRAPH else "")
                          for s in head)
        assert written + doc.read() == whole
    with textfilter.open(long_shift_jis, "shift_jis") as doc:
        next(doc)
        assert b"".join(doc.text_blocks(100)).decode("utf-8") == whole[whole.index("\n") + 1:]


@pytest.mark.parametrize("file_type", ["cp1252", "shift_jis", "utf-8", "unicode"])
def test_an_empty_document(file_type):
    expected = one_by_one(b"", file_type)
    with textfilter.open(b"", file_type) as doc:
        assert as_tuples(list(doc)) == expected
        assert list(doc) == []
    assert textfilter.convert(b"", file_type) == ""


def test_convert_grows_its_buffer_past_the_first_size():
    text = "".join(f"Zeile {n} \u00e4\u00f6\u00fc \u20ac\r\n" for n in range(20000))
    assert textfilter.convert(text.encode("cp1252"), "cp1252") == text.replace("\r\n", "\n")


def whole_through_a_document(source, file_type=None, charset=None):
    with textfilter.open(source, file_type, charset) as doc:
        return doc.read(), doc.info.replacements


@pytest.mark.parametrize("size", [0, 1, 1000, (1 << 16), (1 << 16) + 1])
def test_convert_of_a_small_file_in_one_call_reads_as_a_document_does(tmp_path, size):
    # cp1252 bytes that become 1, 2 and 3 bytes of UTF-8, one undefined (0x81), line ends
    # of both kinds; 64 KB is the last size converted in one call.
    data = (b"a\xe9\x80\x81 line\r\nsecond\n" * (size // 20 + 1))[:size]
    path = tmp_path / "small.txt"
    path.write_bytes(data)
    expected, replacements = whole_through_a_document(data, "cp1252")
    assert textfilter.convert(data, "cp1252") == expected
    assert textfilter.convert(bytearray(data), "cp1252") == expected
    assert textfilter.convert(str(path), "cp1252") == expected
    assert textfilter.convert(path, "cp1252") == expected
    if replacements:
        with pytest.raises(textfilter.ReplacementError) as raised:
            textfilter.convert(str(path), "cp1252", strict=True)
        assert raised.value.count == replacements
        assert "not defined in" in str(raised.value)


def test_convert_of_a_small_file_guesses_and_refuses_as_a_document_does(tmp_path):
    text = "日本語のテキスト、カタカナ。\r\n" * 40
    data = text.encode("shift_jis")
    assert textfilter.convert(data) == whole_through_a_document(data)[0]
    with pytest.raises(FileNotFoundError):
        textfilter.convert(str(tmp_path / "missing.txt"))
    with pytest.raises(textfilter.UnknownFileType) as raised:
        textfilter.convert(data, "no-such-type")
    assert raised.value.filename == "<bytes>"
