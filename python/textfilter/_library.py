"""Finding and loading libtextfilter-host.so.1, and the C declarations the package uses.

The host library is looked for, in this order:

1. ``TEXTFILTER_LIBRARY``: the path of ``libtextfilter-host.so.1``, or a directory holding it;
2. beside the package (a copy of the libraries in the package directory);
3. the library directory of the prefix the package was installed into by ``cmake --install``
   (recorded, relative to the package, in ``_location.py`` at install time);
4. the dynamic linker's own search (``ldconfig``, ``LD_LIBRARY_PATH``).

The host library holds the filter; ``libtextfilter.so.1`` is the same filter as a library of
its own, for other hosts.
"""

from __future__ import annotations

import ctypes
import os
import threading
from ctypes import (POINTER, Structure, c_char_p, c_int, c_int32, c_int64, c_size_t,
                    c_uint8, c_uint16, c_uint32, c_uint64, c_void_p)
from typing import List, Optional

from .errors import LibraryNotFound

HOST_LIBRARY = "libtextfilter-host.so.1"

# Results of the host library's functions.
UT_OK = 0
UT_ERR_SYSTEM = -1
UT_ERR_MEMORY = -2
UT_ERR_FILTER = -3
UT_ERR_TYPE = -4
UT_ERR_CHARSET = -5
UT_ERR_ARGUMENT = -6
UT_ERR_SEEK = -7
UT_ERR_CLOSED = -8

UT_MAPPING_NONE = 0

UT_TEXT_BATCH = 1
UT_TEXT_OWN_FILE = 2
UT_TEXT_UNSEALED_POSITIONS = 4
UT_TEXT_READ_AHEAD = 8
UT_TEXT_NOT_SMALL = 1

UT_OUTPUT_MAKE_DIRECTORIES = 1

TF_FILE_UNIDENTIFIED = 1170
TF_OPTION_READ_BUFFER_KB = 111
POSITION_BYTES = 64


class UTFileTypeInfo(Structure):
    _fields_ = [("Id", c_uint16), ("Name", c_char_p), ("Aliases", c_char_p),
                ("Description", c_char_p), ("Request", c_uint32)]


class UTCharSetInfo(Structure):
    _fields_ = [("Id", c_uint32), ("Name", c_char_p), ("Aliases", c_char_p),
                ("Description", c_char_p), ("RightToLeft", c_int32), ("Mapping", c_int32),
                ("Converter", c_char_p)]


class UTTextPosition(Structure):
    _fields_ = [("Bytes", c_uint8 * POSITION_BYTES)]


class UTTextPositionKey(Structure):
    _fields_ = [("Bytes", c_uint8 * 16)]


class UTTextSegment(Structure):
    _fields_ = [("Text", c_void_p), ("Length", c_size_t), ("Break", c_uint16),
                ("HasPosition", c_uint16), ("Offset", c_uint64), ("Position", UTTextPosition)]


class UTTextSegmentRecord(Structure):
    _fields_ = [("TextOffset", c_uint64), ("TextLength", c_uint64), ("CharOffset", c_uint64),
                ("CharLength", c_uint64), ("Break", c_uint16), ("HasPosition", c_uint16),
                ("Reserved", c_uint32), ("Offset", c_uint64), ("Position", UTTextPosition)]


SEGMENT_RECORD_BYTES = ctypes.sizeof(UTTextSegmentRecord)


class UTTextOptions(Structure):
    _fields_ = [("Flags", c_uint32), ("FilterPath", c_char_p), ("Trace", c_void_p),
                ("TraceUser", c_void_p)]


class UTTextInfo(Structure):
    _fields_ = [("FileType", c_uint16), ("Requested", c_uint32), ("Reported", c_uint32),
                ("Guessed", c_int32), ("GuessName", c_char_p), ("Decoder", c_char_p),
                ("Detected", c_char_p), ("RightToLeft", c_int32), ("Segments", c_uint64),
                ("Replacements", c_uint64)]


class HostFile(Structure):
    """The filter's file object: nine slots (textfilter.h); a host may not add to them here."""


HostFilePointer = POINTER(HostFile)
CloseFn = ctypes.CFUNCTYPE(c_int32, c_void_p)
ReadFn = ctypes.CFUNCTYPE(c_int32, c_void_p, c_void_p, c_uint32, POINTER(c_uint32))
SeekFn = ctypes.CFUNCTYPE(c_int32, c_void_p, c_uint16, c_uint32)
TellFn = ctypes.CFUNCTYPE(c_int32, c_void_p, POINTER(c_uint32))
GetInfoFn = ctypes.CFUNCTYPE(c_int32, c_void_p, c_uint32, c_void_p)
Seek64Fn = ctypes.CFUNCTYPE(c_int32, c_void_p, c_uint16, c_int64)
Tell64Fn = ctypes.CFUNCTYPE(c_int32, c_void_p, POINTER(c_uint64))
HostFile._fields_ = [("Close", CloseFn), ("Read", ReadFn), ("Reserved3", c_void_p),
                     ("Seek", SeekFn), ("Tell", TellFn), ("GetInfo", GetInfoFn),
                     ("Reserved7", c_void_p), ("Seek64", Seek64Fn), ("Tell64", Tell64Fn)]

# name: (result type, argument types)
_PROTOTYPES = {
    "UTLastError": (c_char_p, []),
    "UTOpenFileHost": (HostFilePointer, [c_char_p, POINTER(c_int32)]),
    "UTOpenMemoryHost": (HostFilePointer, [c_char_p, c_size_t, POINTER(c_int32)]),
    "UTFileTypeCount": (c_uint32, []),
    "UTFileTypeAt": (c_int32, [c_uint32, POINTER(UTFileTypeInfo)]),
    "UTCharSetCount": (c_uint32, []),
    "UTCharSetAt": (c_int32, [c_uint32, POINTER(UTCharSetInfo)]),
    "UTFindFileType": (c_int32, [c_char_p, POINTER(UTFileTypeInfo)]),
    "UTFindCharSet": (c_int32, [c_char_p, POINTER(UTCharSetInfo)]),
    "UTFindCharSetId": (c_int32, [c_uint32, POINTER(UTCharSetInfo)]),
    "UTResolveCharSet": (c_int32, [c_char_p, POINTER(c_uint32), POINTER(c_int32)]),
    "UTSetGlobalOption": (c_int32, [c_uint32, c_void_p, c_uint32]),
    "UTGetGlobalOption": (c_int32, [c_uint32, c_void_p, POINTER(c_uint32)]),
    "UTTextOpen": (c_int32, [HostFilePointer, c_uint16, c_uint32, POINTER(UTTextOptions),
                             POINTER(c_void_p)]),
    "UTTextNext": (c_int32, [c_void_p, POINTER(UTTextSegment)]),
    "UTTextReadText": (c_int32, [c_void_p, c_void_p, c_size_t, POINTER(c_size_t)]),
    "UTTextNextText": (c_int32, [c_void_p, POINTER(c_void_p), POINTER(c_size_t)]),
    "UTTextNextMany": (c_int32, [c_void_p, c_void_p, c_size_t, POINTER(c_size_t), c_void_p,
                                 c_size_t, POINTER(c_size_t)]),
    "UTTextConvert": (c_int32, [HostFilePointer, c_uint16, c_uint32, POINTER(UTTextOptions),
                                c_void_p, c_size_t, POINTER(c_size_t), POINTER(UTTextInfo)]),
    "UTTextConvertPath": (c_int32, [c_char_p, c_uint16, c_uint32, POINTER(UTTextOptions),
                                    c_uint64, c_void_p, c_size_t, POINTER(c_size_t),
                                    POINTER(UTTextInfo)]),
    "UTTextSeek": (c_int32, [c_void_p, POINTER(UTTextPosition)]),
    "UTTextGetPositionKey": (c_int32, [c_void_p, POINTER(UTTextPositionKey)]),
    "UTTextSealPosition": (c_int32, [POINTER(UTTextPositionKey), POINTER(UTTextPosition)]),
    "UTTextGetInfo": (c_int32, [c_void_p, POINTER(UTTextInfo)]),
    "UTTextClose": (None, [c_void_p]),
    # Output files and lists of paths (these set errno on failure: the library is loaded
    # with use_errno, and ctypes.get_errno() gives it).
    "UTOutputOpen": (c_int32, [c_char_p, c_char_p, c_uint32, POINTER(c_void_p), POINTER(c_int)]),
    "UTOutputName": (c_char_p, [c_void_p]),
    "UTOutputCommit": (c_int32, [c_void_p]),
    "UTOutputAbort": (None, [c_void_p]),
    "UTOutputRemoveOnSignals": (None, []),
    "UTOutputPathUnder": (c_int32, [c_char_p, c_char_p, c_char_p, c_size_t, POINTER(c_size_t)]),
    "UTReadFileList": (c_int32, [c_char_p, POINTER(c_void_p), POINTER(c_size_t)]),
    "UTFreeFileList": (None, [c_void_p]),
}

_lock = threading.Lock()
_loaded: Optional[ctypes.CDLL] = None


def candidates() -> List[str]:
    """The paths tried for the host library, in order."""
    found: List[str] = []
    named = os.environ.get("TEXTFILTER_LIBRARY")
    if named:
        found.append(os.path.join(named, HOST_LIBRARY) if os.path.isdir(named) else named)
    here = os.path.dirname(os.path.abspath(__file__))
    found.append(os.path.join(here, HOST_LIBRARY))
    try:
        from . import _location  # written by cmake --install
        found.append(os.path.normpath(os.path.join(here, _location.LIBRARY_DIR, HOST_LIBRARY)))
    except ImportError:
        pass
    found.append(HOST_LIBRARY)  # the dynamic linker's search
    return found


def library_file() -> Optional[str]:
    """The path of the host library the package loads: the first candidate that exists, as
    library() tries them; None when only the dynamic linker's search is left (or the library
    named in TEXTFILTER_LIBRARY does not exist). Nothing is loaded."""
    named = bool(os.environ.get("TEXTFILTER_LIBRARY"))
    for index, path in enumerate(candidates()):
        if os.sep not in path:
            return None
        if os.path.exists(path):
            return os.path.abspath(path)
        if index == 0 and named:
            return None
    return None


def library() -> ctypes.CDLL:
    """The loaded host library, loaded on first use; LibraryNotFound when none loads."""
    global _loaded
    if _loaded is not None:
        return _loaded
    with _lock:
        if _loaded is None:
            _loaded = _load()
    return _loaded


def _load() -> ctypes.CDLL:
    tried = []
    named = bool(os.environ.get("TEXTFILTER_LIBRARY"))
    for index, path in enumerate(candidates()):
        if os.sep in path and not os.path.exists(path):
            tried.append(f"{path}: not found")
            if index == 0 and named:
                break  # a library named on purpose is not replaced by another one
            continue
        try:
            loaded = ctypes.CDLL(path, use_errno=True)
        except OSError as error:
            tried.append(str(error))
            if index == 0 and named:
                break
            continue
        for name, (result, arguments) in _PROTOTYPES.items():
            function = getattr(loaded, name)
            function.restype = result
            function.argtypes = arguments
        _read_as_the_command_reads(loaded)
        return loaded
    raise LibraryNotFound("cannot load " + HOST_LIBRARY + " (set TEXTFILTER_LIBRARY): "
                          + "; ".join(tried))


# The read buffer the command reads with (its --buffer-kb), where the process has set none:
# the library's own default of 2 KB makes a host call and a refill every 2 KB.
READ_BUFFER_KB = 64


def _read_as_the_command_reads(loaded: ctypes.CDLL) -> None:
    answer = c_uint32(0)
    length = c_uint32(ctypes.sizeof(answer))
    if loaded.UTGetGlobalOption(TF_OPTION_READ_BUFFER_KB, ctypes.byref(answer), ctypes.byref(length)) != 0 \
            or answer.value == 0:
        kb = c_uint32(READ_BUFFER_KB)
        loaded.UTSetGlobalOption(TF_OPTION_READ_BUFFER_KB, ctypes.byref(kb), ctypes.sizeof(kb))


TEXT_OBJECTS = "_text_objects"
_text_objects_tried = False
_text_objects = None


def text_objects():
    """The C module that makes the package's str and Segments (textfilter._text_objects),
    or None where it is missing, and the package then makes them in Python: installed in
    the package, or beside the host library the package loads (a build tree)."""
    global _text_objects_tried, _text_objects
    if _text_objects_tried:
        return _text_objects
    with _lock:
        if not _text_objects_tried:
            _text_objects = _find_text_objects()
            _text_objects_tried = True
    return _text_objects


def _find_text_objects():
    try:
        from . import _text_objects as module  # type: ignore[attr-defined]
        return module
    except ImportError:
        pass
    found = library_file()
    if found is None:
        return None
    import importlib.machinery
    import importlib.util
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        path = os.path.join(os.path.dirname(found), TEXT_OBJECTS + suffix)
        if os.path.exists(path):
            spec = importlib.util.spec_from_file_location(__package__ + "." + TEXT_OBJECTS, path)
            if spec is None or spec.loader is None:
                return None
            module = importlib.util.module_from_spec(spec)
            try:
                spec.loader.exec_module(module)
            except ImportError:
                return None
            return module
    return None


def last_error() -> str:
    """The calling thread's last message of the host library."""
    message = library().UTLastError()
    return message.decode("utf-8", "replace") if message else ""


def text(value: Optional[bytes]) -> str:
    return value.decode("utf-8", "replace") if value else ""


