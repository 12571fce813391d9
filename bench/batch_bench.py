#!/usr/bin/python3
"""The batch on a local Dask cluster against the command's own threads, on one tree.

Writes a tree of FILES text files (every family of make_texts.py, sizes spread evenly on a
log scale from 1 KB to 512 KB, left to the content guess as a crawl finds them), then for
each number of workers N times, as wall-clock seconds (median of RUNS, after one warm-up run):
  - textfilter -q -j N --files-from LIST -o OUT
  - textfilter.batch.run(TREE, OUT) on a running local cluster of N worker processes
    (one thread each); the cluster's start is timed apart.
Each run writes a fresh OUT. Prints a table of files a second and MB (of input) a second.
With --family, every file is of that family and its type is given (no guess).
Usage: batch_bench.py [--files N] [--runs N] [--workers 1,2,4,8] [--family NAME]
                      [--command PATH] WORKDIR"""

import argparse
import math
import os
import pathlib
import random
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_texts  # noqa: E402


def make_tree(root, count, family=None):
    random.seed(2)
    texts = {}
    total = 0
    families = [f for f in make_texts.FAMILIES if family in (None, f[0])]
    for index in range(count):
        name, words, codec = families[index % len(families)][:3]
        if words not in texts:
            texts[words] = make_texts.text(make_texts.WORDS[words], 600 << 10)
        size = int(math.exp(random.uniform(math.log(1 << 10), math.log(512 << 10))))
        data = texts[words].encode(codec)
        start = random.randrange(0, max(1, len(data) - size))
        chunk = data[start:start + size]
        if codec == "utf-16-le":
            chunk = data[start & ~1:(start & ~1) + (size & ~1)]
        path = root / name / f"{index % 10}" / f"{index:05d}.txt"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(chunk)
        total += len(chunk)
    return total


def median_seconds(run, runs, fresh):
    times = []
    for attempt in range(runs + 1):
        fresh()
        started = time.perf_counter()
        run()
        if attempt:  # the first is the warm-up
            times.append(time.perf_counter() - started)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("workdir")
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--family", help="one family of make_texts.py only, with its type given "
                                         "(no content guess)")
    parser.add_argument("--command", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "build", "default", "bin", "textfilter"))
    options = parser.parse_args()
    import distributed
    from textfilter import batch

    work = pathlib.Path(options.workdir)
    tree, out = work / "tree", work / "out"
    shutil.rmtree(work, ignore_errors=True)
    tree.mkdir(parents=True)
    total = make_tree(tree, options.files, options.family)
    file_type = [f[3] for f in make_texts.FAMILIES if f[0] == options.family]
    typed = ["-T", file_type[0]] if file_type else []
    listing = "".join(os.path.relpath(os.path.join(d, f), tree) + "\n"
                      for d, _, files in sorted(os.walk(tree)) for f in sorted(files)).encode()
    megabytes = total / 1e6
    print(f"{options.files} files, {megabytes:.1f} MB, "
          + (f"{options.family} given as {typed[1]}" if typed else "every family, guessed")
          + f", {len(os.sched_getaffinity(0))} processors, median of {options.runs} runs\n")
    print("| workers | command -j N: s | files/s | MB/s | batch: s | files/s | MB/s | cluster start: s |")
    print("|---|---|---|---|---|---|---|---|")

    def fresh():
        shutil.rmtree(out, ignore_errors=True)

    for workers in [int(n) for n in options.workers.split(",")]:
        def command():
            subprocess.run([options.command, "-q", "-j", str(workers), *typed, "--files-from=-", "-o", str(out)],
                           input=listing, cwd=tree, check=True)
        command_seconds = median_seconds(command, options.runs, fresh)
        started = time.perf_counter()
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                      worker_dashboard_address="127.0.0.1:0",
                                      silence_logs=40) as cluster, \
                distributed.Client(cluster) as client:
            start_seconds = time.perf_counter() - started

            def run():
                summary = batch.run(str(tree), str(out), client=client,
                                    type=typed[1] if typed else None)
                assert summary.ok and summary.converted == options.files, summary
            batch_seconds = median_seconds(run, options.runs, fresh)
        print(f"| {workers} | {command_seconds:.2f} | {options.files / command_seconds:.0f} | "
              f"{megabytes / command_seconds:.1f} | {batch_seconds:.2f} | "
              f"{options.files / batch_seconds:.0f} | {megabytes / batch_seconds:.1f} | {start_seconds:.1f} |",
              flush=True)
    fresh()


if __name__ == "__main__":
    main()
