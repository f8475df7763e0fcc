"""The reduced instance from Python: Result.reduced and Result.write_reduced
against the file that initPro --reduced writes for the same instance."""

import os
import subprocess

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
