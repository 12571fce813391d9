"""python3 -m textfilter: the command's options over the binding, in iconv's words.

    python3 -m textfilter [-f FROM] [-t TO] [-c] [-T TYPE] [--format text|json] [-o PATH]
                          [-j N] [--files-from LIST] [--info] [--detect] [--strict] [-q|-s]
                          [-l] [FILE...]

The same options, outputs and messages as the command ``textfilter``; the output side of
``-t`` goes through glibc iconv, as the command's does. Exit status 0 when every file was
converted, 1 when any was not (each named on standard error with the reason), 2 for bad
usage.
"""

from __future__ import annotations

import argparse
import collections
import concurrent.futures
import ctypes
import os
import shutil
import sys
import tempfile
from ctypes import POINTER, Structure, c_char_p, c_int32, c_size_t, c_uint16, c_uint32, c_void_p
from typing import Callable, List, Optional, Tuple

from . import __version__
from . import _library as lib
from .errors import TextFilterError
from .output import (json_string, jobs_within_descriptor_limit, output_under, read_list,
                     remove_temporaries_on_signals, shared_outputs, write_output)
from .reader import Break, Document
from .registry import Mapping, charset_by_id, charsets, find_charset, find_type, types

PROGRAM = "textfilter"
FORMATS = ("text", "json")
SAMPLE = 64 * 1024  # the start of a file the reader guesses from
REPLACEMENT = "\ufffd".encode("utf-8")


def say(message: str) -> None:
    sys.stderr.write(f"{PROGRAM}: {message}\n")


class Parser(argparse.ArgumentParser):
    def error(self, message: str):  # the command's words and exit status for bad usage
        say(message)
        sys.stderr.write(f"Try '{self.prog} --help' for more information.\n")
        raise SystemExit(2)


# ---- the guess and the coverage note (declared here: the package's own modules do not
# ---- call them) ---------------------------------------------------------------------------

class UTGuess(Structure):
    _fields_ = [("CharSet", c_uint32), ("FileType", c_uint16), ("Confidence", c_int32),
                ("Sure", c_int32), ("Name", c_char_p), ("Method", c_char_p),
                ("RunnerUp", c_uint32), ("RunnerUpConfidence", c_int32), ("RunnerUpName", c_char_p)]


def _host():
    library = lib.library()
    library.UTGuessText.restype = c_int32
    library.UTGuessText.argtypes = [c_char_p, c_size_t, POINTER(UTGuess)]
    library.UTTextGetGuess.restype = c_int32
    library.UTTextGetGuess.argtypes = [c_void_p, POINTER(UTGuess)]
    library.UTFileTypeCoverage.restype = c_char_p
    library.UTFileTypeCoverage.argtypes = [c_uint16]
    return library


def reader_guess(document: Document) -> Optional[UTGuess]:
    guess = UTGuess()
    status = _host().UTTextGetGuess(document._reader, ctypes.byref(guess))  # noqa: SLF001
    return guess if status == lib.UT_OK else None


def coverage(file_type: int) -> str:
    return lib.text(_host().UTFileTypeCoverage(file_type))


# ---- the output side: glibc iconv from UTF-8 -----------------------------------------------

_libc = ctypes.CDLL(None, use_errno=True)
_libc.iconv_open.restype = c_void_p
_libc.iconv_open.argtypes = [c_char_p, c_char_p]
_libc.iconv.restype = c_size_t
_libc.iconv.argtypes = [c_void_p, POINTER(c_void_p), POINTER(c_size_t), POINTER(c_void_p),
                        POINTER(c_size_t)]
_libc.iconv_close.argtypes = [c_void_p]
_FAILED = c_size_t(-1).value
_NO_CONVERTER = c_void_p(-1).value
_E2BIG, _EILSEQ, _EINVAL = 7, 84, 22


def _without_ignore(to_code: str) -> Tuple[str, bool]:
    """iconv's name without IGNORE (dropping is done here), and whether it asked for it."""
    base, sep, suffixes = to_code.partition("//")
    if not sep:
        return to_code, False
    kept, ignore = base, False
    for token in suffixes.replace(",", "/").split("/"):
        if token.upper() == "IGNORE":
            ignore = True
        elif token:
            kept += "//" + token
    return kept, ignore


class Encoder:
    """UTF-8 text through a glibc iconv converter into another encoding."""

    def __init__(self, to_code: str, omit: bool) -> None:
        name, ignore = _without_ignore(to_code)
        self.omit = omit or ignore
        self.target = to_code.partition("//")[0]
        self.carry = b""
        self.omitted = 0
        self.failure = ""
        self.partial = b""  # what was converted before a failure
        self._converter = _libc.iconv_open(name.encode(), b"UTF-8")
        if self._converter in (None, _NO_CONVERTER):
            raise OSError(f"conversion to '{to_code}' is not supported")

    def close(self) -> None:
        _libc.iconv_close(self._converter)

    def write(self, data: bytes) -> Optional[bytes]:
        """The converted bytes, or None at a character the target lacks (see failure)."""
        data, self.carry = self.carry + data, b""
        source = ctypes.create_string_buffer(data, len(data))
        base = ctypes.addressof(source)
        in_at, in_left = c_void_p(base), c_size_t(len(data))
        out = ctypes.create_string_buffer(16384)
        pieces = []
        while in_left.value > 0:
            out_at, out_left = c_void_p(ctypes.addressof(out)), c_size_t(len(out))
            result = _libc.iconv(self._converter, ctypes.byref(in_at), ctypes.byref(in_left),
                                 ctypes.byref(out_at), ctypes.byref(out_left))
            error = ctypes.get_errno()
            pieces.append(out.raw[:len(out) - out_left.value])
            if result != _FAILED or error == _E2BIG:
                continue
            offset = in_at.value - base
            if error == _EINVAL:
                self.carry = data[offset:]
                break
            length = _character_length(data[offset])
            if error != _EILSEQ or not self.omit:
                code = ord(data[offset:offset + length].decode("utf-8", "replace")[:1] or "\0")
                self.failure = (f"U+{code:04X} cannot be written in {self.target}" if error == _EILSEQ
                                else f"conversion to {self.target} failed: {os.strerror(error)}")
                self.partial = b"".join(pieces)
                return None
            in_at.value += min(length, in_left.value)
            in_left.value -= min(length, in_left.value)
            self.omitted += 1
        return b"".join(pieces)

    def finish(self) -> Optional[bytes]:
        if self.carry:
            self.failure = "the text ends inside a character"
            return None
        out = ctypes.create_string_buffer(64)
        out_at, out_left = c_void_p(ctypes.addressof(out)), c_size_t(len(out))
        _libc.iconv(self._converter, None, None, ctypes.byref(out_at), ctypes.byref(out_left))
        return out.raw[:len(out) - out_left.value]


def _character_length(lead: int) -> int:
    return (1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4)[lead >> 4]


# ---- options -------------------------------------------------------------------------------

def parse(argv: Optional[List[str]]) -> argparse.Namespace:
    parser = Parser(prog="python3 -m textfilter",
                    description="Convert text files of any announced type to UTF-8, or "
                                "through iconv to another encoding (no FILE, or -, is "
                                "standard input).")
    parser.add_argument("files", nargs="*", metavar="FILE")
    parser.add_argument("-f", "--from-code", "--charset", dest="charset", metavar="NAME",
                        help="the source character set: name or number")
    parser.add_argument("-t", "--to-code", dest="to_code", metavar="NAME", default="",
                        help="the output's encoding, any that iconv writes (default UTF-8)")
    parser.add_argument("-c", dest="omit", action="store_true",
                        help="omit what the source set does not define and what the target lacks")
    parser.add_argument("-T", "--type", help="file type: number or name (default: unidentified)")
    parser.add_argument("--format", default="text", choices=FORMATS)
    parser.add_argument("-o", "--output", help="output file; with several inputs, a directory")
    parser.add_argument("-j", "--jobs", type=int, help="files at once (default: processors)")
    parser.add_argument("--files-from", metavar="LIST", help="paths one a line (- for standard input)")
    parser.add_argument("--info", action="store_true", help="what the open decided, instead of the text")
    parser.add_argument("--detect", action="store_true", help="the guess for each file, instead of the text")
    parser.add_argument("--strict", action="store_true",
                        help="an undefined value, ill-formed UTF-8 or UTF-16, or an unsure guess is an error")
    parser.add_argument("-l", "--list", action="store_true", help="list the character set names and exit")
    parser.add_argument("--list-types", action="store_true", help="list the file types and exit")
    parser.add_argument("--list-charsets", action="store_true", help="list the character sets and exit")
    parser.add_argument("-q", "-s", "--quiet", "--silent", dest="quiet", action="store_true",
                        help="no warnings")
    parser.add_argument("--version", action="version", version=f"{PROGRAM} {__version__}")
    options = parser.parse_args(argv)
    try:
        options.type = find_type(options.type) if options.type is not None else None
    except TextFilterError:
        parser.error(f"unknown file type '{options.type}' (see --list-types)")
    if options.charset is not None:
        given = options.charset
        try:
            charset = find_charset(given.partition("//")[0])
        except TextFilterError:
            charset = None
            if not any(c.name == given.partition("//")[0] for c in charsets()):
                parser.error(f"unknown character set '{given}' (see --list)")
        if charset is None or charset.mapping == Mapping.NONE:
            parser.error(f"no mapping to Unicode is known for character set '{given}'")
        options.charset = charset
    options.to_code = _to_code(parser, options.to_code)
    if options.to_code and (options.info or options.detect or options.format != "text"):
        parser.error(f"-t {options.to_code} applies to the text only, not to --info, --detect or --format")
    if options.detect and (options.info or options.output is not None):
        parser.error("--detect writes its lines to standard output, as text or json; not with --info, -o or trace")
    if options.jobs is not None and not 1 <= options.jobs <= 1024:
        parser.error(f"invalid number of jobs '{options.jobs}' (1 to 1024)")
    options.jobs = options.jobs or 0
    if options.files_from is not None:
        try:
            options.files += read_list(options.files_from)
        except OSError as error:
            say(f"{options.files_from}: {error.strerror}")
            raise SystemExit(2)
    elif not options.files:
        options.files = ["-"]
    return options


def _to_code(parser: Parser, to_code: str) -> str:
    """"" for UTF-8 (the reader's own text), else a name iconv opens from UTF-8."""
    if not to_code or to_code.partition("//")[0].upper() in ("UTF-8", "UTF8"):
        return ""
    converter = _libc.iconv_open(to_code.encode(), b"UTF-8")
    if converter in (None, _NO_CONVERTER):
        parser.error(f"conversion to '{to_code}' is not supported (see iconv -l)")
    _libc.iconv_close(converter)
    return to_code


def list_names() -> None:
    names = set()
    for charset in charsets():
        if charset.mapping != Mapping.NONE:
            names.update(name.upper() for name in (charset.name, *charset.aliases) if name)
    for name in sorted(names):
        print(f"{name}//")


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


# ---- words ---------------------------------------------------------------------------------

def short_name(identifier: int) -> str:
    charset = charset_by_id(identifier)
    return charset.name if charset else f"0x{identifier:08X}"


def charset_text(identifier: int) -> str:
    charset = charset_by_id(identifier)
    return f"0x{identifier:08X}" + (f" {charset.name}" if charset else "")


def values_words(info) -> str:
    charset = info.reported
    if charset is None:
        return "values of an unknown set"
    converter = f" ({charset.converter})" if charset.converter else ""
    if charset.mapping == Mapping.UNICODE:
        return f"UTF-16 code units, from {info.decoder}"
    if charset.mapping == Mapping.STREAM:
        return f"bytes of {charset.name}, from the {info.decoder} decoder, through glibc iconv{converter}"
    if charset.mapping == Mapping.TABLE:
        return f"values of {charset.name}, from the {info.decoder} decoder, one table lookup each{converter}"
    return f"values of {charset.name}, which have no mapping"


def replacement_words(info) -> str:
    count = info.replacements
    if info.reported is not None and info.reported.mapping == Mapping.UNICODE:
        return f"{count} ill-formed {info.decoder} {'sequence' if count == 1 else 'sequences'}"
    return f"{count} {'value' if count == 1 else 'values'} not defined in {short_name(info.reported_id)}"


def guess_words(guess: UTGuess) -> str:
    words = f"{lib.text(guess.Name)}, confidence {guess.Confidence}"
    return words + (f" ({lib.text(guess.Method)})" if guess.Method else "")


def runner_up_words(guess: UTGuess) -> str:
    if not guess.RunnerUp:
        return "none"
    return f"{lib.text(guess.RunnerUpName)}, confidence {guess.RunnerUpConfidence}"


def type_name(identifier: int) -> str:
    try:
        return find_type(identifier).name
    except TextFilterError:
        return str(identifier)


def info_block(name: str, document: Document, guess: Optional[UTGuess]) -> str:
    """What the command's --info prints for a file."""
    info = document.info
    file_type = info.file_type
    requested = charset_text(info.requested_id)
    if info.guessed:
        requested += f" (guessed from the content: {info.guess_name or 'nothing seen'})"
    block = (f"file: {name}\ntype: {file_type.id} {file_type.name} ({file_type.description})\n"
             f"requested: {requested}\nreported: {charset_text(info.reported_id)}\n"
             f"values: {values_words(info)}\n"
             f"decoder: {info.decoder}\ndetected: {info.detected}\n")
    note = coverage(file_type.id)
    if note:
        block += f"coverage: {note}\n"
    if guess is not None:
        block += f"guess: {guess_words(guess)}, {'sure' if guess.Sure else 'unsure'}\n"
        block += f"runner-up: {runner_up_words(guess)}\n"
    return block + (f"right-to-left: {'yes' if info.right_to_left else 'no'}\n"
                    f"segments: {info.segments}\nreplacements: {info.replacements}\n")


def _json_charset(identifier: int) -> str:
    charset = charset_by_id(identifier)
    return f'{{"id":{identifier},"name":{json_string(charset.name) if charset else "null"}}}'


def _json_bool(value) -> str:
    return "true" if value else "false"


def info_json(name: str, document: Document, guess: Optional[UTGuess]) -> str:
    info = document.info
    file_type = info.file_type
    line = (f'{{"file":{json_string(name)},"type":{{"id":{file_type.id},"name":{json_string(file_type.name)},'
            f'"description":{json_string(file_type.description)}}}'
            f',"requested":{_json_charset(info.requested_id)},"guessed":{_json_bool(info.guessed)}'
            f',"detector":{json_string(info.guess_name if info.guessed else "")}'
            f',"reported":{_json_charset(info.reported_id)},"values":{json_string(values_words(info))}'
            f',"decoder":{json_string(info.decoder)},"detected":{json_string(info.detected)}'
            f',"coverage":{json_string(coverage(file_type.id))}')
    if guess is None:
        line += ',"guess":null'
    else:
        runner = ("null" if not guess.RunnerUp else
                  f'{{"charset":{_json_charset(guess.RunnerUp)},"confidence":{guess.RunnerUpConfidence}}}')
        line += (f',"guess":{{"charset":{_json_charset(guess.CharSet)},"type":{guess.FileType},'
                 f'"confidence":{guess.Confidence},"sure":{_json_bool(guess.Sure)},'
                 f'"method":{json_string(lib.text(guess.Method))},"runner_up":{runner}}}')
    return line + (f',"right_to_left":{_json_bool(info.right_to_left)},"segments":{info.segments}'
                   f',"replacements":{info.replacements}}}\n')


# ---- one file ------------------------------------------------------------------------------

class OutputError(Exception):
    """A write to standard output failed: the command's own failure, not a file's."""

    def __init__(self, error: OSError) -> None:
        super().__init__(str(error))
        self.error = error


class StandardOutput:
    """Standard output, whose write errors are told apart from a file's errors."""

    def __init__(self, stream) -> None:
        self._stream = stream

    def write(self, data: bytes) -> None:
        try:
            self._stream.write(data)
        except OSError as error:
            raise OutputError(error) from None

    def flush(self) -> None:
        try:
            self._stream.flush()
        except OSError as error:
            raise OutputError(error) from None


def source_of(name: str):
    return sys.stdin.buffer if name == "-" else name


def _without_replacements(data: bytes, carry: bytes) -> Tuple[bytes, bytes]:
    """data (after carry) without U+FFFD; the end that may begin one waits for more."""
    data = carry + data
    keep = 0
    for size in (2, 1):
        if data.endswith(REPLACEMENT[:size]):
            keep = size
            break
    body, rest = (data[:-keep], data[-keep:]) if keep else (data, b"")
    return body.replace(REPLACEMENT, b""), rest


def convert_one(name: str, options, out) -> Tuple[bool, str]:
    """Converts one input into out; (converted, message for standard error or "")."""
    notes: List[str] = []

    def result(converted: bool) -> Tuple[bool, str]:
        return converted, f"\n{PROGRAM}: ".join(notes)

    try:
        batch = options.format == "text" and not options.info
        with Document(source_of(name), options.type, options.charset, batch=batch, name=name) as document:
            info = document.info
            if options.charset is not None and info.requested_id != options.charset.id:
                notes.append(f"{name}: type {info.file_type.name} reads its own set, "
                             f"{short_name(info.requested_id)}; the request for "
                             f"{short_name(options.charset.id)} cannot apply (leave out -f, or give another -T)")
                return result(False)
            guess = reader_guess(document)
            if guess is not None and not guess.Sure:
                notes.append(f"{name}: unsure guess: {guess_words(guess)}"
                             + (f"; runner-up {runner_up_words(guess)}" if guess.RunnerUp else "")
                             + ("" if options.strict else "; name the set with -f to be sure"))
                if options.strict:
                    return result(False)
            encoder = Encoder(options.to_code, options.omit) if options.to_code else None
            try:
                if options.info:
                    for _ in document.text_blocks():
                        pass
                    out.write((info_json if options.format == "json" else info_block)(
                        name, document, guess).encode("utf-8"))
                elif options.format == "json":
                    _write_json(name, document, options.omit, out)
                elif not _write_text(document, encoder, options.omit, out):
                    notes.append(f"{name}: {encoder.failure} (-c, //TRANSLIT or //IGNORE go on without it)")
                    return result(False)
            finally:
                if encoder is not None:
                    encoder.close()
            info = document.info
    except OutputError:
        raise
    except OSError as error:
        notes.append(f"{error.filename or name}: {error.strerror or error}")
        return result(False)
    except (TextFilterError, MemoryError, ValueError) as error:
        notes.append(str(error) if str(error).startswith(name) else f"{name}: {error}")
        return result(False)
    if info.replacements:
        notes.append(f"{name}: {replacement_words(info)} {'omitted' if options.omit else 'became U+FFFD'}")
        if options.strict:
            return result(False)
    if encoder is not None and encoder.omitted:
        notes.append(f"{name}: {encoder.omitted} {'character' if encoder.omitted == 1 else 'characters'} "
                     f"not in {encoder.target} omitted")
    return result(True)


def _write_text(document: Document, encoder: Optional[Encoder], omit: bool, out) -> bool:
    carry = b""
    for block in document.text_blocks():
        if omit:
            block, carry = _without_replacements(block, carry)
        if encoder is not None:
            block = encoder.write(block)
            if block is None:
                out.write(encoder.partial)
                return False
        out.write(block)
    if carry:
        out.write(carry if encoder is None else (encoder.write(carry) or b""))
    if encoder is not None:
        end = encoder.finish()
        if end is None:
            return False
        out.write(end)
    return True


_BREAK_NAMES = {Break.PARAGRAPH: "paragraph", Break.END: "end", Break.LIMIT: "limit"}


def _write_json(name: str, document: Document, omit: bool, out) -> None:
    head = '{"file":' + json_string(name) + ',"position":'
    for segment in document:
        text = segment.text.replace("\ufffd", "") if omit else segment.text
        line = (head + str(segment.position.offset) + ',"break":"' + _BREAK_NAMES[segment.brk]
                + '","text":' + json_string(text))
        if segment.brk == Break.END:
            line += ',"replacements":' + str(document.info.replacements)
        out.write((line + "}\n").encode("utf-8"))


def convert_to_file(name: str, output: str, options) -> Tuple[bool, str]:
    """Converts into the file output as the command writes its outputs (output.write_output):
    the output is the whole conversion or as it was."""
    beneath = options.beneath
    try:
        return write_output(os.path.relpath(output, beneath) if beneath else output,
                            lambda out: (lambda result: (result[0], result))(convert_one(name, options, out)),
                            beneath=beneath, make_directories=False)
    except OutputError:
        raise
    except OSError as error:
        return False, f"{error.filename or output}: {error.strerror or error}"


# ---- --detect ------------------------------------------------------------------------------

def detect(options) -> int:
    status = 0
    host = _host()
    out = sys.stdout.buffer
    for name in options.files:
        try:
            if name == "-":
                sample = sys.stdin.buffer.read(SAMPLE)
            else:
                with open(name, "rb") as stream:
                    sample = stream.read(SAMPLE)
        except OSError as error:
            say(f"{name}: {error.strerror}")
            status = 1
            continue
        guess = UTGuess()
        if host.UTGuessText(sample, len(sample), ctypes.byref(guess)) != lib.UT_OK:
            say(f"{name}: {lib.last_error()}")
            status = 1
            continue
        charset, kind = lib.text(guess.Name), type_name(guess.FileType)
        if options.format == "json":
            runner = ("null" if not guess.RunnerUp else
                      f'{{"charset":{json_string(lib.text(guess.RunnerUpName))},"charset_id":{guess.RunnerUp},'
                      f'"confidence":{guess.RunnerUpConfidence}}}')
            line = (f'{{"file":{json_string(name)},"charset":{json_string(charset)},"charset_id":{guess.CharSet},'
                    f'"type":{json_string(kind)},"type_id":{guess.FileType},"confidence":{guess.Confidence},'
                    f'"sure":{_json_bool(guess.Sure)},"method":{json_string(lib.text(guess.Method))},'
                    f'"runner_up":{runner}}}\n')
        else:
            line = (f"{name}: {charset}; type={kind}; confidence={guess.Confidence}"
                    + ("" if guess.Sure else "; unsure") + "\n")
        out.write(line.encode("utf-8", "surrogateescape"))
        if not guess.Sure and options.strict:
            out.flush()
            say(f"{name}: unsure guess: {charset}, confidence {guess.Confidence}")
            status = 1
    out.flush()
    return status


# ---- many files ----------------------------------------------------------------------------

def main(argv: Optional[List[str]] = None) -> int:
    options = parse(argv)
    if options.list or options.list_types or options.list_charsets:
        if options.list:
            list_names()
            if options.list_types or options.list_charsets:
                print()
        if options.list_types:
            list_types()
        if options.list_charsets:
            if options.list_types:
                print()
            list_charsets()
        sys.stdout.flush()
        return 0
    if options.detect:
        return detect(options)
    remove_temporaries_on_signals()
    names = options.files
    into_directory = options.output is not None and (
        len(names) > 1 or options.files_from is not None or os.path.isdir(options.output))
    options.beneath = options.output if into_directory else None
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
    if into_directory:
        collisions = shared_outputs([(name, output) for name, output, _ in jobs])
        for message in collisions:
            say(message)
        if collisions:
            return 1
        os.makedirs(options.output, exist_ok=True)
    threads = jobs_within_descriptor_limit(options.jobs or os.cpu_count() or 1)
    threads = 1 if len(jobs) <= 1 else threads  # one file goes straight to standard output
    stdout = StandardOutput(sys.stdout.buffer)
    all_converted = True

    def run(job) -> Tuple[bool, str, object]:
        name, output, refusal = job
        if refusal:
            return False, refusal, None
        if output is not None:
            converted, message = convert_to_file(name, output, options)
            return converted, message, None
        if threads == 1 and not options.strict:
            converted, message = convert_one(name, options, stdout)
            return converted, message, None
        spool = tempfile.SpooledTemporaryFile(8 << 20)
        converted, message = convert_one(name, options, spool)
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
    except OutputError as failure:
        if isinstance(failure.error, BrokenPipeError):
            raise failure.error from None
        say(f"write error: standard output: {failure.error.strerror}")
        return 1
    return 0 if all_converted else 1


def _in_order(run: Callable, jobs, threads: int):
    """run(job) for each job, on threads, the results in the order of the jobs; at most
    two a thread wait their turn (their outputs are spooled meanwhile). Even one thread is
    a worker: the main thread waits where a signal reaches it (a conversion blocked in the
    library on a pipe would hold the signal off)."""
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


def _end_by_closed_pipe() -> None:
    """A reader of standard output that went away ends the module as it ends iconv: by
    SIGPIPE, with nothing on standard error."""
    import signal
    try:
        sys.stdout = None  # nothing more is flushed at exit
    finally:
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGPIPE)


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BrokenPipeError:
        _end_by_closed_pipe()
