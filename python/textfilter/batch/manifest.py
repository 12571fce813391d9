"""The record of complete outputs, kept in the destination.

A batch records each output it completes: the size and SHA-256 of the input it was converted
from, the size, SHA-256, inode and modification time of the output, and the conversion's
options. A later batch takes an output as complete only when its record says so and both
files still hash as recorded; a truncated, edited or foreign output (one with no record) is
converted again.

The record is the file ``.textfilter-batch`` in the destination, JSON lines, the last line of
an output winning. Only the client writes it, appending the lines of each round of results
in one write (a line cut short by a crash is ignored when read), and rewrites it without its
superseded lines at the end of a batch (a temporary file renamed over it). While a batch
runs, it holds an exclusive lock on the destination directory, so a second batch into the
same destination is refused rather than mixing records and temporary files with it.
"""

from __future__ import annotations

import fcntl
import hashlib
import json
import os
import re
import tempfile
from dataclasses import asdict, dataclass
from typing import Dict, Iterable, List, Optional, Tuple

from ..output import TEMPORARY_NAME

NAME = ".textfilter-batch"
VERSION = 1

# Temporary outputs: the ones outputs are written under now (output.TEMPORARY_NAME), and
# ".NAME.XXXXXXXX.partial" (mkstemp's eight characters), which earlier batches wrote.
_TEMPORARIES = (TEMPORARY_NAME, re.compile(r"^\.(?P<name>.+)\.[A-Za-z0-9_]{8}\.partial$", re.S))

_CHUNK = 1 << 20


@dataclass(frozen=True)
class Record:
    """What a complete output was made of, and what it was."""
    options: str        # the conversion's options (see options_key)
    input_size: int
    input_hash: str     # SHA-256, hex
    output_size: int
    output_hash: str
    output_inode: int
    output_mtime_ns: int


def digest(path: str) -> Tuple[os.stat_result, str]:
    """(stat, SHA-256 in hex) of a file, from one open of it. OSError when it cannot be read."""
    with open(path, "rb") as stream:
        status = os.fstat(stream.fileno())
        hashed = hashlib.sha256()
        buffer = bytearray(_CHUNK)
        view = memoryview(buffer)
        while True:
            count = stream.readinto(buffer)
            if not count:
                break
            hashed.update(view[:count])
    return status, hashed.hexdigest()


def matches_on_disk(record: Record, input_status: os.stat_result,
                    output_status: os.stat_result) -> bool:
    """Whether the files' sizes, and the output's inode and modification time, are still the
    recorded ones: the cheap test, before the hashes are compared."""
    return (input_status.st_size == record.input_size
            and output_status.st_size == record.output_size
            and output_status.st_ino == record.output_inode
            and output_status.st_mtime_ns == record.output_mtime_ns)


class BatchBusy(OSError):
    """Another batch holds the destination."""


class Manifest:
    """The records of one destination, held open for a batch (a context manager).

    Opening creates the destination directory when it is missing and takes its lock
    (BatchBusy when another batch has it); ``add`` appends records; closing rewrites the
    file without superseded lines and releases the lock."""

    def __init__(self, destination: str) -> None:
        self.destination = destination
        self.path = os.path.join(destination, NAME)
        self.records: Dict[str, Record] = {}
        self._lines = 0
        self._appended = False
        os.makedirs(destination, exist_ok=True)
        self._lock = os.open(destination, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(self._lock)
            raise BatchBusy(f"{destination}: another batch is writing into it") from None
        except BaseException:
            os.close(self._lock)
            raise
        self._load()

    def __enter__(self) -> "Manifest":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def key(self, output: str) -> str:
        """An output's key: its path below the destination."""
        return os.path.relpath(output, self.destination)

    def get(self, output: str) -> Optional[Record]:
        return self.records.get(self.key(output))

    def add(self, entries: Iterable[Tuple[str, Record]]) -> None:
        """Records (output, record) pairs: appended in one write, so that a batch stopped at
        any point keeps every record written before it."""
        lines = []
        for output, record in entries:
            key = self.key(output)
            self.records[key] = record
            lines.append(json.dumps({"v": VERSION, "output": key, **asdict(record)},
                                    ensure_ascii=False, separators=(",", ":")) + "\n")
        if not lines:
            return
        data = "".join(lines).encode("utf-8", "surrogateescape")
        descriptor = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC,
                             0o666)
        try:
            while data:
                data = data[os.write(descriptor, data):]
        finally:
            os.close(descriptor)
        self._lines += len(lines)
        self._appended = True

    def close(self) -> None:
        if self._lock < 0:
            return
        try:
            if self._appended and self._lines > len(self.records):
                self._rewrite()
        finally:
            os.close(self._lock)
            self._lock = -1

    def _load(self) -> None:
        try:
            with open(self.path, "rb") as stream:
                for line in stream:
                    self._lines += 1
                    try:
                        entry = json.loads(line.decode("utf-8", "surrogateescape"))
                        if entry.pop("v") != VERSION:
                            continue
                        key = entry.pop("output")
                        self.records[key] = Record(**entry)
                    except (ValueError, TypeError, KeyError, AttributeError):
                        continue  # cut short, or not ours: that output is redone
        except FileNotFoundError:
            pass

    def _rewrite(self) -> None:
        descriptor, temporary = tempfile.mkstemp(prefix=NAME + ".", suffix=".partial",
                                                 dir=self.destination)
        try:
            with os.fdopen(descriptor, "w", encoding="utf-8", errors="surrogateescape") as out:
                for key, record in self.records.items():
                    out.write(json.dumps({"v": VERSION, "output": key, **asdict(record)},
                                         ensure_ascii=False, separators=(",", ":")) + "\n")
                out.flush()
                os.fsync(out.fileno())
            mode = os.stat(self.path).st_mode & 0o777 if os.path.exists(self.path) else 0o644
            os.chmod(temporary, mode)
            os.replace(temporary, self.path)
            self._lines = len(self.records)
        except BaseException:
            try:
                os.unlink(temporary)
            except OSError:
                pass
            raise


def remove_stale_temporaries(outputs: Iterable[str], extra: Iterable[str] = ()) -> List[str]:
    """Removes the temporary files (_TEMPORARIES) that an interrupted batch or a
    killed worker left beside the given outputs (and beside the files named in extra); the
    paths removed. Only temporaries of those names are touched, only in their directories,
    and only while no task of this batch can still write one (at its start and its end)."""
    names: Dict[str, set] = {}
    for path in list(outputs) + list(extra):
        names.setdefault(os.path.dirname(path) or ".", set()).add(os.path.basename(path))
    removed = []
    for directory, wanted in names.items():
        cut = {name[:200] for name in wanted}  # as TEMPORARY_NAME keeps a long name
        try:
            entries = os.scandir(directory)
        except OSError:
            continue
        with entries:
            for entry in entries:
                found = [match.group("name") for match in (pattern.match(entry.name) for pattern in _TEMPORARIES) if match]
                if any(name in wanted or name in cut for name in found) and entry.is_file(follow_symlinks=False):
                    try:
                        os.unlink(entry.path)
                        removed.append(entry.path)
                    except FileNotFoundError:
                        pass
    return removed
