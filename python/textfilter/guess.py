"""The guess at a file's character set, with how sure it is (UTGuessText).

    >>> g = textfilter.detect("notes.txt")
    >>> g.charset, g.file_type, g.confidence, g.sure
    ('koi8-r', 'cyrillic-koi8r-1119', 95, True)

The guess is made from the first 64 KB, as the reader's open makes it for an unidentified
file with no character set. ``file_type`` is the type to open the bytes as, with ``charset``
as the request: ``textfilter.open(path, g.file_type, g.charset)`` reads them as the open
without a type does.
"""

from __future__ import annotations

import ctypes
import os
from ctypes import POINTER, Structure, c_char_p, c_int32, c_size_t, c_uint16, c_uint32
from typing import NamedTuple, Optional, Union

from . import _library as lib
from .registry import find_type

SAMPLE_BYTES = 64 * 1024

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, "object"]


class UTGuess(Structure):
    _fields_ = [("CharSet", c_uint32), ("FileType", c_uint16), ("Confidence", c_int32),
                ("Sure", c_int32), ("Name", c_char_p), ("Method", c_char_p),
                ("RunnerUp", c_uint32), ("RunnerUpConfidence", c_int32),
                ("RunnerUpName", c_char_p)]


class Guess(NamedTuple):
    """A guess: the set's name, the file type to open it as, a confidence from 0 to 100,
    whether it is sure enough to use without a warning, the step that decided, and the
    runner-up (its name and confidence; None when no other set reads the sample
    differently)."""
    charset: str
    file_type: str
    confidence: int
    sure: bool = False
    method: str = ""
    runner_up: Optional[str] = None
    runner_up_confidence: int = 0
    charset_id: int = 0


def _sample(source: Source) -> bytes:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source[:SAMPLE_BYTES])
    if isinstance(source, (str, os.PathLike)):
        with open(source, "rb") as stream:
            return stream.read(SAMPLE_BYTES)
    if hasattr(source, "read"):
        start = source.tell() if _seekable(source) else None
        data = source.read(SAMPLE_BYTES)
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("detect() needs a binary file object (opened with 'rb')")
        if start is not None:
            source.seek(start)
        return bytes(data)
    raise TypeError("detect() takes a path, bytes or a binary file object, not "
                    + type(source).__name__)


def _seekable(source: object) -> bool:
    try:
        return bool(source.seekable())  # type: ignore[attr-defined]
    except (AttributeError, OSError, ValueError):
        return False


def _function():
    library = lib.library()
    function = library.UTGuessText
    function.restype = c_int32
    function.argtypes = [c_char_p, c_size_t, POINTER(UTGuess)]
    return function


def reader_guess(reader: ctypes.c_void_p) -> Optional[Guess]:
    """The guess a reader's open made (UTTextGetGuess), or None when it made none."""
    function = lib.library().UTTextGetGuess
    function.restype = c_int32
    function.argtypes = [ctypes.c_void_p, POINTER(UTGuess)]
    raw = UTGuess()
    if function(reader, ctypes.byref(raw)) != lib.UT_OK:
        return None
    return from_raw(raw)


def confidence_of(reader: ctypes.c_void_p) -> Optional[int]:
    """The confidence of the guess a reader's open made, or None."""
    found = reader_guess(reader)
    return None if found is None else found.confidence


def from_raw(raw: UTGuess) -> Guess:
    """A Guess from the C record."""
    return Guess(lib.text(raw.Name), find_type(raw.FileType).name, int(raw.Confidence),
                 bool(raw.Sure), lib.text(raw.Method),
                 lib.text(raw.RunnerUpName) or None if raw.RunnerUp else None,
                 int(raw.RunnerUpConfidence), int(raw.CharSet))


def detect(source: Source) -> Guess:
    """The guess at the character set of source (a path, bytes or a binary file object, as
    ``textfilter.open`` takes; a file object is read from where it stands and put back
    there when it can seek), from its first 64 KB."""
    data = _sample(source)
    raw = UTGuess()
    status = _function()(data, len(data), ctypes.byref(raw))
    if status != lib.UT_OK:
        raise ValueError(lib.text(lib.library().UTLastError()))
    return from_raw(raw)
