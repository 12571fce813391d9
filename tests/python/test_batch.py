"""The batch on a local Dask cluster of four worker processes: outputs byte-identical to the
command's, failures reported with their reasons, re-runs that skip complete outputs, a lost
worker's files converted all the same."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import threading
import time

import pytest

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402  (with distributed)

from textfilter import batch  # noqa: E402
from textfilter.output import TEMPORARY_NAME  # noqa: E402
from conftest import COMMAND, run_module, sample_path, samples  # noqa: E402

WORKERS = 4
MANIFEST = batch.manifest.NAME
# Every server of the tests' clusters listens on 127.0.0.1 only.
LOOPBACK = dict(host="127.0.0.1", dashboard_address="127.0.0.1:0",
                worker_dashboard_address="127.0.0.1:0")


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                  **LOOPBACK) as cluster:
        with distributed.Client(cluster) as connected:
            yield connected


def make_tree(root, count):
    """count files of every sample family in nested directories, each a sample's bytes
    repeated (a few much larger), left to the guess as the command leaves them; and one
    file that cannot be read (a link to nothing)."""
    families = [name for name, _ in samples()]
    paths = []
    for index in range(count):
        name = families[index % len(families)]
        with open(sample_path(name), "rb") as sample:
            data = sample.read()
        copies = 1 + index % 9 + (20000 if index % 97 == 5 else 0)
        path = root / name / f"part{index % 4}" / f"{index:04d}.txt"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data * copies)
        paths.append(path)
    os.symlink(root / "no-such-file", root / "unreadable.txt")
    return paths


def command_tree(source, destination, *arguments):
    """The command's outputs for the same files, with the same relative paths."""
    listing = "".join(os.path.relpath(os.path.join(d, f), source) + "\n"
                      for d, _, files in os.walk(source) for f in files)
    subprocess.run([COMMAND, "--quiet", *arguments, "--files-from=-", "-o", str(destination)],
                   input=listing.encode(), cwd=source, capture_output=True)


def outputs(root):
    """Every file under root but the batch's record of complete outputs."""
    return {os.path.relpath(os.path.join(d, f), root): pathlib.Path(d, f).read_bytes()
            for d, _, files in os.walk(root) for f in files
            if os.path.join(d, f) != os.path.join(root, MANIFEST)}


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    root = tmp_path_factory.mktemp("source")
    return root, make_tree(root, 300)


def test_a_batch_writes_what_the_command_writes_and_reports_the_unreadable_file(client, tree, tmp_path):
    source, paths = tree
    summary = batch.run(str(source), str(tmp_path / "batch"), client=client)
    command_tree(source, tmp_path / "command")
    ours, theirs = outputs(tmp_path / "batch"), outputs(tmp_path / "command")
    assert len(ours) == len(paths) == 300
    assert ours == theirs
    assert summary.files == 301 and summary.converted == 300 and summary.skipped == 0
    assert [(f.path, f.reason) for f in summary.failures] == [
        (str(source / "unreadable.txt"), "No such file or directory")]
    assert summary.bytes_in == sum(p.stat().st_size for p in paths)
    assert summary.bytes_out == sum(len(data) for data in ours.values())
    # One task a group of small files, one of its own for each large file, one retry.
    large = sum(1 for p in paths if p.stat().st_size > 1 << 20)
    assert large <= summary.tasks - 1 < 300
    assert [name for name in os.listdir(tmp_path / "batch") if name.startswith(".")] == [MANIFEST]


def test_a_rerun_skips_complete_outputs_and_redoes_the_rest(client, tree, tmp_path):
    source, paths = tree
    destination = tmp_path / "out"
    first = batch.run(str(source), str(destination), client=client)
    assert first.converted == 300
    before = outputs(destination)
    removed = destination / os.path.relpath(paths[3], source)
    removed.unlink()
    leftover = removed.parent / f".{removed.name}.textfilter-k3v9Q0"  # a killed worker's
    leftover.write_bytes(b"half")
    older = removed.parent / f".{removed.name}.k3v_9q0z.partial"  # an earlier batch's
    older.write_bytes(b"half")
    kept = removed.parent / f".{removed.name}.notes"  # not a temporary: left alone
    kept.write_bytes(b"mine")
    truncated = destination / os.path.relpath(paths[10], source)
    truncated.write_bytes(truncated.read_bytes()[:-1])
    os.utime(truncated, ns=(paths[10].stat().st_mtime_ns + 10**9,) * 2)  # newer than its input
    edited = destination / os.path.relpath(paths[11], source)
    status = edited.stat()
    edited.write_bytes(b"X" + edited.read_bytes()[1:])  # same size, same times
    os.utime(edited, ns=(status.st_atime_ns, status.st_mtime_ns))
    again = batch.run(str(source), str(destination), client=client)
    assert (again.converted, again.skipped, len(again.failures)) == (3, 297, 1)
    assert again.removed == 2 and not leftover.exists() and not older.exists()
    after = outputs(destination)
    assert after.pop(os.path.relpath(kept, destination)) == b"mine"
    assert after == before
    # Outputs the batch did not write (no record of them) are converted again.
    (destination / MANIFEST).unlink()
    third = batch.run(str(source), str(destination), client=client)
    assert (third.converted, third.skipped) == (300, 0) and outputs(destination) == dict(before, **{os.path.relpath(kept, destination): b"mine"})


def test_a_link_inside_the_destination_is_not_followed_out_of_it(client, tmp_path):
    source = tmp_path / "src"
    (source / "sub").mkdir(parents=True)
    (source / "sub" / "s2.txt").write_bytes(b"text\n")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    destination = tmp_path / "out"
    destination.mkdir()
    (destination / "sub").symlink_to(elsewhere)
    summary = batch.run(str(source), str(destination), client=client)
    assert summary.converted == 0 and len(summary.failures) == 1, summary
    assert "symbolic link" in summary.failures[0].reason
    assert list(elsewhere.iterdir()) == []


def test_another_batch_into_the_same_destination_is_refused(client, tmp_path):
    with batch.Manifest(str(tmp_path / "out")):
        with pytest.raises(batch.BatchBusy, match="another batch is writing into it"):
            batch.run([], str(tmp_path / "out"), client=client)


def test_records_survive_a_cut_line_and_a_rewrite(tmp_path):
    output = str(tmp_path / "a.txt")
    record = batch.Record("type=None;charset=None;format=text", 1, "00", 2, "11", 3, 4)
    with batch.Manifest(str(tmp_path)) as records:
        records.add([(output, record)])
        records.add([(output, batch.Record(*(record.options, 5, "22", 6, "33", 7, 8)))])
    with open(tmp_path / MANIFEST, "ab") as journal:
        journal.write(b'{"v":1,"output":"b.txt","input_si')  # a client killed mid-line
    with batch.Manifest(str(tmp_path)) as records:
        assert list(records.records) == ["a.txt"] and records.get(output).input_size == 5
        records.add([(str(tmp_path / "c.txt"), record)])
    lines = (tmp_path / MANIFEST).read_text().splitlines()
    assert [json.loads(line)["output"] for line in lines] == ["a.txt", "c.txt"]
    assert not [n for n in os.listdir(tmp_path) if n.endswith(".partial")]


def test_a_file_converted_a_second_time_to_the_same_text_is_left_as_the_first_record_says(tmp_path):
    # As when Dask runs a task again after losing the worker that held its result: the
    # second run finds the output there with no record given. The same text leaves the file
    # (and the first run's record) as it is; another text replaces it.
    source = tmp_path / "in.txt"
    source.write_bytes(b"caf\xe9 au lait\r\n")
    out = tmp_path / "out"
    out.mkdir()
    item = batch.Item(str(source), str(out / "in.txt"), source.stat().st_size)
    options = batch.Options(type=batch.find_type("cp1252").id, destination=str(out))
    first = batch.convert_item(item, options)
    again = batch.convert_item(item, options)
    assert (first.status, again.status) == ("converted", "converted")
    assert again.record == first.record
    assert (out / "in.txt").read_bytes() == "caf\u00e9 au lait\n".encode()
    source.write_bytes(b"th\xe9\r\n")
    changed = batch.convert_item(item, options)
    assert (out / "in.txt").read_bytes() == "th\u00e9\n".encode()
    assert changed.record.output_hash != first.record.output_hash
    assert not temporaries(out)


def test_an_output_that_is_its_input_is_refused_not_taken_for_complete(client, tmp_path):
    source = tmp_path / "docs" / "a.txt"
    source.parent.mkdir()
    source.write_bytes(b"keep me\n")
    # Under "/", the output of an absolute path is that path itself.
    summary = batch.run([str(source)], "/", client=client)
    assert (summary.converted, summary.skipped) == (0, 0)
    assert [(f.path, f.reason) for f in summary.failures] == [
        (str(source), f"{source}: is an input file; refusing to write over it")]
    assert source.read_bytes() == b"keep me\n"


def test_json_lines_are_the_commands(client, tree, tmp_path):
    source, paths = tree
    chosen = [str(p) for p in paths[:40]]
    summary = batch.run(chosen, str(tmp_path / "json"), client=client, format="json")
    assert summary.converted == 40 and summary.ok
    for path in chosen:
        ours = (tmp_path / "json" / path.lstrip("/")).read_bytes()
        theirs = subprocess.run([COMMAND, "--format=json", path], capture_output=True).stdout
        assert ours == theirs
        assert all(json.loads(line)["file"] == path for line in ours.splitlines())


def test_type_charset_and_strict_reach_the_workers(client, tmp_path):
    bad = tmp_path / "in" / "bad.txt"
    bad.parent.mkdir()
    bad.write_bytes(b"a\x85\x40b\n")
    good = tmp_path / "in" / "good.txt"
    with open(sample_path("shift_jis"), "rb") as sample:
        good.write_bytes(sample.read())
    loose = batch.run(str(tmp_path / "in"), str(tmp_path / "loose"), client=client, type="shift_jis")
    assert loose.ok and loose.replacements == 1
    assert (tmp_path / "loose" / "bad.txt").read_bytes() == "a\ufffdb\n".encode()
    strict = batch.run(str(tmp_path / "in"), str(tmp_path / "strict"), client=client,
                       type="shift_jis", strict=True)
    assert [f.reason for f in strict.failures] == ["1 value not defined in shift_jis became U+FFFD"]
    assert not (tmp_path / "strict" / "bad.txt").exists()
    with open(sample_path("shift_jis", ".utf8"), "rb") as expected:
        assert (tmp_path / "strict" / "good.txt").read_bytes() == expected.read()


def _crash_once(marker):
    """On a worker: the next conversion of a file kills this worker's process, once in the
    whole cluster (the marker file says it happened)."""
    import textfilter.batch as module
    convert = module.convert_item

    def crashing(item, options):
        try:
            os.close(os.open(marker, os.O_CREAT | os.O_EXCL))
        except FileExistsError:
            return convert(item, options)
        os._exit(1)

    module.convert_item = crashing


def test_the_files_of_a_lost_worker_are_converted_all_the_same(tree, tmp_path):
    source, paths = tree
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  **LOOPBACK) as cluster, \
            distributed.Client(cluster) as own:
        own.run(_crash_once, str(tmp_path / "crashed"))
        summary = batch.run([str(p) for p in paths[:60]], str(tmp_path / "out"), client=own)
    assert (tmp_path / "crashed").exists()
    assert summary.ok and summary.converted == 60


class PoisonFile(distributed.WorkerPlugin):
    """On every worker, restarted ones too: converting the named file kills the process."""

    def __init__(self, name):
        self.name = name

    def setup(self, worker):
        import textfilter.batch as module
        convert, name = module.convert_item, self.name

        def crashing(item, options):
            if os.path.basename(item.path) == name:
                os._exit(1)
            return convert(item, options)

        module.convert_item = crashing


def test_a_file_that_kills_every_worker_is_reported_and_the_others_converted(tree, tmp_path):
    source, paths = tree
    chosen = [str(p) for p in paths[:30]]
    with dask.config.set({"distributed.scheduler.allowed-failures": 1,
                          "distributed.scheduler.worker-saturation": 1.0}), \
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                     **LOOPBACK) as cluster, \
            distributed.Client(cluster) as own:
        own.register_worker_plugin(PoisonFile(os.path.basename(chosen[7])))
        summary = batch.run(chosen, str(tmp_path / "out"), client=own, retries=0)
    assert summary.converted == 29
    assert [f.path for f in summary.failures] == [chosen[7]]
    assert summary.failures[0].reason.startswith("its worker was lost")


def test_planning_refuses_paths_without_a_place_or_with_a_taken_one_and_groups_close_at_bounds(tmp_path):
    items, refusals = batch.plan(["../x.txt", "./a/b.txt", "/abs/c.txt", "a/b.txt"], "out")
    assert [i.output for i in items] == ["out/a/b.txt", "out/abs/c.txt"]
    assert [(f.path, f.reason) for f in refusals] == [
        ("../x.txt", "has no place under out (a path with '..' cannot be placed there)"),
        ("a/b.txt", "its output out/a/b.txt is also the output of ./a/b.txt")]
    sized = [batch.Item(str(n), "", size) for n, size in enumerate([40, 60, 1, 100, 5])]
    assert [[i.size for i in g] for g in batch.group(sized, 100)] == [[40, 60], [1], [100], [5]]
    assert [len(g) for g in batch.group(sized, 10**6, group_files=2)] == [2, 2, 1]


def test_the_module_runs_a_local_cluster_and_exits_1_naming_the_failure(tree, tmp_path):
    source, paths = tree
    few = tmp_path / "few"
    few.mkdir()
    for path in paths[:5]:
        (few / path.name).write_bytes(path.read_bytes())
    os.symlink(tmp_path / "gone", few / "gone.txt")
    result = run_module("--workers", "2", str(few), str(tmp_path / "out"), "--json",
                        module="textfilter.batch")
    assert result.returncode == 1
    # Only the failure: no progress off a terminal, no tracebacks from the shutdown.
    assert result.stderr.decode() == f"textfilter: {few / 'gone.txt'}: No such file or directory\n"
    summary = json.loads(result.stdout)
    assert (summary["files"], summary["converted"], len(summary["failures"])) == (6, 5, 1)
    assert run_module(str(few), module="textfilter.batch").returncode == 2


def test_the_module_uses_a_running_scheduler(client, tree, tmp_path):
    source, paths = tree
    listing = tmp_path / "list"
    listing.write_text("".join(f"{p}\n" for p in paths[:20]))
    result = run_module("--scheduler", client.scheduler.address, "--files-from", str(listing),
                        str(tmp_path / "out"), module="textfilter.batch")
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode().startswith("20 files: 20 converted, 0 already complete, 0 failed")
    for path in paths[:20]:
        converted = subprocess.run([COMMAND, str(path)], capture_output=True).stdout
        assert (tmp_path / "out" / str(path).lstrip("/")).read_bytes() == converted


class Processes:
    """A scheduler and workers started as separate processes on 127.0.0.1, each ending with
    the scheduler (--death-timeout) and stopped by id at the end."""

    def __init__(self, root):
        self.root = root
        self.started = []
        self.file = str(root / "scheduler.json")
        # --no-dashboard leaves an HTTP server on all interfaces: its address is given too.
        self.scheduler = self.start("distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                    "--port", "0", "--no-dashboard", "--dashboard-address",
                                    "127.0.0.1:0", "--scheduler-file", self.file)

    def start(self, module, *arguments, env=None):
        process = subprocess.Popen([sys.executable, "-m", module, *arguments],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   env=env, start_new_session=True)
        self.started.append(process)
        return process

    def worker(self, name, **environment):
        return self.start("distributed.cli.dask_worker", "--scheduler-file", self.file,
                          "--host", "127.0.0.1", "--no-dashboard", "--dashboard-address",
                          "127.0.0.1:0", "--no-nanny",
                          "--nthreads", "1", "--name", name, "--death-timeout", "20",
                          env=dict(os.environ, **environment))

    def address(self):
        for _ in range(300):
            try:
                with open(self.file) as described:
                    return json.load(described)["address"]
            except (OSError, ValueError, KeyError):
                time.sleep(0.05)
        raise RuntimeError("the scheduler did not start")

    def stop(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.kill()
            process.wait()


@pytest.fixture
def processes(tmp_path):
    started = Processes(tmp_path)
    yield started
    started.stop()


def temporaries(root):
    """The outputs being written that a run left behind (either naming)."""
    return [os.path.join(d, f) for d, _, files in os.walk(root) for f in files
            if TEMPORARY_NAME.match(f) or f.endswith(".partial")]


def test_a_cluster_of_processes_with_a_worker_killed_and_one_without_the_library(processes, tree, tmp_path):
    """A scheduler and three workers as separate processes; one cannot load the library,
    one is killed mid-run. Every file is converted, no temporary file stays, and the re-run
    skips exactly the complete outputs."""
    source, paths = tree
    address = processes.address()
    doomed = processes.worker("doomed")
    processes.worker("steady")
    processes.worker("without", TEXTFILTER_LIBRARY=str(tmp_path / "nowhere.so"))
    chosen = [str(p) for p in paths]
    destination = tmp_path / "out"
    with distributed.Client(address, timeout=30) as watching:
        watching.wait_for_workers(3, timeout=30)
        names = {info["name"]: worker for worker, info in watching.scheduler_info()["workers"].items()}
    result = {}

    def convert():
        # Small groups: many tasks, so that the kill lands mid-run.
        result["summary"] = batch.run(chosen, str(destination), scheduler=address,
                                      group_bytes=1)

    running = threading.Thread(target=convert)
    running.start()
    journal = destination / MANIFEST
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline and running.is_alive():
        if journal.exists() and len(journal.read_bytes().splitlines()) >= 1:
            break
        time.sleep(0.01)
    assert running.is_alive()  # mid-run
    doomed.kill()
    running.join(120)
    summary = result["summary"]
    assert (summary.converted, summary.skipped, summary.failures) == (len(chosen), 0, [])
    assert [entry.split(": ", 1)[0] for entry in summary.excluded] == [names["without"]]
    assert "cannot load libtextfilter-host.so.1" in summary.excluded[0]
    assert not temporaries(destination)
    for path in chosen[:10]:
        converted = subprocess.run([COMMAND, path], capture_output=True).stdout
        assert (destination / path.lstrip("/")).read_bytes() == converted
    # The re-run (two workers left, one of them unable to convert) skips exactly the
    # complete outputs: one cut short is converted again.
    cut = destination / chosen[5].lstrip("/")
    cut.write_bytes(cut.read_bytes()[:-3])
    again = batch.run(chosen, str(destination), scheduler=address)
    assert (again.converted, again.skipped, again.failures) == (1, len(chosen) - 1, [])
    assert not temporaries(destination)


def test_a_cluster_whose_workers_cannot_load_the_package_fails_in_seconds_naming_the_cause(processes, tmp_path):
    address = processes.address()
    processes.worker("bare", PYTHONPATH="")  # no package on its path
    source = tmp_path / "a.txt"
    source.write_bytes(b"text\n")
    with distributed.Client(address, timeout=30) as watching:
        watching.wait_for_workers(1, timeout=30)
    started = time.monotonic()
    result = run_module("--scheduler", address, str(source), str(tmp_path / "out"),
                        module="textfilter.batch", timeout=60)
    assert time.monotonic() - started < 15
    assert result.returncode == 1
    message = result.stderr.decode()
    assert "no worker can convert" in message and "No module named 'textfilter'" in message, message
    assert not (tmp_path / "out" / str(source).lstrip("/")).exists()


class FailingWorker(distributed.WorkerPlugin):
    """On the worker of the given name, every output fails to be written."""

    def __init__(self, name):
        self.target = name

    def setup(self, worker):
        if worker.name != self.target:
            return
        import textfilter.batch as module

        def refusing(source, output, *arguments, **keywords):
            raise PermissionError(13, "Permission denied", output)

        module.convert_file = refusing


def test_a_file_that_fails_on_one_worker_is_tried_on_another(tree, tmp_path):
    source, paths = tree
    chosen = [str(p) for p in paths[:40]]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  **LOOPBACK) as cluster, \
            distributed.Client(cluster) as own:
        own.register_worker_plugin(FailingWorker(0))
        summary = batch.run(chosen, str(tmp_path / "out"), client=own, retries=0,
                            group_bytes=1)  # a task a file
    assert summary.ok and summary.converted == 40


class DiesAfterWriting(distributed.WorkerPlugin):
    """The first output written in the whole cluster is complete, and its worker dies
    before its task returns (the marker says it happened)."""

    def __init__(self, marker):
        self.marker = marker

    def setup(self, worker):
        import textfilter.batch as module
        convert, marker = module.convert_file, self.marker

        def dying(*arguments, **keywords):
            written = convert(*arguments, **keywords)
            try:
                os.close(os.open(marker, os.O_CREAT | os.O_EXCL))
            except FileExistsError:
                return written
            os._exit(1)

        module.convert_file = dying


def test_replacements_are_counted_exactly_after_a_worker_lost_with_its_output_written(tmp_path):
    source = tmp_path / "in"
    source.mkdir()
    for index in range(12):
        (source / f"{index:02d}.txt").write_bytes(b"a\x85\x40b\n" * (index + 1))  # index + 1 replacements
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  **LOOPBACK) as cluster, \
            distributed.Client(cluster) as own:
        own.register_worker_plugin(DiesAfterWriting(str(tmp_path / "died")))
        summary = batch.run(str(source), str(tmp_path / "out"), client=own, type="shift_jis",
                            group_bytes=1)
    assert (tmp_path / "died").exists()
    assert summary.ok and (summary.converted, summary.skipped) == (12, 0)
    assert summary.replacements == sum(range(1, 13))


def listening(process):
    """The addresses a process and its children listen on."""
    return sorted({c.laddr.ip for p in [process] + process.children(recursive=True)
                   for c in p.connections("inet") if c.status == "LISTEN"})


@pytest.mark.parametrize("dashboard", [False, True])
def test_the_local_cluster_listens_on_loopback_only_and_its_dashboard_is_off_unless_asked(dashboard):
    psutil = pytest.importorskip("psutil")
    client, cluster = batch._connect(distributed, None, 2, dashboard, None)
    try:
        assert listening(psutil.Process()) == ["127.0.0.1"]
        assert bool(cluster.scheduler.http_server) and \
            client.dashboard_link.startswith("http://127.0.0.1:")
    finally:
        batch._close_quietly(client, cluster)


def test_progress_shows_files_done_of_all_and_is_cleared(client, tree, tmp_path, monkeypatch):
    import io
    source, paths = tree
    monkeypatch.setattr(batch.Progress, "DELAY", 0.0)
    monkeypatch.setattr(batch.Progress, "INTERVAL", 0.0)
    stream = io.StringIO()
    chosen = [str(p) for p in paths[:20]] + [str(tmp_path / "gone.txt")]
    summary = batch.run(chosen, str(tmp_path / "out"), client=client, progress=stream,
                        group_bytes=1)
    assert summary.converted == 20
    shown = stream.getvalue()
    assert "\rtextfilter: 21/21 files, " in shown and " MB/s, 1 failed\033[K" in shown
    assert shown.endswith("\r\033[K")


def make_certificate(directory):
    """A self-signed certificate for 127.0.0.1 (its own authority) and its key."""
    certificate, key = str(directory / "cert.pem"), str(directory / "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True)
    return certificate, key


def test_a_tls_scheduler_with_the_certificates_of_the_configuration(tree, tmp_path):
    if not shutil.which("openssl"):
        pytest.skip("no openssl to make a certificate")
    source, paths = tree
    certificate, key = make_certificate(tmp_path)
    security = distributed.Security(tls_ca_file=certificate, tls_scheduler_cert=certificate,
                                    tls_scheduler_key=key, tls_worker_cert=certificate,
                                    tls_worker_key=key, tls_client_cert=certificate,
                                    tls_client_key=key, require_encryption=True)
    chosen = [str(p) for p in paths[:10]]
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  protocol="tls://", security=security, **LOOPBACK) as cluster:
        address = cluster.scheduler_address
        assert address.startswith("tls://127.0.0.1:")
        with pytest.raises(batch.ClusterError, match="cannot reach the scheduler"):
            batch.run(chosen, str(tmp_path / "plain"), scheduler=address)
        with dask.config.set({"distributed.comm.tls.ca-file": certificate,
                              "distributed.comm.tls.client.cert": certificate,
                              "distributed.comm.tls.client.key": key,
                              "distributed.comm.require-encryption": True}):
            summary = batch.run(chosen, str(tmp_path / "out"), scheduler=address)
    assert summary.ok and summary.converted == 10


def test_a_scheduler_left_without_workers_ends_the_batch_reporting_what_is_left(processes, tree, tmp_path, monkeypatch):
    source, paths = tree
    monkeypatch.setattr(batch, "WAIT_FOR_WORKERS", 2.0)
    address = processes.address()
    only = processes.worker("only")
    chosen = [str(p) for p in paths[:150]]
    destination = tmp_path / "out"
    result = {}
    running = threading.Thread(target=lambda: result.update(summary=batch.run(
        chosen, str(destination), scheduler=address, group_bytes=1)))
    running.start()
    journal = destination / MANIFEST
    while running.is_alive() and not (journal.exists() and journal.stat().st_size):
        time.sleep(0.01)
    assert running.is_alive()
    only.kill()
    running.join(60)
    assert not running.is_alive()
    summary = result["summary"]
    assert summary.converted + len(summary.failures) == 150 and summary.failures
    assert {f.reason for f in summary.failures} == {"no worker left on the scheduler"}
    assert len(journal.read_bytes().splitlines()) == summary.converted
