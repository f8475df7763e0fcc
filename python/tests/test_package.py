"""The package as pip installs it: the source tree (as a fresh clone has it)
installed with pip install --no-build-isolation into a fresh virtual
environment that sees Debian's packages, then used from there as a user
would, with no PYTHONPATH and no LD_LIBRARY_PATH. One install, which builds
the library once: pytest -m package runs these tests alone."""

import glob
import json
import os
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT
from test_readme import run_readme_python_example

pytestmark = [pytest.mark.package,
              pytest.mark.skipif(not os.path.exists(os.path.join(ROOT, "pyproject.toml")),
                                 reason="no pyproject.toml")]

# What the copy of the source leaves out: build trees and what a clone
# does not hold.
NOT_SOURCE = shutil.ignore_patterns("build", "build-*", ".git", "__pycache__", "*.egg-info")


def user_env(**more):
    env = {k: v for k, v in os.environ.items()
           if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONHOME")}
    env.update(more)
    return env


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    where = tmp_path_factory.mktemp("package")
    source = where / "source"
    shutil.copytree(ROOT, source, ignore=NOT_SOURCE)
    env_dir = where / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(env_dir)],
                   check=True)
    jobs = os.environ.get("INITPRO_PACKAGE_JOBS", "2")
    r = subprocess.run([str(env_dir / "bin" / "pip"), "install", "--no-build-isolation",
                        "--no-index", "-q", str(source)],
                       capture_output=True, text=True, cwd=str(where),
                       env=user_env(CMAKE_BUILD_PARALLEL_LEVEL=jobs,
                                    PIP_DISABLE_PIP_VERSION_CHECK="1"))
    assert r.returncode == 0, r.stdout + r.stderr
    return env_dir


def venv_python(venv):
    return str(venv / "bin" / "python")


def installed_package(venv):
    found = glob.glob(str(venv / "lib" / "python3*" / "site-packages" / "initpro"))
    assert len(found) == 1, found
    return found[0]


def test_package_holds_the_extension_the_library_and_the_command(venv):
    package = installed_package(venv)
    names = os.listdir(package)
    assert any(n.startswith("_initpro.") and n.endswith(".so") for n in names), names
    assert "libinitpro.so.1" in names
    for name in ("__init__.py", "__main__.py", "batch.py"):
        assert name in names
    assert os.access(venv / "bin" / "initpro-batch", os.X_OK)


def test_readme_example_runs_in_the_environment(venv, tool, tmp_path):
    run_readme_python_example(venv_python(venv), user_env(), tool)
    # The package and the library it loads are the environment's.
    said = subprocess.run(
        [venv_python(venv), "-c",
         "import importlib.metadata as m, initpro; print(initpro.__file__);"
         "print(initpro.__version__ == m.version('initpro'));"
         "initpro.propagate_clauses([[1]]);"
         "print(*sorted({l.split()[-1] for l in open('/proc/self/maps')"
         " if 'libinitpro' in l}))"],
        capture_output=True, text=True, env=user_env(), cwd=str(tmp_path))
    assert said.returncode == 0, said.stderr
    lines = said.stdout.splitlines()
    package = os.path.realpath(installed_package(venv))
    assert os.path.realpath(lines[0]).startswith(package)
    assert lines[1] == "True"
    libraries = lines[2].split()
    assert libraries and all(os.path.realpath(p).startswith(package) for p in libraries)


def test_console_script_and_module_write_the_same_table(venv, tmp_path):
    folder = tmp_path / "set"
    folder.mkdir()
    (folder / "a.cnf").write_text("p cnf 3 2\n1 0\n-1 2 0\n")
    (folder / "b.wcnf").write_text("p wcnf 2 1 5\n5 1 x 0\n")
    tables = []
    for command in ([str(venv / "bin" / "initpro-batch")],
                    [venv_python(venv), "-m", "initpro"]):
        r = subprocess.run(command + ["--format", "jsonl", "--jobs", "2", str(folder)],
                           capture_output=True, text=True, env=user_env(), cwd=str(tmp_path))
        assert r.returncode == 1, r.stderr
        rows = [json.loads(line) for line in r.stdout.splitlines()]
        assert [(row["path"], row["outcome"]) for row in rows] == \
            [(str(folder / "a.cnf"), "ok"), (str(folder / "b.wcnf"), "bad input")]
        tables.append([{k: v for k, v in row.items() if not k.endswith("seconds")}
                       for row in rows])
    assert tables[0] == tables[1]
