"""python3 -m flockwork ARGS: the flockwork program with the command line ARGS."""

import sys

from ._flockwork import run_program

sys.exit(run_program(["flockwork"] + sys.argv[1:]))
