"""Ctrl-C during a call: a child interpreter reads an input that never ends,
gets SIGINT, and must raise KeyboardInterrupt out of the call and then go on
to read another instance right."""

import os
import signal
import subprocess
import sys
import time

import pytest

import initpro

GOOD = b"p cnf 3 2\n1 0\n-1 2 0\n"

# Reads sys.argv[1]; says "calling" first, then how the call ended, then the
# solution line of GOOD read in the same process.
CHILD = f"""
import sys, initpro
print("calling", flush=True)
try:
    initpro.propagate(sys.argv[1])
    print("returned", flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
except ValueError as e:
    print("ValueError", e, flush=True)
print(initpro.propagate({GOOD!r}).solution_line(), flush=True)
"""

# Long enough for the child to be inside the call; a signal that came before
# would raise KeyboardInterrupt all the same, only not from inside it.
SETTLE_SECONDS = 0.5
# A child that does not end by then has ignored the interrupt.
HANG_SECONDS = 20


def interrupted_child(path, script=CHILD):
    """The lines that the child running script prints after "calling" when
    SIGINT reaches it in its call on path."""
    child = subprocess.Popen([sys.executable, "-c", script, path], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "calling\n"
        time.sleep(SETTLE_SECONDS)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=HANG_SECONDS)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, err
    return out.splitlines()


def expected_line():
    return initpro.propagate(GOOD).solution_line()


def test_ctrl_c_on_a_fifo_without_a_writer(tmp_path):
    fifo = str(tmp_path / "never.cnf")
    os.mkfifo(fifo)
    assert interrupted_child(fifo) == ["KeyboardInterrupt", expected_line()]


def test_ctrl_c_on_a_fifo_whose_writer_writes_for_ever(tmp_path):
    fifo = str(tmp_path / "endless.cnf")
    os.mkfifo(fifo)
    writer = subprocess.Popen(["sh", "-c", 'exec yes "c x" > "$0"', fifo],
                              stderr=subprocess.DEVNULL)
    try:
        assert interrupted_child(fifo) == ["KeyboardInterrupt", expected_line()]
    finally:
        writer.kill()
        writer.wait()


def test_ctrl_c_on_dev_zero():
    # Endless NUL bytes: interrupted, unless the reader refuses them at once.
    lines = interrupted_child("/dev/zero")
    assert len(lines) == 2 and lines[1] == expected_line(), lines
    assert lines[0] == "KeyboardInterrupt" or lines[0].startswith("ValueError /dev/zero:")


def test_a_signal_handlers_exception_ends_the_call(tmp_path):
    # Any exception that a handler raises ends the call, as Ctrl-C does; a
    # signal whose handler returns lets it go on.
    fifo = str(tmp_path / "never.cnf")
    os.mkfifo(fifo)
    script = f"""
import os, signal, sys, threading, initpro
class Late(Exception):
    pass
def late(signum, frame):
    raise Late()
calls = []
signal.signal(signal.SIGUSR1, lambda signum, frame: calls.append(signum))
signal.signal(signal.SIGALRM, late)
threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGUSR1)).start()
signal.setitimer(signal.ITIMER_REAL, 0.6)
try:
    initpro.propagate(sys.argv[1])
except Late:
    print("Late", calls == [signal.SIGUSR1])
print(initpro.propagate({GOOD!r}).solution_line())
"""
    r = subprocess.run([sys.executable, "-c", script, fifo], capture_output=True, text=True,
                       timeout=HANG_SECONDS)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == ["Late True", expected_line()]


def test_ctrl_c_leaves_the_calls_of_other_threads_alone(tmp_path):
    # The interrupted call's cancel reaches the call of another thread too,
    # which then runs again: that thread sees only right results.
    fifo = str(tmp_path / "never.cnf")
    os.mkfifo(fifo)
    script = f"""
import sys, threading, initpro
wrong, rounds, stop = [], [0], threading.Event()
expected = initpro.propagate({GOOD!r}).solution_line()
def work():
    while not stop.is_set():
        if initpro.propagate({GOOD!r}).solution_line() != expected:
            wrong.append(rounds[0])
        rounds[0] += 1
worker = threading.Thread(target=work)
worker.start()
print("calling", flush=True)
try:
    initpro.propagate(sys.argv[1])
except KeyboardInterrupt:
    print("KeyboardInterrupt", flush=True)
stop.set()
worker.join()
print(wrong == [] and rounds[0] > 0, flush=True)
"""
    assert interrupted_child(fifo, script) == ["KeyboardInterrupt", "True"]


# Times the conversion of clauses of 50 NumPy literals (a clause [0] at the
# end stops the call there, before propagation), then makes a list of them
# whose conversion takes about three seconds and calls on it; says how long
# the call ran until KeyboardInterrupt and how long the conversion of the
# whole list takes.
CLAUSES_CHILD = f"""
import sys, time, numpy, initpro
clause = [numpy.int64(1)] * 50
started = time.perf_counter()
try:
    initpro.propagate_clauses([clause] * 50000 + [[0]])
except ValueError:
    pass
each = (time.perf_counter() - started) / 50000
clauses = [clause] * min(3000000, int(3 / each))
whole = each * len(clauses)
print("calling", flush=True)
try:
    started = time.perf_counter()
    initpro.propagate_clauses(clauses)
    print("returned", flush=True)
except KeyboardInterrupt:
    print("KeyboardInterrupt", time.perf_counter() - started, whole, flush=True)
print(initpro.propagate({GOOD!r}).solution_line(), flush=True)
"""


def test_ctrl_c_while_a_long_list_of_clauses_is_converted():
    lines = interrupted_child("-", CLAUSES_CHILD)
    assert len(lines) == 2 and lines[1] == expected_line(), lines
    said, ran, whole = lines[0].split()
    assert said == "KeyboardInterrupt"
    # The signal came SETTLE_SECONDS into a conversion of seconds: it ended
    # the call at once.
    assert float(ran) < SETTLE_SECONDS + 1, lines
    assert 2 * float(ran) < float(whole), lines


# A daemon thread in a call when the interpreter ends: on a FIFO that never
# gets a writer, or calling for ever on lists of clauses (converting them or
# in the library) or on the bytes of an instance.
DAEMON_CALLS = {
    "fifo": "initpro.propagate(sys.argv[1])",
    "clauses": "while True: initpro.propagate_clauses([[1, -2, 3]] * 2000000)",
    "bytes": "while True: initpro.propagate(b'p cnf 3 2\\n1 0\\n-1 2 0\\n')",
}


@pytest.mark.parametrize("name", sorted(DAEMON_CALLS))
def test_the_interpreter_ends_cleanly_under_a_call_on_a_daemon_thread(name, tmp_path):
    # The interpreter ends the daemon thread as it takes its lock back, and
    # exit destroys the library's tables: neither may end the process
    # otherwise than with its own status.
    fifo = str(tmp_path / "never.cnf")
    os.mkfifo(fifo)
    script = f"""
import sys, threading, time, initpro
def work():
    {DAEMON_CALLS[name]}
threading.Thread(target=work, daemon=True).start()
time.sleep(0.5)
print("main ends", flush=True)
raise SystemExit(3)
"""
    r = subprocess.run([sys.executable, "-c", script, fifo], capture_output=True, text=True,
                       timeout=HANG_SECONDS)
    assert (r.returncode, r.stdout, r.stderr) == (3, "main ends\n", "")
