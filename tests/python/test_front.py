"""python3 -m textfilter is the command: one table of option cases run through both, and
where the module finds the command."""

import os
import shutil
import signal
import stat
import subprocess
import sys

import pytest

import textfilter
from conftest import COMMAND, SAMPLES, run_command, run_module

# ---- one table of option cases, run as the command and as the module ----------------------

INPUTS = {
    "sj": "日本語のテキスト ｶﾀｶﾅ\r\n二行目\n".encode("shift_jis"),
    "u8": "Grüße, café — €5 😀\n".encode("utf-8"),
    "bad": b"a\xffb\xc3\n",
    "bad16": b"a\x00\x00\xd8b\x00",
    "ambiguous": b"\xb1\xe4\xa0\n",
    "strict-sj": b"a\x85\x40b\n",
    "list": b"sj\nu8\n",
    "list-crlf": b"sj\r\nu8\r\n\r\n",
    "list-up": b"../outside\nsj\n",
}
ODD_NAME = b"n\xffm\"\xed\xa0\x80".decode("utf-8", "surrogateescape")  # not UTF-8

# (arguments, standard input): every row runs in a fresh copy of INPUTS; the status,
# standard output, standard error and the files left behind must be the same both ways.
CASES = [
    ("-f SJIS -t UTF-8 sj", None), ("-f SJIS sj", None),
    ("--from-code=SJIS --to-code=UTF-16LE sj", None), ("-f SJIS -t UTF-16 sj sj", None),
    ("-f SJIS -t EUC-JP sj", None), ("-f SJIS -t ISO-2022-JP sj", None),
    ("-f UTF-8 -t ASCII//TRANSLIT u8", None), ("-f UTF-8 -t ISO-8859-1 u8", None),
    ("-c -f UTF-8 -t ISO-8859-1 u8", None), ("-f UTF-8 -t ISO-8859-1//IGNORE u8", None),
    ("-c -f UTF-8 bad", None), ("-f UTF-8 bad", None), ("--strict -f UTF-8 bad", None),
    ("--strict -f UTF-16LE bad16", None), ("-T utf8-text -f cp1251 u8", None),
    ("--strict -T shift_jis strict-sj", None),
    ("ambiguous", None), ("--strict ambiguous", None), ("-s ambiguous", None),
    ("--info ambiguous", None), ("--info --format=json sj", None),
    ("--info --format=json -T 4009 sj", None),
    ("--detect sj u8 missing", None), ("--detect --format=json sj ambiguous", None),
    ("--detect --strict ambiguous", None),
    ("--format=json -q ODD", None), ("--info --format=json -q ODD", None),
    ("-t UTF-16 --format=json sj", None), ("--format=trace -T shift_jis sj", None),
    # standard input, as a missing FILE or as -
    ("-f SJIS", INPUTS["sj"]), ("-f SJIS - u8", INPUTS["sj"]), ("--info -", b"plain\n"),
    # bad usage
    ("-t NOPE sj", None), ("--no-such-option", None), ("-T no-such-type sj", None),
    ("-f no-such-set sj", None), ("--format=xml sj", None), ("-j 0 sj", None), ("-j", None),
    ("-T shift_jis sj missing", None),
    # lists of files and outputs
    ("-q --files-from list -o out", None), ("-q --files-from list-crlf -o out", None),
    ("-q --files-from - -o out", b"sj\r\nu8\n"), ("-q --files-from list-up -o out", None),
    ("--files-from no-such-list", None), ("-q -o out sj u8", None),
    ("-q -o one sj", None), ("sj -o sj", None), ("-o same sj ./sj", None),
    ("-q -o no/such/dir/out sj", None),
    # what the command tells about itself
    ("-l", None), ("--list", None), ("--list-types", None), ("--list-charsets", None),
    ("--version", None), ("--help", None), ("-h", None),
]


def populate(directory):
    directory.mkdir()
    for name, data in INPUTS.items():
        (directory / name).write_bytes(data)
    (directory / ODD_NAME).write_bytes(b"x\n")
    return directory


def tree(directory):
    """Every file under directory: relative path -> (content, mode)."""
    found = {}
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as data:
                mode = stat.S_IMODE(os.stat(path).st_mode)
                found[os.path.relpath(path, directory)] = (data.read(), mode)
    return found


@pytest.mark.parametrize("arguments, given", CASES, ids=[arguments for arguments, _ in CASES])
def test_each_option_case_is_the_same_through_the_module_and_the_command(tmp_path, arguments,
                                                                         given):
    words = [ODD_NAME if word == "ODD" else word for word in arguments.split()]
    results = []
    for runner, name in ((run_command, "command"), (run_module, "module")):
        here = populate(tmp_path / name)
        result = runner(*words, cwd=here, input=given if given is not None else b"")
        results.append((result.returncode, result.stdout, result.stderr, tree(here)))
    command, module = results
    assert module[0] == command[0], arguments
    assert module[1] == command[1], arguments
    assert module[2] == command[2], arguments
    assert module[3] == command[3], arguments


# ---- the command's behaviour through the module -------------------------------------------

def test_a_closed_pipe_ends_the_module_as_it_ends_the_command(tmp_path):
    big = tmp_path / "big.txt"
    big.write_bytes(b"line of text\n" * 400000)
    statuses = []
    for start in ([COMMAND], [sys.executable, "-m", "textfilter"]):
        child = subprocess.Popen([*start, "-T", "1170", str(big)], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        child.stdout.read(10)
        child.stdout.close()
        statuses.append((child.wait(timeout=60), child.stderr.read()))
        child.stderr.close()
    assert statuses[0] == (-signal.SIGPIPE, b"")
    assert statuses[1] == statuses[0]


def test_the_file_size_limit_ends_the_module_as_it_ends_the_command(tmp_path):
    # The interpreter ignores SIGXFSZ; the command it becomes takes the signal's default.
    big = tmp_path / "big.txt"
    big.write_bytes(b"line of text\n" * 10000)

    def limited():
        import resource
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    statuses = []
    for start in ([COMMAND], [sys.executable, "-m", "textfilter"]):
        out = tmp_path / "out"
        out.mkdir()
        result = subprocess.run([*start, "-T", "1170", str(big), "-o", str(out / "out.txt")],
                                capture_output=True, preexec_fn=limited)
        statuses.append((result.returncode, result.stderr, os.listdir(out)))
        shutil.rmtree(out)
    assert statuses[0] == (-signal.SIGXFSZ, b"", [])  # no temporary file left either
    assert statuses[1] == statuses[0]


def test_the_module_is_the_package_s_version():
    result = run_module("--version")
    assert result.returncode == 0
    assert result.stdout.split(b"\n")[0] == f"textfilter {textfilter.__version__}".encode()


# ---- where the module finds the command ----------------------------------------------------

FAKE = """#!/bin/sh
if [ "$1" = --version ]; then echo "textfilter {version}"; exit 0; fi
echo "{mark}: $*"
cat
echo "{mark} message" >&2
exit 7
"""


def fake(path, mark, version=textfilter.__version__):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(FAKE.format(mark=mark, version=version))
    path.chmod(0o755)
    return path


@pytest.fixture
def lookup(tmp_path):
    """A prefix with a host library and its command (a stand-in), a directory on PATH with
    another textfilter, and an environment with neither TEXTFILTER_COMMAND nor
    TEXTFILTER_LIBRARY: the module does not load the library to find the command."""
    prefix = tmp_path / "prefix"
    (prefix / "lib").mkdir(parents=True)
    (prefix / "lib" / "libtextfilter-host.so.1").write_bytes(b"")
    fake(prefix / "bin" / "textfilter", "beside")
    fake(tmp_path / "path" / "textfilter", "on-path")
    env = {k: v for k, v in os.environ.items()
           if k not in ("TEXTFILTER_COMMAND", "TEXTFILTER_LIBRARY", "LD_LIBRARY_PATH")}
    env["PATH"] = f"{tmp_path / 'path'}:/usr/bin:/bin"
    env["TEXTFILTER_LIBRARY"] = str(prefix / "lib" / "libtextfilter-host.so.1")
    return tmp_path, env


def module(env, *arguments, given=b"in\n"):
    return subprocess.run([sys.executable, "-m", "textfilter", *arguments], input=given,
                          capture_output=True, env=env)


def test_the_command_named_in_the_environment_comes_first(lookup):
    tmp_path, env = lookup
    env["TEXTFILTER_COMMAND"] = str(fake(tmp_path / "named" / "textfilter", "named"))
    result = module(env, "-f", "x y", "a")
    assert (result.returncode, result.stdout, result.stderr) == (
        7, b"named: -f x y a\nin\n", b"named message\n")


def test_a_named_command_that_is_missing_is_an_error_and_nothing_else_is_tried(lookup):
    tmp_path, env = lookup
    env["TEXTFILTER_COMMAND"] = str(tmp_path / "nothing")
    result = module(env, "--version")
    assert result.returncode == 2 and result.stdout == b""
    assert str(tmp_path / "nothing").encode() in result.stderr
    assert result.stderr.startswith(b"textfilter: ")


def test_the_command_beside_the_library_comes_before_path(lookup):
    _, env = lookup
    result = module(env, "x")
    assert (result.returncode, result.stdout) == (7, b"beside: x\nin\n")


def test_without_a_command_beside_the_library_the_one_on_path_is_run(lookup):
    tmp_path, env = lookup
    os.unlink(tmp_path / "prefix" / "bin" / "textfilter")
    result = module(env, "x")
    assert (result.returncode, result.stdout) == (7, b"on-path: x\nin\n")


def test_no_command_anywhere_is_exit_2_naming_what_was_tried(lookup):
    tmp_path, env = lookup
    os.unlink(tmp_path / "prefix" / "bin" / "textfilter")
    os.unlink(tmp_path / "path" / "textfilter")
    result = module(env, "x")
    assert result.returncode == 2 and result.stdout == b""
    message = result.stderr.decode()
    assert message.startswith("textfilter: cannot find the command: ")
    assert str(tmp_path / "prefix" / "bin" / "textfilter") in message and "PATH" in message


def test_a_command_of_another_version_is_refused_before_it_runs(lookup):
    tmp_path, env = lookup
    fake(tmp_path / "prefix" / "bin" / "textfilter", "beside", version="1.9.9")
    result = module(env, "x")
    assert result.returncode == 2 and result.stdout == b""
    wanted = f"is version 1.9.9, this Python package is {textfilter.__version__}"
    assert wanted.encode() in result.stderr


def test_the_built_command_is_found_beside_the_built_library():
    env = {k: v for k, v in os.environ.items() if k != "TEXTFILTER_COMMAND"}
    env["PATH"] = "/usr/bin:/bin"
    library = os.path.realpath(env["TEXTFILTER_LIBRARY"])
    beside = os.path.join(os.path.dirname(os.path.dirname(library)), "bin")
    if os.path.dirname(os.path.realpath(COMMAND)) != beside:
        pytest.skip("the command is not in a bin directory beside the library's")
    if shutil.which("textfilter", path=env["PATH"]):
        pytest.skip("another textfilter is on the system's PATH")
    sample = os.path.join(SAMPLES, "shift_jis.txt")
    ours = subprocess.run([sys.executable, "-m", "textfilter", "-T", "shift_jis", sample],
                          capture_output=True, env=env)
    theirs = run_command("-T", "shift_jis", sample)
    assert (ours.returncode, ours.stdout, ours.stderr) == (0, theirs.stdout, b"")
