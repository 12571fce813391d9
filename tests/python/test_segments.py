"""Segments fetched many a call: the same segments, breaks and positions as one call a
segment gives, across fetch boundaries, after seeks, for empty documents and for a segment
longer than the fetch buffer; read() and info after a partial iteration."""

import ctypes
from pathlib import Path as _Path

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
    data = _Path(path).read_bytes() if isinstance(path, str) else path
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


def plain(segment):
    """The same segment as the named tuple a caller would build."""
    return textfilter.Segment(segment.text, segment.brk, segment.position)


@pytest.mark.parametrize("batch", [False, True])
def test_a_handed_out_segment_is_its_three_fields_to_every_operation(long_shift_jis, batch):
    # Its position is made when first asked for; whatever asks first, unpacking, indexing,
    # comparing, hashing, copying or pickling, sees the same three fields.
    import copy
    import pickle
    with textfilter.Document(long_shift_jis, "shift_jis", batch=batch) as doc:
        segments = list(doc)
    with_position = [s for s in segments if s.position is not None]
    assert with_position and (batch or len(with_position) == len(segments))
    assert not batch or len(with_position) < len(segments)  # later segments of a read: None
    for segment in (segments[1], segments[-1]):
        built = plain(segment)
        text, brk, position = segment
        assert (text, brk, position) == tuple(built) == tuple(segment)
        assert len(segment) == 3 and segment[2] == position and segment[-1] == position
        assert segment[:2] == (text, brk) and list(segment) == list(built)
        assert segment == built and built == segment and not segment != built
        assert segment == tuple(built) and hash(segment) == hash(built)
        assert segment._asdict() == built._asdict()
        assert segment._replace(text="x") == built._replace(text="x")
        assert repr(segment) == repr(built)
        for copied in (copy.copy(segment), copy.deepcopy(segment),
                       pickle.loads(pickle.dumps(segment))):
            assert type(copied) is textfilter.Segment and copied == built
        assert isinstance(segment, textfilter.Segment) and isinstance(segment, tuple)
    # Two segments of one fetch differ by their positions even where their texts agree.
    twins = [s for s in segments if s.text == segments[1].text]
    assert len({s.position for s in twins}) == len(twins)


def test_segments_kept_among_many_made_and_dropped_keep_their_fields(long_shift_jis):
    # Most segments are dropped before the next is made (the C module keeps their memory for
    # the next ones); those kept keep their own fields through a collection, and the dropped
    # ones hold no reference to what they held (counted on the paragraph break).
    import gc
    import sys
    paragraph = textfilter.Break.PARAGRAPH
    with textfilter.open(long_shift_jis, "shift_jis") as doc:
        expected = [(s.text, s.brk, s.position) for s in doc][3::7]
    gc.collect()
    before = sys.getrefcount(paragraph)
    with textfilter.open(long_shift_jis, "shift_jis") as doc:
        kept = [segment for i, segment in enumerate(doc) if i % 7 == 3]
    gc.collect()
    held = sys.getrefcount(paragraph) - before
    fields = [(s.text, s.brk, s.position) for s in kept]
    same_type = all(isinstance(s, textfilter.Segment) and type(s) is type(kept[0]) for s in kept)
    paragraphs = sum(1 for s in kept if s.brk is paragraph)
    del kept
    gc.collect()
    left = sys.getrefcount(paragraph) - before - paragraphs  # the fields' own
    assert fields == expected and same_type
    assert (held, left) == (paragraphs, 0)


def test_a_position_asked_for_late_is_the_one_the_segment_had(long_shift_jis):
    # Positions made after the fetch is gone (the reader sought, read on, then closed)
    # still restore their segments, from another reader.
    with textfilter.open(long_shift_jis, "shift_jis") as doc:
        segments = list(doc)
        doc.seek(segments[3].position)
        next(doc)
    late = [segments[i] for i in (len(segments) - 1, 0, len(segments) // 2)]
    with textfilter.open(long_shift_jis, "shift_jis") as doc:
        for segment in late:
            doc.seek(segment.position)
            assert next(doc) == segment


def test_loops_and_next_share_one_queue(long_shift_jis):
    # A loop left early, next(), a second loop and a seek in the middle of a loop: each
    # segment once, in order, and nothing from before the seek after it.
    with textfilter.open(long_shift_jis, "shift_jis") as doc:
        want = list(doc)
    with textfilter.open(long_shift_jis, "shift_jis") as doc:
        got = []
        for segment in doc:
            got.append(segment)
            if len(got) == 40:
                break
        got.append(next(doc))
        loop = iter(doc)
        got.append(next(loop))
        got.append(next(doc))
        for segment in loop:
            got.append(segment)
            if len(got) == 50:
                doc.seek(want[10].position)
        assert got[:50] == want[:50] and got[50:] == want[10:]
        assert doc.info.segments == len(want) + 40


def test_a_loop_on_a_closed_document_stops_with_reader_closed(long_shift_jis):
    doc = textfilter.open(long_shift_jis, "shift_jis")
    loop = iter(doc)
    next(loop)
    doc.close()
    with pytest.raises(textfilter.ReaderClosed):
        next(loop)
    with pytest.raises(textfilter.ReaderClosed):
        next(doc)


def test_convert_refuses_a_path_with_a_nul_as_open_does(tmp_path):
    # The library would read the path only up to the NUL: another file, here a real one.
    (tmp_path / "a").write_bytes(b"not this one")
    for path in (str(tmp_path / "a") + "\0.txt", _Path(str(tmp_path / "a") + "\0.txt")):
        with pytest.raises(ValueError):
            textfilter.convert(path, "cp1252")
        with pytest.raises(ValueError):
            textfilter.open(path, "cp1252")


def test_convert_of_a_directory_or_a_missing_path_says_why(tmp_path):
    with pytest.raises(IsADirectoryError):
        textfilter.convert(str(tmp_path), "cp1252")
    with pytest.raises(FileNotFoundError) as raised:
        textfilter.convert(tmp_path / "missing.txt", "cp1252")
    assert raised.value.filename == str(tmp_path / "missing.txt")
