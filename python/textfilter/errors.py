"""The exceptions of the package. Every one names the file it is about, when there is one.

Operating-system failures are Python's own (``FileNotFoundError``, ``IsADirectoryError``,
``PermissionError``, ... with ``filename`` set); the rest derive from ``TextFilterError``.
"""

from __future__ import annotations

from typing import Optional


class TextFilterError(Exception):
    """A failure of the filter or of its host library; ``filename`` is the file, if any."""

    def __init__(self, message: str, filename: Optional[str] = None) -> None:
        super().__init__(f"{filename}: {message}" if filename else message)
        self.filename = filename
        self.reason = message

    def __str__(self) -> str:  # the same for the subclasses that are also OSErrors
        return f"{self.filename}: {self.reason}" if self.filename else self.reason

    def __reduce__(self):  # picklable with its file, for the batch's workers
        return (type(self), (self.reason, self.filename))


class LibraryNotFound(TextFilterError, OSError):
    """The host library or the filter could not be found or loaded."""


class UnknownFileType(TextFilterError, ValueError):
    """A file type no name, alias or number of the registry matches, or one the filter does
    not announce."""


class UnknownCharset(TextFilterError, ValueError):
    """A character set no name, alias or number matches, or one whose values no mapping
    turns into Unicode."""


class SeekError(TextFilterError, OSError):
    """The file refused to go back to a saved position."""


class ReaderClosed(TextFilterError, ValueError):
    """A reader used after it was closed, or after it failed."""


class ReplacementError(TextFilterError, ValueError):
    """Strict conversion: the file holds values its character set does not define."""

    def __init__(self, message: str, filename: Optional[str] = None, count: int = 0) -> None:
        super().__init__(message, filename)
        self.count = count

    def __reduce__(self):
        return (type(self), (self.reason, self.filename, self.count))
