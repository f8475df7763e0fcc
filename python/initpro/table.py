"""The batch's table: its columns, a row as one line of CSV or JSON, the rows
of an existing output that a resumed batch keeps, and the writer that puts
rows out in the order of their paths however they arrive.

Every row is one line (messages are put on one line), written and flushed
whole, so an output cut short by an interrupt or a kill holds whole rows
only; reading one back drops a last line without its line break.
"""

import csv
import io
import json
import os

from .worker import OK

# The figures of Result.stats, by their names there, in the order of
# initPro --stats; kind has a column of its own before them.
STATS_COLUMNS = ("variables", "clauses", "literals", "unit_clauses", "empty_clauses",
                 "set_true", "set_false", "conflicting", "open", "satisfied", "no_live",
                 "read_seconds", "occurrence_seconds", "propagate_seconds")
COLUMNS = ("path", "outcome", "message", "kind") + STATS_COLUMNS + ("seconds",)
FORMATS = ("csv", "jsonl")


class TableError(Exception):
    """An existing output that a batch cannot continue, with the reason."""


def row_of(path, fields):
    """The row of a worker's fields, as a dict in column order."""
    row = dict.fromkeys(COLUMNS)
    row["path"] = path
    row["outcome"] = fields["outcome"]
    row["message"] = fields.get("message") or ""
    row["kind"] = fields.get("kind")
    for name, value in (fields.get("stats") or {}).items():
        if name in row:
            row[name] = round(value, 6) if isinstance(value, float) else value
    row["seconds"] = round(fields["seconds"], 3)
    return row


def csv_line(values):
    out = io.StringIO()
    csv.writer(out, lineterminator="\n").writerow(values)
    return out.getvalue()


def header_line(form):
    """The line that opens an output: the column names in CSV, none in JSON lines."""
    return csv_line(COLUMNS) if form == "csv" else ""


def render(row, form):
    """One row as one line of form, line break included."""
    if form == "csv":
        return csv_line(["" if row[c] is None else row[c] for c in COLUMNS])
    return json.dumps(row, ensure_ascii=False) + "\n"


def parse(line, form, where):
    """path and outcome of one line that render wrote."""
    try:
        if form == "csv":
            values = next(csv.reader([line]))
            if len(values) != len(COLUMNS):
                raise ValueError(f"{len(values)} fields, not {len(COLUMNS)}")
            row = dict(zip(COLUMNS, values))
        else:
            row = json.loads(line)
            if not isinstance(row, dict) or list(row) != list(COLUMNS):
                raise ValueError("not an object with the columns of the table")
    except (ValueError, StopIteration) as e:
        raise TableError(f"{where}: this is not a row of the table ({e})") from None
    return row["path"], row["outcome"]


def read_rows(path, form):
    """The whole rows of an existing output, as {path: (line, outcome)}; a
    missing file has none. Raises TableError for a file that is not an
    output of this format."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            text = f.read()
    except FileNotFoundError:
        return {}
    except OSError as e:
        raise TableError(f"{path}: cannot read the output to resume: {e.strerror}") from None
    if not text:
        return {}
    # A last line without its line break is a row cut short.
    lines = text[:text.rfind("\n") + 1].splitlines(keepends=True)
    header = header_line(form)
    if header:
        if not lines or lines[0] != header:
            raise TableError(f"{path}: the first line is not the header of a {form} table "
                             "of initpro-batch (is --format right?)")
        lines = lines[1:]
    rows = {}
    for number, line in enumerate(lines, start=2 if header else 1):
        if line.strip():
            name, outcome = parse(line, form, f"{path}:{number}")
            rows[name] = (line, outcome)
    return rows


class OrderedWriter:
    """Writes the rows of paths (sorted) in that order to out, a text file,
    as they become known: a row that arrives before those of the paths ahead
    of it waits for them. kept holds rows known from the start, as
    {path: (line, outcome)}."""

    def __init__(self, out, form, paths, kept):
        self.out, self.form = out, form
        self.paths = paths
        self.lines = {}
        self.outcomes = {}
        for index, path in enumerate(paths):
            if path in kept:
                self.lines[index], self.outcomes[index] = kept[path]
        self.next = 0
        self.written = 0

    def start(self):
        header = header_line(self.form)
        if header:
            self.out.write(header)
            self.out.flush()
        self.advance()

    def add(self, index, row):
        self.lines[index] = render(row, self.form)
        self.outcomes[index] = row["outcome"]
        self.advance()

    def advance(self):
        while self.next < len(self.paths) and self.next in self.lines:
            self.emit(self.next)
            self.next += 1

    def emit(self, index):
        self.out.write(self.lines.pop(index))
        self.out.flush()
        self.written += 1

    def finish(self):
        """Writes the rows still waiting, in order, past the missing ones:
        what a batch that stops early leaves."""
        for index in sorted(i for i in self.lines if i >= self.next):
            self.emit(index)
        self.next = len(self.paths)

    def all_ok(self):
        return all(outcome == OK for outcome in self.outcomes.values())


def open_output(path, resume):
    """The file that rows go to: path itself, or, when a batch resumes (and
    rewrites path with the rows it keeps), a new file beside it that
    replace_output() puts in its place."""
    if not resume:
        return open(path, "w", encoding="utf-8", errors="surrogateescape", newline="")
    folder = os.path.dirname(path) or "."
    temporary = os.path.join(folder, f".{os.path.basename(path)}.{os.getpid()}.tmp")
    return open(temporary, "w", encoding="utf-8", errors="surrogateescape", newline="")


def replace_output(out, path):
    out.close()
    if out.name != path:
        os.replace(out.name, path)
