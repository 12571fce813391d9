"""The progress line a batch shows on a terminal, as the command shows its own:

    textfilter: 120/300 files, 3.2 MB, 1.5 MB/s, 1 failed

rewritten in place at most five times a second from two seconds after the start, and
cleared before anything else is written to the stream and at the end."""

from __future__ import annotations

import time
from typing import Optional, TextIO


class Progress:
    """A progress line on ``stream``; does nothing when ``stream`` is None."""

    DELAY = 2.0     # seconds before the first line
    INTERVAL = 0.2  # seconds between lines

    def __init__(self, stream: Optional[TextIO], total: int) -> None:
        self.stream = stream
        self.total = total
        self.started = time.monotonic()
        self._shown = False
        self._last = 0.0

    def show(self, done: int, bytes_out: int, failed: int, force: bool = False) -> None:
        if self.stream is None:
            return
        now = time.monotonic()
        seconds = now - self.started
        if not force and (seconds < self.DELAY or now - self._last < self.INTERVAL):
            return
        self._last = now
        megabytes = bytes_out / 1e6
        line = (f"\rtextfilter: {done}/{self.total} files, {megabytes:.1f} MB, "
                f"{megabytes / max(seconds, 1e-9):.1f} MB/s")
        if failed:
            line += f", {failed} failed"
        self.stream.write(line + "\033[K")
        self.stream.flush()
        self._shown = True

    def clear(self) -> None:
        if self.stream is not None and self._shown:
            self.stream.write("\r\033[K")
            self.stream.flush()
            self._shown = False
