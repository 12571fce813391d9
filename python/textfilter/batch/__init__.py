"""Batch conversion on a Dask distributed cluster.

    from textfilter import batch
    summary = batch.run(["/shared/docs"], "/shared/converted")          # a local cluster
    summary = batch.run(paths, "/shared/converted", scheduler="tls://host:8786")
    print(summary.converted, summary.failures)

The inputs (files, and directory trees walked for their files) are planned on the client:
each file gets its output path under the destination (its path below the tree it was found
in, or the path as given with a leading '/' or './' dropped, as ``textfilter -o DIR`` does)
and files are packed into groups, one task a group; a large file is a task of its own.

The workers read the inputs and write the outputs themselves, so both must be on storage the
workers share with the client's paths. Each output is written under a temporary name beside
it and renamed once complete, and the client records it in the destination's manifest
(``manifest.py``: sizes and hashes of input and output). A re-run takes an output as
complete only when its record holds and both files still hash as recorded; it converts the
rest, and first removes the temporary files an interrupted batch left beside its outputs.

Before any task, every worker is asked to load the package and its libraries: a cluster
where none can fails within seconds, naming the cause, and the workers that cannot are given
no task while others can. A file that fails on a worker is tried again alone on another
(``workers=`` without the ones it failed on, ``allow_other_workers``), at most ``retries``
times, and if it still fails it is reported in the summary with the reason, never skipped
in silence. A worker lost mid-task costs nothing but time: Dask runs its task again, and a
result lost with its worker is computed again, its file converted again (so that the counts
are exact). A file that kills every worker it is given is reported as "its worker was lost"
once Dask has given up on it twice in a task of its own
(``distributed.scheduler.allowed-failures``). The client keeps no
more tasks in flight than the workers have threads, so that no task waits on a worker behind
such a file.
"""

from __future__ import annotations

import gc
import hashlib
import logging
import os
import stat
import time
import uuid
from dataclasses import asdict, dataclass, field
from typing import Iterable, List, Optional, Sequence, Union

from ..errors import LibraryNotFound, TextFilterError
from ..output import FORMATS, convert_file, convert_into, output_under, write_output
from ..reader import CharsetName, TypeName
from ..registry import find_charset, find_type
from . import manifest as _manifest
from .manifest import BatchBusy, Manifest, Record, digest, matches_on_disk
from .progress import Progress

# Groups of small files close at this many files.
GROUP_FILES = 256


@dataclass(frozen=True)
class Item:
    """One input and where its output goes."""
    path: str     # as given, or found under a tree
    output: str   # its output path
    size: int     # bytes, when planned (0 if it could not be seen)
    # The record of its output when the client found it still matching on disk: the
    # worker skips the file when both hashes agree with it.
    expected: Optional[Record] = None


@dataclass(frozen=True)
class Options:
    """How each file is converted (names resolved on the client)."""
    type: Optional[int] = None
    charset: Optional[int] = None
    format: str = "text"
    strict: bool = False
    destination: str = "."  # every output is written beneath it

    @property
    def key(self) -> str:
        """What a record of an output says it was converted with."""
        return f"type={self.type};charset={self.charset};format={self.format}"


@dataclass
class FileResult:
    """What became of one file."""
    path: str
    output: str
    status: str        # "converted", "skipped" (its output was complete) or "failed"
    bytes_in: int = 0
    bytes_out: int = 0
    replacements: int = 0
    reason: str = ""   # why it failed, or the note on its replacements
    worker: str = ""   # the worker's address
    environment: bool = False  # failed because the worker cannot load the package or library
    lost: bool = False         # its task was lost with its workers
    record: Optional[Record] = None  # the converted output's record


@dataclass
class Failure:
    path: str
    reason: str


@dataclass
class Summary:
    """The outcome of a batch."""
    files: int = 0
    converted: int = 0           # converted by this batch
    skipped: int = 0             # complete from an earlier batch (as recorded), left as they were
    bytes_in: int = 0            # bytes of the inputs converted now
    bytes_out: int = 0           # bytes written
    replacements: int = 0        # values that became U+FFFD, over all files
    tasks: int = 0               # tasks submitted, retries of single files included
    seconds: float = 0.0
    removed: int = 0             # temporary files of an interrupted batch or a killed worker removed
    excluded: List[str] = field(default_factory=list)  # workers given no task, with the cause
    failures: List[Failure] = field(default_factory=list)

    @property
    def ok(self) -> bool:
        return not self.failures

    def as_dict(self) -> dict:
        return asdict(self)

    def __str__(self) -> str:
        text = (f"{self.files} files: {self.converted} converted, {self.skipped} already "
                f"complete, {len(self.failures)} failed; {self.bytes_in / 1e6:.1f} MB in, "
                f"{self.bytes_out / 1e6:.1f} MB out, {self.replacements} replacements, "
                f"{self.tasks} tasks, {self.seconds:.2f} s")
        return "\n".join([text] + [f"failed: {f.path}: {f.reason}" for f in self.failures])


class ClusterError(RuntimeError):
    """The cluster cannot run the batch: no scheduler, no worker, or no worker that can load
    the package and its libraries (the message names each worker's cause)."""


class FileFailed(Exception):
    """Raised by a single-file task so that Dask retries it."""

    def __init__(self, result: FileResult) -> None:
        super().__init__(f"{result.path}: {result.reason}")
        self.result = result

    def __reduce__(self):
        return (FileFailed, (self.result,))


# ---- planning (on the client) -----------------------------------------------------------------

def plan(sources: Iterable[str], destination: str) -> tuple:
    """(items, refusals): each file of the sources with its output, and a Failure for each
    that has no place under destination or whose place an earlier file has taken. A
    directory is walked (symbolic links to files included, the destination itself left out);
    its files' outputs keep their paths below it."""
    items: List[Item] = []
    refusals: List[Failure] = []
    taken = {}  # output -> the input that has it
    skip = os.path.realpath(destination)
    manifest_path = os.path.normpath(os.path.join(destination, _manifest.NAME))

    def place(path: str, output: Optional[str]) -> None:
        if output is None:
            refusals.append(Failure(path, f"has no place under {destination} "
                                          "(a path with '..' cannot be placed there)"))
        elif os.path.normpath(output) == manifest_path:
            refusals.append(Failure(path, f"its output {output} is the batch's record of "
                                          "complete outputs"))
        elif os.path.normpath(output) in taken:
            refusals.append(Failure(path, f"its output {output} is also the output of "
                                          f"{taken[os.path.normpath(output)]}"))
        else:
            taken[os.path.normpath(output)] = path
            items.append(Item(path, output, _size(path)))

    for source in sources:
        if not os.path.isdir(source):
            place(source, output_under(destination, source))
            continue
        for root, directories, files in os.walk(source):
            directories[:] = sorted(d for d in directories
                                    if os.path.realpath(os.path.join(root, d)) != skip)
            for name in sorted(files):
                path = os.path.join(root, name)
                place(path, os.path.join(destination, os.path.relpath(path, source)))
    return items, refusals


def group(items: Sequence[Item], group_bytes: int, group_files: int = GROUP_FILES) -> List[List[Item]]:
    """Packs items in order into groups of at most group_bytes (a larger file alone) and
    group_files files."""
    groups: List[List[Item]] = []
    current: List[Item] = []
    size = 0
    for item in items:
        if current and (size + item.size > group_bytes or len(current) >= group_files):
            groups.append(current)
            current, size = [], 0
        current.append(item)
        size += item.size
    if current:
        groups.append(current)
    return groups


def default_group_bytes(total: int, workers: int) -> int:
    """About eight tasks a worker, each between 256 KB and 16 MB of input."""
    return max(256 << 10, min(16 << 20, total // max(1, 8 * workers)))


def _size(path: str) -> int:
    try:
        return os.stat(path).st_size
    except OSError:
        return 0


# ---- the tasks (on the workers) -----------------------------------------------------------------

def _worker_address() -> str:
    try:
        import distributed
        return distributed.get_worker().address
    except Exception:  # not on a worker (called directly)
        return ""


def _failed(item: Item, reason: str, worker: str, environment: bool = False) -> FileResult:
    return FileResult(item.path, item.output, "failed", reason=reason, worker=worker,
                      environment=environment)


def _complete_as_recorded(item: Item, source: os.stat_result, output: os.stat_result):
    """The input's (stat, hash) when the output is complete as its record says, else
    (None, the input's (stat, hash) if it was hashed)."""
    expected = item.expected
    if expected is None or not matches_on_disk(expected, source, output):
        return None, None
    try:
        hashed_input = digest(item.path)
        if hashed_input[1] != expected.input_hash:
            return None, hashed_input
        output_status, output_hash = digest(item.output)
    except OSError:
        return None, None
    if output_hash == expected.output_hash and matches_on_disk(expected, hashed_input[0],
                                                                output_status):
        return hashed_input, hashed_input
    return None, hashed_input


def convert_item(item: Item, options: Options) -> FileResult:
    """Converts one file into its output, or skips it when its output is complete as
    recorded; never raises for a failure of the file. A converted file's result carries the
    record of its output, unless the input changed while it was converted."""
    worker = _worker_address()
    try:
        source = os.stat(item.path)
    except OSError as error:
        return _failed(item, error.strerror or str(error), worker)
    try:
        output = os.stat(item.output)
    except OSError:
        output = None
    if output is not None:
        if os.path.samestat(output, source):
            return _failed(item, f"{item.output}: is an input file; refusing to write over it",
                           worker)
        complete, hashed = _complete_as_recorded(item, source, output)
        if complete is not None:
            return FileResult(item.path, item.output, "skipped", 0, output.st_size, worker=worker)
    else:
        hashed = None
    try:
        before, input_hash = hashed if hashed is not None else digest(item.path)
        # Beneath the destination: no link on the way out of it is followed.
        relative = os.path.relpath(item.output, options.destination)
        if output is not None and stat.S_ISREG(output.st_mode):
            written = _convert_over(item, relative, output, options)
        else:
            written = convert_file(item.path, relative, options.type, options.charset,
                                   options.format, options.strict, label=item.path,
                                   beneath=options.destination)
        after = os.stat(item.path)
        output_status, output_hash = digest(item.output)
    except LibraryNotFound as error:
        return _failed(item, str(error), worker, environment=True)
    except ImportError as error:
        return _failed(item, f"{type(error).__name__}: {error}", worker, environment=True)
    except OSError as error:
        reason = error.reason if isinstance(error, TextFilterError) else (error.strerror or str(error))
        if error.filename and error.filename != item.path:
            reason = f"{error.filename}: {reason}"  # the output, say
        return _failed(item, reason, worker)
    except TextFilterError as error:  # the filter's own failures, strict replacements, ...
        return _failed(item, error.reason, worker)
    except Exception as error:
        return _failed(item, f"{type(error).__name__}: {error}", worker)
    record = None
    if (before.st_size, before.st_mtime_ns, before.st_ino) == \
            (after.st_size, after.st_mtime_ns, after.st_ino):
        record = Record(options.key, before.st_size, input_hash, output_status.st_size,
                        output_hash, output_status.st_ino, output_status.st_mtime_ns)
    return FileResult(item.path, item.output, "converted", written.bytes_in, written.bytes_out,
                      written.replacements, written.note, worker=worker, record=record)


class _Hashing:
    """A stream that hashes what it writes on its way to another."""

    def __init__(self, out) -> None:
        self._out = out
        self.size = 0
        self.hashed = hashlib.sha256()

    def write(self, data) -> int:
        self.hashed.update(data)
        self.size += len(data)
        return self._out.write(data)

    def flush(self) -> None:
        self._out.flush()


def _convert_over(item: Item, relative: str, existing: os.stat_result, options: Options):
    """Converts over an output that is there but not complete as recorded: when the new
    text is the file's own, byte for byte, the file is left as it is (a task that Dask ran
    twice, after a worker was lost with its result, then writes nothing the first run's
    record does not describe)."""
    def write(out):
        hashing = _Hashing(out)
        written = convert_into(item.path, hashing, options.type, options.charset,
                               options.format, options.strict, name=item.path)
        if hashing.size == existing.st_size:
            try:
                if digest(item.output)[1] == hashing.hashed.hexdigest():
                    return False, written
            except OSError:
                pass
        return True, written
    return write_output(relative, write, beneath=options.destination)


def convert_group(items: List[Item], options: Options) -> List[FileResult]:
    """A task: every file of the group (one file, for a retry), each failure reported in
    its result."""
    return [convert_item(item, options) for item in items]


def convert_single(item: Item, options: Options) -> FileResult:
    """One file; raises FileFailed when it fails."""
    result = convert_item(item, options)
    if result.status == "failed":
        raise FileFailed(result)
    return result


def check_worker() -> str:
    """Run on each worker before any task: loads the host library and the filter (the
    library's version), so that a worker that cannot convert is known before it is given a
    file. Raises the cause."""
    from .. import _library
    from ..registry import types
    _library.library()
    types()  # the filter itself, through the host library
    return "ok"


# ---- running --------------------------------------------------------------------------------------

# Seconds the client waits for a first worker, and for one to come back when all have left.
WAIT_FOR_WORKERS = 30.0
# Seconds the client tries to reach a scheduler.
CONNECT_SECONDS = 10.0
# Seconds the client waits at the end for a task Dask runs a second time to finish.
DRAIN_SECONDS = 30.0
# Seconds the client waits for every worker's answer to check_worker.
CHECK_SECONDS = 20.0


def run(sources: Union[str, Iterable[str]], destination: str, *, client=None,
        scheduler: Optional[str] = None, workers: Optional[int] = None,
        type: TypeName = None, charset: CharsetName = None, format: str = "text",
        strict: bool = False, retries: int = 2, group_bytes: Optional[int] = None,
        progress=None, dashboard: Union[bool, str] = False, security=None,
        on_dashboard=None) -> Summary:
    """Converts the files of sources into destination on a Dask cluster; the summary.

    ``client`` is a ``distributed.Client`` to use; else ``scheduler`` an address to connect
    to ("tcp://host:8786", "tls://host:8786" with ``security`` or else the certificates of
    Dask's configuration, ``distributed.comm.tls.*``); else a local cluster of ``workers``
    processes (default: one a processor this process may use) is started for the batch,
    listening on 127.0.0.1 only, and stopped after it. Its dashboard is off unless
    ``dashboard`` is true (127.0.0.1, a free port) or an address ("HOST:PORT");
    ``on_dashboard`` is called with its link. ``type``, ``charset``, ``format`` ("text" or
    "json": JSON lines of segments) and ``strict`` are the command's. ``retries``: how many
    times a failed file is tried again alone, on another worker each time where there is
    one. ``progress``: a stream for the progress line (a terminal), or None.

    Raises ClusterError when the cluster cannot run the batch, BatchBusy when another batch
    writes into destination, and the package's errors for an unknown type or set name."""
    import distributed

    started = time.monotonic()
    if format not in FORMATS:
        raise ValueError(f"unknown format {format!r} ({', '.join(FORMATS)})")
    options = Options(find_type(type).id if type is not None else None,
                      find_charset(charset).id if charset is not None else None, format, strict,
                      destination)
    items, refusals = plan([sources] if isinstance(sources, str) else list(sources), destination)
    own_cluster = None
    own_client = client is None
    with Manifest(destination) as records:
        removed = _manifest.remove_stale_temporaries([item.output for item in items],
                                                     [records.path])
        try:
            if client is None:
                client, own_cluster = _connect(distributed, scheduler, workers, dashboard,
                                               security)
            if dashboard and on_dashboard is not None:
                on_dashboard(client.dashboard_link)
            usable, excluded = _check_workers(client)
            summary = _run_on(client, _expect(items, records, options), options, retries,
                              group_bytes, records, Progress(progress, len(items)), usable,
                              excluded)
        finally:
            if own_client:
                _close_quietly(client, own_cluster)
        # A worker killed mid-file during this batch left its temporary file: the file was
        # converted again elsewhere, and every task of the batch is over.
        removed += _manifest.remove_stale_temporaries([item.output for item in items],
                                                      [records.path])
    summary.removed = len(removed)
    summary.excluded = [f"{address}: {cause}" for address, cause in sorted(excluded.items())]
    summary.files += len(refusals)
    summary.failures = refusals + summary.failures
    summary.seconds = time.monotonic() - started
    return summary


def _connect(distributed, scheduler, workers, dashboard, security):
    """(client, the local cluster started for it or None)."""
    if scheduler is not None:
        if security is None:
            security = distributed.Security()  # Dask's configuration: distributed.comm.tls.*
        try:
            return distributed.Client(scheduler, security=security,
                                      timeout=CONNECT_SECONDS), None
        except Exception as error:  # unreachable, refused, or TLS without its certificates
            cause = _cause(error)
        # The client that failed to start is collected now: collected later, while another
        # client starts, its close waits on the loop that one holds, for ever.
        gc.collect()
        raise ClusterError(f"cannot reach the scheduler {scheduler}: {cause}")
    import dask
    import dask.system
    # The scheduler and the workers serve HTTP (health, metrics; the dashboards where bokeh
    # is installed) whatever is asked: on 127.0.0.1 unless another address is asked for.
    address = dashboard if isinstance(dashboard, str) and dashboard else "127.0.0.1:0"
    # A worker is sent only the task it runs, so that a worker's death takes no other file's
    # task with it.
    with dask.config.set({"distributed.scheduler.worker-saturation": 1.0}):
        cluster = distributed.LocalCluster(
            n_workers=workers or dask.system.CPU_COUNT, threads_per_worker=1, processes=True,
            host="127.0.0.1", dashboard_address=address, worker_dashboard_address="127.0.0.1:0",
            scheduler_kwargs={"dashboard": bool(dashboard)}, security=security,
            # The cluster's own warnings (an event loop slow under load, say) are not about
            # the batch: only its errors reach standard error.
            silence_logs=logging.ERROR)
    try:
        client = distributed.Client(cluster)
        # A failed file is reported once, in the summary, not again in a worker's log.
        client.run(_quiet_worker_log)
    except BaseException:
        _close_quietly(None, cluster)
        raise
    return client, cluster


def _check_workers(client) -> tuple:
    """(addresses of the workers that can convert, {address: cause} of those that cannot).
    ClusterError when no worker joins in time, or when none can convert."""
    try:
        client.wait_for_workers(1, timeout=WAIT_FOR_WORKERS)
    except (TimeoutError, OSError) as error:
        raise ClusterError(f"no worker joined the scheduler {client.scheduler.address} in "
                           f"{WAIT_FOR_WORKERS:.0f} s ({type(error).__name__})") from None
    answers = client.sync(_ask_workers, client)
    usable = sorted(address for address, answer in answers.items() if answer == "ok")
    excluded = {address: answer for address, answer in answers.items() if answer != "ok"}
    if not usable:
        causes = "; ".join(f"{address}: {cause}" for address, cause in sorted(excluded.items()))
        raise ClusterError(f"no worker can convert: {causes}")
    return usable, excluded


async def _ask_workers(client) -> dict:
    """check_worker on every worker, each answer "ok" or the cause; a worker that does not
    answer in CHECK_SECONDS is one that cannot convert."""
    import asyncio

    try:
        answers = await asyncio.wait_for(client._run(check_worker, on_error="return"),
                                         CHECK_SECONDS)
    except asyncio.TimeoutError:
        addresses = list(client.scheduler_info().get("workers", {}))
        return {address: f"no answer in {CHECK_SECONDS:.0f} s" for address in addresses}
    return {address: answer if answer == "ok" else _cause(answer)
            for address, answer in answers.items()}


def _cause(error) -> str:
    if isinstance(error, BaseException):
        text = str(error)
        return f"{type(error).__name__}: {text}" if text else type(error).__name__
    return str(error)


def _expect(items: List[Item], records: Manifest, options: Options) -> List[Item]:
    """The items, each with its output's record when the files still match it on disk (the
    worker then compares the hashes)."""
    expected = []
    for item in items:
        record = records.get(item.output)
        if record is not None and record.options == options.key:
            try:
                if matches_on_disk(record, os.stat(item.path), os.stat(item.output)):
                    item = Item(item.path, item.output, item.size, record)
            except OSError:
                pass
        expected.append(item)
    return expected


def _run_on(client, items: List[Item], options: Options, retries: int,
            group_bytes: Optional[int], records: Manifest, progress: Progress,
            usable: List[str], excluded: dict) -> Summary:
    import collections

    import distributed

    summary = Summary(files=len(items))
    bad = set(excluded)  # workers that cannot convert: given a task only when no other is left
    size = group_bytes or default_group_bytes(sum(item.size for item in items), len(usable))
    backlog = collections.deque(group(items, size))
    failed_on = {}   # item -> the workers it failed on
    failures = collections.Counter()  # item -> its failures
    lost_alone = collections.Counter()  # item -> its tasks of its own Dask gave up on
    pending = {}     # future -> the items it converts
    queue = distributed.as_completed(loop=client.loop)  # not the default client's
    prefix = f"textfilter-batch-{uuid.uuid4().hex[:12]}-"  # this run's tasks
    done = 0
    alone_since = None  # when the last worker left
    slots = 1           # tasks the workers run at once

    def alive(fresh: bool) -> dict:
        """The workers the scheduler has: asked afresh before tasks are submitted (the
        client's own view lags by seconds, and a worker lost but still counted would let
        a task queue behind another on one worker)."""
        if fresh:
            try:
                client.sync(client._update_scheduler_info)
            except Exception:
                pass
        return client.scheduler_info().get("workers", {})

    def submit(items_of: List[Item], workers: dict) -> None:
        avoid = bad.union(*(failed_on.get(item, ()) for item in items_of))
        restrict = {}
        if avoid:
            elsewhere = [address for address in workers if address not in avoid]
            if elsewhere:
                restrict = {"workers": elsewhere, "allow_other_workers": True}
        future = client.submit(convert_group, items_of, options, pure=False,
                               key=prefix + uuid.uuid4().hex, **restrict)
        pending[future] = items_of
        queue.add(future)
        summary.tasks += 1

    while backlog or pending:
        workers = alive(bool(backlog) and len(pending) < slots)
        slots = sum(info.get("nthreads", 1) for address, info in workers.items()
                    if address not in bad) or 1
        while backlog and len(pending) < slots:
            submit(backlog.popleft(), workers)
        if not workers:
            alone_since = alone_since or time.monotonic()
            if time.monotonic() - alone_since > WAIT_FOR_WORKERS:
                left = [item for items_of in list(pending.values()) + list(backlog)
                        for item in items_of]
                for future in list(pending):
                    future.cancel()
                pending.clear()
                backlog.clear()
                for item in left:
                    _count(summary, item, _failed(item, "no worker left on the scheduler", ""))
                    done += 1
                break
        else:
            alone_since = None
        ready = queue.next_batch(block=False) if queue.has_ready() else []
        if not ready:
            progress.show(done, summary.bytes_out, len(summary.failures))
            # Woken as soon as a task finishes; at most a fifth of a second apart, for the
            # progress line and the watch on the workers.
            condition = getattr(queue, "thread_condition", None)
            if condition is None:
                time.sleep(0.02)
            else:
                with condition:
                    if not queue.has_ready():
                        condition.wait(timeout=0.2)
            continue
        finished = [future for future in ready if future.status == "finished"]
        try:
            fetched = dict(zip(finished, client.gather(finished)))
        except Exception:  # a result lost with its worker since: fetched one by one below
            fetched = {}
        complete = []
        for future in ready:
            items_of = pending.pop(future)
            for item, result in zip(items_of, _results(client, future, fetched, items_of)):
                if result.status == "failed":
                    if result.environment and result.worker:
                        bad.add(result.worker)
                        excluded.setdefault(result.worker, result.reason)
                    if result.worker:
                        failed_on.setdefault(item, set()).add(result.worker)
                    failures[item] += 1
                    if len(items_of) == 1 and result.lost:
                        # Dask gave up on it alone after losing its workers. A task queued
                        # on a worker behind a file that kills it is lost too: once is not
                        # proof, twice is.
                        lost_alone[item] += 1
                        again = lost_alone[item] < 2
                    else:
                        # Tried again alone: once, then up to retries more times.
                        again = failures[item] <= retries + 1
                    if again:
                        backlog.append([item])
                        continue
                _count(summary, item, result)
                done += 1
                if result.record is not None:
                    complete.append((item.output, result.record))
            future.release()
        records.add(complete)
        progress.show(done, summary.bytes_out, len(summary.failures))
    _drain(client, prefix)
    progress.clear()
    return summary


def _drain(client, prefix: str) -> None:
    """Waits, at most DRAIN_SECONDS, until no worker runs a task of this run. Dask may run
    a task again after a worker was lost holding its result, even when the result had come
    (a task runs at least once, not exactly once); such a run finishes before the batch
    does, so that it leaves no temporary file behind it and writes nothing after it."""
    def running(dask_worker, prefix):
        keys = getattr(dask_worker, "active_keys", None)
        if keys is None:
            keys = getattr(dask_worker, "active_threads", {}).values()
        return [key for key in list(keys) if str(key).startswith(prefix)]

    deadline = time.monotonic() + DRAIN_SECONDS
    while time.monotonic() < deadline:
        try:
            answers = client.run(running, prefix=prefix, on_error="return")
        except Exception:
            return
        if not any(isinstance(keys, list) and keys for keys in answers.values()):
            return
        time.sleep(0.05)


def _results(client, future, fetched: dict, items_of: List[Item]) -> List[FileResult]:
    """A task's results, or one failure a file when the task itself failed."""
    import distributed

    try:
        # Waits on when the worker holding the result died since: Dask computes it again.
        results = fetched[future] if future in fetched else future.result()
        return [results] if isinstance(results, FileResult) else results
    except FileFailed as error:
        return [error.result]
    except (KeyboardInterrupt, SystemExit):
        raise
    except BaseException as error:  # the task itself was lost (its worker died) or broke
        reason = _cause(error)
        if isinstance(error, distributed.KilledWorker):
            return [FileResult(i.path, i.output, "failed", reason="its worker was lost: " + reason,
                               lost=True) for i in items_of]
        # The task could not run on its worker (it cannot import the package, say).
        workers = _erred_on(client, future.key)
        return [FileResult(i.path, i.output, "failed", reason=reason,
                           worker=workers[0] if workers else "", environment=bool(workers))
                for i in items_of]


def _erred_on(client, key) -> List[str]:
    """The workers a task failed on, as the scheduler knows them."""
    def ask(dask_scheduler, key):
        state = dask_scheduler.tasks.get(key)
        return sorted(getattr(state, "erred_on", ()) or ()) if state is not None else []
    try:
        return client.run_on_scheduler(ask, key=key)
    except Exception:
        return []


def _quiet_worker_log() -> None:
    import logging
    logging.getLogger("distributed.worker").setLevel(logging.ERROR)


def _close_quietly(client, cluster) -> None:
    """Closes the client (and the local cluster started for it) with the logs of
    connections closed on the way silenced: on a batch that is over they report nothing."""
    import logging

    names = ["distributed", "tornado", "asyncio"]
    saved = {name: logging.getLogger(name).level for name in names}
    try:
        for name in names:
            logging.getLogger(name).setLevel(logging.CRITICAL)
        if client is not None:
            try:
                client.close()
            except Exception:
                pass
        if cluster is not None:
            try:
                cluster.close()
            except Exception:
                pass
    finally:
        for name, level in saved.items():
            logging.getLogger(name).setLevel(level)


def _count(summary: Summary, item: Item, result: FileResult) -> None:
    if result.status == "failed":
        summary.failures.append(Failure(result.path, result.reason))
    elif result.status == "skipped":
        summary.skipped += 1
    else:
        summary.converted += 1
        summary.bytes_in += result.bytes_in
        summary.bytes_out += result.bytes_out
        summary.replacements += result.replacements


__all__ = ["run", "plan", "group", "Summary", "FileResult", "Failure", "Item", "Options",
           "convert_group", "convert_single", "convert_item", "check_worker", "output_under",
           "ClusterError", "BatchBusy", "Manifest", "Record"]
