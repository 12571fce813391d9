#!/usr/bin/python3
"""Times whole commands against each other: each command run RUNS times, the commands
interleaved run by run (a busy moment of a shared machine falls on all of them alike), each
run held to one processor (taskset) unless --pin is empty; CPU time (user + system) of each
finished child. Prints each command's fastest, first-quartile and median run in ms.

    bench/interleaved.py [--runs N] [--pin CPU] -- "COMMAND ARG..." "COMMAND ARG..." ...

Each command is one string, split on spaces; its output goes to /dev/null. Used for the
2.6.0 table of bench/README.md: for each family of $TMPDIR/textfilter-bench/families, the
command given the type, a 2.5.0 build of it, iconv -f NAME -t UTF-8 and uconv -f NAME -t
UTF-8 on the family's file, eleven runs, processor 7."""

import argparse
import os
import resource
import statistics
import subprocess


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--pin", default="7", help="the processor (empty: not held)")
    parser.add_argument("commands", nargs="+")
    options = parser.parse_args()
    commands = [c.split() for c in options.commands]
    prefix = ["taskset", "-c", options.pin] if options.pin else []
    times: list = [[] for _ in commands]
    with open(os.devnull, "wb") as devnull:
        for _ in range(options.runs):
            for k, command in enumerate(commands):
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                subprocess.run(prefix + command, stdout=devnull, stderr=devnull, check=False)
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                times[k].append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    for command, spent in zip(options.commands, times):
        spent.sort()
        print(f"{spent[0] * 1e3:8.2f} {spent[len(spent) // 4] * 1e3:8.2f} "
              f"{statistics.median(spent) * 1e3:8.2f}  {command}")


if __name__ == "__main__":
    main()
