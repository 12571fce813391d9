"""textfilter: plain-text files of any announced type, read as Unicode.

A binding of the host library's text reader (``libtextfilter-host.so.1``, which holds the
filter) through ctypes::

    import textfilter
    with textfilter.open("notes.txt", type="shift_jis") as doc:
        print(doc.info.reported, doc.info.right_to_left)
        for seg in doc:                      # Segment(text, brk, position)
            ...
        doc.seek(saved_position)             # back to where a segment began
    text = textfilter.convert("notes.txt")   # the whole text, as the command writes it
    textfilter.detect("notes.txt")           # Guess(charset, file_type, confidence, sure, ...)
    textfilter.types(), textfilter.charsets()

``textfilter.batch`` converts many files on a Dask cluster; ``python3 -m textfilter`` is the
command ``textfilter(1)`` itself (the one of this package's version, see ``_command``).
"""

from .errors import (LibraryNotFound, ReaderClosed, ReplacementError, SeekError,
                     TextFilterError, UnknownCharset, UnknownFileType)
from .guess import Guess, detect
from .reader import Break, Document, Info, Position, Segment, convert, open
from .registry import Charset, FileType, Mapping, charsets, find_charset, find_type, types

__version__ = "2.6.2"  # the libraries' own (TEXTFILTER_VERSION_STRING)

__all__ = [
    "open", "convert", "detect", "Guess", "types", "charsets", "find_type", "find_charset",
    "Document", "Segment", "Break", "Position", "Info", "FileType", "Charset", "Mapping",
    "TextFilterError", "LibraryNotFound", "UnknownFileType", "UnknownCharset", "SeekError",
    "ReaderClosed", "ReplacementError",
]
