"""python3 -m textfilter.batch [--scheduler tcp://HOST:8786] [options] SRC... DST

Converts the files of SRC (files, or directory trees) into the tree DST on a Dask cluster:
the scheduler named, or a local cluster of the machine's processors. Prints the summary;
exit status 0 when every file was converted or already complete, 1 when any failed (each
named on standard error with the reason) or the cluster cannot run the batch, 2 for bad
usage. On a terminal, a progress line shows on standard error (-q: none).
"""

from __future__ import annotations

import argparse
import json
import sys
from typing import List, Optional

from . import BatchBusy, ClusterError, run
from ..errors import TextFilterError
from ..output import FORMATS, read_list


class Parser(argparse.ArgumentParser):
    def error(self, message: str):
        sys.stderr.write(f"textfilter: {message}\nTry '{self.prog} --help' for more information.\n")
        raise SystemExit(2)


def main(argv: Optional[List[str]] = None) -> int:
    parser = Parser(prog="python3 -m textfilter.batch",
                    description="Convert many text files to UTF-8 on a Dask cluster.")
    parser.add_argument("paths", nargs="+", metavar="SRC... DST",
                        help="files or directory trees to convert, then the output directory")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running scheduler (tcp://HOST:8786, or tls://HOST:8786 with the "
                             "certificates of Dask's configuration); default a local cluster")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: processors)")
    parser.add_argument("--dashboard", action="store_true",
                        help="start the local cluster's dashboard (on 127.0.0.1, a free port) "
                             "and print its address; with --scheduler, print its address")
    parser.add_argument("--dashboard-address", metavar="HOST:PORT",
                        help="the local cluster's dashboard on this address (implies --dashboard)")
    parser.add_argument("--files-from", metavar="LIST",
                        help="also the paths of LIST, one a line (- for standard input)")
    parser.add_argument("-t", "--type", help="file type: number or name (default: unidentified)")
    parser.add_argument("-c", "--charset", help="character set to request: number or name")
    parser.add_argument("-f", "--format", default="text", choices=FORMATS,
                        help="text, or json: JSON lines of segments, as the command writes them")
    parser.add_argument("--strict", action="store_true", help="a value its set lacks is an error")
    parser.add_argument("--retries", type=int, default=2, metavar="N",
                        help="times a failed file is tried again alone, on another worker "
                             "where there is one (default 2)")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress line")
    parser.add_argument("--json", action="store_true", help="print the summary as JSON")
    options = parser.parse_args(argv)
    sources, destination = options.paths[:-1], options.paths[-1]
    if options.files_from:
        try:
            sources += read_list(options.files_from)
        except OSError as error:
            parser.error(f"{options.files_from}: {error.strerror}")
    if not sources:
        parser.error("nothing to convert: give SRC... DST")
    if options.workers is not None and options.workers < 1:
        parser.error("--workers needs a number of 1 or more")
    if options.retries < 0:
        parser.error("--retries needs a number of 0 or more")
    progress = sys.stderr if not options.quiet and sys.stderr.isatty() else None

    def show_dashboard(link: str) -> None:
        import importlib.util
        if options.scheduler is None and importlib.util.find_spec("bokeh") is None:
            sys.stderr.write("textfilter: no dashboard: it needs the bokeh package\n")
        else:
            sys.stderr.write(f"textfilter: dashboard: {link}\n")
        sys.stderr.flush()

    try:
        summary = run(sources, destination, scheduler=options.scheduler, workers=options.workers,
                      type=options.type, charset=options.charset, format=options.format,
                      strict=options.strict, retries=options.retries, progress=progress,
                      dashboard=options.dashboard_address or options.dashboard,
                      on_dashboard=show_dashboard)
    except (ClusterError, BatchBusy) as error:
        sys.stderr.write(f"textfilter: {error}\n")
        return 1
    except OSError as error:  # the destination cannot be made or locked
        sys.stderr.write(f"textfilter: {error.filename or destination}: "
                         f"{error.strerror or error}\n")
        return 1
    except TextFilterError as error:  # an unknown type or set name
        parser.error(str(error))
    # The batch is over: what the cluster's connections say while they are collected (a
    # close that timed out under load, say) is not about it.
    import logging
    for name in ("asyncio", "distributed", "tornado"):
        logging.getLogger(name).setLevel(logging.CRITICAL)
    for worker in summary.excluded:
        sys.stderr.write(f"textfilter: a worker that cannot convert, given no task: {worker}\n")
    for failure in summary.failures:
        sys.stderr.write(f"textfilter: {failure.path}: {failure.reason}\n")
    print(json.dumps(summary.as_dict()) if options.json else summary)
    return 0 if summary.ok else 1


if __name__ == "__main__":
    sys.exit(main())
