"""initpro-batch --dask on a local Dask cluster: a scheduler and two worker
processes on the loopback address, started and stopped by the test (and
bounded in time), whose workers import the package as the batch does. The
table must be the local run's, misbehaving instances included."""

import json
import os
import signal
import subprocess
import sys
import time

import pytest

from test_batch import BATCH_SECONDS, batch, fifo, rows_of, unit_chain, write

pytestmark = pytest.mark.dask
distributed = pytest.importorskip("distributed")

START_SECONDS = 60


def start(command, log):
    return subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True)


def stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    where = tmp_path_factory.mktemp("dask")
    scheduler_file = where / "scheduler.json"
    log = open(where / "cluster.log", "w")
    processes = []
    try:
        processes.append(start([sys.executable, "-m", "distributed.cli.dask_scheduler",
                                "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                "--scheduler-file", str(scheduler_file)], log))
        deadline = time.monotonic() + START_SECONDS
        while not scheduler_file.exists() or not scheduler_file.read_text():
            assert time.monotonic() < deadline, (where / "cluster.log").read_text()
            assert processes[0].poll() is None, (where / "cluster.log").read_text()
            time.sleep(0.1)
        address = json.loads(scheduler_file.read_text())["address"]
        processes.append(start([sys.executable, "-m", "distributed.cli.dask_worker",
                                "--nworkers", "2", "--nthreads", "1", "--no-dashboard",
                                "--host", "127.0.0.1", "--death-timeout", "60",
                                "--scheduler-file", str(scheduler_file)], log))
        with distributed.Client(address, timeout=START_SECONDS) as client:
            client.wait_for_workers(2, timeout=START_SECONDS)
        yield address
    finally:
        for process in reversed(processes):
            stop(process)
        log.close()


def test_dask_run_writes_the_local_table(cluster, tmp_path):
    for i in range(6):
        write(tmp_path / "set" / f"i{i}.cnf", unit_chain(i + 2))
    write(tmp_path / "set" / "sub" / "w.wcnf", "h 1 0\n3 -1 2 0\n")
    write(tmp_path / "set" / "broken.cnf", "p cnf 3 2\n1 x 0\n")
    fifo(tmp_path / "set" / "never.cnf")
    # Long enough for the small instances on a loaded machine; the FIFO never
    # gets a writer, so it runs out of time whatever the limit.
    common = ("--timeout", "5", "--format", "jsonl", "set")
    local = batch("--jobs", 2, "--solutions", "local", *common, cwd=tmp_path, status=1)
    remote = batch("--dask", cluster, "--solutions", "remote", *common, cwd=tmp_path,
                   status=1)
    assert rows_of(remote.stdout, "jsonl") == rows_of(local.stdout, "jsonl")
    outcomes = {row["path"]: row["outcome"] for row in rows_of(remote.stdout, "jsonl")}
    assert outcomes["set/never.cnf"] == "timed out"
    assert outcomes["set/broken.cnf"] == "bad input"
    assert "9 instances (9 run): 7 ok, 1 bad input, 1 timed out" in remote.stderr
    for name in ("i0.cnf", "i5.cnf", "sub/w.wcnf"):
        # The time field aside, the solution files are the same.
        here = (tmp_path / "local" / (name + ".sol")).read_text().split(" ", 1)[1]
        there = (tmp_path / "remote" / (name + ".sol")).read_text().split(" ", 1)[1]
        assert here == there


def test_dask_scheduler_that_cannot_be_reached(tmp_path):
    write(tmp_path / "a.cnf", "p cnf 1 1\n1 0\n")
    r = subprocess.run([sys.executable, "-m", "initpro", "--dask", "tcp://127.0.0.1:9",
                        "a.cnf"], cwd=str(tmp_path), capture_output=True, text=True,
                       timeout=BATCH_SECONDS, env=dict(os.environ,
                                                       DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="2s"))
    assert r.returncode == 2, r.stderr
    assert "cannot reach the Dask scheduler at tcp://127.0.0.1:9" in r.stderr
    assert r.stdout == ""
