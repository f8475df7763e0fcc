"""Instances in processes apart from the batch: the worker process that
reads and propagates them one after the other, and the supervision that
turns whatever happens to it into one row of the table.

A worker is a child forked from the batch, which has the extension (and
NumPy) loaded already, so that it costs a fork and not an interpreter
start; it then runs instance after instance, since a fork of an interpreter
costs far more than a small instance (a 2,000-file set of small instances
ran several times slower with a fork per instance). The library hands its
process-wide tables back after each instance, so a worker holds one instance
at a time. Whatever an instance does to its worker (a crash, a kill, memory
beyond the limit, a run past the time limit) costs that instance's row: the
batch reaps the worker, writes the row and starts a new worker for the
instances after it.

Batch and worker talk through two pipes, one JSON object per line: a task
one way, its fields the other. Fields that did not arrive whole mean the
worker died first.
"""

import json
import os
import signal
import time

from . import OutputRefusedError, _initpro

# The outcomes of an instance, as the table's outcome column names them.
OK = "ok"
BAD_INPUT = "bad input"
CANNOT_OPEN = "cannot open"
OVER_CAPACITY = "over capacity"
OUT_OF_MEMORY = "out of memory"
TIMED_OUT = "timed out"
CRASHED = "crashed"
OUTCOMES = (OK, BAD_INPUT, CANNOT_OPEN, OVER_CAPACITY, OUT_OF_MEMORY, TIMED_OUT, CRASHED)

MIB = 1 << 20
PR_SET_PDEATHSIG = 1  # prctl option: a signal for the child when its parent ends


class Task:
    """What a worker does for one instance: the instance at path, its
    solution and reduced instance written to the paths given (None: not
    written), within memory MiB of address space and timeout seconds (None:
    no limit). Relative paths are taken from folder (None: the worker's
    working folder), the batch's, for a worker that runs elsewhere. proof is
    where the DRAT trace of a plain instance goes (None: not written). strict
    makes an instance read with warnings bad input, as initPro --strict
    does, and force lets the solution and the reduced instance replace a
    file that is not one (never the instance itself). hash asks for the
    instance hash of a plain CNF."""

    __slots__ = ("path", "solution", "reduced", "memory", "timeout", "folder", "strict",
                 "force", "proof", "hash")

    def __init__(self, path, solution=None, reduced=None, memory=None, timeout=None,
                 folder=None, strict=False, force=False, proof=None, hash=False):
        self.path, self.solution, self.reduced = path, solution, reduced
        self.memory, self.timeout, self.folder = memory, timeout, folder
        self.strict, self.force, self.proof = strict, force, proof
        self.hash = hash

    def __getstate__(self):
        return {name: getattr(self, name) for name in self.__slots__}

    def __setstate__(self, state):
        for name in self.__slots__:
            setattr(self, name, state[name])

    def line(self):
        return json.dumps(self.__getstate__()).encode() + b"\n"

    @classmethod
    def of_line(cls, line):
        task = cls.__new__(cls)
        task.__setstate__(json.loads(line))
        return task


def one_line(text):
    """text on one line, so that every row of the table is one line."""
    return " ".join(str(text).split("\n")).replace("\r", " ")


def refusal(error):
    """What an OutputRefusedError says, without the module's hint of
    force=True: the batch names its own option."""
    return f"{error.filename}: {error.strerror}"


def write_files(task, result, seconds, fields):
    """Writes the solution, the reduced instance and the proof that task asks for, each
    through the module's guard: a file found in the way is kept (but with
    task.force) and named in the row's message and in the field refused, and
    a file that cannot be written is named in the field write_error, since
    it stops the batch. refused holds [what was kept, whether --force would
    replace it]."""
    writes = ((task.solution, "solution",
               lambda: result.write_solution(task.solution, seconds, force=task.force)),
              (task.reduced, "reduced instance",
               lambda: result.write_reduced(task.reduced, force=task.force)),
              # A weighted instance has no trace: the row says so.
              (task.proof if result.proof is not None else None, "proof",
               lambda: result.write_proof(task.proof, force=task.force)))
    refused = []
    target = None
    try:
        for target, what, write in writes:
            if target is None:
                continue
            # A subfolder under --solutions DIR is made by its first file.
            os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
            try:
                write()
            except OutputRefusedError as e:
                refused.append([refusal(e), e.forceable])
                note = one_line(f"{refusal(e)}; the {what} was not written")
                fields["message"] = "; ".join(filter(None, (fields["message"], note)))
    except (OSError, ValueError) as error:
        # The module's messages name the file; the system's do not.
        text, reason = str(error), getattr(error, "strerror", None)
        if reason or target not in text:
            text = f"cannot write {target}: {reason or text}"
        fields["write_error"] = one_line(text)
    fields["refused"] = refused


def cpu_seconds(since):
    """The whole CPU seconds (user and system) this process has run since the
    os.times() since: the time field of the tool's solution file."""
    now = os.times()
    return int((now.user - since.user) + (now.system - since.system))


def outcome_of(error):
    """The outcome and the message of an exception that propagate() raised."""
    if isinstance(error, _initpro.CapacityError):
        return OVER_CAPACITY, str(error)
    if isinstance(error, MemoryError):
        return OUT_OF_MEMORY, str(error) or "out of memory"
    if isinstance(error, ValueError):
        return BAD_INPUT, str(error)
    if isinstance(error, OSError):
        return CANNOT_OPEN, error.strerror if error.strerror else str(error)
    return CRASHED, f"{type(error).__name__}: {error}"


def propagate_one(task):
    """Runs in the worker: reads and propagates task.path and writes its
    files. Returns the row's fields but path and seconds (write_files says
    what it adds). warnings counts the warnings of an instance that was read (None for one
    that failed before); hash is the instance hash, where task asks for it and
    the instance is a plain CNF."""
    fields = {"outcome": OK, "message": "", "warnings": None, "kind": None, "hash": None,
              "stats": None, "write_error": None, "refused": []}
    started = os.times()
    try:
        try:
            # The reason an instance cannot be opened, as the system gives it.
            os.close(os.open(task.path, os.O_RDONLY))
        except OSError as e:
            raise OSError(e.errno, f"{task.path}: cannot open the instance file: "
                          f"{e.strerror}") from None
        result = _initpro.propagate(task.path, reduced=task.reduced is not None,
                                    proof=None if task.proof is None else "drat",
                                    hash=task.hash)
    except Exception as error:  # every failure is this instance's row
        fields["outcome"], message = outcome_of(error)
        fields["message"] = one_line(message)
        return fields
    fields["message"] = one_line("; ".join(result.warnings))
    fields["warnings"] = len(result.warnings)
    if task.proof is not None and result.proof is None:
        note = "no proof: the instance is weighted, and its soft unit clauses are no facts"
        fields["message"] = "; ".join(filter(None, (fields["message"], note)))
    if task.strict and result.warnings:
        # As the tool under --strict: a warning fails the instance, and
        # nothing of it is written.
        fields["outcome"] = BAD_INPUT
        return fields
    stats = dict(result.stats)
    fields["kind"] = stats.pop("kind")
    fields["hash"] = result.hash
    fields["stats"] = stats
    write_files(task, result, cpu_seconds(started), fields)
    return fields


def mapped_bytes():
    """The address space this process maps."""
    with open("/proc/self/statm") as f:
        return int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")


def limit_memory(baseline, mib):
    """Limits this process's address space to mib MiB more than baseline,
    what the worker mapped before its first instance (the interpreter, NumPy
    and the extension, shared with the batch), so that every instance may
    take the same, whatever ran before it. Only the soft limit is set, which
    the next instance sets anew."""
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (baseline + mib * MIB, resource.RLIM_INFINITY))


def end_with_parent():
    """Asks the kernel to kill this worker when the batch ends, however it
    ends, so that no worker outlives a batch killed outright."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def serve(in_fd, out_fd, parent):
    """The worker's whole life: runs each task that arrives on in_fd and
    answers with its fields on out_fd, until in_fd ends. Never returns."""
    status = 1
    try:
        # Ctrl-C and SIGTERM are for the batch, which ends its workers itself
        # and so tells an interrupt from a crash.
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.set_wakeup_fd(-1)
        end_with_parent()
        if os.getppid() != parent:
            os._exit(1)
        tasks = os.fdopen(in_fd, "rb")
        baseline = mapped_bytes()
        for line in tasks:
            task = Task.of_line(line)
            try:
                if task.folder is not None:
                    os.chdir(task.folder)
                if task.memory is not None:
                    limit_memory(baseline, task.memory)
                fields = propagate_one(task)
            except MemoryError:
                fields = {"outcome": OUT_OF_MEMORY, "message": "out of memory"}
            except OSError as error:
                fields = {"outcome": CANNOT_OPEN,
                          "message": one_line(f"{task.path}: cannot go to the folder "
                                              f"{task.folder}: {error.strerror}")}
            write_all(out_fd, json.dumps(fields).encode() + b"\n")
        status = 0
    finally:
        os._exit(status)


def death_message(status):
    """What a worker's wait status says about a death in the middle of an
    instance."""
    if os.WIFSIGNALED(status):
        number = os.WTERMSIG(status)
        try:
            name = signal.Signals(number).name
        except ValueError:
            name = f"signal {number}"
        return f"the worker running it was killed by signal {number} ({name})"
    if os.WIFEXITED(status):
        return f"the worker running it ended with status {os.WEXITSTATUS(status)}"
    return f"the worker running it ended with wait status {status}"


class Worker:
    """One worker process as the batch sees it: the pipes to it, and the task
    it runs (index, task, start, deadline), if any."""

    def __init__(self, others=()):
        """Starts a worker; others are the workers started before, whose pipes
        the new one closes, so that each pipe ends when its own worker ends."""
        parent = os.getpid()
        task_read, task_write = os.pipe()
        field_read, field_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(task_write)
            os.close(field_read)
            for other in others:
                os.close(other.to_worker)
                os.close(other.fd)
            serve(task_read, field_write, parent)
        os.close(task_read)
        os.close(field_write)
        self.pid, self.to_worker, self.fd = pid, task_write, field_read
        self.data = bytearray()
        self.index = self.task = self.started = self.deadline = None
        self.timed_out = False

    def start(self, index, task):
        self.index, self.task = index, task
        self.started = time.monotonic()
        self.deadline = None if task.timeout is None else self.started + task.timeout
        self.timed_out = False
        write_all(self.to_worker, task.line())

    def busy(self):
        return self.task is not None

    def read(self):
        """Takes what the pipe holds: the task's fields once they are whole
        (then the worker is free again), "died" when the worker has ended
        (reap it with end()), or None."""
        chunk = os.read(self.fd, 1 << 16)
        if not chunk:
            return "died"
        self.data += chunk
        end = self.data.find(b"\n")
        if end < 0:
            return None
        fields = json.loads(self.data[:end])
        del self.data[:end + 1]
        fields["seconds"] = time.monotonic() - self.started
        self.task = None
        return fields

    def time_out(self):
        self.timed_out = True
        self.kill()

    def kill(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def end(self):
        """Reaps the worker, whose pipe has ended: the fields of the task it
        was running (timed out, or crashed), or None when it had none."""
        os.close(self.fd)
        os.close(self.to_worker)
        _, status = os.waitpid(self.pid, 0)
        if self.task is None:
            return None
        fields = {"outcome": TIMED_OUT,
                  "message": f"still running after {self.task.timeout:g} seconds: killed"} \
            if self.timed_out else {"outcome": CRASHED, "message": death_message(status)}
        fields["seconds"] = time.monotonic() - self.started
        self.task = None
        return fields

    def close(self):
        """Ends the worker, busy or not, and reaps it."""
        self.kill()
        os.close(self.to_worker)
        os.close(self.fd)
        os.waitpid(self.pid, 0)


def run_isolated(task):
    """Runs task in a worker of its own, started for it and ended after it,
    and waits: the task's fields. Dask workers run each instance so."""
    import select
    worker = Worker()
    try:
        worker.start(0, task)
        while True:
            wait = None
            if worker.deadline is not None and not worker.timed_out:
                wait = max(0.0, worker.deadline - time.monotonic())
            ready, _, _ = select.select([worker.fd], [], [], wait)
            if not ready:
                worker.time_out()
                continue
            fields = worker.read()
            if fields == "died":
                return worker.end()
            if fields is not None:
                worker.close()
                return fields
    except BaseException:
        worker.close()
        raise
