"""Positions in the Python binding: the state is bytes of the library's length or a
TypeError; a position the library refuses is a ValueError and leaves the reader as it was;
a source whose read() or readinto() gives str is refused with TypeError."""

import io
import pickle

import pytest

import textfilter


def first_positions(path, file_type, count=5):
    with textfilter.open(path, type=file_type) as doc:
        segments = [next(doc) for _ in range(count)]
    return segments


@pytest.mark.parametrize("state", [bytes(0x10), bytes(63), bytes(65), bytes(42)])
def test_a_state_of_another_length_is_a_type_error(long_shift_jis, state):
    position = first_positions(long_shift_jis, "shift_jis")[1].position
    with pytest.raises(TypeError, match="64 bytes"):
        textfilter.Position(0, position.file_type, position.request, state)


@pytest.mark.parametrize("state", ["x" * 64, bytearray(64), memoryview(bytes(64)), None, 0x10])
def test_a_state_that_is_not_bytes_is_a_type_error(long_shift_jis, state):
    position = first_positions(long_shift_jis, "shift_jis")[1].position
    with pytest.raises(TypeError, match="state is bytes"):
        textfilter.Position(0, position.file_type, position.request, state)


def test_the_reproducer_raises_instead_of_crashing(long_shift_jis):
    p = first_positions(long_shift_jis, "shift_jis")[1].position
    with textfilter.open(long_shift_jis, type="shift_jis") as doc:
        with pytest.raises(TypeError):
            doc.seek(textfilter.Position(0, p.file_type, p.request, 0x10))


def test_a_short_state_smuggled_past_the_constructor_is_refused_at_seek(long_shift_jis):
    # Unpickling, like this, skips __init__: the seek checks again, before the library
    # reads the state.
    segments = first_positions(long_shift_jis, "shift_jis")
    forged = pickle.loads(pickle.dumps(segments[1].position))
    object.__setattr__(forged, "state", forged.state[:42])
    with textfilter.open(long_shift_jis, type="shift_jis") as doc:
        with pytest.raises(TypeError, match="64 bytes"):
            doc.seek(forged)
        assert next(doc) == segments[0]


def test_every_changed_byte_of_a_state_is_refused_and_the_reader_stays_good(long_utf16):
    with textfilter.open(long_utf16, type="unicode") as doc:
        segments = [next(doc) for _ in range(4)]
        position = segments[2].position
        for index in range(len(position.state)):
            state = bytearray(position.state)
            state[index] ^= 0x40
            changed = textfilter.Position(position.offset, position.file_type, position.request,
                                          bytes(state))
            with pytest.raises(ValueError, match="not a position of this reader"):
                doc.seek(changed)
        doc.seek(position)
        assert next(doc) == segments[2]


def test_a_position_of_another_file_is_refused(tmp_path, long_shift_jis):
    position = first_positions(long_shift_jis, "shift_jis")[2].position
    with open(long_shift_jis, "rb") as original:
        data = bytearray(original.read())
    data[100] ^= 1
    other = tmp_path / "other.txt"
    other.write_bytes(bytes(data))
    with textfilter.open(str(other), type="shift_jis") as doc:
        with pytest.raises(ValueError, match="not a position of this reader"):
            doc.seek(position)


class TextRead(io.RawIOBase):
    """A seekable source whose read() gives str."""

    def __init__(self, text):
        self.inner = io.StringIO(text)

    def readable(self):
        return True

    def seekable(self):
        return True

    def read(self, size=-1):
        return self.inner.read(size)

    def seek(self, offset, whence=0):
        return self.inner.seek(offset, whence)

    def tell(self):
        return self.inner.tell()

    readinto = None  # no readinto: the host uses read()


class TextReadInto(TextRead):
    """A seekable source whose readinto() gives str."""

    def readinto(self, buffer):
        return "abc"


@pytest.mark.parametrize("make", [TextRead, TextReadInto,
                                  lambda text: io.TextIOWrapper(io.BytesIO(text.encode()))])
def test_a_source_that_reads_str_is_a_type_error(make):
    source = make("some text\r\nmore text\r\n")
    with pytest.raises(TypeError, match="binary file object"):
        with textfilter.open(source, type="utf8-text") as doc:
            list(doc)


def test_a_source_that_reads_bytes_still_reads(tmp_path):
    data = b"some text\r\nmore text\r\n"
    with textfilter.open(io.BytesIO(data), type="utf8-text") as doc:
        assert [s.text for s in doc][:2] == ["some text", "more text"]
