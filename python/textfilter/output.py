"""Writing a document's text as the command writes it: plain UTF-8 (a "\\n" after each
paragraph) or JSON lines (one object a segment), and output files as the command writes
them: replaced whole or not at all, devices and FIFOs written in place, links followed,
nothing written out of an output directory, and no temporary file left by a signal."""

from __future__ import annotations

import errno
import os
import random
import re
import signal
import stat
import string
import sys
from dataclasses import dataclass
from typing import BinaryIO, Callable, Dict, List, Optional, Tuple, TypeVar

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
    if beneath is not None:
        directory, base, display = _directory_beneath(beneath, output)
    else:
        display = output
        target = os.path.realpath(output)
        parent = os.path.dirname(target) or "."
        if make_directories:
            os.makedirs(parent, exist_ok=True)
        try:
            directory = os.open(parent, os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
        except OSError as error:
            raise OSError(error.errno, error.strerror, output) from None
        base = os.path.basename(target)
    try:
        return _write_in(directory, base, display, write)
    finally:
        os.close(directory)


def _directory_beneath(root: str, relative: str):
    """The directory of ``relative`` beneath ``root`` (made where missing, never reached
    through a symbolic link), its last component, and the name for messages."""
    parts = [part for part in relative.split("/") if part not in ("", ".")]
    if not parts or ".." in parts:
        raise OSError(errno.EINVAL, "has no place beneath " + root, relative)
    display = os.path.join(root, *parts)
    current = os.open(root, os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
    try:
        for index, part in enumerate(parts[:-1]):
            where = os.path.join(root, *parts[:index + 1])
            try:
                os.mkdir(part, 0o777, dir_fd=current)
            except FileExistsError:
                pass
            except OSError as error:
                raise OSError(error.errno, error.strerror, where) from None
            try:
                following = os.open(part, os.O_PATH | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC,
                                    dir_fd=current)
            except OSError as error:
                if not os.path.islink(where):
                    raise OSError(error.errno, error.strerror, where) from None
                # A link that stays beneath the directory is followed, as openat2's
                # RESOLVE_BENEATH follows it in the command; one that leads out is refused.
                real, top = os.path.realpath(where), os.path.realpath(root)
                if os.path.commonpath([real, top]) != top or not os.path.isdir(real):
                    raise OSError(errno.ELOOP, "is a symbolic link; refusing to follow it out of "
                                  + root, where) from None
                following = os.open(real, os.O_PATH | os.O_DIRECTORY | os.O_CLOEXEC)
            os.close(current)
            current = following
    except BaseException:
        os.close(current)
        raise
    return current, parts[-1], display


# The temporary files being written, removed by remove_temporaries_on_signals' handlers.
_TEMPORARIES: Dict[Tuple[int, str], None] = {}


def _write_in(directory: int, base: str, display: str,
              write: Callable[[BinaryIO], Tuple[bool, T]]) -> T:
    try:
        status: Optional[os.stat_result] = os.stat(base, dir_fd=directory, follow_symlinks=False)
    except FileNotFoundError:
        status = None
    except OSError as error:
        raise OSError(error.errno, error.strerror, display) from None
    if status is not None and stat.S_ISLNK(status.st_mode):
        raise OSError(errno.ELOOP, "is a symbolic link; refusing to follow it", display)
    if status is not None and stat.S_ISDIR(status.st_mode):
        raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), display)
    if status is not None and not stat.S_ISREG(status.st_mode):
        # A device, FIFO or socket: written in place, as iconv writes it.
        try:
            descriptor = os.open(base, os.O_WRONLY | os.O_NOCTTY | os.O_NOFOLLOW | os.O_CLOEXEC,
                                 dir_fd=directory)
        except OSError as error:
            raise OSError(error.errno, error.strerror, display) from None
        with os.fdopen(descriptor, "wb") as out:
            return write(out)[1]
    if status is not None and not os.access(base, os.W_OK, dir_fd=directory, effective_ids=True):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), display)
    temporary, descriptor = _create_temporary(directory, base, display)
    entry = (directory, temporary)
    try:
        if status is not None:
            if (status.st_uid, status.st_gid) != (os.geteuid(), os.getegid()):
                try:
                    os.fchown(descriptor, status.st_uid, status.st_gid)
                except PermissionError:
                    try:
                        os.fchown(descriptor, -1, status.st_gid)
                    except PermissionError:
                        pass
            os.fchmod(descriptor, stat.S_IMODE(status.st_mode))
        else:
            os.fchmod(descriptor, 0o666 & ~_UMASK)
        with os.fdopen(descriptor, "wb") as out:
            descriptor = -1
            keep, result = write(out)
        if not keep:
            return result
        try:
            os.rename(temporary, base, src_dir_fd=directory, dst_dir_fd=directory)
        except OSError as error:
            raise OSError(error.errno, error.strerror, display) from None
        temporary = ""
        return result
    finally:
        if descriptor >= 0:
            os.close(descriptor)
        if temporary:
            try:
                os.unlink(temporary, dir_fd=directory)
            except OSError:
                pass
        _TEMPORARIES.pop(entry, None)


# An output being written: ".NAME.textfilter-XXXXXX" beside it (NAME cut to 200 characters),
# as the command names its own.
TEMPORARY_NAME = re.compile(r"^\.(?P<name>.{1,200})\.textfilter-[A-Za-z0-9]{6}$", re.S)


def _create_temporary(directory: int, base: str, display: str) -> Tuple[str, int]:
    stem = "." + base[:200] + ".textfilter-"
    letters = string.ascii_letters + string.digits
    for _ in range(100):
        name = stem + "".join(random.choice(letters) for _ in range(6))
        try:
            descriptor = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW
                                 | os.O_CLOEXEC, 0o600, dir_fd=directory)
        except FileExistsError:
            continue
        except OSError as error:
            where = os.path.dirname(display) or "."
            raise OSError(error.errno, f"cannot create a file beside it in {where}: {error.strerror}",
                          display) from None
        _TEMPORARIES[(directory, name)] = None
        return name, descriptor
    raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST), display)


def remove_temporaries_on_signals() -> None:
    """On SIGINT, SIGTERM and SIGHUP, removes the temporary files being written, then takes
    the signal's default action (a signal that is ignored, as under nohup, stays ignored).
    Call from the main thread."""
    def handler(number, _frame):
        for directory, name in list(_TEMPORARIES):
            try:
                os.unlink(name, dir_fd=directory)
            except OSError:
                pass
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)

    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        if signal.getsignal(number) != signal.SIG_IGN:
            signal.signal(number, handler)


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
