"""python3 -m textfilter: the command ``textfilter`` itself.

    python3 -m textfilter [ARGS...]      # the same as: textfilter [ARGS...]

The process becomes the command that belongs to this package (see ``_command`` for where it
is looked for), so that the options, outputs, messages, exit statuses and signals are the
command's own; see textfilter(1). Exit status 2 with a message when no command of the
package's version is found.
"""

import sys

from ._command import run

if __name__ == "__main__":
    run(sys.argv[1:])
