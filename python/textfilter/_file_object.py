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


class FileObjectHost:
    """Owns the HostFile structure and its callbacks; keep it alive as long as the reader."""

    def __init__(self, stream: BinaryIO) -> None:
        self.stream = stream
        self.error: Optional[BaseException] = None
        self._readinto = getattr(stream, "readinto", None)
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
                data = self.stream.read(count)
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
        try:
            self.stream.seek(offset)
            return 0
        except BaseException as error:  # noqa: B036
            return self._failed(error)

    def _tell(self, _self, position) -> int:
        try:
            where = self.stream.tell()
            position[0] = where if where < 1 << 32 else 0
            return 0 if where < 1 << 32 else 1
        except BaseException as error:  # noqa: B036
            return self._failed(error)

    def _tell64(self, _self, position) -> int:
        try:
            position[0] = self.stream.tell()
            return 0
        except BaseException as error:  # noqa: B036
            return self._failed(error)

    def _get_info(self, _self, code, _buffer) -> int:
        return 0 if code == TF_FILE_INFO_USE_64BIT else 1
