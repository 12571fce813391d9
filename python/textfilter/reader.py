"""Reading a document: ``open`` gives a ``Document`` that hands out its text segment by
segment, each with its break and a position that restores the reader to just before it.

Segments come many a call from the host library's text reader (UTTextNextMany): the texts
of a fetch arrive as one buffer of UTF-8 and its records, from which the package's C module
(``_text_objects``, where it is built) makes each of the fetch's Segments as it is handed
out; without it, the buffer is decoded once and cut by the character offsets the library
counted.
``convert`` reads the whole text into one buffer and makes one str of it.
"""

from __future__ import annotations

import ctypes
import enum
import errno
import os
import stat
import struct
import threading
from dataclasses import dataclass
from itertools import chain, repeat as _repeat
from operator import length_hint as _length_hint
from typing import Any, BinaryIO, Iterator, NamedTuple, Optional, Union

from . import _library as lib
from ._file_object import FileObjectHost
from .errors import (ReaderClosed, ReplacementError, SeekError, TextFilterError,
                     UnknownCharset, UnknownFileType)
from . import guess as _guess
from .registry import Charset, FileType, charset_by_id, find_type, request_id, type_id

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]
TypeName = Union[str, int, FileType, None]
CharsetName = Union[str, int, Charset, None]


class Break(enum.IntEnum):
    """What ends a segment. The break's own character is not in the segment's text."""
    PARAGRAPH = 1   # a line or paragraph ends; a host writing lines adds "\n"
    END = 2         # the end of the input: the last segment
    LIMIT = 11      # the filter cut a long paragraph; nothing is added


@dataclass(frozen=True)
class Position:
    """Where a segment begins: restores a reader of the same file, type and request to just
    before that segment. Opaque, comparable and picklable; ``offset`` is the file offset at
    which the segment's bytes begin."""
    offset: int
    file_type: int
    request: int
    state: bytes

    def __post_init__(self) -> None:
        _check_position(self)

    def __repr__(self) -> str:
        return f"Position(offset={self.offset})"


def _check_position(position: Position) -> None:
    """TypeError unless the fields are of their types and the state is exactly as long as
    the library's positions (checked again at seek: an unpickled Position skips __init__)."""
    for field in ("offset", "file_type", "request"):
        value = getattr(position, field)
        if not isinstance(value, int) or isinstance(value, bool):
            raise TypeError(f"a Position's {field} is an int, not {type_name(value)}")
    if not isinstance(position.state, bytes):
        raise TypeError(f"a Position's state is bytes, not {type_name(position.state)}")
    if len(position.state) != lib.POSITION_BYTES:
        raise TypeError(f"a Position's state is {lib.POSITION_BYTES} bytes, "
                        f"not {len(position.state)}")


class Segment(NamedTuple):
    """A piece of text up to a break, and the position just before it (None only for the
    later segments of a batched read)."""
    text: str
    brk: Break
    position: Optional[Position]


class _Positions:
    """The records of one fetch, kept so that each of its segments' positions is made only
    when asked for (most iterations never ask). Unless the reader is batched, the library
    hands them out without their check, which is computed here for the ones asked for, with
    the reader's key (kept, so that a position is made after the document is closed too).
    The segments of the fetch hold it."""
    __slots__ = ("records", "file_type", "request", "key", "made")

    def __init__(self, records: bytes, file_type: int, request: int,
                 key: "Optional[lib.UTTextPositionKey]", count: int) -> None:
        self.records = records
        self.file_type = file_type
        self.request = request
        self.key = key
        self.made: list = [None] * count

    def at(self, index: int) -> Position:
        position = self.made[index]
        if position is None:
            start = index * _RECORD_BYTES
            state = lib.UTTextPosition.from_buffer_copy(self.records, start + _POSITION_AT)
            if self.key is not None:  # else a batched reader's, whole
                lib.library().UTTextSealPosition(ctypes.byref(self.key), ctypes.byref(state))
            # The library's own position, of the checked length: made without the checks
            # of a Position a caller builds.
            position = object.__new__(Position)
            position.__dict__.update(
                offset=_OFFSET.unpack_from(self.records, start + _OFFSET_AT)[0],
                file_type=self.file_type, request=self.request, state=bytes(state.Bytes))
            self.made[index] = position
        return position


class _FetchedSegment(Segment):
    """A Segment as the reader hands it out: its position is made when first asked for.
    Until then the position field is None and two more items hold the fetch's records and
    the segment's index among them; every operation of a Segment sees the three fields,
    the position made, and a copy or pickle is a plain Segment."""
    __slots__ = ()

    @property
    def position(self) -> Optional[Position]:  # type: ignore[override]
        positions = _item(self, 3)
        return _item(self, 2) if positions is None else positions.at(_item(self, 4))

    def _values(self) -> tuple:
        positions = _item(self, 3)
        return (_item(self, 0), _item(self, 1),
                _item(self, 2) if positions is None else positions.at(_item(self, 4)))

    def _asdict(self) -> dict:
        return dict(zip(self._fields, self._values()))

    def _replace(self, **changes) -> Segment:
        return Segment._make(self._values())._replace(**changes)

    def __reduce__(self):
        return (Segment, self._values())

    def __copy__(self) -> Segment:
        return Segment._make(self._values())

    def __deepcopy__(self, memo) -> Segment:
        return Segment._make(self._values())

    def __getnewargs__(self) -> tuple:
        return self._values()

    def __iter__(self):
        return iter(self._values())

    def __len__(self) -> int:
        return 3

    def __getitem__(self, key):
        return self._values()[key]

    def __contains__(self, value) -> bool:
        return value in self._values()

    def count(self, value) -> int:
        return self._values().count(value)

    def index(self, value, *bounds) -> int:
        return self._values().index(value, *bounds)

    def __add__(self, other):
        return self._values() + other

    def __mul__(self, times):
        return self._values() * times

    __rmul__ = __mul__

    def __eq__(self, other) -> bool:
        return self._values() == _values_of(other)

    def __ne__(self, other) -> bool:
        return self._values() != _values_of(other)

    def __lt__(self, other) -> bool:
        return self._values() < _values_of(other)

    def __le__(self, other) -> bool:
        return self._values() <= _values_of(other)

    def __gt__(self, other) -> bool:
        return self._values() > _values_of(other)

    def __ge__(self, other) -> bool:
        return self._values() >= _values_of(other)

    def __hash__(self) -> int:
        return hash(self._values())

    def __repr__(self) -> str:
        return "Segment(text=%r, brk=%r, position=%r)" % self._values()


def _values_of(other):
    return other._values() if isinstance(other, _FetchedSegment) else other


@dataclass(frozen=True)
class Info:
    """What the open decided, and the counts so far."""
    file_type: FileType
    requested: Optional[Charset]   # the request the filter was given
    reported: Optional[Charset]    # the character set of the values it delivers
    requested_id: int
    reported_id: int
    guessed: bool                  # no request was given: it was guessed from the content
    guess_name: str                # the detector's own name for it ("" when not guessed)
    decoder: str                   # "UTF-16LE", "UTF-8", "double-byte", "single-byte", ...
    detected: str                  # "none", "UTF-8 byte-order mark", "UTF-16LE zero-byte pattern", ...
    right_to_left: Optional[bool]  # None before the first segment
    segments: int
    replacements: int              # values that became U+FFFD, their set lacking them
    guess_confidence: Optional[int] = None  # the guess's confidence (0-100) when guessed

    @property
    def byte_order_mark(self) -> bool:
        """True when the file began with a byte-order mark."""
        return self.detected.endswith("byte-order mark")


_BREAKS = {int(b): b for b in Break}

# Where the iteration reads a UTTextSegmentRecord (112 bytes): CharOffset and CharLength
# are its third and fourth 8-byte words, Break and HasPosition its seventeenth and
# eighteenth 2-byte words, Offset and the position's bytes begin at these bytes.
_RECORD_BYTES = lib.SEGMENT_RECORD_BYTES
_CHAR_OFFSET_WORD, _CHAR_LENGTH_WORD, _WORDS = 2, 3, _RECORD_BYTES // 8
_BREAK_HALF, _HAS_POSITION_HALF, _HALVES = 16, 17, _RECORD_BYTES // 2
_OFFSET_AT, _POSITION_AT = 40, 48
_OFFSET = struct.Struct("<Q")
assert (ctypes.sizeof(lib.UTTextSegmentRecord) == 112
        and lib.UTTextSegmentRecord.CharOffset.offset == 8 * _CHAR_OFFSET_WORD
        and lib.UTTextSegmentRecord.CharLength.offset == 8 * _CHAR_LENGTH_WORD
        and lib.UTTextSegmentRecord.Break.offset == 2 * _BREAK_HALF
        and lib.UTTextSegmentRecord.HasPosition.offset == 2 * _HAS_POSITION_HALF
        and lib.UTTextSegmentRecord.Offset.offset == _OFFSET_AT
        and lib.UTTextSegmentRecord.Position.offset == _POSITION_AT)

# The first fetch is small (a short document, or a reader seeked at once, wastes little);
# each next one doubles, up to these.
_FIRST_TEXT, _MOST_TEXT = 1 << 12, 1 << 20
_FIRST_RECORDS, _MOST_RECORDS = 32, 4096

# The bytes of UTF-8 a whole read takes from the library a call, into the C module's buffer.
_READ_CHUNK = 1 << 20

# The C module that makes str and Segments, where it is built (None: the same objects, made
# by the Python beside each use of it).
_objects = lib.text_objects()
_BREAK_ORDER = (Break.PARAGRAPH, Break.END, Break.LIMIT)
# The class of the Segments the C module makes: _FetchedSegment's own subclass, whose
# memory the module keeps for the next ones.
_MADE_SEGMENT = _objects.segment_type(_FetchedSegment) if _objects is not None else _FetchedSegment


def _text_of(buffer, length: int) -> str:
    """The str of the first length bytes of UTF-8 in buffer."""
    if _objects is not None:
        return _objects.text(buffer, length)
    return str(memoryview(buffer)[:length], "utf-8")


_chain = chain.from_iterable
_item = tuple.__getitem__
_new_tuple = tuple.__new__
_EMPTY: list = []


def _raise_for(status: int, filename: Optional[str]) -> None:
    message = lib.last_error()
    if status == lib.UT_ERR_TYPE:
        raise UnknownFileType(message, filename)
    if status == lib.UT_ERR_CHARSET:
        raise UnknownCharset(message, filename)
    if status == lib.UT_ERR_MEMORY:
        raise MemoryError(f"{filename}: {message}" if filename else message)
    if status == lib.UT_ERR_SEEK:
        raise SeekError(message, filename)
    if status == lib.UT_ERR_CLOSED:
        raise ReaderClosed(message, filename)
    if status == lib.UT_ERR_FILTER:
        raise lib.LibraryNotFound(message, filename)
    raise TextFilterError(message, filename)


class Document:
    """An open reader on one file. Use it as a context manager, iterate it for its
    segments, ``seek`` back to a position a segment carried, ``read`` the rest as one
    string. One thread at a time uses a document (calls from others wait their turn);
    separate documents run at once on separate threads.

    ``open(source, type, charset)`` is the usual way to make one. ``batch=True`` lets the
    filter deliver many segments a read, which is faster for whole conversions: only the
    first segment of each read then carries a position, the others have ``None``.
    ``name`` is the file named in errors (default: the path, or the file object's name)."""

    def __init__(self, source: Source, type: TypeName = None, charset: CharsetName = None,
                 *, batch: bool = False, name: Optional[str] = None) -> None:
        self._reader = ctypes.c_void_p()
        self._lock = threading.Lock()
        self._host: Optional[FileObjectHost] = None
        self._data: Optional[bytes] = None
        self._failed: Optional[str] = None
        # The segments of the last fetch and the one iterator over them that hands them
        # out (a next() on a list iterator is one step under the GIL: each segment goes to
        # one caller, whichever thread asks); a seek or close empties the list, which ends
        # the iterator for every loop that holds it. With the C module both are one queue
        # that makes each segment as it is handed out, and clear() ends it alike. And the
        # fetch buffers (made at the first fetch).
        self._pending: Any = []
        self._queue: Iterator[Segment] = iter(_EMPTY)
        self._dropped = 0  # fetched, then dropped by a seek: never handed out
        self._text_buffer = None
        self._record_buffer = None
        self._position_key: Optional[lib.UTTextPositionKey] = None  # at the first fetch
        self.name = name or _name_of(source)
        try:
            self._type = type_id(lib.TF_FILE_UNIDENTIFIED if type is None else type)
            self._request = request_id(charset) if charset is not None else 0
        except (UnknownFileType, UnknownCharset) as error:
            raise error.__class__(error.reason, self.name) from None
        library = lib.library()
        error = ctypes.c_int32(0)
        self._batch = batch
        flags = lib.UT_TEXT_BATCH if batch else lib.UT_TEXT_UNSEALED_POSITIONS
        # Segments fetched ahead of the one asked for, where a read never waits for a
        # writer: bytes, a file on disk, a stream that seeks (not a pipe or a terminal,
        # whose segments are handed out as they come).
        ahead = lib.UT_TEXT_READ_AHEAD
        if isinstance(source, (bytes, bytearray, memoryview)):
            self._data = bytes(source)
            file = library.UTOpenMemoryHost(self._data, len(self._data), ctypes.byref(error))
            flags |= lib.UT_TEXT_OWN_FILE | ahead
        elif isinstance(source, (str, os.PathLike)):
            file = library.UTOpenFileHost(_path_bytes(source), ctypes.byref(error))
            flags |= lib.UT_TEXT_OWN_FILE | (ahead if file and _regular_file(source) else 0)
        elif hasattr(source, "read"):
            # A stream that cannot seek is read as it comes, through a window of recent bytes.
            seekable = _seekable(source)
            self._host = FileObjectHost(source, window=not seekable)
            file = self._host.pointer()
            flags |= ahead if seekable else 0
        else:
            raise TypeError("open() takes a path, bytes or a binary file object, not "
                            + type_name(source))
        if not file:
            code = error.value or errno.EIO
            raise OSError(code, os.strerror(code), self.name)
        options = lib.UTTextOptions(flags, None, None, None)
        status = library.UTTextOpen(file, self._type, self._request,
                                    ctypes.byref(options), ctypes.byref(self._reader))
        self._raise_pending()
        if status != lib.UT_OK:
            _raise_for(status, self.name)

    # -- the context manager and the life of the reader --------------------------------------

    def __enter__(self) -> "Document":
        return self

    def __exit__(self, *_exc) -> None:
        self.close()

    def __del__(self) -> None:
        reader = getattr(self, "_reader", None)
        if reader:
            try:
                lib.library().UTTextClose(reader)
            except Exception:  # the interpreter is shutting down
                pass
            self._reader = ctypes.c_void_p()

    def close(self) -> None:
        """Releases the reader; a second close does nothing."""
        with self._lock:
            if self._reader:
                lib.library().UTTextClose(self._reader)
                self._reader = ctypes.c_void_p()
                self._pending.clear()

    @property
    def closed(self) -> bool:
        """True once close() has released the reader."""
        return not self._reader

    def _check(self) -> None:
        if not self._reader:
            raise ReaderClosed("the reader is closed", self.name)
        if self._failed is not None:
            raise ReaderClosed("the reader failed earlier: " + self._failed, self.name)

    def _raise_pending(self) -> None:
        error = self._host.take_error() if self._host is not None else None
        if error is not None:
            self._failed = f"{type_name(error)}: {error}"
            raise error

    # -- reading -----------------------------------------------------------------------------

    def __iter__(self) -> Iterator[Segment]:
        """The segments from where the reader stands to the end (after a seek, from there).
        Each fetch's segments are handed out by one C-level chain, with no Python call a
        segment; next(document) takes from the same queue."""
        return _chain(self._fetches())

    def __next__(self) -> Segment:
        """The next segment; a call into the library fetches many at once."""
        segment = next(self._queue, None)
        if segment is not None:
            return segment
        with self._lock:
            self._check()
            while True:
                segment = next(self._queue, None)
                if segment is not None:
                    return segment
                if not self._fetch():
                    raise StopIteration

    def _fetches(self) -> Iterator[Iterator[Segment]]:
        """The queue each time the loop holding it has emptied it: the same queue when
        another thread has fetched meanwhile, else the next fetch's; ends after the end
        segment."""
        while True:
            with self._lock:
                self._check()
                if not _length_hint(self._queue) and not self._fetch():
                    return
                queue = self._queue
            yield queue

    def _fetch(self) -> bool:
        """The next segments from the library into _pending; False after the end segment
        (the reader answers 0 from then on, until a seek)."""
        library = lib.library()
        text, records = self._text_buffer, self._record_buffer
        if text is None:
            text = ctypes.create_string_buffer(_FIRST_TEXT)
            records = ctypes.create_string_buffer(_FIRST_RECORDS * _RECORD_BYTES)
        elif len(text) < _MOST_TEXT:
            text = ctypes.create_string_buffer(len(text) * 2)
            records = ctypes.create_string_buffer(min(len(records) * 2, _MOST_RECORDS * _RECORD_BYTES))
        length = ctypes.c_size_t(0)
        count = ctypes.c_size_t(0)
        while True:
            status = library.UTTextNextMany(self._reader, text, len(text), ctypes.byref(length),
                                            records, len(records) // _RECORD_BYTES,
                                            ctypes.byref(count))
            self._raise_pending()
            if status == lib.UT_ERR_ARGUMENT and count.value == 0 and length.value > len(text):
                text = ctypes.create_string_buffer(length.value)  # one segment longer than it
                continue
            break
        self._text_buffer, self._record_buffer = text, records
        self._pending.clear()
        if status == 0:
            return False
        if status < 0:
            self._failed = lib.last_error()
            _raise_for(status, self.name)
        # The records kept for the positions; the segments made by the C module, or by one
        # decode of the fetch's text sliced by the character offsets the library counted, a
        # segment a record at C speed.
        n = count.value
        kept = ctypes.string_at(records, n * _RECORD_BYTES)
        if self._position_key is None and not self._batch:
            self._position_key = lib.UTTextPositionKey()
            library.UTTextGetPositionKey(self._reader, ctypes.byref(self._position_key))
        positions = _Positions(kept, self._type, self._request, self._position_key, n)
        if _objects is not None:
            self._pending = self._queue = _objects.segments(
                _MADE_SEGMENT, text, length.value, kept, n, positions, _BREAK_ORDER)
            return True
        decoded = str(memoryview(text)[:length.value], "utf-8")
        words = memoryview(kept).cast("Q")
        halves = memoryview(kept).cast("H")
        # The texts lie one after another: each ends where the next begins.
        starts = words[_CHAR_OFFSET_WORD::_WORDS].tolist()
        ends = starts[1:]
        ends.append(starts[-1] + words[(n - 1) * _WORDS + _CHAR_LENGTH_WORD])
        texts = map(decoded.__getitem__, map(slice, starts, ends))
        breaks = map(_BREAKS.get, halves[_BREAK_HALF::_HALVES].tolist(), _repeat(Break.LIMIT))
        has = halves[_HAS_POSITION_HALF::_HALVES].tolist()
        holders = _repeat(positions) if 0 not in has else map({1: positions}.get, has)
        pending = list(map(_new_tuple, _repeat(_FetchedSegment),
                           zip(texts, breaks, _repeat(None), holders, range(n))))
        self._pending = pending
        self._queue = iter(pending)
        return True

    def _drop_pending(self) -> str:
        """What the fetched segments not yet handed out would write (their text and "\n"
        after each that ends a paragraph), and they are handed out."""
        rest = list(self._queue)
        self._pending.clear()
        return "".join(segment.text + "\n" if segment.brk == Break.PARAGRAPH else segment.text
                       for segment in rest)

    def text_blocks(self, size: int = 1 << 16) -> Iterator[bytes]:
        """The rest of the text as the command writes it (each segment, and "\\n" after each
        one that ends a paragraph), as UTF-8 in blocks of at most size bytes: one call into
        the library a block, however many segments it holds. A block may end inside a
        character; join them before decoding."""
        buffer = ctypes.create_string_buffer(size)
        length = ctypes.c_size_t(0)
        library = lib.library()
        with self._lock:
            self._check()
            fetched = self._drop_pending().encode("utf-8")
        for start in range(0, len(fetched), size):
            yield fetched[start:start + size]
        while True:
            with self._lock:
                self._check()
                status = library.UTTextReadText(self._reader, buffer, size, ctypes.byref(length))
                self._raise_pending()
                if status < 0:
                    self._failed = lib.last_error()
                    _raise_for(status, self.name)
                if status == 0:
                    return
                block = ctypes.string_at(buffer, length.value)
            yield block

    def read(self, size_hint: int = 0) -> str:
        """The rest of the text as the command writes it: each segment, and "\\n" after each
        one that ends a paragraph. A batched document decodes each read's text where the
        library holds it (about 64 KB, whole characters) and joins them; another has the
        library write it a megabyte at a time into one buffer, each written into one str
        (with the C module, where the reader's host is not a Python file object), or else into
        one buffer grown as needed (size_hint, when given, is its first size), decoded once."""
        library = lib.library()
        length = ctypes.c_size_t(0)
        with self._lock:
            self._check()
            fetched = self._drop_pending()
            if self._batch:
                return self._read_batches(fetched)
            if _objects is not None and self._host is None:
                status, text = _objects.read_text_all(
                    ctypes.cast(library.UTTextReadText, ctypes.c_void_p).value, self._reader.value,
                    _READ_CHUNK)
                if status < 0:
                    self._failed = lib.last_error()
                    _raise_for(status, self.name)
                return fetched + text if fetched else text
            buffer = bytearray(max(size_hint, 1 << 12))
            used = 0
            while True:
                if used == len(buffer):
                    buffer.extend(bytes(len(buffer)))
                room = (ctypes.c_char * (len(buffer) - used)).from_buffer(buffer, used)
                status = library.UTTextReadText(self._reader, room, len(room), ctypes.byref(length))
                del room  # releases the bytearray, which may grow again
                self._raise_pending()
                if status < 0:
                    self._failed = lib.last_error()
                    _raise_for(status, self.name)
                if status == 0:
                    break
                used += length.value
        text = _text_of(buffer, used)
        return fetched + text if fetched else text

    def _read_batches(self, fetched: str) -> str:
        """read() of a batched document, under the lock: one call and one decode a read of
        the filter, from the library's own memory."""
        next_text = lib.library().UTTextNextText
        reader = self._reader
        if _objects is not None and self._host is None:
            status, text = _objects.read_all(ctypes.cast(next_text, ctypes.c_void_p).value,
                                             reader.value)
            if status < 0:
                self._failed = lib.last_error()
                _raise_for(status, self.name)
            return fetched + text if fetched else text
        address = ctypes.c_void_p()
        length = ctypes.c_size_t(0)
        at, size = ctypes.byref(address), ctypes.byref(length)
        char_array = ctypes.c_char
        parts = [fetched] if fetched else []
        append = parts.append
        while True:
            status = next_text(reader, at, size)
            if self._host is not None:
                self._raise_pending()
            if status <= 0:
                break
            if length.value:
                append(str((char_array * length.value).from_address(address.value), "utf-8"))
        if status < 0:
            self._failed = lib.last_error()
            _raise_for(status, self.name)
        return parts[0] if len(parts) == 1 else "".join(parts)

    def seek(self, position: Position) -> None:
        """Back (or on) to a position a segment carried: the next segment is that one again,
        with the same text. The position may come from another reader of the same file,
        type and request, in this process or another."""
        if not isinstance(position, Position):
            raise TypeError("seek() takes a Position a segment carried")
        _check_position(position)
        with self._lock:
            self._check()
            if (position.file_type, position.request) != (self._type, self._request):
                raise ValueError(f"{self.name}: the position belongs to a reader of another "
                                 "file type or request")
            saved = lib.UTTextPosition()
            ctypes.memmove(saved.Bytes, position.state, lib.POSITION_BYTES)
            status = lib.library().UTTextSeek(self._reader, ctypes.byref(saved))
            self._dropped += _length_hint(self._queue)
            self._pending.clear()
            self._raise_pending()
            if status == lib.UT_ERR_ARGUMENT:
                # The library's reason: another file, type or request, or a field out of range.
                raise ValueError(f"{self.name}: {lib.last_error()}")
            if status != lib.UT_OK:
                _raise_for(status, self.name)

    @property
    def info(self) -> Info:
        """What the open decided (file type, requested and reported character set, the
        byte-order mark or zero-byte pattern found, right-to-left) and the counts so far."""
        with self._lock:
            if not self._reader:
                raise ReaderClosed("the reader is closed", self.name)
            raw = lib.UTTextInfo()
            lib.library().UTTextGetInfo(self._reader, ctypes.byref(raw))
            # fetched and not handed out (yet, or ever, when a seek dropped them)
            waiting = _length_hint(self._queue) + self._dropped
        return Info(find_type(raw.FileType), charset_by_id(raw.Requested),
                    charset_by_id(raw.Reported), raw.Requested, raw.Reported,
                    bool(raw.Guessed), lib.text(raw.GuessName), lib.text(raw.Decoder),
                    lib.text(raw.Detected), None if raw.RightToLeft < 0 else raw.RightToLeft == 1,
                    raw.Segments - waiting, raw.Replacements,
                    _guess.confidence_of(self._reader) if raw.Guessed else None)

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<textfilter.Document {self.name!r} {find_type(self._type).name} {state}>"


def type_name(value: object) -> str:
    return type(value).__name__


def _name_of(source) -> str:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return "<bytes>"
    if isinstance(source, (str, os.PathLike)):
        return os.fsdecode(source)
    return str(getattr(source, "name", "<stream>"))


def _regular_file(path) -> bool:
    try:
        return stat.S_ISREG(os.stat(path).st_mode)
    except (OSError, ValueError):
        return False


def _seekable(stream) -> bool:
    try:
        return bool(stream.seekable()) if hasattr(stream, "seekable") else False
    except (OSError, ValueError):
        return False


def open(source: Source, type: TypeName = None, charset: CharsetName = None) -> Document:  # noqa: A001
    """Opens a reader on a path, on bytes in memory, or on a binary file object.

    ``type`` is a file type by number, name or alias (or the name of its character set:
    ``"shift_jis"``); without it the file is unidentified. ``charset`` is the character set
    to request; without it the type's own, and for an unidentified file a guess from its
    content (UTF-8 when the guess is not confident). A byte-order mark or UTF-16's
    zero-byte pattern wins over any request.

    Raises FileNotFoundError (and the other OSErrors) for a path that cannot be opened,
    UnknownFileType and UnknownCharset for names nothing matches."""
    return Document(source, type, charset)


def convert(source: Source, type: TypeName = None, charset: CharsetName = None, *,
            strict: bool = False) -> str:
    """The whole text of a file as the command writes it (a "\\n" ending each paragraph).
    With ``strict``, values the character set does not define raise ReplacementError
    instead of becoming U+FFFD. A small file (bytes or a regular file of up to 64 KB) is
    converted in one call into the library, which examines, opens, reads and closes it."""
    if isinstance(source, (str, os.PathLike)):
        text = _convert_small_path(source, type, charset, strict)
        if text is not None:
            return text
    else:
        size = _small_size(source)
        if size is not None:
            return _convert_small(source, size, type, charset, strict)
    with Document(source, type, charset, batch=True) as document:
        text = document.read(_size_hint(source))
        replacements = document.info.replacements
        if strict and replacements:
            raise ReplacementError(replacement_message(replacements, document.info),
                                   document.name, replacements)
        return text


_SMALL = 1 << 16
# Each byte of any set becomes at most 3 bytes of UTF-8: the room a small file's text takes,
# kept a thread (a text that still does not fit is read again with the size it needs).
_SMALL_ROOM = 3 * _SMALL + 64
_rooms = threading.local()


def _path_bytes(source) -> bytes:
    """A path as the library takes it; ValueError for a NUL in it, as open() says (the
    library would read the path only up to the NUL: another file)."""
    path = os.fsencode(source)
    if b"\0" in path:
        raise ValueError("embedded null byte")
    return path


def _resolve(type: TypeName, charset: CharsetName, source: Source) -> "tuple[int, int]":
    """The type's and the request's numbers; the errors name the source."""
    try:
        file_type = type_id(lib.TF_FILE_UNIDENTIFIED if type is None else type)
        request = request_id(charset) if charset is not None else 0
    except (UnknownFileType, UnknownCharset) as error:
        raise error.__class__(error.reason, _name_of(source)) from None
    return file_type, request


def _convert_small_path(source, type: TypeName, charset: CharsetName,
                        strict: bool) -> Optional[str]:
    """convert() of a path in one call (UTTextConvertPath), or None when the library
    declines it (not a regular file, or larger than _SMALL bytes: nothing was opened)."""
    file_type, request = _resolve(type, charset, source)
    path = _path_bytes(source)
    buffer = getattr(_rooms, "buffer", None)
    if buffer is None:
        buffer = _rooms.buffer = ctypes.create_string_buffer(_SMALL_ROOM)
    capacity = _SMALL_ROOM
    length = ctypes.c_size_t(0)
    info = lib.UTTextInfo()
    convert_path = lib.library().UTTextConvertPath
    while True:
        status = convert_path(path, file_type, request, None, _SMALL, buffer, capacity,
                              ctypes.byref(length), ctypes.byref(info))
        if status == lib.UT_OK:
            break
        if status == lib.UT_TEXT_NOT_SMALL:
            return None
        if status == lib.UT_ERR_ARGUMENT and length.value > capacity:
            capacity = length.value  # the file grew while it was read
            buffer = ctypes.create_string_buffer(capacity)
            continue
        if status == lib.UT_ERR_SYSTEM:
            code = ctypes.get_errno() or errno.EIO
            raise OSError(code, os.strerror(code), _name_of(source))
        _raise_for(status, _name_of(source))
    text = _text_of(buffer, length.value)
    _refuse_replacements(strict, info, source)
    return text


def _refuse_replacements(strict: bool, info: "lib.UTTextInfo", source: Source) -> None:
    """With strict, ReplacementError for a conversion that replaced values (info as
    UTTextConvert filled it)."""
    if strict and info.Replacements:
        reported = _Reported(charset_by_id(info.Reported), info.Reported)
        raise ReplacementError(replacement_message(info.Replacements, reported),
                               _name_of(source), info.Replacements)


def _small_size(source: Source) -> Optional[int]:
    """The size of bytes in memory of up to _SMALL bytes; None otherwise."""
    if not isinstance(source, (bytes, bytearray, memoryview)):
        return None
    size = memoryview(source).nbytes
    return size if size <= _SMALL else None


def _convert_small(source: Source, size: int, type: TypeName, charset: CharsetName,
                   strict: bool) -> str:
    """convert() of bytes in memory of up to _SMALL bytes, in one conversion."""
    file_type, request = _resolve(type, charset, source)
    library = lib.library()
    data = bytes(source) if isinstance(source, (bytearray, memoryview)) else source
    options = lib.UTTextOptions(lib.UT_TEXT_OWN_FILE, None, None, None)
    capacity = 3 * size + 64  # each byte of any set becomes at most 3 bytes of UTF-8
    length = ctypes.c_size_t(0)
    info = lib.UTTextInfo()
    while True:
        error = ctypes.c_int32(0)
        file = library.UTOpenMemoryHost(data, len(data), ctypes.byref(error))
        if not file:
            code = error.value or errno.EIO
            raise OSError(code, os.strerror(code), _name_of(source))
        buffer = ctypes.create_string_buffer(capacity)
        status = library.UTTextConvert(file, file_type, request, ctypes.byref(options), buffer,
                                       capacity, ctypes.byref(length), ctypes.byref(info))
        if status == lib.UT_ERR_ARGUMENT and length.value > capacity:
            capacity = length.value
            continue
        if status != lib.UT_OK:
            _raise_for(status, _name_of(source))
        break
    text = _text_of(buffer, length.value)
    _refuse_replacements(strict, info, source)
    return text


class _Reported(NamedTuple):
    """What replacement_message reads of an Info."""
    reported: Optional[Charset]
    reported_id: int


def _size_hint(source: Source) -> int:
    """A first size for the UTF-8 of a source: its own size and a quarter more (most text
    grows little; the buffer grows when it does), 0 when unknown."""
    try:
        if isinstance(source, (bytes, bytearray, memoryview)):
            size = memoryview(source).nbytes
        elif isinstance(source, (str, os.PathLike)):
            size = os.stat(source).st_size
        else:
            return 0
    except (OSError, ValueError, TypeError):
        return 0
    return size + size // 4 + 64


def replacement_message(count: int, info: Info) -> str:
    """The command's words for values that became U+FFFD."""
    charset = info.reported.name if info.reported else f"0x{info.reported_id:08X}"
    return f"{count} {'value' if count == 1 else 'values'} not defined in {charset} became U+FFFD"


__all__ = ["Break", "Position", "Segment", "Info", "Document", "open", "convert"]
