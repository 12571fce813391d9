"""Shared fixtures: the samples, the built command, and generated multi-segment files."""

import os
import subprocess
import sys

import pytest

SAMPLES = os.environ.get("TEXTFILTER_SAMPLES",
                         os.path.join(os.path.dirname(__file__), "..", "..", "samples"))
COMMAND = os.environ.get("TEXTFILTER_COMMAND", "textfilter")


def samples():
    """(name, file type) of every sample, as samples.list names them."""
    with open(os.path.join(SAMPLES, "samples.list")) as listing:
        return [tuple(line.split()[:2]) for line in listing
                if line.strip() and not line.startswith("#")]


def sample_path(name, suffix=".txt"):
    return os.path.join(SAMPLES, name + suffix)


def run_module(*arguments, module="textfilter", **keywords):
    """python3 -m MODULE ARGUMENTS..., as a user runs it."""
    return subprocess.run([sys.executable, "-m", module, *arguments], capture_output=True,
                          **keywords)


def run_command(*arguments, **keywords):
    return subprocess.run([COMMAND, *arguments], capture_output=True, **keywords)


@pytest.fixture(scope="session")
def long_shift_jis(tmp_path_factory):
    """About 200 KB of Shift-JIS in numbered lines of varied length, some longer than a
    segment may be (so that the filter cuts them), CR LF and LF line ends mixed: several
    reads of the filter, every break kind."""
    lines = []
    for number in range(4000):
        body = "行%05d カタカナ ｶﾀｶﾅ ascii " % number + "漢字" * (number % 17)
        if number % 500 == 7:
            body += "長" * 3000  # beyond the segment limit
        lines.append(body.encode("cp932") + (b"\r\n" if number % 3 else b"\n"))
    path = tmp_path_factory.mktemp("long") / "long-sjis.txt"
    path.write_bytes(b"".join(lines))
    return str(path)


@pytest.fixture(scope="session")
def long_utf16(tmp_path_factory):
    """UTF-16LE with a byte-order mark, characters outside the BMP included."""
    text = "".join(f"line {n} Ελληνικά 中文 😀{'x' * (n % 40)}{'長' * (5000 if n % 700 == 3 else 0)}\n"
                   for n in range(3000))
    path = tmp_path_factory.mktemp("long") / "long-utf16.txt"
    path.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))
    return str(path)
