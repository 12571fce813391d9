"""The batch on a local Dask cluster of four worker processes: outputs byte-identical to the
command's, failures reported with their reasons, re-runs that skip complete outputs, a lost
worker's files converted all the same."""

import json
import os
import subprocess

import pytest

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402  (with distributed)

from textfilter import batch  # noqa: E402
from conftest import COMMAND, run_module, sample_path, samples  # noqa: E402

WORKERS = 4
MANIFEST = batch.manifest.NAME


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster:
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
    subprocess.run([COMMAND, "-q", *arguments, "--files-from=-", "-o", str(destination)],
                   input=listing.encode(), cwd=source, capture_output=True)


def outputs(root):
    """Every file under root but the batch's record of complete outputs."""
    return {os.path.relpath(os.path.join(d, f), root): open(os.path.join(d, f), "rb").read()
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
    (removed.parent / f".{removed.name}.x.partial").write_bytes(b"half")  # a crash's leftover
    touched = paths[10]
    stale = destination / os.path.relpath(touched, source)
    os.utime(stale, ns=(touched.stat().st_mtime_ns - 10**9,) * 2)  # older than its input
    again = batch.run(str(source), str(destination), client=client)
    assert (again.converted, again.skipped, len(again.failures)) == (2, 298, 1)
    after = outputs(destination)
    after.pop(os.path.relpath(removed.parent / f".{removed.name}.x.partial", destination))
    assert after == before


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
        theirs = subprocess.run([COMMAND, "-f", "json", path], capture_output=True).stdout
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
                                  dashboard_address=":0") as cluster, \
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
                                     dashboard_address=":0") as cluster, \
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
    assert result.stderr.decode().endswith(f"textfilter: {few / 'gone.txt'}: No such file or directory\n")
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
