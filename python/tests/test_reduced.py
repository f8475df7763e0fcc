"""The reduced instance from Python: Result.reduced and Result.write_reduced
against the file that initPro --reduced writes for the same instance."""

import concurrent.futures
import functools
import os
import pickle
import subprocess
import sys

import numpy
import pytest

import initpro
from conftest import BINARY, HARD, random_clauses, render_2022, render_classic


def tool_reduced(path, folder, suffix=""):
    """The bytes initPro --reduced writes for the instance at path."""
    out = os.path.join(folder, "tool.reduced" + suffix)
    r = subprocess.run([BINARY, "--force", "--reduced", out, path,
                        os.path.join(folder, "tool.sol")],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stdout + r.stderr
    with open(out, "rb") as f:
        return f.read()


def clause_lines(text):
    """The clauses of a reduced file, as (weight or None, literals)."""
    out = []
    for line in text.decode().splitlines():
        if line.startswith("c") or line.startswith("p"):
            continue
        items = line.split()
        assert items[-1] == "0"
        out.append(items[:-1])
    return out


def test_generated_instances_as_the_tool_writes_them(rng, tmp_path):
    for i in range(45):
        weighted = i % 3 != 0
        weights, clauses, hards = random_clauses(rng, hard=weighted)
        text = render_2022(weights, clauses, hards) if i % 3 == 2 else \
            render_classic(weights, clauses, hards, weighted)
        path = str(tmp_path / "instance.wcnf")
        with open(path, "w") as f:
            f.write(text)
        want = tool_reduced(path, str(tmp_path))
        result = initpro.propagate(path, reduced=True)
        reduced = result.reduced
        # The file that write_reduced writes is the tool's, byte for byte.
        mine = tmp_path / "mine.cnf"
        result.write_reduced(mine)
        assert mine.read_bytes() == want, text
        # The arrays hold the file's clauses.
        assert reduced.literals.dtype == numpy.int32
        assert reduced.starts.dtype == numpy.int64 and reduced.weights.dtype == numpy.int64
        assert len(reduced.starts) == len(reduced.weights) + 1 == len(reduced) + 1
        assert reduced.starts[0] == 0 and reduced.starts[-1] == len(reduced.literals)
        lines = clause_lines(want)
        assert len(lines) == len(reduced.clauses())
        # A 2022 instance's file may have the classic header, with the hard
        # weight written out; without one, 'h' stands for it.
        headerless = not any(line.startswith(b"p ") for line in want.splitlines())
        for line, clause, weight in zip(lines, reduced.clauses(), reduced.weights):
            if reduced.kind == "cnf":
                assert line == [str(x) for x in clause]
            else:
                shown = "h" if headerless and weight == HARD else str(weight)
                assert line == [shown] + [str(x) for x in clause]
        assert result.stats["reduced_clauses"] == len(reduced)
        assert result.stats["reduced_literals"] == len(reduced.literals)
        # PySAT's split of the weighted kinds.
        if reduced.kind == "cnf":
            assert reduced.hard is None and reduced.soft is None and reduced.wght is None
        else:
            assert len(reduced.hard) + len(reduced.soft) == len(reduced)
            assert len(reduced.wght) == len(reduced.soft)
            assert all(w < HARD for w in reduced.wght)
        # The same clauses from the bytes and from lists give the same reduced
        # instance (the lists' as the 2022 file of hard clauses first).
        from_bytes = initpro.propagate(text.encode(), reduced=True).reduced
        assert from_bytes.clauses() == reduced.clauses()
        if i % 3 == 2:
            lists = initpro.propagate_clauses(clauses, weights, hards, reduced=True).reduced
            assert lists.clauses() == reduced.clauses()
            assert lists.weights.tolist() == reduced.weights.tolist()


@pytest.mark.parametrize("suffix", [".gz", ".bz2", ".xz", ".zst"])
def test_compressed_as_the_tool_writes_it(suffix, tmp_path):
    path = str(tmp_path / "instance.cnf")
    with open(path, "w") as f:
        f.write("p cnf 4 4\n1 0\n-1 2 3 0\n-2 -3 4 0\n3 -4 0\n")
    result = initpro.propagate(path, reduced=True)
    mine = str(tmp_path / ("mine.cnf" + suffix))
    result.write_reduced(mine)
    plain = tool_reduced(path, str(tmp_path))
    # Read back by initPro, it is the plain file's instance.
    assert initpro.propagate(mine, reduced=True).reduced.clauses() == \
        initpro.propagate(plain, reduced=True).reduced.clauses()
    assert open(mine, "rb").read() == tool_reduced(path, str(tmp_path), suffix)


@pytest.mark.parametrize("header, top, declared, hard", [
    ("p wcnf 3 3 -1", -1, True, 2),
    ("p wcnf 3 3", -1, False, 0),
    ("p wcnf 3 3 4", 4, True, 1),
])
def test_a_declared_top_of_minus_one_is_a_top(header, top, declared, hard):
    # 1 is set, so the clauses of weight 4 and 0 are left: hard as PySAT reads
    # a file with that top (a weight at least the top), none without one.
    text = header + "\n5 1 0\n4 -1 2 3 0\n0 2 -1 3 0\n"
    reduced = initpro.propagate(text.encode(), reduced=True).reduced
    assert (reduced.top, reduced.top_declared) == (top, declared)
    assert len(reduced.hard) == hard
    assert len(reduced.hard) + len(reduced.soft) == 2


def test_without_reduced_there_is_none_and_writing_says_why(tmp_path):
    result = initpro.propagate(b"p cnf 1 1\n1 0\n")
    assert result.reduced is None
    assert "reduced_clauses" not in result.stats
    with pytest.raises(ValueError, match="reduced=True"):
        result.write_reduced(tmp_path / "x.cnf")
    assert not (tmp_path / "x.cnf").exists()


def test_a_write_that_fails_raises_os_error_and_leaves_the_file(tmp_path):
    result = initpro.propagate(b"p cnf 2 1\n1 2 0\n", reduced=True)
    with pytest.raises(OSError, match="No such file"):
        result.write_reduced(tmp_path / "missing" / "x.cnf")
    with pytest.raises(OSError, match="No space left"):
        result.write_reduced("/dev/full")
    with pytest.raises(TypeError):
        result.write_reduced(3)
    # A suffix of a format initPro does not write, as the tool refuses it.
    with pytest.raises(ValueError, match="'.lzma', a compression format that initPro does not write"):
        result.write_reduced(tmp_path / "x.lzma")
    assert not (tmp_path / "x.lzma").exists()


def test_a_conflicting_variable_keeps_its_literals_and_brings_clauses_back():
    # (-x4) sets x4 false, which deletes (-x4 v x5); (x4 v x4) then reports x4
    # against it, so x4 ends conflicting, without a value: under the final
    # values every clause is left, whole.
    r = initpro.propagate(b"p cnf 5 3\n-4 0\n4 4 0\n-4 5 0\n", reduced=True)
    assert r.values.tolist()[3] == initpro.CONFLICTING
    assert r.stats["satisfied"] >= 1
    assert r.reduced.clauses() == [[-4], [4, 4], [-4, 5]]


def reduced_of(path):
    """The reduced instance of the file at path, alone (for a process pool)."""
    return initpro.propagate(path, reduced=True).reduced


def pickling_instances(rng, folder):
    """Instance files of every kind, one with a conflicting variable, and one
    whose name is bytes that are no UTF-8 (which the reduced file's comments
    name), in folder."""
    texts = [b"p cnf 5 3\n-4 0\n4 4 0\n-4 5 0\n"]
    for i in range(6):
        weighted = i % 3 != 0
        weights, clauses, hards = random_clauses(rng, hard=weighted)
        text = render_2022(weights, clauses, hards) if i % 3 == 2 else \
            render_classic(weights, clauses, hards, weighted)
        texts.append(text.encode())
    paths = []
    for i, text in enumerate(texts):
        path = os.path.join(os.fsencode(folder), b"in\xff%d.wcnf" % i)
        with open(path, "wb") as f:
            f.write(text)
        # As str, as os.fsdecode gives it: bytes would be an instance's text.
        paths.append(os.fsdecode(path))
    return paths


# Takes every instance file of a folder (argv[2]) apart and puts it together
# again as argv[1] says: a pickle protocol (by pickle and by __reduce_ex__),
# copy, deepcopy or __reduce__. The copy must hold what the original holds
# and write the same bytes; an abort ends the child, not pytest.
ROUND_TRIP = """
import copy, os, pickle, sys, initpro
how, folder = sys.argv[1], os.fsencode(sys.argv[2])

def rebuilt(reduction):
    make, args, state = reduction[:3]
    made = make(*args)
    made.__setstate__(state)
    return made

def round_trips(x):
    if how == "copy":
        return [copy.copy(x)]
    if how == "deepcopy":
        return [copy.deepcopy(x)]
    if how == "reduce":
        return [rebuilt(x.__reduce__())]
    protocol = int(how)
    return [pickle.loads(pickle.dumps(x, protocol)), rebuilt(x.__reduce_ex__(protocol))]

def same_reduced(a, b):
    assert a == b and not a != b
    assert (a.kind, a.top, len(a)) == (b.kind, b.top, len(b))
    assert a.clauses() == b.clauses()
    for name in ("literals", "starts", "weights"):
        assert getattr(a, name).dtype == getattr(b, name).dtype
        assert getattr(a, name).tolist() == getattr(b, name).tolist()
    assert (a.hard, a.soft, a.wght) == (b.hard, b.soft, b.wght)

def written(result, name):
    path = os.path.join(folder, name)
    result.write_reduced(path)
    with open(path, "rb") as f:
        return f.read()

names = sorted(n for n in os.listdir(folder) if n.startswith(b"in"))
for name in names:
    path = os.fsdecode(os.path.join(folder, name))
    for result in (initpro.propagate(path, reduced=True), initpro.propagate(path)):
        for got in round_trips(result):
            assert type(got) is initpro.Result
            assert got.values.tolist() == result.values.tolist()
            assert not got.values.flags.writeable
            assert (got.num_vars, got.stats, got.warnings, got.solution_line()) == \\
                (result.num_vars, result.stats, result.warnings, result.solution_line())
            if result.reduced is None:
                assert got.reduced is None
                continue
            same_reduced(got.reduced, result.reduced)
            for suffix in (b".cnf", b".gz"):
                assert written(got, b"copy" + suffix) == written(result, b"first" + suffix)
        if result.reduced is not None:
            for got in round_trips(result.reduced):
                assert type(got) is initpro.Reduced
                same_reduced(got, result.reduced)
    print("ok", flush=True)
"""

WAYS = [str(p) for p in range(pickle.HIGHEST_PROTOCOL + 1)] + ["copy", "deepcopy", "reduce"]


@pytest.mark.parametrize("how", WAYS)
def test_a_result_and_its_reduced_instance_pickle_and_copy_whole(how, rng, tmp_path):
    paths = pickling_instances(rng, str(tmp_path))
    r = subprocess.run([sys.executable, "-c", ROUND_TRIP, how, str(tmp_path)],
                       capture_output=True, text=True, timeout=120)
    assert (r.returncode, r.stderr) == (0, ""), r.stderr
    assert r.stdout.splitlines() == ["ok"] * len(paths)


def test_the_same_clauses_from_elsewhere_are_another_reduced_instance(tmp_path):
    # The comments name the instance, so its source is part of it.
    path = tmp_path / "x.cnf"
    path.write_bytes(b"p cnf 3 2\n1 0\n-1 2 3 0\n")
    by_path = initpro.propagate(path, reduced=True).reduced
    by_bytes = initpro.propagate(path.read_bytes(), reduced=True).reduced
    assert by_path.clauses() == by_bytes.clauses() and by_path != by_bytes
    assert by_path == initpro.propagate(path, reduced=True).reduced
    assert by_path != initpro.propagate(b"p cnf 3 2\n1 0\n-1 2 -3 0\n", reduced=True).reduced
    assert by_path != "x" and by_path.__hash__ is None


def test_a_process_pool_brings_the_reduced_instance_back(rng, tmp_path):
    paths = pickling_instances(rng, str(tmp_path))
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(functools.partial(initpro.propagate, reduced=True), paths))
        alone = list(pool.map(reduced_of, paths))
    for path, result, reduced in zip(paths, results, alone):
        here = initpro.propagate(path, reduced=True)
        assert here.reduced is not None
        for got in (result.reduced, reduced):
            assert got == here.reduced
            assert (got.kind, got.top) == (here.reduced.kind, here.reduced.top)
            assert got.clauses() == here.reduced.clauses()
            assert got.weights.tolist() == here.reduced.weights.tolist()
        assert result.values.tolist() == here.values.tolist()
        result.write_reduced(tmp_path / "pool.wcnf")
        here.write_reduced(tmp_path / "here.wcnf")
        assert (tmp_path / "pool.wcnf").read_bytes() == (tmp_path / "here.wcnf").read_bytes()
        assert os.fsencode(path) in (tmp_path / "pool.wcnf").read_bytes()


def changed(state, at, value):
    return state[:at] + (value,) + state[at + 1:]


def broken_reduced_states(state):
    """States that no Reduced pickles as, each made from a good one."""
    kind, top, variables, literals, starts, weights, source = state[:7]
    beyond = literals.copy()
    if len(beyond):
        beyond[0] = variables + 1
    return [
        ("too short", state[:-2]),
        ("top declared as an int", changed(state, 12, 1)),
        ("a list", list(state)),
        ("kind as bytes", changed(state, 0, kind.encode())),
        ("unknown kind", changed(state, 0, "wcnf 2023")),
        ("top as str", changed(state, 1, str(top))),
        ("top below -1", changed(state, 1, -2)),
        ("negative variables", changed(state, 2, -1)),
        ("variables 2^31", changed(state, 2, 2**31)),
        ("a bool as variables", changed(state, 2, True)),
        ("literals as a list", changed(state, 3, literals.tolist())),
        ("literals as floats", changed(state, 3, literals.astype(numpy.float32))),
        ("literals in two dimensions", changed(state, 3, literals.reshape(1, -1))),
        ("literals of 64 bits", changed(state, 3, literals.astype(numpy.int64))),
        ("a literal beyond the variables", changed(state, 3, beyond)),
        ("a start too many", changed(state, 4, numpy.append(starts, starts[-1]))),
        ("starts from 1", changed(state, 4, starts + 1)),
        ("a weight too few", changed(state, 5, weights[:-1])),
        ("source as str", changed(state, 6, source.decode(errors="replace"))),
        ("source with a null byte", changed(state, 6, source + b"\0")),
        ("counts that do not add up", changed(state, 7, state[7] + 1)),
        ("fewer clauses read than held", changed(state, 10, -1)),
    ]


def test_a_state_that_no_reduced_instance_has_is_refused():
    good = initpro.propagate(b"p wcnf 4 3 9\n9 1 0\n2 -1 2 3 0\n3 -2 -4 0\n",
                             reduced=True).reduced
    assert len(good) == 2 and len(good.literals) == 4
    state = good.__getstate__()
    for name, broken in broken_reduced_states(state):
        fresh = initpro.Reduced.__new__(initpro.Reduced)
        with pytest.raises(ValueError, match="not the state of a pickled initpro.Reduced"):
            fresh.__setstate__(broken)
    # Arrays in the other byte order are the same numbers.
    fresh = initpro.Reduced.__new__(initpro.Reduced)
    fresh.__setstate__(changed(changed(state, 3, state[3].astype(">i4")), 4,
                               state[4].astype(">i8")))
    assert fresh == good
    # A Result's state holds a Reduced or None there, nothing else.
    result_state = initpro.propagate(b"p cnf 1 1\n1 0\n").__getstate__()
    for wrong in (state, 0, "reduced"):
        with pytest.raises(ValueError, match="not the state of a pickled initpro.Result"):
            initpro.Result.__new__(initpro.Result).__setstate__(changed(result_state, 4,
                                                                        wrong))


# Changes the arrays of the reduced instance of argv[1] in place, then reads
# the instance again: its clauses, PySAT lists, written file and pickled
# copy are those of the instance, as they were.
ARRAYS_CHANGED = """
import os, pickle, sys, initpro
result = initpro.propagate(sys.argv[1], reduced=True)
reduced = result.reduced
def seen(name):
    result.write_reduced(name)
    with open(name, "rb") as f:
        written = f.read()
    copy = pickle.loads(pickle.dumps(reduced))
    return (reduced.clauses(), reduced.hard, reduced.soft, reduced.wght, written,
            copy.clauses(), copy.weights.tolist(), copy.starts.tolist())
before = seen(sys.argv[1] + ".before")
assert len(reduced) >= 2, before
reduced.starts[0] = -10**7
reduced.starts[1] = 10**12
reduced.literals[:] = 0
reduced.weights[:] = -1
assert seen(sys.argv[1] + ".after") == before
print("ok")
"""


def test_changing_the_arrays_in_place_changes_no_clause(tmp_path):
    path = tmp_path / "in.wcnf"
    path.write_text("p wcnf 5 4 9\n9 1 0\n3 -1 2 3 0\n4 2 -3 4 5 0\n9 -2 -5 0\n")
    r = subprocess.run([sys.executable, "-c", ARRAYS_CHANGED, str(path)],
                       capture_output=True, text=True, timeout=60)
    assert (r.returncode, r.stdout) == (0, "ok\n"), r.stderr


def test_a_declared_top_of_minus_one_travels_with_a_pickle(tmp_path):
    source = tmp_path / "top.wcnf"
    source.write_bytes(b"p wcnf 2 2 -1\n3 1 2 0\n4 -1 0\n")
    reduced = initpro.propagate(str(source), reduced=True).reduced
    assert reduced.top == -1 and reduced.top_declared
    copy = pickle.loads(pickle.dumps(reduced))
    assert copy.top_declared and copy == reduced
    # A state pickled before the flag was kept declares every top but -1.
    older = initpro.Reduced.__new__(initpro.Reduced)
    older.__setstate__(reduced.__getstate__()[:12])
    assert not older.top_declared
