"""Finding the command ``textfilter`` that belongs to this package, and handing over to it.

``python3 -m textfilter ARGS`` is the command itself: the process becomes the command (exec),
so that its options, outputs, messages, exit statuses, signals and standard streams are the
command's own. The command is looked for, in this order:

1. ``TEXTFILTER_COMMAND``: its path (named on purpose: nothing else is tried when it is set);
2. the command of the host library the package loads (``_library.library_file()``): for the
   library directory recorded at install time, the bin directory recorded beside it in
   ``_location.py``; for a library in the package directory, the package directory; else the
   ``bin`` directory beside the library's directory (a build tree's ``bin/`` and ``lib/``, an
   install's ``PREFIX/bin`` and ``PREFIX/lib``);
3. ``textfilter`` on ``PATH``.

The command found must be the package's version (``textfilter.__version__``): a command of
another release would not be the one the package's documentation describes.
"""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import sys
from typing import List, NoReturn, Optional, Tuple

from . import __version__
from . import _library

PROGRAM = "textfilter"  # the command's name, as it names itself in its messages
USAGE_ERROR = 2


class CommandNotFound(Exception):
    """No usable command: the message says what was tried."""


def _say(message: str) -> None:
    sys.stderr.write(f"{PROGRAM}: {message}\n")
    sys.stderr.flush()


def _runnable(path: str) -> bool:
    return os.path.isfile(path) and os.access(path, os.X_OK)


def _beside_library(library: str) -> str:
    """Where the command of the host library at ``library`` lies."""
    here = os.path.dirname(os.path.abspath(__file__))
    directory = os.path.dirname(library)
    try:
        from . import _location  # written by cmake --install
        recorded_lib = os.path.normpath(os.path.join(here, _location.LIBRARY_DIR))
        recorded_bin = getattr(_location, "COMMAND_DIR", None)
        if recorded_bin is not None and os.path.samefile(directory, recorded_lib):
            return os.path.normpath(os.path.join(here, recorded_bin, PROGRAM))
    except (ImportError, OSError):
        pass
    if os.path.normpath(directory) == os.path.normpath(here):
        return os.path.join(here, PROGRAM)
    return os.path.normpath(os.path.join(directory, os.pardir, "bin", PROGRAM))


def find() -> str:
    """The path of the command, in the order above; CommandNotFound naming every place tried."""
    named = os.environ.get("TEXTFILTER_COMMAND")
    if named:
        if _runnable(named):
            return named
        raise CommandNotFound(f"TEXTFILTER_COMMAND={named}: not an executable file")
    tried: List[str] = []
    library = _library.library_file()
    if library is not None:
        beside = _beside_library(library)
        if _runnable(beside):
            return beside
        tried.append(f"{beside} (beside {library}): not found")
    else:
        named_library = os.environ.get("TEXTFILTER_LIBRARY")
        tried.append(f"beside TEXTFILTER_LIBRARY={named_library}: no library there" if named_library
                     else f"beside the host library: no {_library.HOST_LIBRARY} in the package"
                     " or its install")
    on_path = shutil.which(PROGRAM)
    if on_path:
        return on_path
    tried.append(f"{PROGRAM} on PATH: not found")
    raise CommandNotFound("; ".join(tried))


def version_of(command: str) -> Optional[str]:
    """The version the command reports (the last word of ``--version``'s first line), or None
    when it does not run or answers something else."""
    try:
        result = subprocess.run([command, "--version"], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                executable=command, check=False, timeout=30)
    except (OSError, subprocess.SubprocessError):
        return None
    words = result.stdout.decode("utf-8", "replace").split("\n", 1)[0].split()
    if result.returncode != 0 or len(words) < 2 or words[0] != PROGRAM:
        return None
    return words[-1]


def check(command: str) -> Tuple[bool, str]:
    """(True, "") when the command is the package's version; else (False, the reason)."""
    found = version_of(command)
    if found is None:
        return False, f"{command} does not answer --version as textfilter {__version__}"
    if found != __version__:
        return False, (f"{command} is version {found}, this Python package is {__version__}"
                       " (set TEXTFILTER_COMMAND to the command of the same release)")
    return True, ""


def run(arguments: List[str]) -> NoReturn:
    """Become the command with ``arguments``; only returns (exits) when that is impossible,
    with exit status 2 and a message on standard error."""
    try:
        command = find()
    except CommandNotFound as error:
        _say(f"cannot find the command: {error}")
        raise SystemExit(USAGE_ERROR) from None
    usable, reason = check(command)
    if not usable:
        _say(f"the command found does not match this package: {reason}")
        raise SystemExit(USAGE_ERROR)
    # The interpreter ignores SIGPIPE and SIGXFSZ; an ignored signal stays ignored across
    # exec, and the command is to end by them as it does when run directly.
    for name in ("SIGPIPE", "SIGXFSZ"):
        number = getattr(signal, name, None)
        if number is not None:
            signal.signal(number, signal.SIG_DFL)
    sys.stdout.flush()
    sys.stderr.flush()
    try:
        os.execv(command, [PROGRAM, *arguments])
    except OSError as error:
        _say(f"cannot run {command}: {error.strerror or error}")
        raise SystemExit(USAGE_ERROR) from None
