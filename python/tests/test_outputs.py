"""The module's writes keep what a user may lose: Result.write_solution,
Result.write_reduced, check_output and write_output refuse the instance,
keep a file that is not the output's own unless force=True, and raise
OutputRefusedError with the path and the reason."""

import gzip
import hashlib
import os
import pickle
import subprocess
import sys

import pytest

import initpro
from conftest import BINARY

INSTANCE = b"p cnf 3 3\n1 0\n-1 2 0\n-2 3 0\n"
ONE_LINE_INSTANCE = b"1 1 2 0 \n"  # a solution line and a 2022 instance at once
NOTES = b"notes of a run\n"
TABLE = b"path,outcome,message,warnings,kind\n"


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


@pytest.fixture
def folder(tmp_path):
    (tmp_path / "in.cnf").write_bytes(INSTANCE)
    return tmp_path


def write(result, call, path, force):
    if call == "solution":
        result.write_solution(path, 5, force=force)
    elif call == "reduced":
        result.write_reduced(path, force=force)
    else:
        initpro.write_output(path, TABLE, "table", force=force)


# (what, file name, its bytes, call, forceable, part of the reason)
REFUSED = [
    ("the instance", "in.cnf", INSTANCE, "solution", False, "names the instance file"),
    ("the instance", "in.cnf", INSTANCE, "reduced", False, "names the instance file"),
    ("notes", "notes.txt", NOTES, "solution", True, "something other than a solution"),
    ("notes", "notes.txt", NOTES, "reduced", True, "a reduced instance that initPro"),
    ("notes", "notes.txt", NOTES, "table", True, "a table that initpro-batch wrote"),
    ("another instance", "other.cnf", INSTANCE, "reduced", True, "so it is kept"),
    ("a one-line instance", "one.wcnf", ONE_LINE_INSTANCE, "solution", True,
     "the name of an instance"),
    ("a table named as an instance", "keep.cnf.gz", TABLE + b"a.cnf,ok,,0,cnf\n", "table",
     True, "the name of an instance"),
]


@pytest.mark.parametrize("what,name,data,call,forceable,reason", REFUSED,
                         ids=[f"{c[0]} as {c[3]}" for c in REFUSED])
def test_a_file_that_is_not_the_outputs_own_is_kept(folder, what, name, data, call,
                                                     forceable, reason):
    path = folder / name
    path.write_bytes(data)
    before, files = digest(path), sorted(os.listdir(folder))
    result = initpro.propagate(str(folder / "in.cnf"), reduced=True)
    with pytest.raises(initpro.OutputRefusedError) as raised:
        write(result, call, path, force=False)
    error = raised.value
    assert isinstance(error, FileExistsError) and isinstance(error, OSError)
    assert error.filename == path and reason in error.strerror
    assert error.forceable == forceable
    assert str(error).startswith(f"{path}: {error.strerror}")
    assert ("force=True" in str(error)) == forceable
    assert digest(path) == before and sorted(os.listdir(folder)) == files
    assert digest(folder / "in.cnf") == hashlib.sha256(INSTANCE).hexdigest()
    if forceable:
        write(result, call, path, force=True)
        assert digest(path) != before
    else:
        with pytest.raises(initpro.OutputRefusedError):
            write(result, call, path, force=True)
        assert digest(path) == before


def test_what_is_the_outputs_own_is_replaced(folder):
    result = initpro.propagate(str(folder / "in.cnf"), reduced=True)
    for _ in range(2):
        result.write_solution(folder / "a.sol", 3)
        result.write_reduced(folder / "reduced.cnf")
        initpro.write_output(folder / "t.csv", TABLE, "table")
    assert (folder / "a.sol").read_text() == "3 " + result.solution_line()
    assert initpro.propagate(str(folder / "reduced.cnf")).num_vars == 3
    assert (folder / "t.csv").read_bytes() == TABLE


def test_an_unpickled_result_writes_the_same_solution(folder):
    result = initpro.propagate(str(folder / "in.cnf"))
    result.write_solution(folder / "first.sol")
    copy = pickle.loads(pickle.dumps(result))
    copy.write_solution(folder / "second.sol")
    assert (folder / "first.sol").read_bytes() == (folder / "second.sol").read_bytes()
    (folder / "notes.txt").write_bytes(NOTES)
    with pytest.raises(initpro.OutputRefusedError):
        copy.write_solution(folder / "notes.txt")
    assert (folder / "notes.txt").read_bytes() == NOTES


def test_check_output_and_its_arguments(folder):
    (folder / "notes.txt").write_bytes(NOTES)
    assert initpro.check_output(folder / "missing.csv", "table") is None
    assert initpro.check_output(folder / "notes.txt", "table", force=True) is None
    with pytest.raises(initpro.OutputRefusedError):
        initpro.check_output(folder / "notes.txt", "solution")
    with pytest.raises(ValueError, match="unknown kind"):
        initpro.check_output(folder / "x", "poem")
    with pytest.raises(ValueError, match="standard output"):
        initpro.check_output("-", "table")
    with pytest.raises(TypeError):
        initpro.check_output(3, "table")
    with pytest.raises(ValueError, match="negative"):
        initpro.propagate(INSTANCE).write_solution(folder / "x.sol", -1)
    with pytest.raises(OSError, match="No such file"):
        initpro.write_output(folder / "missing" / "t.csv", TABLE, "table")


def test_ctrl_c_stays_the_interpreters_after_a_write(tmp_path):
    # The tool removes its temporary files on SIGINT; the library must leave
    # the interpreter's handler in place, or Ctrl-C kills the process.
    script = f"""
import os, signal, time, initpro
r = initpro.propagate(b"p cnf 1 1\\n1 0\\n", reduced=True)
r.write_reduced({str(tmp_path / 'r.cnf')!r})
r.write_solution({str(tmp_path / 'r.sol')!r})
try:
    os.kill(os.getpid(), signal.SIGINT)
    time.sleep(5)
except KeyboardInterrupt:
    print("interrupted")
"""
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "interrupted"


@pytest.mark.parametrize("form,suffix", [("drat", ".drat"), ("lrat", ".lrat"),
                                         ("binary", ".bin.gz")])
def test_the_proof_is_the_tools(folder, form, suffix):
    instance = str(folder / "in.cnf")
    tool_proof = str(folder / ("tool" + suffix))
    done = subprocess.run([BINARY, "--reduced", str(folder / "r.cnf"), "--proof", tool_proof,
                           "--proof-format", form, instance, str(folder / "in.sol")],
                          capture_output=True)
    assert done.returncode == 0, done.stdout
    result = initpro.propagate(instance, reduced=True, proof=form)
    assert not result.proof_refutes
    mine = folder / ("mine" + suffix)
    result.write_proof(mine)
    assert gzip_aware(mine) == gzip_aware(tool_proof) == result.proof
    # It travels with a pickle, and the copy writes the same file.
    copy = pickle.loads(pickle.dumps(result))
    assert copy.proof == result.proof
    copy.write_proof(folder / ("copy" + suffix))
    assert gzip_aware(folder / ("copy" + suffix)) == result.proof
    # The guards: the instance never, notes not without force.
    (folder / "notes.txt").write_bytes(NOTES)
    for path in (instance, folder / "notes.txt"):
        with pytest.raises(initpro.OutputRefusedError):
            result.write_proof(path)
    assert (folder / "notes.txt").read_bytes() == NOTES
    assert (folder / "in.cnf").read_bytes() == INSTANCE


def gzip_aware(path):
    data = open(path, "rb").read()
    return gzip.decompress(data) if str(path).endswith(".gz") else data


def test_a_refuted_instance_and_a_weighted_one(folder):
    refuted = initpro.propagate(b"p cnf 2 3\n1 0\n2 0\n-1 -2 0\n", proof="drat")
    assert refuted.proof_refutes and refuted.proof.endswith(b"0\n")
    weighted = initpro.propagate(b"p wcnf 2 2 9\n9 1 0\n3 -1 2 0\n", proof="lrat")
    assert weighted.proof is None and not weighted.proof_refutes
    with pytest.raises(ValueError, match="weighted"):
        weighted.write_proof(folder / "w.lrat")
    assert not (folder / "w.lrat").exists()
    with pytest.raises(ValueError, match="no proof"):
        initpro.propagate(INSTANCE).write_proof(folder / "x.drat")
    with pytest.raises(ValueError, match="unknown proof format"):
        initpro.propagate(INSTANCE, proof="lpr")
    with pytest.raises(TypeError):
        initpro.propagate_clauses([[1]], proof=1)
    # Clause lists are a 2022-format instance, weighted: no proof either.
    assert initpro.propagate_clauses([[1], [-1, 2]], proof="drat").proof is None
