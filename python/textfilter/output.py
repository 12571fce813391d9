"""Writing a document's text as the command writes it: plain UTF-8 (a "\\n" after each
paragraph) or JSON lines (one object a segment), and files written whole or not at all."""

from __future__ import annotations

import os
import sys
import tempfile
from dataclasses import dataclass
from typing import BinaryIO, List, Optional

from .errors import ReplacementError
from .reader import Break, CharsetName, Document, Source, TypeName, replacement_message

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
                   label: Optional[str] = None) -> int:
    """Writes the rest of the document to out; answers the number of bytes written.
    ``label`` is the file named in JSON lines (default: the document's name)."""
    written = 0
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
    ``--files-from``: line ends (LF or CR LF) dropped, empty lines skipped. OSError when the
    list cannot be read."""
    stream = sys.stdin if name == "-" else open(name, encoding="utf-8", errors="surrogateescape")
    with stream:
        return [line.rstrip("\r\n") for line in stream if line.rstrip("\r\n")]


def output_under(directory: str, path: str) -> Optional[str]:
    """Where a listed input's output goes under a directory, as the command places it: its
    path with a leading '/' or './' dropped; None for a path that climbs out with '..'."""
    relative = path
    while relative.startswith("./"):
        relative = relative[2:]
    relative = relative.lstrip("/")
    if not relative or ".." in relative.split("/"):
        return None
    return os.path.join(directory, relative)


def convert_into(source: Source, out: BinaryIO, type: TypeName = None,
                 charset: CharsetName = None, format: str = "text", strict: bool = False,
                 name: Optional[str] = None) -> Written:
    """Converts one source into out. With ``strict``, ReplacementError when any value
    became U+FFFD (after the text was written: write to a temporary file to keep nothing)."""
    with Document(source, type, charset, batch=format == "text", name=name) as document:
        size = _size_of(source)
        written = write_document(document, out, format)
        info = document.info
        if strict and info.replacements:
            raise ReplacementError(replacement_message(info.replacements, info),
                                   document.name, info.replacements)
        note = replacement_message(info.replacements, info) if info.replacements else ""
        return Written(size, written, info.replacements, note)


def convert_file(source: str, output: str, type: TypeName = None, charset: CharsetName = None,
                 format: str = "text", strict: bool = False,
                 label: Optional[str] = None) -> Written:
    """Converts a file into the file ``output``, written under a temporary name in the same
    directory and renamed once complete: output is either the whole conversion or absent
    (and an earlier output stays as it was)."""
    directory = os.path.dirname(output) or "."
    os.makedirs(directory, exist_ok=True)
    descriptor, temporary = tempfile.mkstemp(prefix="." + os.path.basename(output) + ".",
                                             suffix=".partial", dir=directory)
    try:
        with os.fdopen(descriptor, "wb") as out:
            result = convert_into(source, out, type, charset, format, strict, name=label)
        os.chmod(temporary, 0o666 & ~_UMASK)
        os.replace(temporary, output)
        return result
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _size_of(source: Source) -> int:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return len(source)
    if isinstance(source, (str, os.PathLike)):
        try:
            return os.stat(source).st_size
        except OSError:
            return 0
    return 0


def _read_umask() -> int:
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


# Outputs get the mode a newly created file gets (mkstemp makes them 0600).
_UMASK = _read_umask()
