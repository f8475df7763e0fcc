"""initpro-batch: initPro's propagation over a whole benchmark set, one row
per instance, in parallel, resumable, in shards or on a Dask cluster.

main() parses the command line, finds the instances (instances.py), keeps
the rows of an output it resumes (table.py), runs the rest through a runner
(runners.py, each instance in a process of its own: worker.py) and writes
the rows (table.py: to a file as they finish, put in path order at the end;
to standard output in path order). It is the one place that prints messages
and decides the exit status.
"""

import argparse
import os
import signal
import stat
import sys
import time

from . import OutputRefusedError, __version__, check_output, write_output
from .instances import (DEFAULT_GLOBS, find_instances, parse_shard, shard,
                        without_compression)
from .runners import DaskRunner, DaskRunnerError, LocalRunner
from .table import (ENCODING, FORMATS, FileTable, OrderedWriter, TableError, read_rows,
                    row_of)
from .worker import OUTCOMES, Task, refusal

PROGRAM = "initpro-batch"

# Exit statuses.
ALL_OK = 0
SOME_NOT_OK = 1
CANNOT_RUN = 2
# An interrupt ends the batch with 128 + the signal's number, as a shell
# reports a command that the signal ended: 130 for Ctrl-C, 143 for SIGTERM.
SIGNAL_STATUS_BASE = 128

DESCRIPTION = """\
Runs initPro's unit propagation on every instance of PATH... (files, and
folders searched through their subfolders) and writes one row per instance,
in the order of the sorted paths whatever --jobs is: CSV with a header row
(or JSON lines with --format jsonl) on standard output or to --output FILE.

Columns: path; outcome, one of: ok, bad input, cannot open, over capacity,
out of memory, timed out, crashed; message (the error, or the warnings of an
instance read all the same); warnings, the number of warnings of an instance
that was read (0 for none; empty where it failed before, but for the bad
input that --strict makes of warnings); kind; hash, with --hash the instance
hash of a plain CNF as initPro --hash gives it (empty for a weighted one, and
without --hash); the figures of initPro --stats
under the names of initpro.Result.stats (variables, clauses, literals,
unit_clauses, empty_clauses, set_true, set_false, conflicting, open,
satisfied, no_live, read_seconds, occurrence_seconds, propagate_seconds),
empty where the instance failed; seconds, the wall seconds the instance
took. Two runs give the same table but for the columns that end in seconds.
With --hash the summary line also says how many duplicates the set holds:
instances whose hash one before them has too, the same instance again.

The instances run on worker processes apart from the batch, one at a time
on each: a crash, a kill, a memory limit or a time limit costs that
instance's row, never the batch."""

EPILOG = """\
solution files:
  --solutions DIR writes each instance's solution, as initPro writes it (the
  CPU seconds of its run, then one value per variable), to DIR, at the
  instance's path relative to the folder it was found in (its name, for a
  file named itself) plus .sol: DIR/sub/x.cnf.xz.sol for sub/x.cnf.xz found
  in a folder. --reduced DIR does the same for the reduced instance, written
  plain at the relative path without its compression suffix (DIR/sub/x.cnf).
  --proofs DIR writes the DRAT proof of initPro --proof (on to the reduced
  instance with --reduced) at the relative path plus .drat, for each plain
  CNF; a weighted instance has none, and its row's message says so.
  Each file is written whole or not at all; one that cannot be written stops
  the batch (status 2).

files in the way:
  The batch replaces only its own files: a solution line under --solutions,
  a reduced instance initPro wrote under --reduced, a file that reads as a
  clausal trace under --proofs, a table initpro-batch
  wrote as --output FILE (or an empty file). Any other file there, and at
  --solutions or --output any file named as an instance (.cnf, .wcnf,
  .dimacs, plain or compressed) whatever it holds, is kept: every target is
  looked at before any instance runs, and the batch stops (status 2) at the
  first one in the way, having written nothing. A file that appears in the
  way while the batch runs is kept too: its instance's row says so, the
  other rows are written, and the batch ends with status 2. --force replaces
  such files, but never an instance of the batch (by its path or by another
  name of the same file), which nothing of the batch writes over.

resuming and interrupts:
  --output FILE gets each row as its instance finishes, appended and flushed
  whole, and is put in path order when the batch ends or is interrupted (a
  sorted FILE written beside it, then renamed over it), so that even a batch
  killed outright (SIGKILL) loses only the rows of the instances then
  running. With --resume, the rows of the existing FILE are kept (a last row
  cut short by a kill is run again; a table written before the hash column
  is read with the hash empty) and only the instances it lacks are run,
  in the same way. Standard output, or a FILE that is not a regular file (a
  FIFO, /dev/stdout), cannot be put in order afterwards: there each row is
  written once the rows of the paths before it are, so one slow instance
  holds back those after it. Ctrl-C and SIGTERM stop the batch: the
  rows done are written, the running instances are killed, and the status is
  130 or 143.

shards and clusters:
  --shard K/N takes the K-th of N consecutive parts of the sorted paths; the
  N outputs, one after the other (their CSV headers but the first left out),
  are the whole table; a shard with no path (more parts than paths) writes a
  table without rows and ends with status 0. --dask ADDRESS sends the
  instances as tasks to a running Dask scheduler (tcp://HOST:PORT) whose
  workers can import initpro; the table is the one a local run writes. The
  workers take the paths from the batch's working folder, and write
  --solutions and --reduced there: a file system they share with it, at the
  same path.

exit status:
  0  every instance was ok
  1  some were not (or an argument gave no instance)
  2  the batch could not run: a bad option, no instance at all, an output or
     a solution folder that cannot be written, a file in the way of an
     output (see above), a Dask scheduler that cannot be reached
  130, 143  interrupted by SIGINT (Ctrl-C) or SIGTERM"""


class Usage(Exception):
    """A command line or a setting the batch cannot run with."""


def positive(kind):
    """The argument type of a number of kind above 0."""
    def parse(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"'{text}' is not a number") from None
        if not value > 0:  # NaN included
            raise argparse.ArgumentTypeError(f"'{text}' must be above 0")
        return value
    return parse


def shard_argument(text):
    try:
        return parse_shard(text)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e)) from None


def default_jobs():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


# The subcommand, which main() hands the rest of its command line.
REPORT_EPILOG = """

a page of the tables:
  initpro-batch report TABLE... -o FILE writes one self-contained HTML page
  of one or more tables (CSV or JSON lines; the shards of a job array taken
  together): the outcomes per folder, the share of the variables set, seconds
  against file size, the slowest and the most warned instances and the
  warnings grouped; initpro-batch report --help says more. (A folder of
  instances named report is given as ./report.)"""


def parser():
    p = argparse.ArgumentParser(
        prog=PROGRAM, description=DESCRIPTION, epilog=EPILOG + REPORT_EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("paths", nargs="+", metavar="PATH",
                   help="an instance file, or a folder of them")
    p.add_argument("-j", "--jobs", type=positive(int), default=default_jobs(), metavar="N",
                   help="instances run at once (default: the cores this process may use, "
                        "%(default)s here)")
    p.add_argument("-o", "--output", metavar="FILE",
                   help="write the table to FILE (default: standard output)")
    p.add_argument("--format", choices=FORMATS, default="csv",
                   help="csv (with a header row; the default) or jsonl (one JSON object "
                        "per line)")
    p.add_argument("--glob", action="append", metavar="PATTERN",
                   help="in folders, take the files whose name or relative path matches "
                        "PATTERN (a shell pattern; may be repeated; default: the "
                        ".cnf and .wcnf files, plain or with .gz, .bz2, .xz, .zst or "
                        ".lzma)")
    p.add_argument("--solutions", metavar="DIR", help="write each solution file under DIR")
    p.add_argument("--reduced", metavar="DIR",
                   help="write each reduced instance under DIR")
    p.add_argument("--proofs", metavar="DIR",
                   help="write the DRAT proof of each plain instance under DIR, as "
                        "initPro --proof does (with --reduced, on to its reduced "
                        "instance)")
    p.add_argument("--hash", action="store_true",
                   help="fill the hash column with the instance hash of each plain CNF, "
                        "as initPro --hash does (a large file is then read by one "
                        "thread), and count the duplicates in the summary")
    p.add_argument("--strict", action="store_true",
                   help="make an instance read with warnings 'bad input' (its message "
                        "the warnings, nothing of it written), as initPro --strict does")
    p.add_argument("--force", action="store_true",
                   help="replace the files in the way of the table, the solution files and "
                        "the reduced instances, which are otherwise kept (status 2); never "
                        "an instance of the batch")
    p.add_argument("--timeout", type=positive(float), metavar="SECONDS",
                   help="kill an instance still running after SECONDS: 'timed out'")
    p.add_argument("--memory", type=positive(int), metavar="MIB",
                   help="let an instance take at most MIB MiB of address space beyond "
                        "what a worker holds before its first instance, the library's "
                        "tables included, which reserve a few hundred MiB: "
                        "'out of memory'")
    p.add_argument("--resume", action="store_true",
                   help="keep the rows of the existing --output FILE and run only the "
                        "instances it lacks")
    p.add_argument("--progress", choices=("auto", "bar", "lines", "none"), default="auto",
                   help="on standard error: a bar (auto: when it is a terminal), a line "
                        "per instance, or nothing")
    p.add_argument("--shard", type=shard_argument, metavar="K/N",
                   help="run only the K-th of N fixed parts of the sorted paths")
    p.add_argument("--dask", metavar="ADDRESS",
                   help="run the instances as tasks of the Dask scheduler at ADDRESS "
                        "(--jobs is then the cluster's)")
    p.add_argument("--version", action="version", version=f"{PROGRAM} {__version__}")
    return p


def say(message):
    print(f"{PROGRAM}: {message}", file=sys.stderr, flush=True)


class Interrupt:
    """Notes SIGINT and SIGTERM instead of acting on them at once, and wakes
    the runner's wait through a pipe, so that rows are never cut short."""

    SIGNALS = (signal.SIGINT, signal.SIGTERM)

    def __init__(self):
        self.signal = None
        self.read_end, self.write_end = os.pipe()
        os.set_blocking(self.read_end, False)
        os.set_blocking(self.write_end, False)
        self.previous_fd = signal.set_wakeup_fd(self.write_end, warn_on_full_buffer=False)
        self.previous = {s: signal.signal(s, self.note) for s in self.SIGNALS}

    def note(self, number, frame):
        if self.signal is None:
            self.signal = number

    def __call__(self):
        return self.signal is not None

    def restore(self):
        for number, handler in self.previous.items():
            signal.signal(number, handler)
        signal.set_wakeup_fd(self.previous_fd)
        os.close(self.read_end)
        os.close(self.write_end)


class Progress:
    """A tqdm bar, a line per instance, or nothing, on standard error."""

    def __init__(self, mode, total):
        self.total, self.count, self.bar = total, 0, None
        self.lines = mode == "lines"
        if mode == "auto":
            mode = "bar" if sys.stderr.isatty() else "none"
        if mode == "bar":
            try:
                import tqdm
            except ImportError:
                if not self.lines:
                    say("no progress bar: the Python package tqdm is missing "
                        "(Debian: python3-tqdm)")
                return
            # No monitor thread: instances are run in forked children.
            tqdm.tqdm.monitor_interval = 0
            self.bar = tqdm.tqdm(total=total, unit="instance", file=sys.stderr,
                                 dynamic_ncols=True, smoothing=0.1)

    def done(self, path, outcome):
        self.count += 1
        if self.bar is not None:
            self.bar.update(1)
        elif self.lines:
            print(f"{PROGRAM}: [{self.count}/{self.total}] {path}: {outcome}",
                  file=sys.stderr, flush=True)

    def close(self):
        if self.bar is not None:
            self.bar.close()


def plural(count, noun):
    """count noun, the noun in the plural but for one."""
    return f"{count} {noun}" + ("" if count == 1 else "s")


def summary(writer, ran, kept, elapsed, interrupted, hashed):
    counts = {}
    for outcome in writer.outcomes.values():
        counts[outcome] = counts.get(outcome, 0) + 1
    by_outcome = ", ".join(f"{counts[o]} {o}" for o in OUTCOMES if o in counts) or "none"
    parts = [f"{plural(len(writer.outcomes), 'instance')} ({ran} run"]
    if kept:
        parts.append(f", {kept} kept from the output")
    parts.append(f"): {by_outcome}")
    if hashed:
        parts.append(f"; {plural(writer.duplicates(), 'duplicate')}")
    parts.append(f"; {elapsed:.1f} s")
    if interrupted:
        missing = len(writer.paths) - len(writer.outcomes)
        parts.append(f"; interrupted, {missing} not run")
    say("".join(parts))


def target_paths(instances, folder, suffix, owners, rename=lambda r: r):
    """{instance path: its file under folder}; raises Usage where two
    instances would write the same file. owners, {file: who writes it}, is
    shared by every kind of file the batch writes."""
    if folder is None:
        return {}
    targets = {}
    for instance in instances:
        target = os.path.normpath(os.path.join(folder, rename(instance.relative) + suffix))
        if target in owners:
            raise Usage(f"{owners[target]} and {instance.path} would both write {target}")
        owners[target] = instance.path
        targets[instance.path] = target
    return targets


def check_folder(folder, option):
    """Creates folder when missing; raises Usage where it cannot be written."""
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as e:
        raise Usage(f"{option} {folder}: cannot create the folder: {e.strerror}") from None
    if not os.access(folder, os.W_OK | os.X_OK):
        raise Usage(f"{option} {folder}: the folder cannot be written")


class Inputs:
    """The instances of a batch (of every shard), by path and by file, that
    no file the batch writes may replace, --force or not: initPro never
    writes over its instance."""

    def __init__(self, instances):
        self.paths = {i.path: i.path for i in instances}
        self.files = {}
        for instance in instances:
            try:
                status = os.stat(instance.path)
            except OSError:
                continue
            self.files[(status.st_dev, status.st_ino)] = instance.path

    def holding(self, path):
        """The instance that path names (by its path, a link or another
        name of the same file), or None."""
        if os.path.normpath(path) in self.paths:
            return self.paths[os.path.normpath(path)]
        try:
            status = os.stat(path)
        except OSError:
            return None
        return self.files.get((status.st_dev, status.st_ino))


def guard(target, kind, what, inputs, force):
    """Raises Usage where the batch may not write target, its what (the
    table, a solution file, a reduced instance): one of its instances, or a
    file that check_output keeps."""
    instance = inputs.holding(target)
    if instance is not None:
        raise Usage(f"{target}: {what} would overwrite the instance {instance}, an input of "
                    "this batch, which is never written")
    try:
        check_output(target, kind, force)
    except OutputRefusedError as e:
        hint = " without --force" if e.forceable else ""
        raise Usage(f"{refusal(e)}; {what} is not written over it{hint}") from None


def reduced_available():
    from . import _initpro
    return hasattr(_initpro.Result, "write_reduced")


def prepare(options):
    """Everything a batch needs before it runs; raises Usage."""
    if options.resume and (options.output in (None, "-") or is_stream(options.output)):
        raise Usage("--resume needs --output FILE, a regular file: the rows to keep are "
                    "those of FILE")
    if options.reduced is not None and not reduced_available():
        raise Usage("--reduced: this build of initpro cannot write reduced instances")
    found, notes = find_instances(options.paths, tuple(options.glob or DEFAULT_GLOBS))
    for note in notes:
        say(note)
    instances = found if options.shard is None else shard(found, *options.shard)
    to_file = options.output not in (None, "-")
    owners = {os.path.normpath(options.output): "the table"} if to_file else {}
    solutions = target_paths(instances, options.solutions, ".sol", owners)
    reduced = target_paths(instances, options.reduced, "", owners, without_compression)
    proofs = target_paths(instances, options.proofs, ".drat", owners)
    kept = {}
    if options.resume:
        try:
            kept = read_rows(options.output, options.format)
        except TableError as e:
            raise Usage(str(e)) from None
    # A shard may be empty (a job array of more tasks than paths): its table
    # has no rows. A batch with no path at all is a mistake.
    if not found and not kept:
        raise Usage("no instances to run")
    # Every file the batch would replace is looked at before anything runs
    # or any folder is made; the workers look again as they write.
    if owners:
        inputs = Inputs(found)
        if to_file:
            guard(options.output, "table", "the table", inputs, options.force)
        for targets, kind, what in ((solutions, "solution", "the solution file"),
                                    (reduced, "reduced", "the reduced instance"),
                                    (proofs, "proof", "the proof")):
            for path, target in targets.items():
                if path not in kept:
                    guard(target, kind, f"{what} of {path}", inputs, options.force)
    for folder, option in ((options.solutions, "--solutions"), (options.reduced, "--reduced"),
                           (options.proofs, "--proofs")):
        if folder is not None:
            check_folder(folder, option)
    return instances, notes, solutions, reduced, proofs, kept


def is_stream(path):
    """Whether path is a file that can be written only once, front to back:
    a FIFO, a terminal, /dev/stdout, not a regular file."""
    try:
        return not stat.S_ISREG(os.stat(path).st_mode)
    except OSError:  # nothing there yet: the file is made regular
        return False


def open_table(options, paths, kept):
    """The writer of the table and the stream it writes, if any: a regular
    --output FILE gets its rows as they finish and is sorted at the end;
    standard output, and a FILE that is not a regular file, cannot be
    rewritten and get the rows in order once."""
    if options.output in (None, "-"):
        return OrderedWriter(sys.stdout, options.format, paths, kept), sys.stdout
    if is_stream(options.output):
        stream = open(options.output, "w", newline="", **ENCODING)
        return OrderedWriter(stream, options.format, paths, kept), stream

    def put(path, data, ours):
        write_output(path, data, "table", options.force or ours)
    return FileTable(options.output, options.format, paths, kept, put), None


def run_batch(options, interrupt):
    """The batch: its exit status."""
    started = time.monotonic()
    instances, notes, solutions, reduced, proofs, kept = prepare(options)
    paths = sorted({i.path for i in instances} | set(kept))
    index_of = {path: index for index, path in enumerate(paths)}
    # Workers of a cluster take the paths from this folder, as local ones do.
    folder = os.getcwd() if options.dask else None
    tasks = [(index_of[i.path],
              Task(i.path, solutions.get(i.path), reduced.get(i.path), options.memory,
                   options.timeout, folder, options.strict, options.force,
                   proofs.get(i.path), options.hash))
             for i in instances if i.path not in kept]
    runner = DaskRunner(options.dask) if options.dask else \
        LocalRunner(options.jobs, interrupt.read_end)
    try:
        writer, stream = open_table(options, paths, kept)
        writer.start()
    except OSError as e:
        raise Usage(output_failure(e, options.output)) from None
    progress = Progress(options.progress, len(tasks))
    write_failure = []
    refused = []

    def deliver(index, fields):
        path = paths[index]
        if fields.get("write_error"):
            write_failure.append(fields["write_error"])
        refused.extend(fields.get("refused") or ())
        writer.add(index, row_of(path, fields))
        progress.done(path, fields["outcome"])

    def stopped():
        return interrupt() or bool(write_failure)

    try:
        runner.run(tasks, deliver, stopped)
    finally:
        progress.close()
        writer.finish()
        if stream is sys.stdout:
            stream.flush()
        elif stream is not None:
            stream.close()
    summary(writer, len(writer.outcomes) - len(kept), len(kept), time.monotonic() - started,
            interrupt(), options.hash)
    if write_failure:
        raise Usage(write_failure[0])
    if refused:
        # A file that appeared in the way after the batch looked costs its
        # own write only: the rows are all there, the status says it.
        others = "; the others are named in their rows" if len(refused) > 1 else ""
        hint = "; --force replaces them" if all(f for _, f in refused) else ""
        say(f"{plural(len(refused), 'file')} in the way kept, not written over: "
            f"{refused[0][0]}{others}{hint}")
        return CANNOT_RUN
    if interrupt():
        return SIGNAL_STATUS_BASE + interrupt.signal
    return ALL_OK if writer.all_ok() and not notes else SOME_NOT_OK


def output_failure(error, path):
    """The message of an OSError in writing the table to path. The module's
    writers name the path in their message and give no strerror."""
    if not error.strerror:
        return str(error)
    return f"{error.filename or path}: cannot write the output: {error.strerror}"


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    if argv[:1] == ["report"]:
        # Loaded only here: the batch itself needs neither matplotlib nor pandas.
        from .report import main as report
        return report(argv[1:])
    options = parser().parse_args(argv)
    interrupt = Interrupt()
    try:
        return run_batch(options, interrupt)
    except (Usage, DaskRunnerError) as e:
        say(str(e))
        return CANNOT_RUN
    except BrokenPipeError:
        # The reader of standard output went away: nothing more can be said.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return CANNOT_RUN
    except OSError as e:
        say(output_failure(e, options.output or "<stdout>"))
        return CANNOT_RUN
    finally:
        interrupt.restore()
