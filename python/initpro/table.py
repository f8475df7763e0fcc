"""The batch's table: its columns, a row as one record of CSV or one line
of JSON, the rows of an existing output that a resumed batch keeps, and the
two writers of rows: FileTable, which appends each row to the output file as
it finishes and puts the file in path order at the start and at the end, and
OrderedWriter, which writes a stream (standard output) in path order as the
rows become known.

Every row is written and flushed whole, so an output cut short by a kill
holds whole rows and at most one row cut short at its end, which reading it
back drops. A path may hold any character a file name may, a line break
too: CSV quotes it, JSON escapes it, and an output is read back by records,
not by lines.
"""

import csv
import io
import json
import os

from .worker import OK, write_all

# The figures of Result.stats, by their names there, in the order of
# initPro --stats; kind has a column of its own before them.
STATS_COLUMNS = ("variables", "clauses", "literals", "unit_clauses", "empty_clauses",
                 "set_true", "set_false", "conflicting", "open", "satisfied", "no_live",
                 "read_seconds", "occurrence_seconds", "propagate_seconds")
COLUMNS = ("path", "outcome", "message", "warnings", "kind", "hash") + STATS_COLUMNS + \
    ("seconds",)
# The columns of the tables that earlier versions wrote, newest first: before
# the hash column, which a resumed batch reads with the hash empty, and before
# the warnings column, which it cannot continue.
WITHOUT_HASH = tuple(c for c in COLUMNS if c != "hash")
WITHOUT_WARNINGS = tuple(c for c in WITHOUT_HASH if c != "warnings")
FORMATS = ("csv", "jsonl")
# How the table's text is stored: a path that is not UTF-8 keeps its bytes.
ENCODING = {"encoding": "utf-8", "errors": "surrogateescape"}


class TableError(Exception):
    """An existing output that a batch cannot continue, with the reason."""


def row_of(path, fields):
    """The row of a worker's fields, as a dict in column order."""
    row = dict.fromkeys(COLUMNS)
    row["path"] = path
    row["outcome"] = fields["outcome"]
    row["message"] = fields.get("message") or ""
    row["warnings"] = fields.get("warnings")
    row["kind"] = fields.get("kind")
    row["hash"] = fields.get("hash")
    for name, value in (fields.get("stats") or {}).items():
        if name in row:
            row[name] = round(value, 6) if isinstance(value, float) else value
    row["seconds"] = round(fields["seconds"], 3)
    return row


def csv_field(value):
    """value as a CSV field, quoted where it holds a separator, a quote or a
    line break. The csv module's writer leaves a lone carriage return
    unquoted when lines end with a line feed, and its reader then ends the
    record there, so the quoting is done here."""
    text = "" if value is None else str(value)
    if any(c in text for c in ',"\r\n'):
        return '"' + text.replace('"', '""') + '"'
    return text


def csv_line(values):
    return ",".join(map(csv_field, values)) + "\n"


def header_line(form):
    """The line that opens an output: the column names in CSV, none in JSON lines."""
    return csv_line(COLUMNS) if form == "csv" else ""


def render(row, form):
    """One row as one CSV record or one JSON line, line break included."""
    if form == "csv":
        return csv_line(row[c] for c in COLUMNS)
    return json.dumps(row, ensure_ascii=False) + "\n"


def csv_records(text):
    """The records of CSV text as (values, line number of their end), the
    last one left out where it was cut short. Every whole record ends with a
    line break outside quotes, and quotes come in pairs ("" in a field
    included), so text was cut inside a record where it does not end with a
    line break or holds an odd number of quotes."""
    reader = csv.reader(io.StringIO(text, newline=""))
    try:
        records = [(values, reader.line_num) for values in reader if values]
    except csv.Error as e:
        raise TableError(f"line {reader.line_num}: not CSV ({e})") from None
    if records and (not text.endswith("\n") or text.count('"') % 2):
        records.pop()
    return records


def json_records(text):
    """The lines of JSON-lines text as (object, line number), the last one
    left out where it was cut short (no line break after it). JSON escapes
    every line break inside a string, so a record is a line."""
    lines = text.split("\n")
    lines.pop()  # the empty text after the last line break, or a line cut short
    records = []
    for number, line in enumerate(lines, start=1):
        if line.strip():
            try:
                records.append((json.loads(line), number))
            except ValueError as e:
                raise TableError(f"line {number}: not JSON ({e})") from None
    return records


def read_rows(path, form):
    """The whole rows of an existing output, as {path: (line, outcome, hash)},
    each line as render writes it (hash None where the row has none); a
    missing file has none. A table written before the hash column is read
    with the hash empty. Raises TableError for a file that is not an output
    of this format."""
    try:
        with open(path, newline="", **ENCODING) as f:
            text = f.read()
    except FileNotFoundError:
        return {}
    except OSError as e:
        raise TableError(f"{path}: cannot read the output to resume: {e.strerror}") from None
    try:
        records = csv_records(text) if form == "csv" else json_records(text)
    except TableError as e:
        raise TableError(f"{path}: {e}") from None
    if form == "csv" and text:
        if records and tuple(records[0][0]) == WITHOUT_WARNINGS:
            raise TableError(f"{path}: a table of an earlier initpro-batch, without the "
                             "warnings column: run the batch without --resume to write it "
                             "anew")
        if not records or tuple(records[0][0]) not in (COLUMNS, WITHOUT_HASH):
            raise TableError(f"{path}: the first line is not the header of a {form} table "
                             "of initpro-batch (is --format right?)")
        columns = tuple(records[0][0])
        records = records[1:]
    rows = {}
    for values, number in records:
        if form == "csv":
            ok = len(values) == len(columns)
            row = dict(zip(columns, values))
        else:
            ok = isinstance(values, dict) and tuple(values) in (COLUMNS, WITHOUT_HASH)
            row = values
        if not ok:
            raise TableError(f"{path}:{number}: this is not a row of the table of "
                             f"initpro-batch (its columns are {','.join(COLUMNS)})")
        # In the columns of this version: an older row's hash is empty.
        row = {c: row.get(c) for c in COLUMNS}
        row["hash"] = row["hash"] or None
        rows[row["path"]] = (render(row, form), row["outcome"], row["hash"])
    return rows


class Rows:
    """The rows of a batch, by the index of their path in paths (sorted):
    their lines, outcomes and hashes, those of kept ({path: (line, outcome,
    hash)}, rows known from the start) included."""

    def __init__(self, form, paths, kept):
        self.form, self.paths = form, paths
        self.lines, self.outcomes, self.hashes = {}, {}, {}
        for index, path in enumerate(paths):
            if path in kept:
                self.lines[index], self.outcomes[index], self.hashes[index] = kept[path]

    def note(self, index, row):
        line = render(row, self.form)
        self.lines[index] = line
        self.outcomes[index] = row["outcome"]
        self.hashes[index] = row["hash"]
        return line

    def all_ok(self):
        return all(outcome == OK for outcome in self.outcomes.values())

    def duplicates(self):
        """How many rows hold an instance that a row before them holds too:
        the same hash is the same instance."""
        hashes = [h for h in self.hashes.values() if h]
        return len(hashes) - len(set(hashes))


class FileTable(Rows):
    """The table in the file at path: put in place whole in path order at the
    start (kept rows only) and at the end (every row) by put(path, data,
    ours), and in between each row appended and flushed as it finishes, so
    that a kill costs only the rows of the instances then running. ours says
    that path is still the file this table wrote, which may then be replaced
    whatever its name."""

    def __init__(self, path, form, paths, kept, put):
        super().__init__(form, paths, kept)
        self.path, self.put = path, put
        self.fd = None

    def start(self):
        self.rewrite(ours=False)
        self.fd = os.open(self.path, os.O_WRONLY | os.O_APPEND)

    def add(self, index, row):
        write_all(self.fd, self.note(index, row).encode(**ENCODING))

    def finish(self):
        ours = False
        if self.fd is not None:
            try:
                ours = os.path.samestat(os.fstat(self.fd), os.stat(self.path))
            except OSError:
                pass
            os.close(self.fd)
            self.fd = None
        self.rewrite(ours)

    def rewrite(self, ours):
        text = header_line(self.form) + "".join(self.lines[i] for i in sorted(self.lines))
        self.put(self.path, text.encode(**ENCODING), ours)


class OrderedWriter(Rows):
    """Writes the rows to out, a text stream, in path order as they become
    known: a row that arrives before those of the paths ahead of it waits for
    them, since a stream cannot be put in order afterwards."""

    def __init__(self, out, form, paths, kept):
        super().__init__(form, paths, kept)
        self.out = out
        self.waiting = dict(self.lines)
        self.next = 0

    def start(self):
        header = header_line(self.form)
        if header:
            self.out.write(header)
            self.out.flush()
        self.advance()

    def add(self, index, row):
        self.waiting[index] = self.note(index, row)
        self.advance()

    def advance(self):
        while self.next < len(self.paths) and self.next in self.waiting:
            self.emit(self.next)
            self.next += 1

    def emit(self, index):
        self.out.write(self.waiting.pop(index))
        self.out.flush()

    def finish(self):
        """Writes the rows still waiting, in order, past the missing ones:
        what a batch that stops early leaves."""
        for index in sorted(self.waiting):
            self.emit(index)
        self.next = len(self.paths)
