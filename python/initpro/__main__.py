"""python -m initpro: the initpro-batch command."""

import sys

from .batch import main

sys.exit(main())
