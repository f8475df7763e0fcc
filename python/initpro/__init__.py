"""Unit propagation from the one-literal clauses of a DIMACS instance.

The package holds the extension initpro._initpro, whose functions and types
are the package's own (help(initpro.propagate), help(initpro.Result)), and
initpro.batch, the initpro-batch command (also python -m initpro) that runs
them over whole benchmark sets.
"""

from . import _initpro
from ._initpro import (CONFLICTING, FALSE, OPEN, TRUE, CapacityError, OutputRefusedError,
                       Reduced, Result, __version__, check_output, propagate,
                       propagate_clauses, write_output)

__doc__ = _initpro.__doc__
__all__ = ["propagate", "propagate_clauses", "Result", "Reduced", "CapacityError",
           "OutputRefusedError", "check_output", "write_output", "OPEN", "FALSE", "TRUE",
           "CONFLICTING", "__version__"]

# The types are named where users find them, initpro.Result, in messages and
# for pickle alike.
for _name in ("Result", "Reduced", "CapacityError", "OutputRefusedError"):
    try:
        getattr(_initpro, _name).__module__ = __name__
    except (AttributeError, TypeError):
        pass
del _name
