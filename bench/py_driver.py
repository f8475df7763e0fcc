"""The benchmark's Python run: imports initpro, then times the call
initpro.propagate(INSTANCE) alone (interpreter start-up and imports left
out), writes the solution line to SOLUTION as initPro would (0 for its time
field), and prints the call's seconds and the phase seconds of its stats to
standard error, as "c call seconds: X" and the lines of --stats.

    python3 py_driver.py INSTANCE SOLUTION
"""

import sys
import time

import initpro


def main():
    instance, solution = sys.argv[1:3]
    started = time.perf_counter()
    result = initpro.propagate(instance)
    seconds = time.perf_counter() - started
    with open(solution, "w") as f:
        f.write("0 " + result.solution_line())
    stats = result.stats
    print(f"c call seconds: {seconds:.6f}\n"
          f"c read seconds: {stats['read_seconds']:.3f}\n"
          f"c occurrences seconds: {stats['occurrence_seconds']:.3f}\n"
          f"c propagate seconds: {stats['propagate_seconds']:.3f}", file=sys.stderr)


if __name__ == "__main__":
    main()
