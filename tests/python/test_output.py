"""The module's outputs as the command writes them, run both ways: devices and FIFOs in
place, links followed, read-only files refused to a caller who could not write them, nothing
written out of an output directory, inputs sharing an output refused, no temporary file left
by a signal; and a stream that cannot seek read as it comes."""

import errno
import os
import signal
import stat
import subprocess
import sys
import threading
import time

import pytest

from conftest import COMMAND, run_command, run_module

import textfilter

TEXT = b"first line\nsecond line\n"
BOTH = pytest.mark.parametrize("run", [run_module, run_command], ids=["module", "command"])


@pytest.fixture
def here(tmp_path):
    (tmp_path / "in.txt").write_bytes(TEXT)
    return tmp_path


def leftovers(directory):
    return [name for name in os.listdir(directory) if ".textfilter-" in name]


@BOTH
def test_a_fifo_is_written_in_place(run, here):
    fifo = here / "fifo"
    os.mkfifo(fifo)
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)  # the writer's open does not wait
    try:
        result = run("-o", str(fifo), str(here / "in.txt"))
        os.set_blocking(reader, True)
        got = os.read(reader, 1 << 16)  # the writer has closed its end: no wait
    finally:
        os.close(reader)
    assert result.returncode == 0, result.stderr
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    assert got == TEXT


@BOTH
@pytest.mark.skipif(os.geteuid() != 0, reason="mknod needs root")
def test_a_device_is_written_in_place(run, here):
    device = here / "null"
    os.mknod(device, stat.S_IFCHR | 0o666, os.makedev(1, 3))
    result = run("-o", str(device), str(here / "in.txt"))
    assert result.returncode == 0, result.stderr
    assert stat.S_ISCHR(os.lstat(device).st_mode)


@BOTH
def test_a_link_is_followed_and_the_target_keeps_its_mode(run, here):
    (here / "elsewhere").mkdir()
    target = here / "elsewhere" / "target.txt"
    target.write_bytes(b"old\n")
    target.chmod(0o604)
    (here / "link.txt").symlink_to("elsewhere/target.txt")
    result = run("-o", str(here / "link.txt"), str(here / "in.txt"))
    assert result.returncode == 0, result.stderr
    assert (here / "link.txt").is_symlink()
    assert target.read_bytes() == TEXT
    assert stat.S_IMODE(target.stat().st_mode) == 0o604
    assert not leftovers(here) and not leftovers(here / "elsewhere")


@BOTH
@pytest.mark.skipif(os.geteuid() != 0, reason="needs root and nobody")
def test_a_read_only_file_is_refused_to_nobody_and_replaced_by_root(run, here):
    here.chmod(0o777)
    output = here / "out.txt"
    output.write_bytes(b"kept\n")
    output.chmod(0o444)
    if run is run_module:
        refused = subprocess.run([sys.executable, "-m", "textfilter", "-o", str(output),
                                  str(here / "in.txt")], capture_output=True, user=65534,
                                 group=65534, extra_groups=[], env=dict(os.environ))
    else:
        refused = subprocess.run([COMMAND, "-o", str(output), str(here / "in.txt")],
                                 capture_output=True, user=65534, group=65534, extra_groups=[])
    assert refused.returncode == 1
    assert f"textfilter: {output}: Permission denied".encode() in refused.stderr
    assert output.read_bytes() == b"kept\n" and not leftovers(here)
    replaced = run("-o", str(output), str(here / "in.txt"))
    assert replaced.returncode == 0, replaced.stderr
    assert output.read_bytes() == TEXT
    assert stat.S_IMODE(output.stat().st_mode) == 0o444


@BOTH
def test_a_missing_output_directory_is_an_error(run, here):
    output = here / "no" / "dir" / "x.txt"
    result = run("-o", str(output), str(here / "in.txt"))
    assert result.returncode == 1
    assert f"{output}: No such file or directory".encode() in result.stderr
    assert not (here / "no").exists()


@BOTH
def test_nothing_is_written_through_a_link_out_of_the_output_directory(run, here):
    for name in ("elsewhere", "out", "sub"):
        (here / name).mkdir()
    (here / "sub" / "s2.txt").write_bytes(TEXT)
    (here / "out" / "sub").symlink_to(here / "elsewhere")
    result = run("-o", "out", "sub/s2.txt", "in.txt", cwd=here)
    assert result.returncode == 1
    assert b"out/sub: is a symbolic link; refusing to follow it out of out" in result.stderr
    assert os.listdir(here / "elsewhere") == []
    assert (here / "out" / "in.txt").read_bytes() == TEXT


@BOTH
def test_two_inputs_for_one_output_are_refused_before_anything_is_written(run, here):
    (here / "X").mkdir()
    (here / "X" / "s.txt").write_bytes(b"one\n")
    absolute = str(here / "X" / "s.txt")
    result = run("-o", str(here / "out"), absolute, absolute[1:], cwd="/")
    assert result.returncode == 1
    assert f"{absolute} and {absolute[1:]}: both would be written to".encode() in result.stderr
    assert not (here / "out").exists()


@pytest.mark.parametrize("number", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
def test_a_signal_while_writing_leaves_no_temporary_file(number, here):
    fifo = here / "input"
    os.mkfifo(fifo)
    child = subprocess.Popen([sys.executable, "-m", "textfilter", "--type=1170",
                              "--charset=windows-1252", "-o", str(here / "out.txt"), str(fifo)],
                             stderr=subprocess.PIPE, restore_signals=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    with open(fifo, "wb") as writer:
        writer.write(b"a" * (1 << 20))
        writer.flush()
        for _ in range(500):
            if leftovers(here):
                break
            time.sleep(0.01)
        assert leftovers(here), "no temporary file while writing"
        child.send_signal(number)
        child.wait(20)
    with child:  # its stderr closed after
        assert child.returncode == -number, child.stderr.read()
    assert not leftovers(here)
    assert not (here / "out.txt").exists()


def test_a_pipe_is_read_as_it_comes_and_a_seek_back_past_the_window_fails():
    read_end, write_end = os.pipe()
    line = b"a line of text to go through a pipe\n"
    count = (8 << 20) // len(line)

    def feed():
        with os.fdopen(write_end, "wb") as writer:
            writer.write(b"first\n")
            writer.flush()
            started.wait(20)  # the first segment is out before the rest is written
            for _ in range(count):
                writer.write(line)

    started = threading.Event()
    feeder = threading.Thread(target=feed)
    feeder.start()
    with os.fdopen(read_end, "rb") as stream:
        with textfilter.open(stream, "unidentified", "windows-1252") as document:
            first = next(iter(document))
            start = first.position
            started.set()
            assert first.text == "first"
            rest = sum(1 for _ in document)
            assert rest == count + 1  # the lines and the end
            with pytest.raises(textfilter.SeekError):
                document.seek(start)
    feeder.join()


@BOTH
def test_jobs_are_capped_by_the_descriptor_limit(run, here):
    import resource
    texts = {}
    for i in range(60):
        texts[f"f{i}.txt"] = f"line {i} of some text\n".encode() * 12000
        (here / f"f{i}.txt").write_bytes(texts[f"f{i}.txt"])
    result = run("-q", "-j", "64", "-o", "out", *texts, cwd=here,
                 preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (40, 40)))
    assert result.returncode == 0, result.stderr
    for name, text in texts.items():
        assert (here / "out" / name).read_bytes() == text


def test_the_module_reads_a_list_and_places_outputs_as_the_command_does(here):
    from textfilter import output
    listed = here / "list"
    listed.write_bytes(b"a\r\n\r\n./b//c\nd\re\n/abs/f\r")
    assert output.read_list(str(listed)) == ["a", "./b//c", "d\re", "/abs/f"]
    assert [output.output_under("out", path) for path in ["./b//c", "/abs/f", "a/../b", "a/"]] == \
        ["out/b/c", "out/abs/f", None, None]
    with pytest.raises(FileNotFoundError) as missing:
        output.read_list(str(here / "missing"))
    assert missing.value.filename == str(here / "missing")
    # The command reads the same list the same way.
    (here / "a").write_bytes(TEXT)
    result = run_command("-o", str(here / "o"), "--files-from", str(listed), cwd=str(here))
    assert (here / "o" / "a").read_bytes() == TEXT
    assert b"textfilter: d\re: " in result.stderr and result.returncode == 1


def test_the_module_refuses_a_link_out_of_its_directory_naming_the_link(here):
    from textfilter import output
    (here / "root").mkdir()
    (here / "root" / "out").symlink_to(here)
    with pytest.raises(OSError) as refused:
        output.write_output("out/f", lambda out: (True, out.write(b"x")), beneath=str(here / "root"))
    assert refused.value.errno == errno.ELOOP and refused.value.filename == f"{here}/root/out"
    assert refused.value.strerror == f"is a symbolic link; refusing to follow it out of {here}/root"
    assert not (here / "f").exists() and not leftovers(here)
