"""Where the instances of a batch run: on a few worker processes of this
one (LocalRunner), or as tasks of a Dask cluster (DaskRunner), each of which
runs its instance in a worker process of the Dask worker's. Both take the
tasks by index, hand each finished instance's fields to deliver(index,
fields) in the order they finish, and return early when stopped() says so,
leaving no process behind.
"""

import os
import queue
import select
import time

from .worker import OUT_OF_MEMORY, Worker, run_isolated

# How often a runner that waits looks at stopped(), in seconds, where no
# wake-up descriptor tells it at once.
POLL_SECONDS = 0.2


class LocalRunner:
    """Runs the tasks on jobs workers of this process. wakeup is a descriptor
    that becomes readable when stopped() may have changed (a signal's
    wake-up pipe)."""

    def __init__(self, jobs, wakeup=None):
        self.jobs, self.wakeup = jobs, wakeup

    def run(self, tasks, deliver, stopped):
        pending = list(reversed(tasks))
        workers = {}
        try:
            while (pending or any(w.busy() for w in workers.values())) and not stopped():
                for worker in list(workers.values()):
                    if not worker.busy() and pending:
                        start(worker, pending.pop(), workers)
                while pending and len(workers) < self.jobs:
                    worker = Worker(workers.values())
                    workers[worker.fd] = worker
                    start(worker, pending.pop(), workers)
                deadlines = [w.deadline for w in workers.values()
                             if w.busy() and w.deadline is not None and not w.timed_out]
                wait = None
                if deadlines:
                    wait = max(0.0, min(deadlines) - time.monotonic())
                watched = list(workers)
                if self.wakeup is not None:
                    watched.append(self.wakeup)
                else:
                    wait = POLL_SECONDS if wait is None else min(wait, POLL_SECONDS)
                ready, _, _ = select.select(watched, [], [], wait)
                for fd in ready:
                    if fd == self.wakeup:
                        drain(fd)
                        continue
                    worker = workers[fd]
                    index = worker.index
                    fields = worker.read()
                    if fields == "died":
                        del workers[fd]
                        fields = worker.end()
                    elif fields is not None and fields["outcome"] == OUT_OF_MEMORY:
                        # What a MemoryError left half done goes with its worker.
                        del workers[fd]
                        worker.close()
                    if fields is not None:
                        deliver(index, fields)
                now = time.monotonic()
                for worker in workers.values():
                    if worker.busy() and worker.deadline is not None and \
                            not worker.timed_out and now >= worker.deadline:
                        worker.time_out()
        finally:
            for worker in workers.values():
                worker.close()


def start(worker, item, workers):
    """Gives worker the task of item, (index, task); a worker found dead
    meanwhile is replaced first."""
    try:
        worker.start(*item)
    except BrokenPipeError:
        del workers[worker.fd]
        worker.task = None
        worker.end()
        worker = Worker(workers.values())
        workers[worker.fd] = worker
        worker.start(*item)


def drain(fd):
    try:
        while True:
            if not os.read(fd, 4096):
                return
    except (BlockingIOError, InterruptedError):
        pass


class DaskRunnerError(Exception):
    """The cluster cannot run the batch, with the reason."""


class DaskRunner:
    """Sends each task to the Dask scheduler at address, whose workers import
    this package and run the task as run_isolated does here. How long it
    tries to reach the scheduler is Dask's setting
    distributed.comm.timeouts.connect (DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT)."""

    def __init__(self, address):
        try:
            import distributed
        except ImportError:
            raise DaskRunnerError("--dask needs the Python package distributed "
                                  "(Debian: python3-distributed)") from None
        self.distributed = distributed
        try:
            self.client = distributed.Client(address)
        except (OSError, TimeoutError, ValueError) as e:
            raise DaskRunnerError(f"cannot reach the Dask scheduler at {address}: "
                                  f"{e}") from None

    def run(self, tasks, deliver, stopped):
        done = queue.Queue()
        futures = {}
        submitted = []
        try:
            for index, task in tasks:
                future = self.client.submit(run_isolated, task, pure=False,
                                            key=f"initpro-{index}-{id(task):x}")
                futures[future.key] = index
                submitted.append(future)
                future.add_done_callback(done.put)
            left = len(futures)
            while left and not stopped():
                try:
                    future = done.get(timeout=POLL_SECONDS)
                except queue.Empty:
                    continue
                left -= 1
                index = futures[future.key]
                try:
                    fields = future.result()
                except ImportError as e:
                    raise DaskRunnerError(f"the Dask workers cannot run initpro: {e}") \
                        from None
                except Exception as e:  # the task or its worker failed: this row's
                    fields = {"outcome": "crashed", "seconds": 0.0,
                              "message": f"the Dask task failed: {type(e).__name__}: {e}"}
                deliver(index, fields)
        finally:
            unfinished = [f for f in submitted if not f.done()]
            if unfinished:
                self.client.cancel(unfinished)
            self.close()

    def close(self):
        try:
            self.client.close()
        except Exception:  # closing a client whose scheduler has gone
            pass
