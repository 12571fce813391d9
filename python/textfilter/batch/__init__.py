"""Batch conversion on a Dask distributed cluster.

    from textfilter import batch
    summary = batch.run(["/shared/docs"], "/shared/converted")          # a local cluster
    summary = batch.run(paths, "/shared/converted", scheduler="tcp://host:8786")
    print(summary.converted, summary.failures)

The inputs (files, and directory trees walked for their files) are planned on the client:
each file gets its output path under the destination (its path below the tree it was found
in, or the path as given with a leading '/' or './' dropped, as ``textfilter -o DIR`` does)
and files are packed into groups, one task a group; a large file is a task of its own.

The workers read the inputs and write the outputs themselves, so both must be on storage the
workers share with the client's paths. Each output is written under a temporary name beside
it and renamed once complete; a re-run skips every file whose output is complete and no older
than its input. A file that fails (unreadable, vanished, its worker lost) is tried again in a
task of its own with Dask's retries, and if it still fails it is reported in the summary with
the reason, never skipped in silence. A file that kills every worker it is given is reported
as "its worker was lost" once Dask gives up on it (``distributed.scheduler.allowed-failures``);
a scheduler of your own should send a worker only the task it runs
(``distributed.scheduler.worker-saturation: 1.0``, as the local cluster does), or a task
queued behind such a file on its worker is lost with it.
"""

from __future__ import annotations

import os
import time
from dataclasses import asdict, dataclass, field
from typing import Iterable, List, Optional, Sequence, Union

from ..errors import TextFilterError
from ..output import FORMATS, convert_file, output_under
from ..reader import CharsetName, TypeName
from ..registry import find_charset, find_type

# Groups of small files close at this many files.
GROUP_FILES = 256


@dataclass(frozen=True)
class Item:
    """One input and where its output goes."""
    path: str     # as given, or found under a tree
    output: str   # its output path
    size: int     # bytes, when planned (0 if it could not be seen)


@dataclass(frozen=True)
class Options:
    """How each file is converted (names resolved on the client)."""
    type: Optional[int] = None
    charset: Optional[int] = None
    format: str = "text"
    strict: bool = False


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


@dataclass
class Failure:
    path: str
    reason: str


@dataclass
class Summary:
    """The outcome of a batch."""
    files: int = 0
    converted: int = 0           # converted by this batch
    skipped: int = 0             # complete from an earlier batch, left as they were
    bytes_in: int = 0            # bytes of the inputs converted now
    bytes_out: int = 0           # bytes written
    replacements: int = 0        # values that became U+FFFD, over all files
    tasks: int = 0               # tasks submitted, retries of single files included
    seconds: float = 0.0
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

    def place(path: str, output: Optional[str]) -> None:
        if output is None:
            refusals.append(Failure(path, f"has no place under {destination} "
                                          "(a path with '..' cannot be placed there)"))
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

def _output_state(item: Item) -> tuple:
    """("input", 0) when the output is the input file itself; ("complete", its size) when it
    is complete and no older than the input; (None, 0) when it is to be written."""
    try:
        output = os.stat(item.output)
        source = os.stat(item.path)
    except OSError:
        return None, 0
    if os.path.samestat(output, source):
        return "input", 0
    return ("complete", output.st_size) if output.st_mtime_ns >= source.st_mtime_ns else (None, 0)


def convert_item(item: Item, options: Options) -> FileResult:
    """Converts one file into its output; never raises for a failure of the file."""
    state, size = _output_state(item)
    if state == "input":
        return FileResult(item.path, item.output, "failed",
                          reason=f"{item.output}: is an input file; refusing to write over it")
    if state == "complete":
        return FileResult(item.path, item.output, "skipped", 0, size)
    try:
        written = convert_file(item.path, item.output, options.type, options.charset,
                               options.format, options.strict, label=item.path)
    except OSError as error:
        reason = error.reason if isinstance(error, TextFilterError) else (error.strerror or str(error))
        if error.filename and error.filename != item.path:
            reason = f"{error.filename}: {reason}"  # the output, say
        return FileResult(item.path, item.output, "failed", reason=reason)
    except TextFilterError as error:  # the filter's own failures, strict replacements, ...
        return FileResult(item.path, item.output, "failed", reason=error.reason)
    except Exception as error:
        return FileResult(item.path, item.output, "failed",
                          reason=f"{type(error).__name__}: {error}")
    return FileResult(item.path, item.output, "converted", written.bytes_in, written.bytes_out,
                      written.replacements, written.note)


def convert_group(items: List[Item], options: Options) -> List[FileResult]:
    """A group's task: every file of the group, each failure reported in its result."""
    return [convert_item(item, options) for item in items]


def convert_single(item: Item, options: Options) -> FileResult:
    """A retry's task: raises FileFailed when the file fails, so that Dask retries it."""
    result = convert_item(item, options)
    if result.status == "failed":
        raise FileFailed(result)
    return result


# ---- running --------------------------------------------------------------------------------------

def run(sources: Union[str, Iterable[str]], destination: str, *, client=None,
        scheduler: Optional[str] = None, workers: Optional[int] = None,
        type: TypeName = None, charset: CharsetName = None, format: str = "text",
        strict: bool = False, retries: int = 2, group_bytes: Optional[int] = None) -> Summary:
    """Converts the files of sources into destination on a Dask cluster; the summary.

    ``client`` is a ``distributed.Client`` to use; else ``scheduler`` an address to connect
    to ("tcp://host:8786"); else a local cluster of ``workers`` processes (default: one a
    processor this process may use) is started for the batch and stopped after it. ``type``, ``charset``,
    ``format`` ("text" or "json": JSON lines of segments) and ``strict`` are the command's.
    ``retries`` is Dask's retries for each failed file's own task."""
    import distributed

    started = time.monotonic()
    if format not in FORMATS:
        raise ValueError(f"unknown format {format!r} ({', '.join(FORMATS)})")
    options = Options(find_type(type).id if type is not None else None,
                      find_charset(charset).id if charset is not None else None, format, strict)
    items, refusals = plan([sources] if isinstance(sources, str) else list(sources), destination)
    own_cluster = None
    if client is None:
        if scheduler is not None:
            client = distributed.Client(scheduler)
        else:
            import dask
            import dask.system
            # A worker is sent only the task it runs, so that a worker's death takes no
            # other file's task with it.
            with dask.config.set({"distributed.scheduler.worker-saturation": 1.0}):
                own_cluster = distributed.LocalCluster(
                    n_workers=workers or dask.system.CPU_COUNT, threads_per_worker=1,
                    processes=True, dashboard_address=":0")
            client = distributed.Client(own_cluster)
            # A failed file is reported once, in the summary, not again in a worker's log.
            client.run(_quiet_worker_log)
    try:
        summary = _run_on(client, items, options, retries, group_bytes)
    finally:
        if own_cluster is not None or scheduler is not None:
            client.close()
        if own_cluster is not None:
            own_cluster.close()
    summary.files += len(refusals)
    summary.failures = refusals + summary.failures
    summary.seconds = time.monotonic() - started
    return summary


def _run_on(client, items: List[Item], options: Options, retries: int,
            group_bytes: Optional[int]) -> Summary:
    import distributed

    summary = Summary(files=len(items))
    # Outputs complete from an earlier batch are not converted again.
    waiting = []
    for item in items:
        if _output_state(item)[0] == "complete":
            summary.skipped += 1
        else:
            waiting.append(item)
    workers = max(1, len(client.scheduler_info().get("workers", {})))
    size = group_bytes or default_group_bytes(sum(item.size for item in waiting), workers)
    groups = group(waiting, size)
    pending = {}  # future -> the items it converts
    for items_of, future in zip(groups, client.map(convert_group, groups, options=options,
                                                   pure=False, retries=retries)):
        pending[future] = items_of
    summary.tasks = len(groups)
    queue = distributed.as_completed(list(pending))
    retried = set()
    for ready in queue.batches():
        # The results of the tasks finished by now, fetched in one exchange.
        finished = [future for future in ready if future.status == "finished"]
        try:
            fetched = dict(zip(finished, client.gather(finished)))
        except Exception:  # a result lost with its worker since: fetched one by one below
            fetched = {}
        for future in ready:
            items_of = pending.pop(future)
            for item, result in zip(items_of, _results(future, fetched, items_of)):
                if result.status == "failed" and item not in retried:
                    retried.add(item)  # once more, alone, with Dask's retries
                    single = client.submit(convert_single, item, options, pure=False,
                                           retries=retries)
                    pending[single] = [item]
                    queue.add(single)
                    summary.tasks += 1
                else:
                    _count(summary, item, result)
            future.release()
    return summary


def _results(future, fetched: dict, items_of: List[Item]) -> List[FileResult]:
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
        reason = f"{type(error).__name__}: {error}"
        if isinstance(error, distributed.KilledWorker):
            reason = "its worker was lost: " + reason
        return [FileResult(i.path, i.output, "failed", reason=reason) for i in items_of]


def _quiet_worker_log() -> None:
    import logging
    logging.getLogger("distributed.worker").setLevel(logging.ERROR)


def _count(summary: Summary, item: Item, result: FileResult) -> None:
    if result.status == "failed":
        summary.failures.append(Failure(result.path, result.reason))
        return
    summary.converted += 1
    if result.status == "skipped":
        # Complete when its task began: an earlier attempt of this batch (on a worker since
        # lost) converted it; its replacements went with that attempt.
        summary.bytes_in += item.size
    else:
        summary.bytes_in += result.bytes_in
        summary.replacements += result.replacements
    summary.bytes_out += result.bytes_out


__all__ = ["run", "plan", "group", "Summary", "FileResult", "Failure", "Item", "Options",
           "convert_group", "convert_single", "convert_item", "output_under"]
