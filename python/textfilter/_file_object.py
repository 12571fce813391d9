"""A HostFile over a Python binary file object (``read`` or ``readinto``, ``seek``, ``tell``).

The filter calls its slots from inside the reader's calls, on the thread that made them; each
slot is a ctypes callback that takes the interpreter lock for the call. A Python exception in
a slot is kept, the slot answers failure (the filter takes a failed read as the end of the
input for that refill), and the reader raises the exception once the call is back.
"""

from __future__ import annotations

import ctypes
from typing import BinaryIO, Optional

from . import _library as lib

TF_FILE_INFO_USE_64BIT = 24


class StreamWindow:
    """A stream that cannot seek (a pipe, a terminal, a socket), read as it comes in constant
    memory: the most recent bytes read are kept in a window of ``capacity`` bytes, which
    serves the filter's steps back (less than its read buffer) and the open's look at the
    first bytes. A seek forward reads and drops the bytes in between; a seek back past the
    window is refused (``seek`` answers False). ``read1`` is used where the stream has it,
    so a read hands out what has arrived rather than wait for a whole buffer."""

    def __init__(self, stream: BinaryIO, capacity: int = 2 << 20) -> None:
        self._read_some = getattr(stream, "read1", None) or stream.read
        self._name = str(getattr(stream, "name", "<stream>"))
        self._capacity = capacity
        self._window = bytearray()
        self._base = 0  # the stream offset of the window's first byte
        self._at = 0

    def _pull(self, count: int) -> int:
        data = self._read_some(count)
        if data is None:  # a non-blocking stream with nothing yet
            return 0
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"{self._name}: a binary file object is needed (opened with 'rb'); "
                            f"its read() gave {type(data).__name__}")
        self._window += data
        if len(self._window) > self._capacity:
            drop = len(self._window) - self._capacity // 2
            del self._window[:drop]
            self._base += drop
        return len(data)

    def read(self, count: int) -> bytes:
        while self._at > self._base + len(self._window):  # after a seek forward
            gap = self._at - self._base - len(self._window)
            if self._pull(min(gap, self._capacity // 2)) == 0:
                return b""
        if self._at == self._base + len(self._window) and self._pull(count) == 0:
            return b""
        start = self._at - self._base
        chunk = bytes(self._window[start:start + count])
        self._at += len(chunk)
        return chunk

    def seek(self, offset: int) -> bool:
        if offset < self._base:
            return False
        self._at = offset
        return True

    def tell(self) -> int:
        return self._at


class FileObjectHost:
    """Owns the HostFile structure and its callbacks; keep it alive as long as the reader.
    A stream that cannot seek is read through a StreamWindow (``window=True``)."""

    def __init__(self, stream: BinaryIO, window: bool = False) -> None:
        self.window = StreamWindow(stream) if window else None
        self.stream = stream
        self.error: Optional[BaseException] = None
        self._readinto = None if window else getattr(stream, "readinto", None)
        self.slots = lib.HostFile(
            lib.CloseFn(self._close), lib.ReadFn(self._read), None, lib.SeekFn(self._seek),
            lib.TellFn(self._tell), lib.GetInfoFn(self._get_info), None,
            lib.Seek64Fn(self._seek64), lib.Tell64Fn(self._tell64))

    def pointer(self):
        return ctypes.pointer(self.slots)

    def take_error(self) -> Optional[BaseException]:
        error, self.error = self.error, None
        return error

    def _failed(self, error: BaseException) -> int:
        if self.error is None:
            self.error = error
        return 1

    def _close(self, _self) -> int:
        return 0  # the caller owns the stream

    def _read(self, _self, buffer, count, delivered) -> int:
        delivered[0] = 0
        try:
            if self._readinto is not None:
                view = (ctypes.c_char * count).from_address(buffer)
                got = self._readinto(memoryview(view).cast("B"))
                got = 0 if got is None else got  # a non-blocking stream with nothing yet
                if not isinstance(got, int) or isinstance(got, bool):
                    raise TypeError("readinto() returned " + type(got).__name__ +
                                    ", not a count of bytes: a binary file object is needed")
                if not 0 <= got <= count:
                    raise ValueError(f"readinto() returned {got} for a buffer of {count}")
            else:
                data = self.window.read(count) if self.window is not None else self.stream.read(count)
                if not isinstance(data, (bytes, bytearray)):
                    raise TypeError("read() returned " + type(data).__name__ +
                                    ", not bytes: a binary file object is needed "
                                    "(opened with 'rb')")
                got = len(data)
                ctypes.memmove(buffer, bytes(data), min(got, count))
            delivered[0] = min(got, count)
            return 0
        except BaseException as error:  # noqa: B036 - handed back to the reader's caller
            return self._failed(error)

    def _seek(self, _self, _origin, offset) -> int:
        return self._seek64(_self, _origin, offset)

    def _seek64(self, _self, _origin, offset) -> int:
        if self.window is not None:
            return 0 if self.window.seek(offset) else 1  # the filter handles a refused seek
        try:
            self.stream.seek(offset)
            return 0
        except BaseException as error:  # noqa: B036
            return self._failed(error)

    def _tell(self, _self, position) -> int:
        try:
            where = self.window.tell() if self.window is not None else self.stream.tell()
            position[0] = where if where < 1 << 32 else 0
            return 0 if where < 1 << 32 else 1
        except BaseException as error:  # noqa: B036
            return self._failed(error)

    def _tell64(self, _self, position) -> int:
        try:
            position[0] = self.window.tell() if self.window is not None else self.stream.tell()
            return 0
        except BaseException as error:  # noqa: B036
            return self._failed(error)

    def _get_info(self, _self, code, _buffer) -> int:
        return 0 if code == TF_FILE_INFO_USE_64BIT else 1
