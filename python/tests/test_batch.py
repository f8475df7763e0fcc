"""initpro-batch (python -m initpro) as a user runs it: the table and its
order, the solution files, the files in the way of its outputs (kept, by
hash, but with --force, and an instance even then), the outcomes of
instances that fail or misbehave (a worker killed in the middle of an
instance, a time limit, a memory limit), an interrupt or a kill and the
resume after it, paths with line breaks, shards (an empty one too),
--strict and the warnings column, and the command lines and settings with
which the batch cannot run."""

import csv
import errno
import fcntl
import hashlib
import io
import json
import os
import signal
import subprocess
import sys
import termios
import threading
import time

import pytest

import initpro
from conftest import BINARY, run_tool
from initpro import table, worker

# A batch that hangs fails its test instead of the suite.
BATCH_SECONDS = 120


def batch(*args, cwd, status=None, stdin=subprocess.DEVNULL):
    r = subprocess.run([sys.executable, "-m", "initpro", *map(str, args)], cwd=str(cwd),
                       capture_output=True, text=True, timeout=BATCH_SECONDS, stdin=stdin)
    if status is not None:
        assert r.returncode == status, r.stderr
    return r


def rows_of(text, form="csv"):
    """The rows of a table, without the columns that are timings."""
    if form == "csv":
        rows = list(csv.DictReader(io.StringIO(text)))
    else:
        rows = [json.loads(line) for line in text.split("\n") if line]
    return [{k: v for k, v in row.items() if not k.endswith("seconds")} for row in rows]


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


def unit_chain(n):
    """p cnf n n: x1, and x_i implies x_{i+1}; propagation sets every variable."""
    return f"p cnf {n} {n}\n1 0\n" + "".join(f"-{i} {i + 1} 0\n" for i in range(1, n))


@pytest.fixture
def instance_set(tmp_path):
    """A folder of instances of every kind and outcome, compressed and not,
    in subfolders, with a file that is not an instance beside them."""
    root = tmp_path / "set"
    write(root / "a.cnf", "p cnf 3 2\n1 0\n-1 2 0\n")
    write(root / "sub" / "b.wcnf", "p wcnf 3 3 10\n10 1 0\n5 -1 2 0\n1 -2 3 0\n")
    write(root / "sub" / "c.wcnf", "h 1 0\n3 -1 2 0\n")
    write(root / "sub" / "deep" / "d.cnf", unit_chain(50))
    write(root / "broken.cnf", "p cnf 3 2\n1 x 0\n")
    write(root / "big.cnf", "p cnf 2000000 0\n")
    write(root / "short.cnf", "p cnf 3 4\n1 0\n")
    write(root / "notes.txt", "not an instance\n")
    write(root / ".hidden.cnf", "p cnf 1 1\n1 0\n")
    subprocess.run(["xz", "-k", str(root / "sub" / "deep" / "d.cnf")], check=True)
    subprocess.run(["gzip", "-k", str(root / "a.cnf")], check=True)
    return root


EXPECTED_OUTCOMES = {
    "set/a.cnf": "ok", "set/a.cnf.gz": "ok", "set/big.cnf": "over capacity",
    "set/broken.cnf": "bad input", "set/short.cnf": "ok", "set/sub/b.wcnf": "ok",
    "set/sub/c.wcnf": "ok", "set/sub/deep/d.cnf": "ok", "set/sub/deep/d.cnf.xz": "ok",
}


def test_table_has_a_row_per_instance_in_path_order(instance_set, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    r = batch("--jobs", 3, "set", cwd=tmp_path, status=1)
    lines = r.stdout.splitlines()
    assert lines[0] == ",".join(table.COLUMNS)
    rows = list(csv.DictReader(io.StringIO(r.stdout)))
    assert {row["path"]: row["outcome"] for row in rows} == EXPECTED_OUTCOMES
    assert [row["path"] for row in rows] == sorted(EXPECTED_OUTCOMES)
    # Every figure is the module's on the same file; the failures say why.
    for row in rows:
        assert float(row["seconds"]) >= 0
        if row["outcome"] != "ok":
            assert row["kind"] == row["variables"] == ""
            assert row["message"]
            continue
        result = initpro.propagate(row["path"])
        assert row["kind"] == result.stats["kind"]
        for name in table.STATS_COLUMNS:
            if not name.endswith("seconds"):
                assert row[name] == str(result.stats[name]), (row["path"], name)
        assert row["message"] == "; ".join(result.warnings)
    by_path = {row["path"]: row for row in rows}
    assert "the header declares 4 clauses, the file holds 1" in by_path["set/short.cnf"][
        "message"]
    assert by_path["set/broken.cnf"]["message"] == \
        "set/broken.cnf:2: expected a literal, found 'x'"
    assert "MAX_VARS" in by_path["set/big.cnf"]["message"]
    assert "9 instances (9 run): 7 ok, 1 bad input, 1 over capacity; " in r.stderr


def test_stats_columns_are_the_modules_figures():
    names = list(initpro.propagate_clauses([[1]]).stats)
    assert ["kind", *table.STATS_COLUMNS] == names


def test_tables_are_the_same_whatever_the_jobs_and_format(instance_set, tmp_path):
    one = batch("--jobs", 1, "set", cwd=tmp_path, status=1)
    four = batch("-j", 4, "set", cwd=tmp_path, status=1)
    assert rows_of(one.stdout) == rows_of(four.stdout)
    jsonl = batch("--format", "jsonl", "--jobs", 2, "set", cwd=tmp_path, status=1)
    as_json = rows_of(jsonl.stdout, "jsonl")
    assert [row["path"] for row in as_json] == [row["path"] for row in rows_of(one.stdout)]
    assert [list(json.loads(line)) for line in jsonl.stdout.splitlines()] == \
        [list(table.COLUMNS)] * len(as_json)
    assert as_json[0]["variables"] == 3 and as_json[0]["message"] == ""


def test_files_and_folders_and_globs(instance_set, tmp_path):
    r = batch("--glob", "*.xz", "--glob", "sub/*.wcnf", "set", "set/notes.txt",
              "./set/a.cnf", cwd=tmp_path, status=1)
    rows = rows_of(r.stdout)
    assert [(row["path"], row["outcome"]) for row in rows] == [
        ("set/a.cnf", "ok"), ("set/notes.txt", "bad input"), ("set/sub/b.wcnf", "ok"),
        ("set/sub/c.wcnf", "ok"), ("set/sub/deep/d.cnf.xz", "ok")]


def test_solution_files_at_their_relative_paths(instance_set, tmp_path):
    batch("--solutions", "sols", "--jobs", 2, "set", "set/sub/b.wcnf", cwd=tmp_path,
          status=1)
    written = sorted(os.path.relpath(os.path.join(d, f), tmp_path / "sols")
                     for d, _, files in os.walk(tmp_path / "sols") for f in files)
    ok = [p for p, outcome in EXPECTED_OUTCOMES.items() if outcome == "ok"]
    assert written == sorted(os.path.relpath(p, "set") + ".sol" for p in ok)
    for path in ok:
        line = (tmp_path / "sols" / (os.path.relpath(path, "set") + ".sol")).read_text()
        seconds, values = line.split(" ", 1)
        assert seconds.isdigit()
        assert values == run_tool(str(tmp_path / path), str(tmp_path)).values


def test_a_solution_file_that_cannot_be_written_stops_the_batch(tmp_path):
    for name in ("a.cnf", "sub/b.cnf", "sub/c.cnf"):
        write(tmp_path / "set" / name, "p cnf 1 1\n1 0\n")
    write(tmp_path / "sols" / "sub", "a file where a folder would go\n")
    r = batch("--jobs", 1, "--solutions", "sols", "set", cwd=tmp_path, status=2)
    assert "initpro-batch: cannot write sols/sub/b.cnf.sol: File exists" in r.stderr
    assert [row["path"] for row in rows_of(r.stdout)] == ["set/a.cnf", "set/sub/b.cnf"]
    assert (tmp_path / "sols" / "a.cnf.sol").exists()


def test_two_instances_that_would_write_one_solution_file(tmp_path):
    write(tmp_path / "one" / "x.cnf", "p cnf 1 1\n1 0\n")
    write(tmp_path / "two" / "x.cnf", "p cnf 1 1\n1 0\n")
    r = batch("--solutions", "sols", "one", "two", cwd=tmp_path, status=2)
    assert "one/x.cnf and two/x.cnf would both write sols/x.cnf.sol" in r.stderr
    assert r.stdout == ""


def hashes(root):
    """{path under root: SHA-256 of its bytes} of every file under root, and
    "folder" for each folder."""
    found = {}
    for folder, subfolders, files in os.walk(root):
        for name in subfolders:
            found[os.path.relpath(os.path.join(folder, name), root)] = "folder"
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return found


@pytest.fixture
def files_in_the_way(tmp_path):
    """Instances, and beside them files a batch's outputs could land on:
    another set's instance, someone's notes where a solution would go, an
    instance and its gzip twin named as the table, a text file."""
    for name in ("set/a.cnf", "set/sub/b.cnf", "other/a.cnf", "keep.cnf"):
        write(tmp_path / name, "p cnf 2 2\n1 0\n-1 2 0\n")
    write(tmp_path / "so" / "a.cnf.sol", "my notes\n")
    write(tmp_path / "notes.txt", "not a table\n")
    subprocess.run(["gzip", "-k", str(tmp_path / "keep.cnf")], check=True)
    (tmp_path / "linked").mkdir()
    os.symlink("../set/a.cnf", tmp_path / "linked" / "a.cnf")
    return tmp_path


# What a batch would write over, and whether --force may: never one of its
# instances (by its path, or by another name of the same file).
REFUSED_TARGETS = [
    (["--reduced", "set", "--output", "o.csv", "set"], "set/a.cnf",
     "the reduced instance of set/a.cnf would overwrite the instance set/a.cnf", False),
    (["--reduced", "linked", "set"], "linked/a.cnf",
     "the reduced instance of set/a.cnf would overwrite the instance set/a.cnf", False),
    (["--solutions", "so", "set", "so/a.cnf.sol"], "so/a.cnf.sol",
     "the solution file of set/a.cnf would overwrite the instance so/a.cnf.sol", False),
    (["-o", "set/sub/../a.cnf", "set"], "set/sub/../a.cnf",
     "the table would overwrite the instance set/a.cnf", False),
    (["--reduced", "other", "set"], "other/a.cnf",
     "something other than a reduced instance that initPro wrote", True),
    (["--solutions", "so", "set"], "so/a.cnf.sol", "something other than a solution", True),
    (["--output", "keep.cnf", "set"], "keep.cnf", "so it is kept", True),
    (["--output", "keep.cnf.gz", "set"], "keep.cnf.gz", "so it is kept", True),
    (["--solutions", "new", "--output", "notes.txt", "set"], "notes.txt",
     "something other than a table that initpro-batch wrote", True),
]


@pytest.mark.parametrize("args, target, reason, forceable", REFUSED_TARGETS)
def test_files_in_the_way_are_kept_before_anything_runs(files_in_the_way, args, target,
                                                        reason, forceable):
    root = files_in_the_way
    before = hashes(root)
    r = batch(*args, cwd=root, status=2)
    line = r.stderr.splitlines()[-1]
    assert line.startswith(f"initpro-batch: {target}: ") and reason in line
    assert "instances (" not in r.stderr and r.stdout == ""
    assert hashes(root) == before
    forced = batch("--force", *args, cwd=root, status=0 if forceable else 2)
    after = hashes(root)
    if forceable:
        assert after.pop(target) != before.pop(target)
        assert "2 instances (2 run): 2 ok" in forced.stderr
    else:
        assert forced.stderr.splitlines()[-1] == line
    assert {name: after[name] for name in before} == before


def write_when_read(path, text):
    """Opens the FIFO at path as soon as a reader does, writes text, waits
    until it has been read and closes it, so that the reader gets text and
    then the end of the file. The worker opens an instance once to learn
    whether it can, and then again to read it: text written while no one
    reads it fails, and is written again to the reader that comes next."""
    data = text.encode()
    while True:
        fd = os.open(path, os.O_WRONLY)
        try:
            try:
                worker.write_all(fd, data)
            except BrokenPipeError:
                continue
            while True:
                buffered = fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0")
                if int.from_bytes(buffered, sys.byteorder) == 0:
                    return
                time.sleep(0.01)
        finally:
            os.close(fd)


@pytest.mark.parametrize("force", [False, True])
def test_a_file_that_appears_in_the_way_costs_only_its_write(tmp_path, force):
    for name in ("a.cnf", "c.cnf"):
        write(tmp_path / "set" / name, "p cnf 1 1\n1 0\n")
    fifo(tmp_path / "set" / "b.cnf")
    with subprocess.Popen([sys.executable, "-m", "initpro", "--jobs", "1", "--progress",
                           "lines", "--solutions", "sols", "-o", "out.csv", "set"] +
                          ["--force"] * force,
                          cwd=str(tmp_path), stderr=subprocess.PIPE,
                          text=True) as batch_process:
        try:
            assert "[1/3] set/a.cnf: ok" in batch_process.stderr.readline()
            # b.cnf runs once the FIFO gets a writer: after the batch looked
            # at sols/b.cnf.sol, which only now appears.
            write(tmp_path / "sols" / "b.cnf.sol", "not a solution\n")
            before = hashes(tmp_path / "sols")
            write_when_read(tmp_path / "set" / "b.cnf", "p cnf 2 1\n-2 0\n")
            err = batch_process.communicate(timeout=BATCH_SECONDS)[1]
        finally:
            batch_process.kill()
    rows = rows_of((tmp_path / "out.csv").read_text())
    assert [(row["path"], row["outcome"]) for row in rows] == [
        ("set/a.cnf", "ok"), ("set/b.cnf", "ok"), ("set/c.cnf", "ok")]
    assert sorted(hashes(tmp_path / "sols")) == ["a.cnf.sol", "b.cnf.sol", "c.cnf.sol"]
    if force:
        assert batch_process.returncode == 0, err
        assert rows[1]["message"] == ""
        assert (tmp_path / "sols" / "b.cnf.sol").read_text().endswith(" 2 0 ")
        return
    assert batch_process.returncode == 2, err
    assert err.splitlines()[-1] == (
        "initpro-batch: 1 file in the way kept, not written over: sols/b.cnf.sol: this file "
        "holds something other than a solution, so it is kept: it begins 'not a solution"
        "\\x0a'; --force replaces them")
    assert hashes(tmp_path / "sols")["b.cnf.sol"] == before["b.cnf.sol"]
    assert rows[1]["message"].startswith("sols/b.cnf.sol: this file holds something other "
                                         "than a solution, so it is kept")
    assert rows[1]["message"].endswith("; the solution was not written")


@pytest.mark.skipif(hasattr(initpro.Result, "write_reduced"),
                    reason="the module writes reduced instances")
def test_reduced_needs_a_module_that_writes_them(instance_set, tmp_path):
    r = batch("--reduced", "red", "set", cwd=tmp_path, status=2)
    assert "--reduced: this build of initpro cannot write reduced instances" in r.stderr


@pytest.mark.skipif(not hasattr(initpro.Result, "write_reduced"),
                    reason="this module writes no reduced instances yet")
def test_reduced_instances_at_their_relative_paths(instance_set, tmp_path, monkeypatch):
    # A reduced instance is written plain, so d.cnf.xz beside d.cnf would
    # write the same file (a usage error): the twin goes first.
    (instance_set / "sub" / "deep" / "d.cnf.xz").unlink()
    batch("--reduced", "red", "set/sub", cwd=tmp_path, status=0)
    # The file's comments name the instance as the batch was given it.
    monkeypatch.chdir(tmp_path)
    for name in ("b.wcnf", "c.wcnf", "deep/d.cnf"):
        reduced = tmp_path / "red" / name
        expected = tmp_path / "expected"
        initpro.propagate("set/sub/" + name, reduced=True).write_reduced(str(expected))
        assert reduced.read_bytes() == expected.read_bytes(), name


def fifo(path):
    """An instance that never arrives: reading it waits until it is killed."""
    path.parent.mkdir(parents=True, exist_ok=True)
    os.mkfifo(path)
    return path


def writer_once_read(path):
    """Opens the FIFO at path for writing as soon as a reader has opened it,
    without blocking: None while no one reads it. The reader's open then
    returns and its reads wait, since nothing is ever written."""
    try:
        return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    except OSError as error:
        if error.errno == errno.ENXIO:
            return None
        raise


def children_of(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(p) for p in f.read().split()]


def wait_for(condition, what, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, f"no {what} after {seconds} s"
        time.sleep(0.05)


def test_worker_killed_in_the_middle_of_an_instance(tmp_path):
    for name in ("a.cnf", "c.cnf"):
        write(tmp_path / "set" / name, "p cnf 1 1\n1 0\n")
    fifo(tmp_path / "set" / "b.cnf")
    with subprocess.Popen([sys.executable, "-m", "initpro", "--jobs", "1", "--progress",
                           "lines", "set"], cwd=str(tmp_path), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True) as batch_process:
        try:
            first = batch_process.stderr.readline()
            assert "[1/3] set/a.cnf: ok" in first
            # Once the one worker reads b.cnf, it is in the middle of that
            # instance. (The line above comes before b.cnf is handed out: a
            # worker killed then would die idle, and b.cnf go to a new one.)
            held = []
            wait_for(lambda: held.append(writer_once_read(tmp_path / "set" / "b.cnf"))
                     or held[-1] is not None, "reader of b.cnf")
            (worker_pid,) = children_of(batch_process.pid)
            os.kill(worker_pid, signal.SIGSEGV)
            out, err = batch_process.communicate(timeout=BATCH_SECONDS)
            os.close(held[-1])
        finally:
            # A failure above must not leave the batch waiting on its worker.
            batch_process.kill()
    assert batch_process.returncode == 1, err
    rows = rows_of(out)
    assert [(row["path"], row["outcome"]) for row in rows] == [
        ("set/a.cnf", "ok"), ("set/b.cnf", "crashed"), ("set/c.cnf", "ok")]
    assert rows[1]["message"] == "the worker running it was killed by signal 11 (SIGSEGV)"


def test_time_limit(tmp_path):
    write(tmp_path / "set" / "a.cnf", "p cnf 1 1\n1 0\n")
    fifo(tmp_path / "set" / "b.cnf")
    write(tmp_path / "set" / "c.cnf", "p cnf 1 1\n1 0\n")
    # The FIFO never gets a writer, so its instance runs out of time however
    # long the limit; the limit is long enough that the small instances end
    # within it on a loaded machine too.
    r = batch("--timeout", "3", "--jobs", 2, "set", cwd=tmp_path, status=1)
    rows = list(csv.DictReader(io.StringIO(r.stdout)))
    assert [(row["path"], row["outcome"]) for row in rows] == [
        ("set/a.cnf", "ok"), ("set/b.cnf", "timed out"), ("set/c.cnf", "ok")]
    assert rows[1]["message"] == "still running after 3 seconds: killed"
    assert float(rows[1]["seconds"]) >= 3


SMALLEST_MEMORY = """
import sys
from initpro import worker
low, high = 0, 1 << 14
while high - low > 1:
    middle = (low + high) // 2
    outcome = worker.run_isolated(worker.Task(sys.argv[1], memory=middle))["outcome"]
    assert outcome in ("ok", "out of memory"), outcome
    low, high = (low, middle) if outcome == "ok" else (middle, high)
print(high)
"""


def smallest_memory_that_runs(path):
    """The least --memory, in MiB, with which path runs ok: found in a
    process that, as the batch, has not run an instance itself."""
    r = subprocess.run([sys.executable, "-c", SMALLEST_MEMORY, str(path)],
                       capture_output=True, text=True, timeout=BATCH_SECONDS)
    assert r.returncode == 0, r.stderr
    return int(r.stdout)


def test_memory_limit_is_per_instance(tmp_path):
    small = write(tmp_path / "set" / "a.cnf", "p cnf 1 1\n1 0\n")
    write(tmp_path / "set" / "c.cnf", "p cnf 2 1\n-2 0\n")
    # Some megabytes of clauses take more memory than a one-clause instance.
    write(tmp_path / "set" / "b.cnf", unit_chain(400000))
    enough = smallest_memory_that_runs(small) + 4
    r = batch("--memory", enough, "--jobs", 1, "set", cwd=tmp_path, status=1)
    rows = list(csv.DictReader(io.StringIO(r.stdout)))
    assert [(row["path"], row["outcome"]) for row in rows] == [
        ("set/a.cnf", "ok"), ("set/b.cnf", "out of memory"), ("set/c.cnf", "ok")]
    assert "out of memory" in rows[1]["message"]
    batch("--memory", 1 << 14, "set", cwd=tmp_path, status=0)


@pytest.mark.parametrize("number, status", [(signal.SIGINT, 130), (signal.SIGTERM, 143),
                                            (signal.SIGKILL, -signal.SIGKILL)])
def test_interrupt_leaves_whole_rows_and_resume_completes_them(tmp_path, number, status):
    names = [f"{letter}{i}.cnf" for letter in "az" for i in range(4)]  # and m.cnf
    for i, name in enumerate(names):
        write(tmp_path / "set" / name, unit_chain(i + 2))
    # m.cnf never gets a writer: its worker waits until the batch ends, and
    # the z rows finish after it in path order but before it in time.
    waiting = fifo(tmp_path / "set" / "m.cnf")
    command = [sys.executable, "-m", "initpro", "--jobs", "2", "--progress", "lines",
               "--output", "out.csv", "set"]
    with subprocess.Popen(command, cwd=str(tmp_path), stderr=subprocess.PIPE,
                          text=True) as batch_process:
        try:
            for _ in names:
                assert ": ok" in batch_process.stderr.readline()
            batch_process.send_signal(number)
            err = batch_process.communicate(timeout=BATCH_SECONDS)[1]
        finally:
            batch_process.kill()
    assert batch_process.returncode == status, err
    cut = (tmp_path / "out.csv").read_text()
    assert cut.endswith("\n")
    # A batch killed outright has no time to sort its rows, but keeps them.
    paths = [row["path"] for row in rows_of(cut)]
    if number == signal.SIGKILL:
        paths.sort()
    else:
        assert "interrupted, 1 not run" in err
    assert paths == sorted(f"set/{n}" for n in names)

    os.unlink(waiting)
    write(waiting, "p cnf 1 1\n-1 0\n")
    r = batch("--resume", "--output", "out.csv", "--progress", "lines", "set", cwd=tmp_path,
              status=0)
    assert "[1/1] set/m.cnf: ok" in r.stderr
    assert "9 instances (1 run, 8 kept from the output)" in r.stderr
    whole = batch("set", cwd=tmp_path, status=0).stdout
    resumed = (tmp_path / "out.csv").read_text()
    assert rows_of(resumed) == rows_of(whole)
    # The kept rows are kept as they were, timings and all.
    assert set(cut.splitlines()) <= set(resumed.splitlines())
    # Nothing left to run: the output stays as it is.
    batch("--resume", "--output", "out.csv", "set", cwd=tmp_path, status=0)
    assert (tmp_path / "out.csv").read_text() == resumed


def test_resume_in_json_lines_and_without_an_output_yet(instance_set, tmp_path):
    batch("--resume", "--format", "jsonl", "-o", "out.jsonl", "set/sub", cwd=tmp_path,
          status=0)
    first = (tmp_path / "out.jsonl").read_text()
    assert len(first.splitlines()) == 4
    # A row cut short (as by a kill in the middle of a write) is run again.
    lines = first.splitlines(keepends=True)
    (tmp_path / "out.jsonl").write_text("".join(lines[:2]) + lines[2][:10])
    r = batch("--resume", "--format", "jsonl", "-o", "out.jsonl", "set/sub", cwd=tmp_path,
              status=0)
    assert "(2 run, 2 kept from the output)" in r.stderr
    assert rows_of((tmp_path / "out.jsonl").read_text(), "jsonl") == rows_of(first, "jsonl")


# File names a table must carry through a resume: a line break, a carriage
# return, a separator and a quote, Unicode line separators, bytes that are
# not UTF-8. The one with a line break sorts last, so that a table cut short
# ends inside its row.
AWKWARD_NAMES = [b"c\rd.cnf", b"e,\"f.cnf", b"g\xe2\x80\xa8h.cnf", b"i\xffj.cnf",
                 b"k\x85l.cnf", b"z\nlast.cnf"]


@pytest.mark.parametrize("form", table.FORMATS)
def test_resume_reads_paths_with_line_breaks_and_drops_a_row_cut_short(tmp_path, form):
    for name in AWKWARD_NAMES:
        (tmp_path / "set").mkdir(exist_ok=True)
        with open(os.path.join(bytes(tmp_path / "set"), name), "wb") as f:
            f.write(b"p cnf 1 1\n1 0\n")
    out = tmp_path / f"out.{form}"
    batch("--format", form, "-o", out, "set", cwd=tmp_path, status=0)
    whole = out.read_bytes()
    r = batch("--resume", "--format", form, "-o", out, "set", cwd=tmp_path, status=0)
    assert f"{len(AWKWARD_NAMES)} instances (0 run, {len(AWKWARD_NAMES)} kept" in r.stderr
    assert out.read_bytes() == whole
    # Cut inside the last row: in its path after the line break, or just
    # before the row's own line break.
    last_row = whole.rindex(b"last.cnf")
    for cut in (last_row, len(whole) - 1):
        out.write_bytes(whole[:cut])
        r = batch("--resume", "--format", form, "-o", out, "set", cwd=tmp_path, status=0)
        assert f"(1 run, {len(AWKWARD_NAMES) - 1} kept from the output)" in r.stderr
        text = out.read_bytes().decode(errors="surrogateescape")
        assert sorted(row["path"] for row in rows_of(text, form)) == sorted(
            "set/" + os.fsdecode(name) for name in AWKWARD_NAMES)
        assert rows_of(text, form) == rows_of(whole.decode(errors="surrogateescape"), form)


def test_an_output_that_is_not_a_regular_file_gets_the_table_once(instance_set, tmp_path):
    out = fifo(tmp_path / "table")
    read = []
    reader = threading.Thread(target=lambda: read.append(out.read_text()), daemon=True)
    reader.start()
    batch("--jobs", 3, "-o", "table", "set", cwd=tmp_path, status=1)
    reader.join(BATCH_SECONDS)
    assert rows_of(read[0]) == rows_of(batch("set", cwd=tmp_path, status=1).stdout)
    assert out.is_fifo()


@pytest.mark.parametrize("form, output, expected", [
    ("csv", None, table.header_line("csv")),
    ("jsonl", None, ""),
    ("csv", "out.csv", table.header_line("csv")),
    ("jsonl", "out.jsonl", ""),
])
def test_an_empty_shard_is_a_table_without_rows(tmp_path, form, output, expected):
    for name in ("a.cnf", "b.cnf"):
        write(tmp_path / "set" / name, "p cnf 1 1\n1 0\n")
    args = ["--format", form, "--shard", "1/5", "set"] + (["-o", output] if output else [])
    r = batch(*args, cwd=tmp_path, status=0)
    assert (r.stdout if output is None else (tmp_path / output).read_text()) == expected
    assert "0 instances (0 run): none" in r.stderr
    assert r.stderr.count("\n") == 1


def test_warnings_column_and_strict(tmp_path):
    files = {"clean.cnf": "p cnf 2 1\n1 0\n", "short.cnf": "p cnf 3 4\n1 0\n",
             "two.cnf": "p pcnf 3 1\n1 0\n2 0\n", "broken.cnf": "p cnf 3 2\n1 x 0\n"}
    for name, text in files.items():
        write(tmp_path / "set" / name, text)
    paths = ["missing.cnf"] + [f"set/{name}" for name in sorted(files)]
    plain = {row["path"]: row for row in rows_of(batch(*paths, cwd=tmp_path, status=1).stdout)}
    strict = batch("--strict", "--solutions", "sols", *paths, cwd=tmp_path, status=1)
    assert "5 instances (5 run): 1 ok, 3 bad input, 1 cannot open" in strict.stderr
    strict = {row["path"]: row for row in rows_of(strict.stdout)}
    counts = set()
    for path in paths:
        row = strict[path]
        if plain[path]["outcome"] != "ok":
            # Not read: no count, and --strict changes nothing.
            assert plain[path]["warnings"] == "" and row == plain[path]
            continue
        warnings = initpro.propagate(str(tmp_path / path)).warnings
        counts.add(len(warnings))
        assert plain[path]["warnings"] == row["warnings"] == str(len(warnings))
        solution = tmp_path / "sols" / (os.path.basename(path) + ".sol")
        if warnings:
            assert row == dict(plain[path], outcome="bad input", kind="",
                               **dict.fromkeys(table.STATS_COLUMNS[:11], ""))
            assert not solution.exists()
        else:
            assert row == plain[path] and solution.exists()
    assert counts == {0, 1, 2}
    one = batch("--strict", "set/short.cnf", cwd=tmp_path, status=1)
    assert "initpro-batch: 1 instance (1 run): 1 bad input; " in one.stderr


def test_shards_add_up_to_the_whole_table(instance_set, tmp_path):
    whole = batch("set", cwd=tmp_path, status=1).stdout
    parts = [batch("--shard", f"{k}/4", "set", cwd=tmp_path) for k in range(1, 5)]
    header = whole.splitlines()[0]
    joined = [header]
    for part in parts:
        assert part.returncode in (0, 1), part.stderr
        lines = part.stdout.splitlines()
        assert lines[0] == header
        joined += lines[1:]
    assert rows_of("\n".join(joined) + "\n") == rows_of(whole)
    assert all(len(p.stdout.splitlines()) >= 3 for p in parts)  # 9 paths in 4 parts


@pytest.mark.parametrize("args, message", [
    (["--jobs", "0", "set"], "argument -j/--jobs: '0' must be above 0"),
    (["--shard", "3/2", "set"], "'3/2': K must be between 1 and N"),
    (["--shard", "x", "set"], "'x' is not K/N"),
    (["--timeout", "-1", "set"], "argument --timeout: '-1' must be above 0"),
    (["--format", "xml", "set"], "invalid choice: 'xml'"),
    (["--resume", "set"], "--resume needs --output FILE"),
    (["--resume", "-o", "/dev/null", "set"], "--resume needs --output FILE, a regular file"),
    (["empty"], "empty: no instance files in this folder"),
    (["empty"], "no instances to run"),
    (["--shard", "1/2", "empty"], "no instances to run"),
    (["-o", "missing/out.csv", "set"], "missing/out.csv: cannot open the table: "
                                       "No such file or directory"),
    (["--resume", "-o", "set/notes.txt", "set"],
     "set/notes.txt: the first line is not the header of a csv table"),
    (["--resume", "-o", "old.csv", "set"],
     "old.csv: a table of an earlier initpro-batch, without the warnings column"),
    (["--solutions", "set/notes.txt", "set"],
     "--solutions set/notes.txt: cannot create the folder: File exists"),
    ([], "the following arguments are required: PATH"),
    (["--solutions", "sols", "-o", "sols/a.cnf.sol", "set"],
     "the table and set/a.cnf would both write sols/a.cnf.sol"),
])
def test_batches_that_cannot_run(instance_set, tmp_path, args, message):
    (tmp_path / "empty").mkdir()
    write(tmp_path / "old.csv", ",".join(table.WITHOUT_WARNINGS) + "\n")
    r = batch(*args, cwd=tmp_path, status=2)
    assert message in r.stderr
    assert "Traceback" not in r.stderr
    assert r.stdout == ""


def test_an_argument_without_instances_is_not_all_ok(instance_set, tmp_path):
    (tmp_path / "empty").mkdir()
    r = batch("set/sub", "empty", "missing.cnf", cwd=tmp_path, status=1)
    assert "initpro-batch: empty: no instance files in this folder" in r.stderr
    rows = rows_of(r.stdout)
    assert rows[0] == dict(rows[0], path="missing.cnf", outcome="cannot open",
                           message="missing.cnf: cannot open the instance file: "
                                   "No such file or directory")
    assert [row["outcome"] for row in rows[1:]] == ["ok"] * 4
    assert batch("set/sub", cwd=tmp_path, status=0).stdout


def test_help_names_every_option_and_outcome(tmp_path):
    text = batch("--help", cwd=tmp_path, status=0).stdout
    for word in ("--jobs", "--output", "--format", "--glob", "--solutions", "--reduced",
                 "--hash", "--strict", "--force", "--timeout", "--memory", "--resume", "--progress",
                 "--shard", "--dask", "--version", "exit status", *worker.OUTCOMES,
                 *table.COLUMNS):
        assert word in text, word
    assert batch("--version", cwd=tmp_path, status=0).stdout == \
        f"initpro-batch {initpro.__version__}\n"


def test_progress_bar_on_a_terminal_and_nothing_otherwise(tmp_path):
    pytest.importorskip("tqdm")
    import pty
    for i in range(3):
        write(tmp_path / "set" / f"{i}.cnf", unit_chain(i + 2))
    quiet = batch("set", cwd=tmp_path, status=0)
    assert quiet.stderr == "initpro-batch: 3 instances (3 run): 3 ok; " + \
        quiet.stderr.split("ok; ", 1)[1]
    leader, follower = pty.openpty()
    try:
        r = subprocess.run([sys.executable, "-m", "initpro", "set"], cwd=str(tmp_path),
                           stdout=subprocess.PIPE, stderr=follower, text=True,
                           timeout=BATCH_SECONDS)
        os.close(follower)
        follower = None
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 1 << 16)
            except OSError:  # the terminal's other end has closed
                break
            if not chunk:
                break
            shown += chunk
    finally:
        os.close(leader)
        if follower is not None:
            os.close(follower)
    assert r.returncode == 0
    assert rows_of(r.stdout) == rows_of(quiet.stdout)
    text = shown.decode(errors="replace")
    assert "3/3" in text and "instance/s" in text, text


def test_library_page_shows_the_table_as_it_is():
    from test_readme import ROOT
    with open(os.path.join(ROOT, "doc", "library.md")) as f:
        text = f.read()
    section = text[text.index("## A whole benchmark set: initpro-batch"):]
    end = section.find("\n## ")
    section = section[:end] if end >= 0 else section
    assert ",".join(table.COLUMNS) + "\n" in section
    for outcome in worker.OUTCOMES:
        assert f"`{outcome}`" in section


def test_proofs_are_the_tools_and_a_weighted_instance_has_none(tmp_path):
    root = tmp_path / "set"
    write(root / "a.cnf", "p cnf 3 3\n1 0\n-1 2 0\n-2 3 0\n")
    write(root / "sub" / "r.cnf", "p cnf 2 3\n1 0\n2 0\n-1 -2 0\n")
    write(root / "sub" / "w.wcnf", "p wcnf 2 2 9\n9 1 0\n3 -1 2 0\n")
    before = {p: hashlib.sha256(p.read_bytes()).hexdigest() for p in root.rglob("*")
              if p.is_file()}
    batch("--proofs", "proofs", "--reduced", "reduced", "-o", "t.csv", "set", cwd=tmp_path,
          status=0)
    rows = {row["path"]: row for row in rows_of((tmp_path / "t.csv").read_text())}
    for name in ("a.cnf", "sub/r.cnf"):
        tool = tmp_path / "tool.drat"
        if tool.exists():
            tool.unlink()
        done = subprocess.run([BINARY, "--reduced", str(tmp_path / "tool.cnf"), "--proof", str(tool),
                               str(root / name), str(tmp_path / "tool.sol")],
                              capture_output=True)
        assert done.returncode == 0, done.stdout
        assert (tmp_path / "proofs" / (name + ".drat")).read_bytes() == tool.read_bytes()
    assert not (tmp_path / "proofs" / "sub" / "w.wcnf.drat").exists()
    assert "no proof" in rows["set/sub/w.wcnf"]["message"]
    # Run again: the batch's own traces are replaced; a file in the way is not.
    batch("--proofs", "proofs", "-o", "t.csv", "set", cwd=tmp_path, status=0)
    write(tmp_path / "proofs" / "a.cnf.drat", "notes\n")
    r = batch("--proofs", "proofs", "-o", "t2.csv", "set", cwd=tmp_path, status=2)
    assert "a clausal trace" in r.stderr
    assert (tmp_path / "proofs" / "a.cnf.drat").read_text() == "notes\n"
    assert before == {p: hashlib.sha256(p.read_bytes()).hexdigest() for p in root.rglob("*")
                      if p.is_file()}
