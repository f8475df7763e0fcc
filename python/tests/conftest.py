"""Shared helpers of the initpro module's tests: running the initPro binary,
the one the module must agree with, and generating instances."""

import os
import random
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.environ.get("INITPRO_BINARY", os.path.join(ROOT, "build", "release", "initPro"))
INSTANCES = os.path.join(os.path.dirname(ROOT), "shared", "instances")
HARD = 2**63 - 1


def pytest_configure(config):
    config.addinivalue_line("markers", "package: the pip install into a fresh virtual "
                            "environment (pytest -m package runs it alone)")
    config.addinivalue_line("markers", "dask: the batch on a local Dask cluster")


def shared_instances():
    """Every file under ../shared/instances, as (subfolder/name, path)."""
    found = []
    for sub in ("cnf", "wcnf-old", "wcnf-new", "compressed"):
        folder = os.path.join(INSTANCES, sub)
        if os.path.isdir(folder):
            found += [(sub + "/" + name, os.path.join(folder, name))
                      for name in sorted(os.listdir(folder)) if not name.startswith(".")]
    return found


class ToolRun:
    """What the binary did on one input: status, standard output, the
    values after the solution's time field, warnings and --stats figures."""

    def __init__(self, status, out, err, values):
        self.status, self.out, self.err, self.values = status, out, err, values
        self.warnings = [ln[len("c warning: "):] for ln in err.splitlines()
                         if ln.startswith("c warning: ")]
        self.stats = {}
        for ln in err.splitlines():
            if ln.startswith("c ") and ": " in ln:
                name, value = ln[2:].split(": ", 1)
                self.stats[name] = value


def as_built(run):
    """run, the binary on the 2022 file of some clauses, as propagate_clauses
    has it: a file without a header that has no hard clause, or a weight
    below 1, may be a plain CNF that lost its header, and the binary says so;
    clauses handed over are meant to have none, and say nothing."""
    guesses = (": there is no header line, so the clauses are read as weighted",
               " is below 1, which a weighted file without a header does not allow")
    built = ToolRun(run.status, run.out, run.err, run.values)
    built.warnings = [w for w in run.warnings if not any(g in w for g in guesses)]
    return built


def run_tool(path, folder):
    solution = os.path.join(folder, "tool.sol")
    if os.path.exists(solution):
        os.remove(solution)
    r = subprocess.run([BINARY, "--stats", path, solution], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL)
    values = None
    if os.path.exists(solution):
        with open(solution) as f:
            line = f.read()
        values = line[line.index(" ") + 1:]
    return ToolRun(r.returncode, r.stdout, r.stderr, values)


@pytest.fixture
def tool(tmp_path):
    """tool(path) runs the binary on path; tool.text(text) on a file of text."""
    class Tool:
        def __call__(self, path):
            return run_tool(str(path), str(tmp_path))

        def text(self, data, name="instance.wcnf"):
            path = tmp_path / name
            path.write_bytes(data if isinstance(data, bytes) else data.encode())
            return str(path), run_tool(str(path), str(tmp_path))
    return Tool()


# The --stats lines and the stats keys that say the same.
STATS_NAMES = {
    "kind": "kind", "variables": "variables", "clauses": "clauses",
    "literals": "literals", "one-literal clauses": "unit_clauses",
    "empty clauses read": "empty_clauses", "variables set true": "set_true",
    "variables set false": "set_false", "variables conflicting": "conflicting",
    "variables open": "open", "clauses deleted as satisfied": "satisfied",
    "clauses left with no live literal": "no_live",
}


def expect_like_tool(result, run, packing=None, path=None, name=None):
    """result, a successful Result, agrees with the binary's run; packing
    names the compression of what result read, when the binary read the
    same text plain, and name what result's messages call the instance that
    the binary's call path."""
    assert run.status == 0, run.out
    assert result.solution_line() == run.values
    assert result.num_vars == len(result.values) == len(run.values) // 2
    codes = {1: "1", 0: "0", -1: "2", -2: "2"}
    assert "".join(codes[int(v)] + " " for v in result.values) == run.values
    warnings = run.warnings
    if path is not None and name is not None:
        warnings = [w.replace(path, name, 1) for w in warnings]
    assert result.warnings == warnings
    expected = dict(run.stats)
    if packing:
        expected["kind"] += f", {packing} compressed"
    for line_name, key in STATS_NAMES.items():
        assert str(result.stats[key]) == expected[line_name], key
    for key in ("read_seconds", "occurrence_seconds", "propagate_seconds"):
        assert result.stats[key] >= 0


def random_clauses(rng, hard):
    """Clauses with repeated literals, tautologies, units of both senses, empty
    clauses and tied weights, as (weights, clauses, hard clauses)."""
    nvars = rng.randint(1, 40)
    weights, clauses, hards = [], [], []
    for _ in range(rng.randint(1, 3 * nvars)):
        roll = rng.randrange(100)
        length = 0 if roll < 2 else 1 if roll < 20 else 2 if roll < 55 else \
            3 if roll < 90 else rng.randint(4, 8)
        lits = []
        for k in range(length):
            lit = rng.randint(1, nvars) * rng.choice((1, -1))
            twist = rng.randrange(10)
            if k and twist == 0:
                lit = lits[-1]
            elif k and twist == 1:
                lit = -lits[-1]
            lits.append(lit)
        if hard and rng.randrange(4) == 0:
            hards.append(lits)
        else:
            clauses.append(lits)
            weights.append(rng.randint(1, 5))
    return weights, clauses, hards


def render_2022(weights, clauses, hards):
    """The 2022-format file of the hard clauses first, then the weighted ones."""
    lines = ["h " + " ".join(map(str, c + [0])) for c in hards]
    lines += [str(w) + " " + " ".join(map(str, c + [0])) for w, c in zip(weights, clauses)]
    return "\n".join(lines) + "\n"


def largest_variable(*lists):
    return max([abs(x) for clauses in lists for c in clauses for x in c] + [0])


def render_classic(weights, clauses, hards, weighted):
    """The same clauses, hard ones first, as "p cnf" text or as "p wcnf" text
    in which a hard clause weighs what 'h' does."""
    every = hards + clauses
    head = f"{largest_variable(every)} {len(every)}"
    if not weighted:
        return f"p cnf {head}\n" + "".join(" ".join(map(str, c + [0])) + "\n" for c in every)
    ws = [HARD] * len(hards) + weights
    return f"p wcnf {head} {HARD}\n" + "".join(
        f"{w} " + " ".join(map(str, c + [0])) + "\n" for w, c in zip(ws, every))


@pytest.fixture
def rng():
    return random.Random(20261217)
