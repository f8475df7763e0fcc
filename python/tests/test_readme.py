"""The README's examples, run as they stand: the five-line Python example
and the C example, which must be examples/count_set.c itself (test_install
compiles and runs that file against an installed tree)."""

import os
import re
import subprocess
import sys

import initpro
from conftest import ROOT


def readme_section():
    with open(os.path.join(ROOT, "README.md")) as f:
        text = f.read()
    start = text.index("## Using it from code")
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def run_readme_python_example(python, env, tool):
    """Runs the README's Python example with python and env, checks what it
    prints against the binary's run, and returns the printed lines."""
    block = re.search(r"```python\n(.*?)```", readme_section(), re.S).group(1)
    assert len(block.strip().splitlines()) == 5
    r = subprocess.run([python, "-c", block], cwd=ROOT, capture_output=True, text=True,
                       env=env)
    assert r.returncode == 0, r.stderr
    printed = r.stdout.splitlines()
    run = tool(os.path.join(ROOT, "examples", "overview.wcnf"))
    # The example prints the variables, the values, the solution line and
    # the values of a two-clause instance given as lists.
    values = initpro.propagate(os.path.join(ROOT, "examples", "overview.wcnf")).values
    assert printed[0] == str(len(run.values) // 2)
    assert printed[1] == str(values)
    assert printed[2] == run.values
    assert printed[3] == str(initpro.propagate_clauses([[1], [-1, 2]], [10, 5]).values)
    return printed


def test_readme_python_example_runs_as_shown(tool):
    # The folder that holds the package initpro.
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(initpro.__file__)))
    run_readme_python_example(sys.executable, env, tool)


def test_readme_shows_the_c_example_as_it_is():
    with open(os.path.join(ROOT, "examples", "count_set.c")) as f:
        example = f.read()
    assert "```c\n" + example + "```" in readme_section()
