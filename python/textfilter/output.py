"""Writing a document's text as the command writes it: plain UTF-8 (a "\\n" after each
paragraph) or JSON lines (one object a segment), and output files as the command writes
them: replaced whole or not at all, devices and FIFOs written in place, links followed,
nothing written out of an output directory, and no temporary file left by a signal."""

from __future__ import annotations

import ctypes
import errno
import os
import re
import stat
from dataclasses import dataclass
from typing import BinaryIO, Callable, List, Optional, Tuple, TypeVar

from ._library import UT_ERR_MEMORY, UT_OK, UT_OUTPUT_MAKE_DIRECTORIES, last_error, library
from .errors import ReplacementError
from .reader import Break, CharsetName, Document, Source, TypeName, replacement_message

T = TypeVar("T")

FORMATS = ("text", "json")

# The command's JSON string escapes: quote, backslash, the named controls, other controls
# as \u00XX; a byte that is not UTF-8, held as a lone surrogate (surrogateescape), as
# \udcXX; everything else, all of Unicode, as it is.
_JSON_ESCAPES = {c: f"\\u{c:04x}" for c in [*range(0x20), *range(0xDC80, 0xDD00)]}
_JSON_ESCAPES.update({ord('"'): '\\"', ord("\\"): "\\\\", ord("\n"): "\\n", ord("\t"): "\\t",
                      ord("\f"): "\\f", ord("\r"): "\\r"})


def json_string(text: str) -> str:
    return '"' + text.translate(_JSON_ESCAPES) + '"'


_BREAK_NAMES = {Break.PARAGRAPH: "paragraph", Break.END: "end", Break.LIMIT: "limit"}


@dataclass
class Written:
    """What a conversion wrote."""
    bytes_in: int
    bytes_out: int
    replacements: int
    note: str  # the words for the replacements, "" when there were none


def write_document(document: Document, out: BinaryIO, format: str = "text",
                   label: Optional[str] = None, live: bool = False) -> int:
    """Writes the rest of the document to out; answers the number of bytes written.
    ``label`` is the file named in JSON lines (default: the document's name). ``live``:
    segment by segment, so that each reaches out as soon as the reader hands it out
    (text_blocks waits for a whole block)."""
    written = 0
    if format == "text" and live:
        for segment in document:
            data = segment.text.encode("utf-8", "surrogatepass")
            if segment.brk == Break.PARAGRAPH:
                data += b"\n"
            out.write(data)
            written += len(data)
        return written
    if format == "text":
        for block in document.text_blocks():
            out.write(block)
            written += len(block)
        return written
    if format != "json":
        raise ValueError(f"unknown format {format!r} ({', '.join(FORMATS)})")
    head = '{"file":' + json_string(document.name if label is None else label) + ',"position":'
    for segment in document:
        line = (head + str(segment.position.offset) + ',"break":"' + _BREAK_NAMES[segment.brk]
                + '","text":' + json_string(segment.text))
        if segment.brk == Break.END:
            line += ',"replacements":' + str(document.info.replacements)
        data = (line + "}\n").encode("utf-8")
        out.write(data)
        written += len(data)
    return written


def read_list(name: str) -> List[str]:
    """The paths of a list, one a line ("-" for standard input), as the command reads
    ``--files-from`` (UTReadFileList): line ends (LF or CR LF) dropped, empty lines skipped.
    OSError when the list cannot be read."""
    lib = library()
    block = ctypes.c_void_p()
    count = ctypes.c_size_t()
    if lib.UTReadFileList(os.fsencode(name), ctypes.byref(block), ctypes.byref(count)) != UT_OK:
        number = ctypes.get_errno() or errno.EIO
        raise OSError(number, os.strerror(number), name)
    try:
        if not count.value:
            return []
        paths: List[str] = []
        at = block.value
        for _ in range(count.value):
            path = ctypes.string_at(at)
            paths.append(path.decode("utf-8", "surrogateescape"))
            at += len(path) + 1
        return paths
    finally:
        lib.UTFreeFileList(block)


def output_under(directory: str, path: str) -> Optional[str]:
    """Where a listed input's output goes under a directory, as the command places it
    (UTOutputPathUnder): its path with a leading '/', empty and '.' components dropped; None
    for a path that climbs out with '..' (or ends in '/', or names nothing)."""
    lib = library()
    encoded_directory, encoded_path = os.fsencode(directory), os.fsencode(path)
    if not encoded_directory or not encoded_path:
        return None
    length = ctypes.c_size_t()
    buffer = ctypes.create_string_buffer(len(encoded_directory) + len(encoded_path) + 8)
    result = lib.UTOutputPathUnder(encoded_directory, encoded_path, buffer, len(buffer),
                                   ctypes.byref(length))
    if result == UT_ERR_MEMORY and length.value >= len(buffer):
        buffer = ctypes.create_string_buffer(length.value + 1)
        result = lib.UTOutputPathUnder(encoded_directory, encoded_path, buffer, len(buffer),
                                       ctypes.byref(length))
    if result != UT_OK:
        return None
    return os.fsdecode(buffer.value)


def convert_into(source: Source, out: BinaryIO, type: TypeName = None,
                 charset: CharsetName = None, format: str = "text", strict: bool = False,
                 name: Optional[str] = None) -> Written:
    """Converts one source into out. With ``strict``, ReplacementError when any value
    became U+FFFD (after the text was written: write to a temporary file to keep nothing)."""
    live = _arrives_as_it_comes(source)
    if live:
        source = _FlushingStream(source, out)
    with Document(source, type, charset, batch=format == "text" and not live, name=name) as document:
        size = _size_of(source)
        written = write_document(document, out, format, live=live)
        info = document.info
        if strict and info.replacements:
            raise ReplacementError(replacement_message(info.replacements, info),
                                   document.name, info.replacements)
        note = replacement_message(info.replacements, info) if info.replacements else ""
        return Written(size, written, info.replacements, note)


def _arrives_as_it_comes(source: Source) -> bool:
    """A terminal: its text is shown line by line as it is typed. (A pipe is read in
    blocks: segment by segment, Python converts some twenty times slower.)"""
    try:
        mode = os.fstat(source.fileno()).st_mode  # type: ignore[union-attr]
    except (AttributeError, OSError, ValueError):
        return False
    return stat.S_ISCHR(mode)


class _FlushingStream:
    """A stream that cannot seek, read after flushing out: what was converted is shown
    before the reader waits for more input, while input that arrives quickly still goes
    out in blocks."""

    def __init__(self, stream, out) -> None:
        self._stream = stream
        self._out = out
        self._read_some = getattr(stream, "read1", None) or stream.read
        self.name = getattr(stream, "name", "<stream>")

    def seekable(self) -> bool:
        return False

    def read1(self, count: int = -1):
        flush = getattr(self._out, "flush", None)
        if flush is not None:
            flush()
        return self._read_some(count)

    read = read1


def convert_file(source: Source, output: str, type: TypeName = None, charset: CharsetName = None,
                 format: str = "text", strict: bool = False,
                 label: Optional[str] = None, *, beneath: Optional[str] = None,
                 make_directories: bool = True) -> Written:
    """Converts a file into the file ``output``, placed as write_output places it."""
    return write_output(output,
                        lambda out: (True, convert_into(source, out, type, charset, format,
                                                        strict, name=label)),
                        beneath=beneath, make_directories=make_directories)


def write_output(output: str, write: Callable[[BinaryIO], Tuple[bool, T]], *,
                 beneath: Optional[str] = None, make_directories: bool = True) -> T:
    """Writes the file ``output`` through write(out) -> (keep, value) and answers value, as
    the command writes its outputs (a regular file is kept only when keep is true):

    - a regular file is written under a temporary name beside it and renamed once complete
      (output is either the whole conversion or as it was); an existing file keeps its mode,
      and its owner and group where the caller may give them; an existing file the caller
      could not write is refused (PermissionError);
    - a device, FIFO or socket is written in place, never replaced;
    - a symbolic link is followed to its target, which is then treated as above;
    - with ``beneath`` (a directory), ``output`` is a path relative to it: the missing
      directories are made there, and nothing is followed out of it (a symbolic link on the
      way that leads out of it, or any as the output itself, is refused with OSError ELOOP);
    - otherwise the output's directory must exist, unless ``make_directories``.
    OSError (with the output's name) when the output cannot be written."""
    lib = library()
    handle = ctypes.c_void_p()
    descriptor = ctypes.c_int(-1)
    flags = UT_OUTPUT_MAKE_DIRECTORIES if make_directories and beneath is None else 0
    if lib.UTOutputOpen(os.fsencode(output), None if beneath is None else os.fsencode(beneath),
                        flags, ctypes.byref(handle), ctypes.byref(descriptor)) != UT_OK:
        raise _output_error(ctypes.get_errno(), last_error(), _names(output, beneath))
    done = False
    try:
        with os.fdopen(descriptor.value, "wb", closefd=False) as out:
            keep, result = write(out)
        if keep:
            done = True
            if lib.UTOutputCommit(handle) != UT_OK:
                raise _output_error(ctypes.get_errno(), last_error(), _names(output, beneath))
        return result
    finally:
        if not done:
            lib.UTOutputAbort(handle)


def _names(output: str, beneath: Optional[str]) -> List[str]:
    """The names a message about this output can begin with, longest first: the output (in
    the form messages give it), the directories on its way beneath ``beneath``, the path
    given."""
    if beneath is None:
        return [output]
    parts = [part for part in output.split("/") if part not in ("", ".")]
    prefix = beneath if beneath.endswith("/") else beneath + "/"
    names = [prefix + "/".join(parts[:count]) for count in range(len(parts), 0, -1)]
    return names + [output, beneath]


def _output_error(number: int, message: str, names: List[str]) -> OSError:
    """The OSError for the library's "NAME: REASON" message, with NAME as its file name."""
    number = number or errno.EIO
    for name in names:
        if message.startswith(name + ": "):
            return OSError(number, message[len(name) + 2:], name)
    name, _, reason = message.partition(": ")
    return OSError(number, reason or os.strerror(number), name or names[0])


# An output being written: ".NAME.textfilter-XXXXXX" beside it (NAME cut to 200 characters),
# as UTOutputOpen names it.
TEMPORARY_NAME = re.compile(r"^\.(?P<name>.{1,200})\.textfilter-[A-Za-z0-9]{6}$", re.S)


def remove_temporaries_on_signals() -> None:
    """On SIGINT, SIGTERM, SIGHUP and SIGXFSZ, removes the temporary files being written
    (UTOutputRemoveOnSignals), then lets the signal take its default action (a signal that is
    ignored, as under nohup, stays ignored). Call before threads start."""
    library().UTOutputRemoveOnSignals()


def _size_of(source: Source) -> int:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return len(source)
    if isinstance(source, (str, os.PathLike)):
        try:
            return os.stat(source).st_size
        except OSError:
            return 0
    return 0
