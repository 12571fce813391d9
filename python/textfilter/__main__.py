"""python3 -m textfilter: the command's common options over the binding.

    python3 -m textfilter [-t TYPE] [-c CS] [-f text|json] [-o PATH] [-j N]
                          [--files-from LIST] [--info] [--strict] [-q] [FILE...]

Exit status 0 when every file was converted, 1 when any was not (each named on standard
error with the reason), 2 for bad usage.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import os
import shutil
import sys
import tempfile
from typing import List, Optional, Tuple

from . import __version__
from .errors import ReplacementError, TextFilterError
from .output import (FORMATS, convert_file, convert_into, output_under, read_list,
                     jobs_within_descriptor_limit, remove_temporaries_on_signals,
                     shared_outputs, WriteRecorder)
from .reader import Document
from .registry import Mapping, charset_by_id, charsets, find_charset, find_type, types

PROGRAM = "textfilter"


def say(message: str) -> None:
    sys.stderr.write(f"{PROGRAM}: {message}\n")


class Parser(argparse.ArgumentParser):
    def error(self, message: str):  # the command's words and exit status for bad usage
        say(message)
        sys.stderr.write(f"Try '{self.prog} --help' for more information.\n")
        raise SystemExit(2)


def parse(argv: Optional[List[str]]) -> argparse.Namespace:
    parser = Parser(prog="python3 -m textfilter",
                    description="Convert text files of any announced type to UTF-8 "
                                "(no FILE, or -, is standard input).")
    parser.add_argument("files", nargs="*", metavar="FILE")
    parser.add_argument("-t", "--type", help="file type: number or name (default: unidentified)")
    parser.add_argument("-c", "--charset", help="character set to request: number or name")
    parser.add_argument("-f", "--format", default="text", choices=FORMATS)
    parser.add_argument("-o", "--output", help="output file; with several inputs, a directory")
    parser.add_argument("-j", "--jobs", type=int, default=0, help="files at once (default: processors)")
    parser.add_argument("--files-from", metavar="LIST", help="paths one a line (- for standard input)")
    parser.add_argument("--info", action="store_true", help="what the open decided, instead of the text")
    parser.add_argument("--strict", action="store_true", help="a value its set lacks is an error")
    parser.add_argument("--list-types", action="store_true", help="list the file types and exit")
    parser.add_argument("--list-charsets", action="store_true", help="list the character sets and exit")
    parser.add_argument("-q", "--quiet", action="store_true", help="no notes on replacements")
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {__version__}")
    options = parser.parse_args(argv)
    try:
        options.type = find_type(options.type) if options.type is not None else None
    except TextFilterError:
        parser.error(f"unknown file type '{options.type}' (see --list-types)")
    try:
        options.charset = find_charset(options.charset) if options.charset is not None else None
    except TextFilterError as error:
        parser.error(f"{error} (see --list-charsets)")
    if not 0 <= options.jobs <= 1024:
        parser.error(f"invalid number of jobs '{options.jobs}' (1 to 1024)")
    if options.files_from is not None:
        try:
            options.files += read_list(options.files_from)
        except OSError as error:
            say(f"{options.files_from}: {error.strerror}")
            raise SystemExit(2)
    elif not options.files:
        options.files = ["-"]
    return options


def list_types() -> None:
    print(f"{'TYPE':<5}  {'NAME':<26}  {'CHARSET':<15}  DESCRIPTION")
    for file_type in types():
        charset = file_type.charset.name if file_type.charset else "(guessed)"
        print(f"{file_type.id:<5}  {file_type.name:<26}  {charset:<15}  {file_type.description}")


def list_charsets() -> None:
    print(f"{'CHARSET':<10}  {'NAME':<18}  {'RTL':<3}  {'MAPPING':<7}  {'DESCRIPTION':<40}  ALIASES")
    for charset in charsets():
        rtl = "yes" if charset.right_to_left else "no"
        print(f"0x{charset.id:08X}  {charset.name:<18}  {rtl:<3}  {charset.mapping.name.lower():<7}  "
              f"{charset.description:<40}  {' '.join(charset.aliases)}")


def info_block(name: str, document: Document) -> str:
    """What the command's --info prints for a file."""
    info = document.info
    file_type = info.file_type

    def charset_text(identifier: int) -> str:
        charset = charset_by_id(identifier)
        return f"0x{identifier:08X}" + (f" {charset.name}" if charset else "")

    requested = charset_text(info.requested_id)
    if info.guessed:
        requested += f" (guessed from the content: {info.guess_name or 'nothing seen'})"
    return (f"file: {name}\ntype: {file_type.id} {file_type.name} ({file_type.description})\n"
            f"requested: {requested}\nreported: {charset_text(info.reported_id)}\n"
            f"decoder: {info.decoder}\ndetected: {info.detected}\n"
            f"right-to-left: {'yes' if info.right_to_left else 'no'}\n"
            f"segments: {info.segments}\nreplacements: {info.replacements}\n")


def source_of(name: str):
    return sys.stdin.buffer if name == "-" else name


def convert_one(name: str, output: Optional[str], options, out=None) -> Tuple[bool, str]:
    """Converts one input; (converted, message for standard error or "")."""
    try:
        if options.info:
            with Document(source_of(name), options.type, options.charset, name=name) as document:
                for _ in document.text_blocks():
                    pass
                block = info_block(name, document).encode("utf-8")
            if output is not None:
                with open(output, "wb") as target:
                    target.write(block)
            else:
                out.write(block)
            return True, ""
        if output is not None:
            beneath = getattr(options, "beneath", None)
            written = convert_file(source_of(name),
                                   os.path.relpath(output, beneath) if beneath else output,
                                   options.type, options.charset, options.format,
                                   options.strict, label=name, beneath=beneath,
                                   make_directories=False)
        else:
            written = convert_into(source_of(name), out, options.type, options.charset,
                                   options.format, options.strict, name=name)
    except ReplacementError as error:
        return False, str(error)
    except OSError as error:
        return False, f"{error.filename or name}: {error.strerror or error}"
    except (TextFilterError, MemoryError, ValueError) as error:
        return False, str(error) if str(error).startswith(name) else f"{name}: {error}"
    if written.replacements:
        return True, f"{name}: {written.note}"
    return True, ""


def main(argv: Optional[List[str]] = None) -> int:
    options = parse(argv)
    if options.list_types or options.list_charsets:
        if options.list_types:
            list_types()
        if options.list_charsets:
            if options.list_types:
                print()
            list_charsets()
        return 0
    remove_temporaries_on_signals()
    names = options.files
    into_directory = options.output is not None and (
        len(names) > 1 or options.files_from is not None or os.path.isdir(options.output))
    identities = {_identity(name) for name in names} - {None}
    jobs = []
    for name in names:
        output = None
        refusal = ""
        if options.output is not None:
            output = (output_under(options.output, "stdin" if name == "-" else name)
                      if into_directory else options.output)
            if output is None:
                refusal = f"{name}: has no place under {options.output} (a path with '..' cannot be placed there)"
            elif _identity(output) in identities:
                refusal = f"{output}: is an input file; refusing to write over it"
        jobs.append((name, output, refusal))
    options.beneath = options.output if into_directory else None
    if into_directory:
        collisions = shared_outputs([(name, output) for name, output, _ in jobs])
        for message in collisions:
            say(message)
        if collisions:
            return 1
        os.makedirs(options.output, exist_ok=True)
    threads = jobs_within_descriptor_limit(options.jobs or os.cpu_count() or 1)
    stdout = sys.stdout.buffer
    all_converted = True

    def run(job) -> Tuple[bool, str, object]:
        name, output, refusal = job
        if refusal:
            return False, refusal, None
        if output is not None or ((threads == 1 or len(jobs) == 1) and not options.strict):
            direct = WriteRecorder(stdout)
            converted, message = convert_one(name, output, options, direct)
            if direct.error is not None:
                raise direct.error  # standard output's failure, not the input's
            return converted, message, None
        spool = tempfile.SpooledTemporaryFile(8 << 20)
        converted, message = convert_one(name, None, options, spool)
        return converted, message, spool

    try:
        for converted, message, spool in _in_order(run, jobs, threads):
            if spool is not None:
                if converted:
                    spool.seek(0)
                    shutil.copyfileobj(spool, stdout, 1 << 20)
                spool.close()
            if message and (not converted or not options.quiet):
                say(message)
            all_converted = all_converted and converted
        stdout.flush()
    except BrokenPipeError:
        raise
    except OSError as error:
        say(f"write error: standard output: {error.strerror}")
        return 1
    return 0 if all_converted else 1


def _in_order(run, jobs, threads: int):
    """run(job) for each job, on threads, the results in the order of the jobs; at most
    two a thread wait their turn (their outputs are spooled meanwhile)."""
    if threads == 1:
        yield from map(run, jobs)
        return
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        waiting = collections.deque()
        for job in jobs:
            waiting.append(pool.submit(run, job))
            if len(waiting) >= 2 * threads:
                yield waiting.popleft().result()
        while waiting:
            yield waiting.popleft().result()


def _identity(path: str):
    try:
        status = os.fstat(0) if path == "-" else os.stat(path)
        return status.st_dev, status.st_ino
    except OSError:
        return None


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        sys.exit(1)
