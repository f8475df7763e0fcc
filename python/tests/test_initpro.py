"""The initpro module against the initPro binary: both entry points on the
shared instances and on generated ones, bytes against paths, the errors, and
the ways a script can call it wrongly."""

import bz2
import concurrent.futures
import errno
import gzip
import lzma
import os
import pathlib
import pickle
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import initpro
from conftest import (HARD, as_built, expect_like_tool, random_clauses, render_2022,
                      render_classic, shared_instances)

SHARED = shared_instances()


@pytest.mark.skipif(not SHARED, reason="no shared instances")
@pytest.mark.parametrize("name,path", SHARED, ids=[n for n, _ in SHARED])
def test_shared_instance_by_path_and_by_bytes(name, path, tool):
    run = tool(path)
    with open(path, "rb") as f:
        data = f.read()
    if run.status != 0:
        # A file the tool rejects: the same message, naming the bytes as such.
        with pytest.raises(ValueError) as by_path:
            initpro.propagate(path)
        assert "c error: " + str(by_path.value) + "\n" == run.out
        with pytest.raises(ValueError) as by_bytes:
            initpro.propagate(data)
        assert str(by_bytes.value) == str(by_path.value).replace(path, "<bytes>")
        return
    expect_like_tool(initpro.propagate(path), run)
    expect_like_tool(initpro.propagate(data), run, path=path, name="<bytes>")


def test_generated_instances_every_way_in(rng, tool):
    compressors = (("gzip", gzip.compress), ("bzip2", bz2.compress), ("xz", lzma.compress))
    for i in range(45):
        weighted = i % 3 != 0
        weights, clauses, hards = random_clauses(rng, hard=weighted)
        text = render_2022(weights, clauses, hards) if i % 3 == 2 else \
            render_classic(weights, clauses, hards, weighted)
        path, run = tool.text(text)
        assert run.status == 0, (run.out, text)
        expect_like_tool(initpro.propagate(path), run)
        expect_like_tool(initpro.propagate(text.encode()), run, path=path, name="<bytes>")
        packing, compress = compressors[i % 3]
        expect_like_tool(initpro.propagate(compress(text.encode())), run, packing,
                         path=path, name="<bytes>")
        # The clauses themselves: the tool on the 2022 file of hard clauses
        # first, then the weighted ones; unweighted, the tool on "p cnf".
        if weighted:
            _, run_2022 = tool.text(render_2022(weights, clauses, hards), "same.wcnf")
            expect_like_tool(initpro.propagate_clauses(clauses, weights, hards),
                             as_built(run_2022))
            assert initpro.propagate_clauses(clauses, weights, hards).values.tolist() == \
                initpro.propagate(text.encode()).values.tolist()
        else:
            result = initpro.propagate_clauses(clauses)
            assert result.solution_line() == run.values
            assert result.stats["kind"] == "wcnf 2022"


def test_hard_clauses_come_first_in_the_order(tool):
    # Units of equal weight leave the queue in the order their clauses came.
    # The hard (x1) first: x1 is set, and (-x1 | x2) then meets the queued
    # -x2, so x2 ends conflicting. The soft unit (-x2), of the weight of 'h',
    # first: x2 is set false and x1 ends conflicting.
    soft, weights, hard = [[-2], [-1, 2]], [HARD, 1], [[1]]
    result = initpro.propagate_clauses(soft, weights, hard)
    _, run = tool.text("h 1 0\n%d -2 0\n1 -1 2 0\n" % HARD)
    expect_like_tool(result, run)
    _, swapped = tool.text("%d -2 0\nh 1 0\n1 -1 2 0\n" % HARD)
    assert swapped.values != run.values
    assert initpro.propagate_clauses([[-2], [1], [-1, 2]], [HARD, HARD, 1]).solution_line() \
        == swapped.values


def test_clauses_in_the_shapes_scripts_hold_them(rng):
    weights, clauses, hards = random_clauses(rng, hard=True)
    expected = initpro.propagate_clauses(clauses, weights, hards).solution_line()
    shapes = [
        ([tuple(c) for c in clauses], tuple(weights), [tuple(c) for c in hards]),
        ((c for c in clauses), iter(weights), iter(hards)),
        ([np.array(c, dtype=np.int32) for c in clauses], np.array(weights), hards),
    ]
    for shape in shapes:
        assert initpro.propagate_clauses(*shape).solution_line() == expected
    # Keywords, as the docstring names them.
    assert initpro.propagate_clauses(clauses=clauses, weights=weights,
                                     hard=hards).solution_line() == expected


def test_values_are_the_four_codes(tool):
    # x3 conflicting, x1 and x2 set, x4 open.
    text = "p cnf 4 4\n1 0\n-1 -2 0\n3 0\n-3 0\n"
    path, run = tool.text(text)
    result = initpro.propagate(text.encode())
    # x3 makes the plain instance unsatisfiable, which both say.
    assert any("the instance is unsatisfiable" in w for w in run.warnings)
    expect_like_tool(result, run, path=path, name="<bytes>")
    assert result.values.dtype == np.int8
    assert result.values.tolist() == [initpro.TRUE, initpro.FALSE, initpro.CONFLICTING,
                                      initpro.OPEN]
    assert (initpro.OPEN, initpro.FALSE, initpro.TRUE, initpro.CONFLICTING) == (-1, 0, 1, -2)
    assert "4 variables" in repr(result)


class BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


def test_a_path_can_be_a_pathlike(tool):
    path, run = tool.text("p cnf 2 2\n1 0\n-1 2 0\n")
    expect_like_tool(initpro.propagate(pathlib.Path(path)), run)
    expect_like_tool(initpro.propagate(BytesPath(path)), run)
    expect_like_tool(initpro.propagate(bytearray(open(path, "rb").read())), run)
    expect_like_tool(initpro.propagate(memoryview(open(path, "rb").read())), run)


BROKEN = [
    ("literal x", b"p cnf 2 2\n1 0\n2 x 0\n"),
    ("literal above the variables", b"p cnf 3 1\n1 5 0\n"),
    ("end inside a clause", b"p cnf 3 2\n1 0\n2\n"),
    ("no header", b"c nothing\n"),
    ("2022 end after a weight", b"h 1 0\n7"),
    ("xz, corrupt", lzma.compress(b"p cnf 1 1\n1 0\n")[:-9] + b"\0" * 9),
]


@pytest.mark.parametrize("name,data", BROKEN, ids=[n for n, _ in BROKEN])
def test_broken_input_raises_value_error_with_the_tools_message(name, data, tool):
    path, run = tool.text(data)
    assert run.status == 1
    with pytest.raises(ValueError) as raised:
        initpro.propagate(path)
    assert type(raised.value) is ValueError
    assert "c error: " + str(raised.value) + "\n" == run.out
    with pytest.raises(ValueError) as raised:
        initpro.propagate(data)
    assert "c error: " + str(raised.value).replace("<bytes>", path) + "\n" == run.out


CAPACITY = [
    ("variables", b"p cnf 1000010 1\n1 0\n"),
    ("clauses", b"p cnf 1 20000000\n1 0\n"),
    ("2022 variable", b"h 1 0\n1 -1000010 0\n"),
]


@pytest.mark.parametrize("name,data", CAPACITY, ids=[n for n, _ in CAPACITY])
def test_capacity_violation_raises_its_own_error(name, data, tool):
    _, run = tool.text(data)
    assert run.status == 255
    with pytest.raises(initpro.CapacityError) as raised:
        initpro.propagate(data)
    assert isinstance(raised.value, ValueError)
    assert str(raised.value) + "\n" == run.out


def test_capacity_of_clauses_given_as_lists(tool):
    _, run = tool.text(b"h 1 0\n1 -1000010 0\n")
    with pytest.raises(initpro.CapacityError) as raised:
        initpro.propagate_clauses([[1, -1000010]], [1], [[1]])
    assert str(raised.value) + "\n" == run.out


def unreadable_paths(folder):
    """Paths that cannot be opened, each with the errno that says why and
    the OSError that goes with it (root opens a file of mode 0 all the
    same)."""
    (folder / "folder").mkdir()
    (folder / "file.cnf").write_text("p cnf 1 1\n1 0\n")
    os.symlink(folder / "loop.cnf", folder / "loop.cnf")
    cases = [(folder / "missing.cnf", errno.ENOENT, FileNotFoundError),
             (folder / "folder", errno.EISDIR, IsADirectoryError),
             (folder / "file.cnf" / "inside.cnf", errno.ENOTDIR, NotADirectoryError),
             (folder / "loop.cnf", errno.ELOOP, OSError)]
    if os.geteuid() != 0:
        (folder / "locked.cnf").write_text("p cnf 1 1\n1 0\n")
        (folder / "locked.cnf").chmod(0)
        cases.append((folder / "locked.cnf", errno.EACCES, PermissionError))
    return cases


def test_paths_that_cannot_be_read(tmp_path, tool):
    # The OSError that open() raises, given the path as a str, a
    # pathlib.Path or a bytes path.
    for path, error, kind in unreadable_paths(tmp_path):
        assert tool(path).status == 1
        with pytest.raises(OSError) as opened:
            open(path, "rb").read()
        assert opened.value.errno == error
        for given, filename in ((str(path), str(path)), (path, str(path)),
                                (BytesPath(path), os.fsencode(path))):
            with pytest.raises(OSError) as raised:
                initpro.propagate(given)
            assert type(raised.value) is type(opened.value) is kind, (path, raised.value)
            assert raised.value.errno == error
            assert raised.value.strerror == os.strerror(error)
            assert raised.value.filename == filename
            assert str(raised.value) == f"[Errno {error}] {os.strerror(error)}: {filename!r}"
    with pytest.raises(ValueError, match="standard input"):
        initpro.propagate("-")
    with pytest.raises(ValueError, match="null byte"):
        initpro.propagate("instance\0.cnf")


MISUSES = [
    ("a number as source", lambda: initpro.propagate(7), TypeError, "propagate_clauses"),
    ("clauses as source", lambda: initpro.propagate([[1, 2]]), TypeError,
     "propagate_clauses"),
    ("one clause, not a list of them", lambda: initpro.propagate_clauses([1, 2]),
     TypeError, r"clauses\[0\] is of type 'int'"),
    ("weights and clauses swapped", lambda: initpro.propagate_clauses([3, 4], [[1], [2]]),
     TypeError, r"weights\[0\]: a weight is an integer"),
    ("hard as weights", lambda: initpro.propagate_clauses([[1]], [[2]]), TypeError,
     r"weights\[0\]"),
    ("a weight too few", lambda: initpro.propagate_clauses([[1], [2]], [1]), ValueError,
     "1 weight for 2 clauses"),
    ("a 0 literal", lambda: initpro.propagate_clauses([[1], [2, 0]]), ValueError,
     r"clauses\[1\]: 0 is not a literal"),
    ("a 0 in a hard clause", lambda: initpro.propagate_clauses([], [], [[0]]), ValueError,
     r"hard\[0\]: 0 is not a literal"),
    ("literal 2^31", lambda: initpro.propagate_clauses([[2**31]]), ValueError,
     "outside the signed 32-bit range"),
    ("literal -2^31", lambda: initpro.propagate_clauses([[-2**31]]), ValueError,
     "outside the signed 32-bit range"),
    ("weight 2^63", lambda: initpro.propagate_clauses([[1]], [2**63]), ValueError,
     "outside the signed 64-bit range"),
    ("a float literal", lambda: initpro.propagate_clauses([[1.0]]), TypeError,
     "a literal is an integer, not 'float'"),
    ("a bool literal", lambda: initpro.propagate_clauses([[True]]), TypeError,
     "not 'bool'"),
    ("a False literal", lambda: initpro.propagate_clauses([[1, False]]), TypeError,
     r"clauses\[0\]: a literal is an integer, not 'bool'"),
    ("a numpy.bool_ literal", lambda: initpro.propagate_clauses([[np.bool_(True)]]),
     TypeError, r"clauses\[0\]: a literal is an integer, not 'numpy.bool_'"),
    ("a bool array as a clause",
     lambda: initpro.propagate_clauses([[2], np.array([True, False])]), TypeError,
     r"clauses\[1\]: a literal is an integer, not 'numpy.bool_'"),
    ("a bool literal in a hard clause", lambda: initpro.propagate_clauses([], [], [[True]]),
     TypeError, r"hard\[0\]: a literal is an integer, not 'bool'"),
    ("a bool weight", lambda: initpro.propagate_clauses([[1]], [True]), TypeError,
     r"weights\[0\]: a weight is an integer, not 'bool'"),
    ("a numpy.bool_ weight", lambda: initpro.propagate_clauses([[1]], [np.bool_(True)]),
     TypeError, r"weights\[0\]: a weight is an integer, not 'numpy.bool_'"),
    ("a bool array as weights",
     lambda: initpro.propagate_clauses([[1], [2]], np.array([True, True])), TypeError,
     r"weights\[0\]: a weight is an integer, not 'numpy.bool_'"),
    ("weights as a dict", lambda: initpro.propagate_clauses([[1], [2]], {5: 0, 7: 1}),
     TypeError, r"weights is a mapping \('dict'\), not a list of integers"),
    ("weights as a set", lambda: initpro.propagate_clauses([[1], [2]], {5, 7}), TypeError,
     r"weights is of type 'set', which has no order: pass a sequence of integers"),
    ("a clause as a dict", lambda: initpro.propagate_clauses([{1: "x", 2: "y"}]),
     TypeError, r"clauses\[0\] is a mapping \('dict'\), not a list of literals"),
    ("clauses as a dict", lambda: initpro.propagate_clauses({1: [1]}), TypeError,
     r"clauses is a mapping \('dict'\)"),
    ("a clause as text", lambda: initpro.propagate_clauses(["1 -2"]), TypeError,
     "of type 'str'"),
    ("clauses as text", lambda: initpro.propagate_clauses("1 0"), TypeError,
     "of type 'str'"),
    ("no clauses at all", lambda: initpro.propagate_clauses(None), TypeError,
     "of type 'NoneType'"),
]


@pytest.mark.parametrize("name,call,error,message", MISUSES, ids=[m[0] for m in MISUSES])
def test_misuse_raises_a_clear_error(name, call, error, message):
    with pytest.raises(error, match=message):
        call()


def test_no_clauses_is_an_instance_without_variables():
    result = initpro.propagate_clauses([])
    assert result.num_vars == 0 and len(result.values) == 0
    assert result.solution_line() == ""
    assert result.stats["kind"] == "wcnf 2022"


def test_result_survives_later_calls_and_owns_its_values(rng):
    weights, clauses, hards = random_clauses(rng, hard=True)
    first = initpro.propagate_clauses(clauses, weights, hards)
    line, values = first.solution_line(), first.values.copy()
    weights, clauses, hards = random_clauses(rng, hard=True)
    other = initpro.propagate_clauses(clauses, weights, hards)
    with pytest.raises(ValueError):
        initpro.propagate(b"p cnf 1 1\nx 0\n")
    assert first.solution_line() == line
    assert (first.values == values).all()
    # The array cannot be written, nor made writeable; a copy is the
    # caller's, and changing it changes nothing else.
    with pytest.raises(ValueError, match="read-only"):
        first.values[:] = initpro.CONFLICTING
    with pytest.raises(ValueError):
        first.values.flags.writeable = True
    assert not first.values.flags.writeable
    mine = first.values.copy()
    mine[:] = initpro.CONFLICTING
    assert first.solution_line() == line
    assert (first.values == values).all()
    assert other.num_vars == len(other.values)


INTEGER_TYPES = [np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32,
                 np.uint64, np.intc, np.uintc, np.longlong, np.ulonglong, int]


@pytest.mark.parametrize("kind", INTEGER_TYPES, ids=[k.__name__ for k in INTEGER_TYPES])
def test_every_numpy_integer_type_is_an_integer(kind, rng):
    weights, clauses, hards = random_clauses(rng, hard=True)
    signed = np.issubdtype(kind, np.signedinteger) or kind is int
    # Unsigned types hold the positive literals only.
    if not signed:
        clauses = [[abs(x) for x in c] for c in clauses]
        hards = [[abs(x) for x in c] for c in hards]
    expected = initpro.propagate_clauses(clauses, weights, hards)
    as_kind = [[kind(x) for x in c] for c in clauses]
    arrays = [np.array(c, dtype=kind) for c in clauses]
    for given in (as_kind, arrays):
        result = initpro.propagate_clauses(given, np.array(weights, dtype=kind),
                                           [[kind(x) for x in c] for c in hards])
        assert result.solution_line() == expected.solution_line()
        assert result.stats["literals"] == expected.stats["literals"]


def test_a_result_pickles(tool, tmp_path):
    path, run = tool.text("p cnf 3 9\n1 0\n-1 2 0\n3 -2 0\n")
    result = initpro.propagate(path)
    copy = pickle.loads(pickle.dumps(result))
    expect_like_tool(copy, run)
    assert repr(copy) == repr(result)
    assert copy.stats == result.stats and copy.warnings == result.warnings
    assert not copy.values.flags.writeable
    empty = pickle.loads(pickle.dumps(initpro.propagate_clauses([])))
    assert empty.num_vars == 0 and empty.solution_line() == ""
    # A state that no Result has is refused: a code that is none of the four,
    # too few codes for the variables, a negative count, a wrong shape.
    for state in [(b"\x05", 1, {}, []), (b"\x01", 2, {}, []), (b"", -1, {}, []), (1, 2),
                  (b"", 2**40, {}, []), [b"", 0, {}, []]]:
        with pytest.raises(ValueError, match="not the state of a pickled initpro.Result"):
            initpro.Result.__new__(initpro.Result).__setstate__(state)
    # The state of earlier versions, without the reduced instance, still loads.
    old = initpro.Result.__new__(initpro.Result)
    old.__setstate__(result.__getstate__()[:4])
    expect_like_tool(old, run)
    assert old.reduced is None


def test_calls_spread_over_processes(tool):
    texts = ["p cnf 3 2\n1 0\n-1 2 0\n", "h 1 0\n5 -1 3 0\n2 -3 0\n"]
    paths, runs = zip(*(tool.text(t, name=f"{i}.wcnf") for i, t in enumerate(texts)))
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(initpro.propagate, paths))
    for result, run in zip(results, runs):
        expect_like_tool(result, run)


def test_warning_of_a_short_file(tool):
    text = "p cnf 3 9\n1 0\n-1 2 0\n"
    path, run = tool.text(text)
    assert len(run.warnings) == 1
    expect_like_tool(initpro.propagate(path), run)
    assert initpro.propagate(text.encode()).warnings == [
        run.warnings[0].replace(path, "<bytes>")]


def big_instance():
    """About 24 MB of "p cnf": a read that takes a good part of a second."""
    clauses = 3_000_000
    return (b"p cnf 1000 %d\n" % clauses) + b"1 -2 3 0\n-4 5 -6 0\n" * (clauses // 2)


def test_the_interpreter_lock_is_released_while_propagating():
    data = big_instance()
    ticks = []
    done = threading.Event()

    def tick():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)
    ticker = threading.Thread(target=tick)
    ticker.start()
    time.sleep(0.02)
    started = time.perf_counter()
    result = initpro.propagate(data)
    ended = time.perf_counter()
    done.set()
    ticker.join()
    assert result.num_vars == 1000
    during = [t for t in ticks if started < t < ended]
    # With the lock held for the whole call, the ticker could not run at all
    # between its start and its end.
    assert ended - started > 0.05
    assert len(during) >= 5, (len(during), ended - started)


def test_calls_from_several_threads(rng):
    instances = [random_clauses(rng, hard=True) for _ in range(6)]
    texts = [render_2022(*i).encode() for i in instances]
    expected = [initpro.propagate(t).solution_line() for t in texts]
    wrong = []

    def work(k):
        for round_no in range(30):
            i = (round_no * 4 + k) % len(instances)
            result = initpro.propagate_clauses(instances[i][1], instances[i][0],
                                               instances[i][2]) \
                if round_no % 2 else initpro.propagate(texts[i])
            if result.solution_line() != expected[i]:
                wrong.append((k, round_no))
    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


def test_the_library_prints_nothing_and_never_exits():
    # Where the tool prints and exits with 255, the library raises and the
    # interpreter goes on.
    script = (
        "import initpro\n"
        "for data in (b'p cnf 2 2\\n1 0\\n-1 2 0\\n', b'p cnf 1 1\\nx 0\\n',\n"
        "             b'p cnf 3 9\\n1 0\\n', b'p cnf 1000010 1\\n1 0\\n', b''):\n"
        "    try:\n"
        "        initpro.propagate(data)\n"
        "    except ValueError:\n"
        "        pass\n"
        "raise SystemExit(7)\n")
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (r.returncode, r.stdout, r.stderr) == (7, "", "")


def test_out_of_memory_raises_memory_error():
    # A child interpreter whose address space leaves no room for the tables.
    script = (
        "import resource, initpro\n"
        "with open('/proc/self/status') as f:\n"
        "    size = next(int(l.split()[1]) for l in f if l.startswith('VmSize'))\n"
        "limit = (size + 32 * 1024) * 1024\n"
        "resource.setrlimit(resource.RLIMIT_AS, (limit, limit))\n"
        "try:\n"
        "    initpro.propagate(b'p cnf 1000000 19999999\\n1 0\\n-1 2 0\\n')\n"
        "except MemoryError as e:\n"
        "    print('MemoryError:', e)\n")
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("MemoryError: out of memory"), r.stdout


def test_the_module_says_how_pysat_lists_go_in():
    assert "propagate_clauses(w.soft, w.wght, w.hard)" in initpro.propagate_clauses.__doc__
    assert initpro.__version__.count(".") == 2


# Calls that a script can make of the module's types, each as an expression
# and what it comes to: the exception's name, or the repr of its value. Run
# in a child, where an abort or a crash ends the child and not pytest.
ODD_CALLS = [
    # A method of the class with None for self.
    ("Result.solution_line(None)", "TypeError"),
    ("Result.__repr__(None)", "TypeError"),
    ("Result.values.fget(None)", "TypeError"),
    ("Result.num_vars.fget(None)", "TypeError"),
    ("Result.write_reduced(None, 'x.cnf')", "TypeError"),
    ("Result.__getstate__(None)", "TypeError"),
    ("Reduced.clauses(None)", "TypeError"),
    ("Reduced.hard.fget(None)", "TypeError"),
    ("Reduced.__len__(None)", "TypeError"),
    ("Reduced.__repr__(None)", "TypeError"),
    ("Reduced.__eq__(None, None)", "NotImplemented"),
    # Objects made without a call that makes them.
    ("Result()", "TypeError"),
    ("Reduced()", "TypeError"),
    ("Result.__new__(Result).values.tolist()", "[]"),
    ("Result.__new__(Result).solution_line()", "''"),
    ("Result.__new__(Result).num_vars", "0"),
    ("Result.__new__(Result).reduced", "None"),
    ("Result.__new__(Result).write_reduced('x.cnf')", "ValueError"),
    ("Reduced.__new__(Reduced).clauses()", "[]"),
    ("Reduced.__new__(Reduced).starts.tolist()", "[0]"),
    ("Reduced.__new__(Reduced).kind", "'cnf'"),
    ("Result.__new__(int)", "TypeError"),
    ("Result.__new__(Reduced)", "TypeError"),
    ("object.__new__(Result)", "TypeError"),
    ("Result.__base__.__new__(Result)", "TypeError"),
    # pybind11's base class of both, and a class made from it alone.
    ("Result.__base__()", "TypeError"),
    ("type('Made', (Result.__base__,), {})()", "TypeError"),
    ("type('Mine', (Result,), {'__init__': lambda self: None})().num_vars", "0"),
    # copyreg's fallback for protocols 0 and 1, called by hand.
    ("copyreg._reduce_ex(result, 0)", "TypeError"),
    ("copyreg._reduce_ex(result.reduced, 1)", "TypeError"),
    # __setstate__ on an object that holds something already.
    ("result.__setstate__(result.__getstate__())", "TypeError"),
    ("result.reduced.__setstate__(result.reduced.__getstate__())", "TypeError"),
    # A literal or weight whose __index__ empties the list it is converted from.
    ("initpro.propagate_clauses(emptying_clauses([[2, 3]] * 1000))", "RuntimeError"),
    ("initpro.propagate_clauses([emptying([1] * 1000)])", "RuntimeError"),
    ("initpro.propagate_clauses([[1]] * 1000, emptying([1] * 1000))", "RuntimeError"),
]

ODD_CHILD = """
import copyreg, os, sys, tempfile, initpro
from initpro import Reduced, Result
os.chdir(tempfile.mkdtemp())
result = initpro.propagate(b"p cnf 3 2\\n1 0\\n-1 2 3 0\\n", reduced=True)

class Emptying:
    def __init__(self, items):
        self.items = items
    def __index__(self):
        self.items.clear()
        return 1

def emptying(items):
    # items, whose first item empties it
    items[0] = Emptying(items)
    return items

def emptying_clauses(clauses):
    # clauses, whose first literal empties them
    clauses[0] = [Emptying(clauses), 2]
    return clauses

for line in sys.stdin:
    try:
        outcome = repr(eval(line))
    except Exception as e:
        outcome = type(e).__name__
    print(outcome, flush=True)
"""


def test_odd_calls_raise_and_never_end_the_interpreter():
    calls = "".join(call + "\n" for call, _ in ODD_CALLS)
    r = subprocess.run([sys.executable, "-c", ODD_CHILD], input=calls, capture_output=True,
                       text=True, timeout=60)
    got = r.stdout.splitlines()
    assert r.returncode == 0, (ODD_CALLS[len(got)][0], r.returncode, r.stderr)
    assert list(zip([c for c, _ in ODD_CALLS], got)) == ODD_CALLS


# Calls every callable attribute of the objects that argv[1] names with each
# of a set of odd arguments; what they raise does not matter, only that the
# child lives to say "survived".
EVERY_CALL = """
import os, sys, tempfile, initpro
os.chdir(tempfile.mkdtemp())
result = initpro.propagate(b"p cnf 3 2\\n1 0\\n-1 2 3 0\\n", reduced=True)
objects = {
    "result": result, "reduced": result.reduced,
    "fresh result": initpro.Result.__new__(initpro.Result),
    "fresh reduced": initpro.Reduced.__new__(initpro.Reduced),
    "Result": initpro.Result, "Reduced": initpro.Reduced,
    "base": initpro.Result.__base__, "metaclass": type(initpro.Result),
    "module": initpro._initpro,
}
arguments = [(), (None,), (0,), (-1,), (2**70,), ("x",), (b"",), ((),), ([],), ({},),
             (1, 2), (initpro.Result,), (initpro.Reduced,), (result,), (result.reduced,),
             (tuple(range(12)),), (object(),)]
target = objects[sys.argv[1]]
for name in sorted(dir(target)):
    if name in ("__del__", "__delattr__", "__setattr__", "__init_subclass__"):
        continue
    try:
        attribute = getattr(target, name)
    except Exception:
        continue
    if callable(attribute):
        for args in arguments:
            try:
                attribute(*args)
            except Exception:
                pass
print("survived")
"""


@pytest.mark.parametrize("target", ["result", "reduced", "fresh result", "fresh reduced",
                                    "Result", "Reduced", "base", "metaclass", "module"])
def test_no_call_of_any_method_ends_the_interpreter(target):
    r = subprocess.run([sys.executable, "-c", EVERY_CALL, target], capture_output=True,
                       text=True, timeout=120)
    assert (r.returncode, r.stdout) == (0, "survived\n"), r.stderr[-2000:]


def test_paths_whose_bytes_are_no_utf8_are_named_as_os_fsdecode_names_them(tmp_path):
    folder = os.fsencode(tmp_path)
    short = os.fsdecode(os.path.join(folder, b"short\xff.cnf"))
    broken = os.fsdecode(os.path.join(folder, b"broken\xfe.cnf"))
    with open(short, "wb") as f:
        f.write(b"p cnf 2 3\n1 0\n")
    with open(broken, "wb") as f:
        f.write(b"p cnf 2 1\nx 0\n")
    warnings = initpro.propagate(short).warnings
    assert len(warnings) == 1 and warnings[0].startswith(short + ": ")
    with pytest.raises(ValueError) as raised:
        initpro.propagate(broken)
    assert str(raised.value).startswith(broken + ":")
    assert os.fsencode(str(raised.value)).startswith(os.fsencode(broken))
