"""The Python binding: reading, info, positions, names, errors, threads, the library's
lookup, and the command's statuses, messages and outputs through python3 -m textfilter (the
table of option cases run both ways is in test_front.py)."""

import io
import os
import pickle
import re
import shutil
import subprocess
import sys
import threading

import pytest

import textfilter
from conftest import run_command, run_module, sample_path, samples


def joined(segments):
    """The text as the command writes it."""
    return "".join(s.text + ("\n" if s.brk == textfilter.Break.PARAGRAPH else "")
                   for s in segments)


# ---- reading ---------------------------------------------------------------------------------

@pytest.mark.parametrize("name,file_type", samples())
def test_every_sample_reads_as_its_expected_text(name, file_type):
    with open(sample_path(name, ".utf8"), encoding="utf-8") as expected:
        want = expected.read()
    with textfilter.open(sample_path(name), type=file_type) as doc:
        segments = list(doc)
    assert joined(segments) == want
    assert segments[-1].brk == textfilter.Break.END
    assert all(s.brk != textfilter.Break.END for s in segments[:-1])
    assert textfilter.convert(sample_path(name), type=file_type) == want


@pytest.mark.parametrize("make_source", [
    lambda data: data,                       # bytes
    lambda data: bytearray(data),
    lambda data: io.BytesIO(data),           # a seekable binary file object
    lambda data: io.BufferedReader(io.BytesIO(data)),
], ids=["bytes", "bytearray", "BytesIO", "BufferedReader"])
def test_memory_and_file_objects_read_as_the_path_does(long_shift_jis, make_source):
    with open(long_shift_jis, "rb") as raw:
        data = raw.read()
    with textfilter.open(long_shift_jis, type="shift_jis") as doc:
        want = [(s.text, s.brk, s.position.offset) for s in doc]
    with textfilter.open(make_source(data), type="shift_jis") as doc:
        got = [(s.text, s.brk, s.position.offset) for s in doc]
    assert got == want


@pytest.mark.parametrize("fixture,file_type", [("long_shift_jis", "shift_jis"),
                                               ("long_utf16", "unicode")])
def test_a_path_read_ahead_gives_the_segments_and_positions_a_pipe_gives(request, fixture, file_type):
    # A file on disk is read ahead of the segment asked for; a pipe a segment a read.
    path = request.getfixturevalue(fixture)
    with open(path, "rb") as source:
        data = source.read()
    reader, writer = os.pipe()
    feeder = threading.Thread(target=lambda: (os.write(writer, data), os.close(writer)))
    feeder.start()
    with os.fdopen(reader, "rb", buffering=0) as pipe, textfilter.open(pipe, type=file_type) as doc:
        want = [(s.text, s.brk, s.position) for s in doc]
    feeder.join()
    with textfilter.open(path, type=file_type) as doc:
        got = [(s.text, s.brk, s.position) for s in doc]
        assert got == want
        for at in (len(got) - 2, 1, len(got) // 2):
            doc.seek(got[at][2])
            assert [(s.text, s.brk, s.position) for s in doc] == got[at:]


def test_a_stream_that_cannot_seek_is_read_whole_first(long_utf16):
    reader, writer = os.pipe()
    with open(long_utf16, "rb") as source:
        data = source.read()
    feeder = threading.Thread(target=lambda: (os.write(writer, data), os.close(writer)))
    feeder.start()
    with os.fdopen(reader, "rb", buffering=0) as pipe:
        text = textfilter.convert(pipe, type="unicode")
    feeder.join()
    assert text == data[2:].decode("utf-16-le")


def test_a_file_object_is_read_where_the_reader_left_it_between_calls(long_shift_jis):
    # The host moves the file between reads; the reader puts it back where it was.
    with open(long_shift_jis, "rb") as stream, textfilter.open(stream, type="shift_jis") as doc:
        first = next(doc)
        stream.seek(12345)
        stream.read(100)
        rest = list(doc)
    assert joined([first] + rest) == textfilter.convert(long_shift_jis, type="shift_jis")


# ---- info ------------------------------------------------------------------------------------

def test_info_tells_what_the_open_decided():
    with textfilter.open(sample_path("cp1255"), type="hebrew-ansi-1255") as doc:
        assert doc.info.right_to_left is None  # nothing read yet
        next(doc)
        info = doc.info
    assert (info.file_type.name, info.requested.name, info.reported.name) == (
        "hebrew-ansi-1255", "cp1255", "cp1255")
    assert info.right_to_left is True and info.byte_order_mark is False

    with textfilter.open(sample_path("utf-16le-mark"), type="unicode") as doc:
        list(doc)
        info = doc.info
    assert info.byte_order_mark and info.detected == "UTF-16LE byte-order mark"
    assert info.decoder == "UTF-16LE" and info.right_to_left is False and info.segments == 2

    # An unidentified file with no request: guessed from its content, and opened as the
    # guess's type with its set as the request.
    with textfilter.open(sample_path("shift_jis")) as doc:
        info = doc.info
    assert info.guessed and info.file_type.name == "japanese-shiftjis" and info.requested.name == "shift_jis"
    assert info.guess_confidence is not None and 0 < info.guess_confidence <= 100

    with textfilter.open(sample_path("shift_jis"), type="shift_jis") as doc:
        assert not doc.info.guessed and doc.info.guess_confidence is None


def test_replacements_are_counted_and_strict_refuses_them():
    data = b"a\x85\x40b\n"  # 0x85 0x40 is not defined in Shift-JIS
    with textfilter.open(data, type="shift_jis") as doc:
        assert next(doc).text == "a\ufffdb"
        list(doc)
        assert doc.info.replacements == 1
    with pytest.raises(textfilter.ReplacementError, match="1 value not defined in shift_jis"):
        textfilter.convert(data, type="shift_jis", strict=True)
    assert textfilter.convert(b"ab\n", type="shift_jis", strict=True) == "ab\n"


# ---- positions -------------------------------------------------------------------------------

@pytest.mark.parametrize("fixture,file_type", [("long_shift_jis", "shift_jis"),
                                               ("long_utf16", "unicode")])
def test_seek_back_to_every_saved_position_reproduces_the_text_from_there(
        request, fixture, file_type):
    path = request.getfixturevalue(fixture)
    with textfilter.open(path, type=file_type) as doc:
        segments = list(doc)
        assert len(segments) > 3000
        assert {textfilter.Break.PARAGRAPH, textfilter.Break.LIMIT} <= {s.brk for s in segments}
        # Every position, latest first, each followed by the next few segments.
        for index in reversed(range(len(segments))):
            doc.seek(segments[index].position)
            again = [next(doc) for _ in range(min(3, len(segments) - index))]
            assert again == segments[index:index + 3]
        # And from a few of them, the whole rest of the file.
        for index in (0, len(segments) // 2, len(segments) - 1):
            doc.seek(segments[index].position)
            assert list(doc) == segments[index:]


def test_positions_pickle_and_restore_in_another_reader(long_utf16):
    with textfilter.open(long_utf16, type="unicode") as doc:
        segments = list(doc)
    saved = pickle.dumps([s.position for s in segments[::97]])
    with open(long_utf16, "rb") as stream, textfilter.open(stream, type="unicode") as doc:
        for step, position in enumerate(pickle.loads(saved)):
            doc.seek(position)
            assert next(doc) == segments[step * 97]


def test_a_position_of_another_type_or_malformed_is_refused(long_shift_jis):
    with textfilter.open(long_shift_jis, type="shift_jis") as doc:
        position = next(doc).position
    with textfilter.open(long_shift_jis, type="euc-jp") as other:
        with pytest.raises(ValueError, match="another file type"):
            other.seek(position)
    with textfilter.open(long_shift_jis, type="shift_jis") as doc:
        bogus = textfilter.Position(0, position.file_type, position.request, bytes(64))
        with pytest.raises(ValueError, match="not a position"):
            doc.seek(bogus)
        with pytest.raises(TypeError):
            doc.seek(0)
        assert next(doc).position == position  # the reader is still good


# ---- names -----------------------------------------------------------------------------------

def test_the_registry_lists_and_finds_types_and_charsets():
    types = textfilter.types()
    assert len(types) == 73 and len({t.id for t in types}) == 73
    names = {c.name for c in textfilter.charsets()}
    assert {"shift_jis", "cp1252", "utf-8", "ibm037"} <= names
    sjis = textfilter.find_type(4009)
    for spelling in ("japanese-shiftjis", "JAPANESE_SHIFTJIS", "4009", "shift_jis", "SJIS",
                     sjis):
        assert textfilter.find_type(spelling) == sjis
    cp1252 = textfilter.find_charset("windows-1252")
    assert textfilter.find_charset(cp1252.id) == cp1252 == textfilter.find_charset("CP1252")
    assert textfilter.find_charset(hex(cp1252.id)) == cp1252
    assert textfilter.find_type("unicode").charset.mapping == textfilter.Mapping.UNICODE
    assert [c for c in textfilter.charsets() if c.right_to_left]


@pytest.mark.parametrize("type_,charset,error", [
    ("no-such-type", None, textfilter.UnknownFileType),
    (65000, None, textfilter.UnknownFileType),
    ("shift_jis", "no-such-set", textfilter.UnknownCharset),
    ("shift_jis", 0x7FFFFFFF, textfilter.UnknownCharset),
])
def test_unknown_names_raise_naming_the_file(type_, charset, error):
    with pytest.raises(error, match=r"^.*shift_jis\.txt: "):
        textfilter.open(sample_path("shift_jis"), type=type_, charset=charset)


def test_a_set_without_a_mapping_is_refused():
    unmapped = [c for c in textfilter.charsets() if c.mapping == textfilter.Mapping.NONE]
    if not unmapped:
        pytest.skip("every set is mapped")
    with pytest.raises(textfilter.UnknownCharset, match="no mapping"):
        textfilter.find_charset(unmapped[0].name)
    # An open resolves the request without describing it, and refuses it as find_charset
    # does, before the file is opened.
    said = re.escape(f"shift_jis.txt: no mapping to Unicode is known for character set "
                     f"{unmapped[0].name!r}")
    for request in (unmapped[0].name, unmapped[0].id):
        with pytest.raises(textfilter.UnknownCharset, match=said):
            textfilter.open(sample_path("shift_jis"), charset=request)
        with pytest.raises(textfilter.UnknownCharset, match=said):
            textfilter.convert(sample_path("shift_jis"), charset=request)


# ---- errors ----------------------------------------------------------------------------------

def test_files_that_cannot_be_read_raise_oserrors_naming_them(tmp_path):
    missing = str(tmp_path / "missing.txt")
    with pytest.raises(FileNotFoundError) as caught:
        textfilter.open(missing)
    assert caught.value.filename == missing
    with pytest.raises(IsADirectoryError):
        textfilter.open(str(tmp_path))
    locked = tmp_path / "locked.txt"
    locked.write_bytes(b"x")
    locked.chmod(0)
    if os.access(locked, os.R_OK):
        pytest.skip("running as a user who reads anything")
    with pytest.raises(PermissionError):
        textfilter.open(str(locked))


def test_a_reader_used_after_close_raises():
    doc = textfilter.open(sample_path("shift_jis"), type="shift_jis")
    position = next(doc).position
    doc.close()
    doc.close()  # a second close does nothing
    for use in (lambda: next(doc), lambda: doc.seek(position), lambda: doc.info,
                lambda: doc.read()):
        with pytest.raises(textfilter.ReaderClosed, match="closed"):
            use()
    assert doc.closed


def test_a_reader_dropped_when_the_library_can_no_longer_be_called_goes_quietly(monkeypatch):
    from textfilter import _library, reader as reader_module
    doc = textfilter.open(sample_path("shift_jis"), type="shift_jis")
    next(doc)
    library, reader = _library.library(), doc._reader.value

    def gone():  # as at the interpreter's shutdown, when the module's globals are cleared
        raise AttributeError("'NoneType' object has no attribute 'UTTextClose'")
    monkeypatch.setattr(reader_module.lib, "library", gone)
    doc.__del__()
    assert doc.closed
    library.UTTextClose(reader)


class FailingStream(io.BytesIO):
    def __init__(self, data, fail_after):
        super().__init__(data)
        self.fail_after = fail_after

    def readinto(self, buffer):
        if self.tell() >= self.fail_after:
            raise OSError(5, "the disk went away")
        return super().readinto(buffer)


def test_an_exception_in_a_file_object_reaches_the_caller_and_ends_the_reader(long_shift_jis):
    with open(long_shift_jis, "rb") as raw:
        stream = FailingStream(raw.read(), fail_after=100000)
    with textfilter.open(stream, type="shift_jis") as doc:
        with pytest.raises(OSError, match="the disk went away"):
            list(doc)
        with pytest.raises(textfilter.ReaderClosed, match="failed earlier"):
            next(doc)


def test_sources_of_the_wrong_kind_are_refused():
    with pytest.raises(TypeError):
        textfilter.open(12)
    with pytest.raises(TypeError):
        textfilter.open(b"x", type=1.5)


def test_a_missing_library_is_an_error_that_says_where_it_looked(tmp_path):
    env = dict(os.environ, TEXTFILTER_LIBRARY=str(tmp_path / "nothing.so"))
    result = subprocess.run([sys.executable, "-c", "import textfilter; textfilter.types()"],
                            env=env, capture_output=True, text=True)
    assert result.returncode != 0
    assert "LibraryNotFound" in result.stderr and "nothing.so" in result.stderr


def test_the_libraries_are_found_beside_the_package(tmp_path):
    # A copy of the package with the libraries in it, and nothing in the environment.
    package = tmp_path / "textfilter"
    shutil.copytree(os.path.dirname(textfilter.__file__), package,
                    ignore=shutil.ignore_patterns("__pycache__", "_location.py"))
    built = os.path.dirname(os.environ["TEXTFILTER_LIBRARY"])
    for name in ("libtextfilter-host.so.1", "libtextfilter.so.1"):
        shutil.copy(os.path.join(built, name), package / name)
    env = {k: v for k, v in os.environ.items() if k not in ("TEXTFILTER_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(tmp_path)
    result = subprocess.run(
        [sys.executable, "-c", "import textfilter, sys; from textfilter import _library as l;"
         "print(textfilter.convert(sys.argv[1], 'shift_jis')); print(l.library()._name)",
         sample_path("shift_jis")], env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    with open(sample_path("shift_jis", ".utf8"), encoding="utf-8") as expected:
        assert result.stdout.startswith(expected.read())
    assert str(package) in result.stdout


@pytest.mark.parametrize("already, expected", [(None, 64), (8, 8)])
def test_the_package_reads_with_the_commands_buffer_unless_the_process_set_one(already, expected):
    # A fresh process: the library loaded first by another part of it (which may set the
    # option), then by the package.
    script = (
        "import ctypes, os, sys; from textfilter import _library as l\n"
        "first = ctypes.CDLL(l.library_file())\n"
        "if sys.argv[1] != 'None':\n"
        "    v = ctypes.c_uint32(int(sys.argv[1])); first.UTSetGlobalOption(111, ctypes.byref(v), 4)\n"
        "loaded = l.library(); answer = ctypes.c_uint32(0); size = ctypes.c_uint32(4)\n"
        "assert loaded.UTGetGlobalOption(111, ctypes.byref(answer), ctypes.byref(size)) == 0\n"
        "print(answer.value)\n")
    result = subprocess.run([sys.executable, "-c", script, str(already)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == [str(expected)]


# ---- threads ---------------------------------------------------------------------------------

def test_readers_on_many_threads_at_once_read_as_one_alone(long_shift_jis, long_utf16):
    types = dict(samples())
    jobs = [(long_shift_jis, "shift_jis"), (long_utf16, "unicode"),
            (sample_path("cp949"), types["cp949"]), (sample_path("johab"), types["johab"])] * 4
    want = {job: textfilter.convert(*job) for job in set(jobs)}
    got, failures = {}, []

    def work(index, job):
        try:
            for _ in range(3):
                with textfilter.open(*job) as doc:
                    text = joined(doc)
                got[index] = text
        except BaseException as error:  # reported below
            failures.append(error)

    threads = [threading.Thread(target=work, args=(i, job)) for i, job in enumerate(jobs)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    assert all(got[i] == want[job] for i, job in enumerate(jobs))


def test_one_reader_shared_by_threads_hands_out_each_segment_once(long_shift_jis):
    with textfilter.open(long_shift_jis, type="shift_jis") as doc:
        want = list(doc)
        doc.seek(want[0].position)
        taken = [[] for _ in range(4)]

        def work(bucket):
            for segment in doc:
                bucket.append(segment)

        threads = [threading.Thread(target=work, args=(b,)) for b in taken]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert sorted((s.position.offset, s.text) for b in taken for s in b) == sorted(
        (s.position.offset, s.text) for s in want)


# ---- python3 -m textfilter -------------------------------------------------------------------

def test_the_module_exit_statuses_and_messages(tmp_path):
    missing = str(tmp_path / "missing.txt")
    result = run_module("-T", "shift_jis", sample_path("shift_jis"), missing)
    assert result.returncode == 1
    assert result.stderr.decode() == f"textfilter: {missing}: No such file or directory\n"
    with open(sample_path("shift_jis", ".utf8"), "rb") as expected:
        assert result.stdout == expected.read()  # the good file is still converted
    assert run_module("--no-such-option").returncode == 2
    bad_type = run_module("-T", "no-such-type", sample_path("shift_jis"))
    assert bad_type.returncode == 2 and b"unknown file type 'no-such-type'" in bad_type.stderr
    with open("/dev/full", "wb") as full:
        result = subprocess.run([sys.executable, "-m", "textfilter", "-T", "shift_jis",
                                 sample_path("shift_jis")], stdout=full, stderr=subprocess.PIPE)
    assert result.returncode == 1
    assert result.stderr == b"textfilter: write error: standard output: No space left on device\n"
    strict = tmp_path / "bad.txt"
    strict.write_bytes(b"a\x85\x40b\n")
    result = run_module("--strict", "-T", "shift_jis", str(strict))
    assert (result.returncode, result.stdout) == (1, b"")
    assert b"1 value not defined in shift_jis became U+FFFD" in result.stderr


def test_the_module_writes_an_output_tree_and_refuses_to_overwrite_an_input(tmp_path):
    names = [name for name, _ in samples()][:6]
    listing = tmp_path / "list"
    listing.write_text("".join(f"{name}.txt\n" for name in names))
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    for runner, target in ((run_module, ours), (run_command, theirs)):
        result = runner("-q", "--files-from", str(listing), "-o", str(target), cwd=os.path.dirname(sample_path("x")))
        assert result.returncode == 0, result.stderr
    for name in names:
        assert (ours / f"{name}.txt").read_bytes() == (theirs / f"{name}.txt").read_bytes()
    victim = tmp_path / "victim.txt"
    victim.write_bytes(b"keep me\n")
    result = run_module(str(victim), "-o", str(victim))
    assert result.returncode == 1 and b"is an input file" in result.stderr
    assert victim.read_bytes() == b"keep me\n"
