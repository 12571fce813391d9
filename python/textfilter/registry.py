"""The registry of file types and character sets, as the host library holds it."""

from __future__ import annotations

import ctypes
import enum
import functools
from dataclasses import dataclass
from typing import List, Optional, Tuple, Union

from . import _library as lib
from .errors import UnknownCharset, UnknownFileType


class Mapping(enum.IntEnum):
    """How a character set's values become Unicode."""
    NONE = 0      # no mapping is known: such text cannot be read
    UNICODE = 1   # the values are UTF-16 code units
    TABLE = 2     # one table lookup a value
    STREAM = 3    # bytes through a streaming converter


@dataclass(frozen=True)
class Charset:
    """A character set: its identifier, names and traits."""
    id: int
    name: str
    aliases: Tuple[str, ...]
    description: str
    right_to_left: bool
    mapping: Mapping
    converter: str

    def __str__(self) -> str:
        return f"0x{self.id:08X} {self.name}"


@dataclass(frozen=True)
class FileType:
    """A file type the filter announces, and the character set a host requests for it
    (``None`` for the unidentified type, whose set is guessed)."""
    id: int
    name: str
    aliases: Tuple[str, ...]
    description: str
    charset: Optional[Charset]

    def __str__(self) -> str:
        return f"{self.id} {self.name}"


def _charset(info: lib.UTCharSetInfo) -> Charset:
    return Charset(info.Id, lib.text(info.Name), tuple(lib.text(info.Aliases).split()),
                   lib.text(info.Description), bool(info.RightToLeft),
                   Mapping(info.Mapping), lib.text(info.Converter))


def _file_type(info: lib.UTFileTypeInfo) -> FileType:
    return FileType(info.Id, lib.text(info.Name), tuple(lib.text(info.Aliases).split()),
                    lib.text(info.Description), charset_by_id(info.Request))


@functools.lru_cache(maxsize=256)
def charset_by_id(identifier: int) -> Optional[Charset]:
    """The registry's character set of that identifier, or None."""
    info = lib.UTCharSetInfo()
    if identifier == 0 or lib.library().UTFindCharSetId(identifier, ctypes.byref(info)) != lib.UT_OK:
        return None
    return _charset(info)


def types() -> List[FileType]:
    """The 73 file types, in the filter's order."""
    library, info, found = lib.library(), lib.UTFileTypeInfo(), []
    for index in range(library.UTFileTypeCount()):
        library.UTFileTypeAt(index, ctypes.byref(info))
        found.append(_file_type(info))
    return found


def charsets() -> List[Charset]:
    """Every character set the resolver accepts, mapped or not: the registry's rows first,
    then the sets of ICU and glibc iconv beyond them, each with every name that resolves
    to it."""
    library, info, found = lib.library(), lib.UTCharSetInfo(), []
    for index in range(library.UTCharSetCount()):
        library.UTCharSetAt(index, ctypes.byref(info))
        found.append(_charset(info))
    return found


@functools.lru_cache(maxsize=256)
def _find_charset(value: Union[str, int]) -> Charset:
    info = lib.UTCharSetInfo()
    if lib.library().UTFindCharSet(_key(value), ctypes.byref(info)) != lib.UT_OK:
        # The resolver says why: unknown, or a set it cannot read faithfully.
        raise UnknownCharset(lib.last_error() or f"unknown character set {value!r}")
    return _charset(info)


def _key(value: Union[str, int]) -> bytes:
    if isinstance(value, bool) or not isinstance(value, (str, int)):
        raise TypeError(f"a name or a number is needed, not {type(value).__name__}")
    return str(value).encode("utf-8")


def find_type(value: Union[str, int, FileType]) -> FileType:
    """The file type of a number, name or alias; failing that, the first type whose own
    character set has that name (``"shift_jis"`` is a Shift-JIS file), as the host library's
    UTFindFileType answers. UnknownFileType when nothing matches."""
    if isinstance(value, FileType):
        return value
    _key(value)  # a name or a number, nothing else
    return _find_type(value)


@functools.lru_cache(maxsize=256)  # the registry never changes
def _find_type(value: Union[str, int]) -> FileType:
    return _file_type(_type_info(value))


def _type_info(value: Union[str, int]) -> lib.UTFileTypeInfo:
    """UTFindFileType's answer; UnknownFileType when nothing matches."""
    info = lib.UTFileTypeInfo()
    if lib.library().UTFindFileType(_key(value), ctypes.byref(info)) == lib.UT_OK:
        return info
    raise UnknownFileType(f"unknown file type {value!r}")


def find_charset(value: Union[str, int, Charset]) -> Charset:
    """The character set of a number, name or alias that a mapping turns into Unicode.
    UnknownCharset when nothing matches, or when no mapping is known for it."""
    if isinstance(value, Charset):
        charset = value
    else:
        _key(value)  # a name or a number, nothing else
        charset = _find_charset(value)
    if charset.mapping == Mapping.NONE:
        raise UnknownCharset(f"no mapping to Unicode is known for character set {charset.name!r}")
    return charset


# The numbers an open needs, found without describing anything: a type's description holds
# its character set's, whose aliases gather every name ICU and glibc iconv give (a cost
# larger than converting a small file).

def type_id(value: Union[str, int, FileType]) -> int:
    """find_type(value).id."""
    if isinstance(value, FileType):
        return value.id
    _key(value)
    return _type_id(value)


@functools.lru_cache(maxsize=256)
def _type_id(value: Union[str, int]) -> int:
    return _type_info(value).Id


def request_id(value: Union[str, int, Charset]) -> int:
    """find_charset(value).id, with its errors."""
    if isinstance(value, Charset):
        return find_charset(value).id
    _key(value)
    return _request_id(value)


@functools.lru_cache(maxsize=256)
def _request_id(value: Union[str, int]) -> int:
    identifier, mapping = ctypes.c_uint32(0), ctypes.c_int32(0)
    if lib.library().UTResolveCharSet(_key(value), ctypes.byref(identifier),
                                      ctypes.byref(mapping)) != lib.UT_OK:
        raise UnknownCharset(lib.last_error() or f"unknown character set {value!r}")
    if mapping.value == Mapping.NONE:
        return find_charset(value).id  # refused, in the set's own name
    return identifier.value
