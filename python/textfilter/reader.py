"""Reading a document: ``open`` gives a ``Document`` that hands out its text segment by
segment, each with its break and a position that restores the reader to just before it.

Segments come many a call from the host library's text reader (UTTextNextMany): the texts
of a fetch arrive as one buffer of UTF-8, decoded once and cut by the character offsets the
library counted; ``convert`` reads the whole text into one buffer and decodes it once.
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
from typing import BinaryIO, Iterator, NamedTuple, Optional, Union

from . import _library as lib
from ._file_object import FileObjectHost
from .errors import (ReaderClosed, ReplacementError, SeekError, TextFilterError,
                     UnknownCharset, UnknownFileType)
from . import guess as _guess
from .registry import Charset, FileType, charset_by_id, find_charset, find_type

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

# What the iteration reads of a UTTextSegmentRecord: CharOffset, CharLength, Break,
# HasPosition, Offset (the byte offsets and the position's bytes are skipped; a position is
# sliced out of the record only for a segment that has one).
_RECORD = struct.Struct("<16xQQHH4xQ64x")
_POSITION_AT = 48
assert _RECORD.size == lib.SEGMENT_RECORD_BYTES

# The first fetch is small (a short document, or a reader seeked at once, wastes little);
# each next one doubles, up to these.
_FIRST_TEXT, _MOST_TEXT = 1 << 12, 1 << 20
_FIRST_RECORDS, _MOST_RECORDS = 32, 4096

_new_segment = tuple.__new__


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
        # Segments fetched from the library and not yet handed out, and the fetch buffers
        # (made at the first fetch).
        self._pending: list = []
        self._taken = 0
        self._dropped = 0  # fetched, then dropped by a seek: never handed out
        self._text_buffer = None
        self._record_buffer = None
        self.name = name or _name_of(source)
        try:
            self._file_type = find_type(lib.TF_FILE_UNIDENTIFIED if type is None else type)
            self._request = find_charset(charset).id if charset is not None else 0
        except (UnknownFileType, UnknownCharset) as error:
            raise error.__class__(error.reason, self.name) from None
        library = lib.library()
        error = ctypes.c_int32(0)
        flags = lib.UT_TEXT_BATCH if batch else 0
        if isinstance(source, (bytes, bytearray, memoryview)):
            self._data = bytes(source)
            file = library.UTOpenMemoryHost(self._data, len(self._data), ctypes.byref(error))
            flags |= lib.UT_TEXT_OWN_FILE
        elif isinstance(source, (str, os.PathLike)):
            file = library.UTOpenFileHost(os.fsencode(source), ctypes.byref(error))
            flags |= lib.UT_TEXT_OWN_FILE
        elif hasattr(source, "read"):
            # A stream that cannot seek is read as it comes, through a window of recent bytes.
            self._host = FileObjectHost(source, window=not _seekable(source))
            file = self._host.pointer()
        else:
            raise TypeError("open() takes a path, bytes or a binary file object, not "
                            + type_name(source))
        if not file:
            code = error.value or errno.EIO
            raise OSError(code, os.strerror(code), self.name)
        options = lib.UTTextOptions(flags, None, None, None)
        status = library.UTTextOpen(file, self._file_type.id, self._request,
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
        """The segments from where the reader stands to the end (after a seek, from there)."""
        return self

    def __next__(self) -> Segment:
        """The next segment; a call into the library fetches many at once."""
        with self._lock:
            self._check()
            if self._taken == len(self._pending) and not self._fetch():
                raise StopIteration
            segment = self._pending[self._taken]
            self._taken += 1
            return segment

    def _fetch(self) -> bool:
        """The next segments from the library into _pending; False after the end segment
        (the reader answers 0 from then on, until a seek)."""
        library = lib.library()
        text, records = self._text_buffer, self._record_buffer
        if text is None:
            text = ctypes.create_string_buffer(_FIRST_TEXT)
            records = ctypes.create_string_buffer(_FIRST_RECORDS * _RECORD.size)
        elif len(text) < _MOST_TEXT:
            text = ctypes.create_string_buffer(len(text) * 2)
            records = ctypes.create_string_buffer(min(len(records) * 2, _MOST_RECORDS * _RECORD.size))
        length = ctypes.c_size_t(0)
        count = ctypes.c_size_t(0)
        while True:
            status = library.UTTextNextMany(self._reader, text, len(text), ctypes.byref(length),
                                            records, len(records) // _RECORD.size,
                                            ctypes.byref(count))
            self._raise_pending()
            if status == lib.UT_ERR_ARGUMENT and count.value == 0 and length.value > len(text):
                text = ctypes.create_string_buffer(length.value)  # one segment longer than it
                continue
            break
        self._text_buffer, self._record_buffer = text, records
        self._pending = []
        self._taken = 0
        if status == 0:
            return False
        if status < 0:
            self._failed = lib.last_error()
            _raise_for(status, self.name)
        decoded = str(memoryview(text)[:length.value], "utf-8")
        view = memoryview(records)
        breaks = _BREAKS
        limit = Break.LIMIT
        new_object = object.__new__
        file_type, request = self._file_type.id, self._request
        pending = []
        append = pending.append
        at = 0
        for chars, size, brk, has, offset in _RECORD.iter_unpack(view[:count.value * _RECORD.size]):
            position = None
            if has:
                start = at + _POSITION_AT
                # The library's own position, of the checked length: made without the
                # checks of a Position a caller builds.
                position = new_object(Position)
                position.__dict__.update(offset=offset, file_type=file_type, request=request,
                                         state=bytes(view[start:start + lib.POSITION_BYTES]))
            append(_new_segment(Segment, (decoded[chars:chars + size], breaks.get(brk, limit),
                                          position)))
            at += _RECORD.size
        self._pending = pending
        return True

    def _drop_pending(self) -> str:
        """What the fetched segments not yet handed out would write (their text and "\n"
        after each that ends a paragraph), and they are handed out."""
        rest = self._pending[self._taken:]
        self._pending = []
        self._taken = 0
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
        one that ends a paragraph. The library writes it into one buffer (grown as needed;
        size_hint, when given, is its first size), decoded once."""
        library = lib.library()
        length = ctypes.c_size_t(0)
        with self._lock:
            self._check()
            fetched = self._drop_pending()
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
        del buffer[used:]
        text = buffer.decode("utf-8")
        return fetched + text if fetched else text

    def seek(self, position: Position) -> None:
        """Back (or on) to a position a segment carried: the next segment is that one again,
        with the same text. The position may come from another reader of the same file,
        type and request, in this process or another."""
        if not isinstance(position, Position):
            raise TypeError("seek() takes a Position a segment carried")
        _check_position(position)
        with self._lock:
            self._check()
            if (position.file_type, position.request) != (self._file_type.id, self._request):
                raise ValueError(f"{self.name}: the position belongs to a reader of another "
                                 "file type or request")
            saved = lib.UTTextPosition()
            ctypes.memmove(saved.Bytes, position.state, lib.POSITION_BYTES)
            status = lib.library().UTTextSeek(self._reader, ctypes.byref(saved))
            self._dropped += len(self._pending) - self._taken
            self._pending = []
            self._taken = 0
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
            waiting = len(self._pending) - self._taken + self._dropped
        return Info(find_type(raw.FileType), charset_by_id(raw.Requested),
                    charset_by_id(raw.Reported), raw.Requested, raw.Reported,
                    bool(raw.Guessed), lib.text(raw.GuessName), lib.text(raw.Decoder),
                    lib.text(raw.Detected), None if raw.RightToLeft < 0 else raw.RightToLeft == 1,
                    raw.Segments - waiting, raw.Replacements,
                    _guess.confidence_of(self._reader) if raw.Guessed else None)

    def __repr__(self) -> str:
        state = "closed" if self.closed else "open"
        return f"<textfilter.Document {self.name!r} {self._file_type.name} {state}>"


def type_name(value: object) -> str:
    return type(value).__name__


def _name_of(source) -> str:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return "<bytes>"
    if isinstance(source, (str, os.PathLike)):
        return os.fsdecode(source)
    return str(getattr(source, "name", "<stream>"))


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
    instead of becoming U+FFFD. A small file (bytes or a path of up to 64 KB) is converted
    in one call into the library, which opens, reads and closes it."""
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


def _small_size(source: Source) -> Optional[int]:
    """The size of bytes or of a regular file of up to _SMALL bytes; None otherwise (or
    when the path cannot be examined: the reader's open then says why)."""
    try:
        if isinstance(source, (bytes, bytearray, memoryview)):
            size = memoryview(source).nbytes
        elif isinstance(source, (str, os.PathLike)):
            status = os.stat(source)
            if not stat.S_ISREG(status.st_mode):
                return None
            size = status.st_size
        else:
            return None
    except (OSError, ValueError, TypeError):
        return None
    return size if size <= _SMALL else None


def _convert_small(source: Source, size: int, type: TypeName, charset: CharsetName,
                   strict: bool) -> str:
    name = _name_of(source)
    try:
        file_type = find_type(lib.TF_FILE_UNIDENTIFIED if type is None else type).id
        request = find_charset(charset).id if charset is not None else 0
    except (UnknownFileType, UnknownCharset) as error:
        raise error.__class__(error.reason, name) from None
    library = lib.library()
    data = bytes(source) if isinstance(source, (bytearray, memoryview)) else source
    options = lib.UTTextOptions(lib.UT_TEXT_OWN_FILE, None, None, None)
    # Each byte of any set becomes at most 3 bytes of UTF-8; a text that still does not fit
    # (the file grew) is read again with the size the library says it needs.
    capacity = 3 * size + 64
    length = ctypes.c_size_t(0)
    info = lib.UTTextInfo()
    while True:
        error = ctypes.c_int32(0)
        if isinstance(data, bytes):
            file = library.UTOpenMemoryHost(data, len(data), ctypes.byref(error))
        else:
            file = library.UTOpenFileHost(os.fsencode(data), ctypes.byref(error))
        if not file:
            code = error.value or errno.EIO
            raise OSError(code, os.strerror(code), name)
        buffer = ctypes.create_string_buffer(capacity)
        status = library.UTTextConvert(file, file_type, request, ctypes.byref(options), buffer,
                                       capacity, ctypes.byref(length), ctypes.byref(info))
        if status == lib.UT_ERR_ARGUMENT and length.value > capacity:
            capacity = length.value
            continue
        if status != lib.UT_OK:
            _raise_for(status, name)
        break
    text = str(memoryview(buffer)[:length.value], "utf-8")
    if strict and info.Replacements:
        reported = _Reported(charset_by_id(info.Reported), info.Reported)
        raise ReplacementError(replacement_message(info.Replacements, reported), name,
                               info.Replacements)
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
