"""The instance hash: Result.hash on every shared instance against a few
lines of Python that take the clause text apart on their own, the tool's
--hash line, the compressed twins, pickling, and initpro-batch's hash column
and its count of duplicates, on new tables and on resumed older ones."""

import bz2
import csv
import gzip
import hashlib
import io
import lzma
import os
import pickle
import re
import subprocess

import pytest

import initpro
from conftest import BINARY, shared_instances
from test_batch import batch, write
from initpro import table

SHARED = shared_instances()


def decoded(data):
    """The text of an instance file, decompressed by its magic number."""
    if data[:2] == b"\x1f\x8b":
        return gzip.decompress(data)
    if data[:3] == b"BZh":
        return bz2.decompress(data)
    if data[:6] == b"\xfd7zXZ\x00":
        return lzma.decompress(data)
    if data[:4] == b"\x28\xb5\x2f\xfd":
        return subprocess.run(["zstd", "-dc"], input=data, capture_output=True,
                              check=True).stdout
    return data


def reference_hash(data):
    """The MD5 of the declared clauses of a "p cnf" file: each literal token
    as written and a blank, then 0, clauses joined by a blank, comments left
    out; None for any other header (a weighted instance)."""
    lines = decoded(data).split(b"\n")
    at = next((i for i, line in enumerate(lines) if line.startswith(b"p")), None)
    header = [] if at is None else lines[at].split()
    if header[1:2] != [b"cnf"] or len(header) != 4:
        return None
    declared, clauses, clause = int(header[3]), [], []
    for line in lines[at + 1:]:
        for token in line.split():
            if len(clauses) == declared or token.startswith(b"c"):
                break
            if int(token) == 0:
                clauses.append(b" ".join(clause + [b"0"]))
                clause = []
            else:
                clause.append(token)
    return hashlib.md5(b" ".join(clauses)).hexdigest()


def tool_hash(path, tmp_path):
    """The hash the tool's --hash line gives, None for 'none'."""
    r = subprocess.run([BINARY, "--hash", str(path), str(tmp_path / "out.sol")],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stdout + r.stderr
    found = [line[len("c hash: "):] for line in r.stderr.splitlines()
             if line.startswith("c hash: ")]
    assert len(found) == 1, r.stderr
    return None if found[0] == "none" else found[0]


@pytest.mark.skipif(not SHARED, reason="no shared instances")
@pytest.mark.parametrize("name,path", SHARED, ids=[n for n, _ in SHARED])
def test_every_shared_instance_hashes_as_its_clause_text(name, path, tmp_path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        result = initpro.propagate(path, hash=True)
    except ValueError:
        pytest.skip("an instance the tool rejects has no hash")
    expected = reference_hash(data)
    assert result.hash == expected
    assert initpro.propagate(data, hash=True).hash == expected
    assert tool_hash(path, tmp_path) == expected
    assert initpro.propagate(path).hash is None
    # A file named by its hash in the Global Benchmark Database hashes so.
    named = re.match(r"([0-9a-f]{32})-", os.path.basename(path))
    if named:
        assert result.hash == named.group(1)


@pytest.mark.skipif(not SHARED, reason="no shared instances")
def test_a_plain_file_and_its_compressed_twins_hash_the_same(tmp_path):
    plain = [path for name, path in SHARED if name.startswith("cnf/")]
    for path in plain:
        try:
            hashed = initpro.propagate(path, hash=True).hash
        except ValueError:
            continue
        for command, suffix in ((["xz", "-k", "-c"], ".xz"), (["gzip", "-c"], ".gz"),
                                (["bzip2", "-c"], ".bz2"), (["zstd", "-q", "-c"], ".zst")):
            twin = tmp_path / (os.path.basename(path) + suffix)
            with open(twin, "wb") as out:
                subprocess.run(command + [path], stdout=out, check=True)
            assert initpro.propagate(twin, hash=True).hash == hashed, (path, suffix)


def test_white_space_and_comments_do_not_change_it(tmp_path):
    one = initpro.propagate(b"p cnf 3 2\n1 -2 0\n2 3 0\n", hash=True)
    other = initpro.propagate(b"c made by hand\np cnf 3 2\n1\t-2\r\n0 c x\n 2 3 0\n",
                              hash=True)
    assert one.hash == other.hash == hashlib.md5(b"1 -2 0 2 3 0").hexdigest()
    assert initpro.propagate(b"p cnf 3 2\n+1 -2 0\n2 3 0\n", hash=True).hash != one.hash


def test_the_hash_pickles_and_older_states_load():
    result = initpro.propagate(b"p cnf 3 2\n1 -2 0\n2 3 0\n", hash=True)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(result, protocol)).hash == result.hash
    state = result.__getstate__()
    assert state[-1] == result.hash
    # The states of earlier versions: without the hash, and without the proof.
    for older in (state[:7], state[:5], state[:4]):
        loaded = initpro.Result.__new__(initpro.Result)
        loaded.__setstate__(older)
        assert loaded.hash is None
        assert list(loaded.values) == list(result.values)
    broken = initpro.Result.__new__(initpro.Result)
    with pytest.raises(ValueError, match="not the state of a pickled initpro.Result"):
        broken.__setstate__(state[:7] + (5,))


def hashed_set(root):
    """Instances of which three are the same as another: a twin by
    compression, one by white space and comments, one copied; and two of
    whose kinds have no hash."""
    write(root / "a.cnf", "p cnf 3 2\n1 -2 0\n2 3 0\n")
    write(root / "sub" / "a-again.cnf", "c the same\np cnf 3 2\n1 -2 0 2\n3 0\n")
    write(root / "sub" / "copy.cnf", (root / "a.cnf").read_text())
    write(root / "b.cnf", "p cnf 2 1\n1 2 0\n")
    write(root / "w.wcnf", "p wcnf 2 1 9\n9 1 0\n")
    write(root / "w2.wcnf", "p wcnf 2 1 9\n9 1 0\n")
    subprocess.run(["xz", "-k", str(root / "b.cnf")], check=True)


def test_the_batch_hash_column_and_its_duplicates(tmp_path):
    hashed_set(tmp_path / "set")
    r = batch("--hash", "set", cwd=tmp_path, status=0)
    rows = {row["path"]: row for row in csv.DictReader(io.StringIO(r.stdout))}
    assert len(rows) == 7
    for path, row in rows.items():
        expected = reference_hash((tmp_path / path).read_bytes())
        assert row["hash"] == (expected or ""), path
        assert row["hash"] == (initpro.propagate(str(tmp_path / path), hash=True).hash
                               or "")
    assert rows["set/b.cnf"]["hash"] == rows["set/b.cnf.xz"]["hash"] != ""
    assert "7 ok; 3 duplicates; " in r.stderr
    # Without --hash the column is empty and the summary counts none.
    plain = batch("set", cwd=tmp_path, status=0)
    assert all(row["hash"] == "" for row in csv.DictReader(io.StringIO(plain.stdout)))
    assert "duplicate" not in plain.stderr
    jsonl = batch("--hash", "--format", "jsonl", "set", cwd=tmp_path, status=0)
    assert "3 duplicates" in jsonl.stderr
    assert '"hash": null' in jsonl.stdout  # the weighted ones


def test_resume_reads_a_table_without_the_hash_column(tmp_path):
    hashed_set(tmp_path / "set")
    full = batch("--hash", "-o", "new.csv", "set", cwd=tmp_path, status=0)
    assert "3 duplicates" in full.stderr
    rows = list(csv.DictReader(io.StringIO((tmp_path / "new.csv").read_text())))
    # The table an earlier batch wrote of the first four rows: no hash column.
    older = [c for c in table.COLUMNS if c != "hash"]
    text = ",".join(older) + "\n" + "".join(
        ",".join(table.csv_field(row[c]) for c in older) + "\n" for row in rows[:4])
    write(tmp_path / "old.csv", text)
    r = batch("--hash", "--resume", "-o", "old.csv", "set", cwd=tmp_path, status=0)
    assert "(3 run, 4 kept from the output)" in r.stderr
    resumed = list(csv.DictReader(io.StringIO((tmp_path / "old.csv").read_text())))
    assert list(resumed[0]) == list(table.COLUMNS)
    assert [row["path"] for row in resumed] == [row["path"] for row in rows]
    # The kept rows have no hash; those run now have theirs.
    assert [row["hash"] for row in resumed[:4]] == [""] * 4
    assert [row["hash"] for row in resumed[4:]] == [row["hash"] for row in rows[4:]]
    # The older JSON lines too.
    import json
    lines = [json.dumps({c: row[c] for c in older}) + "\n" for row in rows[:2]]
    write(tmp_path / "old.jsonl", "".join(lines))
    r = batch("--hash", "--resume", "--format", "jsonl", "-o", "old.jsonl", "set",
              cwd=tmp_path, status=0)
    assert "(5 run, 2 kept from the output)" in r.stderr
    objects = [json.loads(line) for line in (tmp_path / "old.jsonl").read_text().split("\n")
               if line]
    assert [list(o) for o in objects] == [list(table.COLUMNS)] * 7


def test_the_report_reads_a_table_with_the_hash_column(tmp_path):
    pytest.importorskip("pandas")
    pytest.importorskip("matplotlib")
    hashed_set(tmp_path / "set")
    batch("--hash", "-o", "t.csv", "set", cwd=tmp_path, status=0)
    r = batch("report", "t.csv", "-o", "t.html", cwd=tmp_path, status=0)
    page = (tmp_path / "t.html").read_text()
    assert "7 instances from 1 table: 7 ok." in page
    assert "Every row of every table was read." in page
