"""initpro-batch report: one self-contained HTML page about the tables of
one or more batches (the shards of a job array, say), with its figures
drawn by matplotlib and embedded as PNG data URIs, so that the page can be
mailed or archived as one file.

This unit owns reading the tables back for a reader (every row that does
not parse is named, file:line and why, and the rest are used), the sums the
page shows (pandas), the figures and the page, and putting the page in
place without harming a file that is not a page of its own. Columns are
taken by name: columns it does not know are ignored, and the optional ones
(warnings) may be missing. A table's format is told by its content: a CSV
header row starts with path, a JSON line is an object.
"""

import argparse
import base64
import csv
import html
import io
import json
import math
import os
import re
import sys
import warnings

from .batch import say
from .table import STATS_COLUMNS
from .worker import OK, OUTCOMES

# The figures are drawn on matplotlib's Agg canvas (Figure.savefig), which
# needs no display; without the two packages the command says what to
# install.
try:
    import pandas as pd
    from matplotlib.figure import Figure
    from matplotlib.ticker import MaxNLocator
    MISSING = None
except ImportError as e:
    MISSING = e

PROGRAM = "initpro-batch report"
# The first line of every page this command writes: a file that starts
# otherwise is not replaced without --force.
MARKER = "<!-- initpro-batch report -->"

# Exit statuses.
ALL_READ = 0
SOME_ROWS_LEFT_OUT = 1
CANNOT_RUN = 2

COUNT_COLUMNS = tuple(c for c in STATS_COLUMNS if not c.endswith("seconds")) + ("warnings",)
SECONDS_COLUMNS = tuple(c for c in STATS_COLUMNS if c.endswith("seconds")) + ("seconds",)
# Finer than the seconds column's 3 decimals cannot be told apart: a time
# below it is drawn at it on the logarithmic axis.
SECONDS_FLOOR = 0.001
# A figure shows this many folders at the most, the largest; the table has all.
MOST_FOLDERS = 25
COLOURS = {"ok": "#4c9a2a", "bad input": "#e6a117", "cannot open": "#7b5ea7",
           "over capacity": "#8c564b", "out of memory": "#d6619e", "timed out": "#5b7fbf",
           "crashed": "#c0392b"}
OTHER_COLOUR = "#999999"

DESCRIPTION = """\
Reads the tables that initpro-batch wrote (CSV or JSON lines, told apart by
their content; several at once, such as the shards of a job array, whose
rows are taken together) and writes one HTML page, with every figure in it
as an embedded PNG: the outcomes per folder, the share of the variables
that propagation set, seconds against file size, the slowest and the most
warned instances, and the warnings grouped by what they say. A figure shows
the {} largest folders at the most; the table of outcomes has every one.""".format(MOST_FOLDERS)

EPILOG = """\
rows:
  A row that does not parse (a wrong number of fields, a line that is not
  JSON, a number column that is not a number, a row cut short at the end of
  a file) is named on standard error and in the page as FILE:LINE and why,
  and the page is made from the other rows. A path that has a row in two
  tables (or twice in one) is named too; the first row read is kept, in the
  order the tables are given.

file sizes:
  The table holds no file sizes: each instance's file is measured (its size
  on disk, compressed where it is) at its path, taken from --base DIR (by
  default the current folder, where the batch ran when it was given
  relative paths). Instances whose file is not there are left out of that
  figure, which says how many.

the page:
  -o FILE is needed; -o - writes the page to standard output. The page
  starts with the line """ + MARKER + """, and an existing FILE
  that does not is kept unless --force is given. The page is written beside
  FILE and renamed over it, so FILE holds the old page or the new one.

exit status:
  0  the page was written, and every row of every table was read
  1  the page was written, but some rows were left out (named on standard
     error): rows that do not parse, or a second row of a path
  2  no page: a table that cannot be read or is not a table of
     initpro-batch, an output that cannot be written or is kept, a bad
     option, matplotlib or pandas missing"""


def plural(count, noun):
    """count noun, the noun in the plural but for one."""
    return f"{count} {noun}" + ("" if count == 1 else "s")


class Usage(Exception):
    """A command line or a file with which no page can be made."""


def parser():
    p = argparse.ArgumentParser(
        prog=PROGRAM, description=DESCRIPTION, epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("tables", nargs="+", metavar="TABLE",
                   help="a table written by initpro-batch (CSV or JSON lines)")
    p.add_argument("-o", "--output", metavar="FILE", required=True,
                   help="write the page to FILE (- for standard output)")
    p.add_argument("-f", "--force", action="store_true",
                   help="replace FILE even when it is not a page this command wrote")
    p.add_argument("--base", metavar="DIR", default=".",
                   help="the folder that the tables' relative paths start from, where "
                        "the files are measured (default: the current folder)")
    p.add_argument("--top", type=int, default=20, metavar="N",
                   help="instances in the tables of the slowest and the most warned "
                        "(default: %(default)s)")
    return p


# Reading the tables.

class Row:
    """One row that parsed: its columns by name, numbers as int or float
    (None where empty), and where it was read."""

    __slots__ = ("values", "where")

    def __init__(self, values, where):
        self.values, self.where = values, where


def number_of(name, value):
    """value of the column name as a number (None for empty); raises
    ValueError saying why it is not one."""
    if value is None or value == "":
        return None
    if isinstance(value, bool) or not isinstance(value, (str, int, float)):
        raise ValueError(f"{name}: {json.dumps(value)} is not a number")
    try:
        number = float(value)
    except ValueError:
        number = math.nan
    if not math.isfinite(number):
        raise ValueError(f"{name}: '{value}' is not a number")
    if name in COUNT_COLUMNS:
        if not number.is_integer() or number < 0:
            raise ValueError(f"{name}: '{value}' is not a count (a whole number, 0 or more)")
        return value if isinstance(value, int) else int(number)
    if number < 0:
        raise ValueError(f"{name}: '{value}' is not a number of seconds (0 or more)")
    return number


def checked(values):
    """The values of one row with its numbers made numbers; raises ValueError."""
    for name in ("path", "outcome"):
        if not isinstance(values.get(name), str) or not values[name]:
            raise ValueError(f"no {name}")
    message = values.get("message")
    if message is not None and not isinstance(message, str):
        raise ValueError("message: not a text")
    row = dict(values)
    row["message"] = message or ""
    for name in COUNT_COLUMNS + SECONDS_COLUMNS:
        row[name] = number_of(name, values.get(name))
    return row


def csv_rows(text, where):
    """(row values or None, line, why) for each record of CSV text, the
    header row first."""
    reader = csv.reader(io.StringIO(text, newline=""))
    header = None
    line = 1
    while True:
        try:
            values = next(reader)
        except StopIteration:
            return
        except csv.Error as e:
            yield None, line, f"not CSV ({e})"
            line = reader.line_num + 1
            continue
        start, line = line, reader.line_num + 1
        if not values:
            continue
        if header is None:
            header = values
            if "outcome" not in header:
                raise Usage(f"{where}:1: the header row names no column outcome")
            continue
        if values == header:
            yield None, start, "the header row again, not a row (tables joined with " \
                "their headers? give them to the report one by one)"
        elif len(values) != len(header):
            yield None, start, f"{len(values)} fields, where the header has {len(header)}"
        else:
            yield dict(zip(header, values)), start, None


def jsonl_rows(text):
    for number, line in enumerate(text.splitlines(), start=1):
        if not line.strip():
            continue
        try:
            values = json.loads(line)
        except ValueError as e:
            yield None, number, f"not JSON ({e})"
            continue
        if not isinstance(values, dict):
            yield None, number, "not a JSON object"
            continue
        yield values, number, None


def read_table(path):
    """(rows, bad) of one table: Row objects, and (FILE:LINE, why) for each
    row that did not parse. Raises Usage for a file that cannot be read or
    is no table of initpro-batch."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            text = f.read()
    except OSError as e:
        raise Usage(f"{path}: cannot read the table: {e.strerror}") from None
    start = text.lstrip()
    if not start:
        return [], []  # a shard without rows
    if start.startswith("{"):
        records = jsonl_rows(text)
    elif start.startswith("path,"):
        records = csv_rows(text, path)
    else:
        raise Usage(f"{path}: not a table of initpro-batch: it starts neither with the "
                    "CSV header row (path,outcome,message,...) nor with a JSON object")
    records = list(records)
    rows, bad = [], []
    for index, (values, line, why) in enumerate(records):
        where = f"{path}:{line}"
        if why is None:
            try:
                values = checked(values)
            except ValueError as e:
                why = str(e)
        # The batch ends every row with a line break: a last row without one
        # was cut short (by a kill of the batch, say), even where its fields
        # look whole.
        if why is None and index == len(records) - 1 and not text.endswith("\n"):
            why = "the file ends inside this row (no line break after it): a row cut short"
        if why is None:
            rows.append(Row(values, where))
        else:
            bad.append((where, why))
    return rows, bad


def read_tables(paths):
    """(rows, bad, twice) of all tables: the rows (the first of each path),
    the rows that did not parse, and (where, where of the row kept, path)
    for each row of a path read before."""
    rows, bad, twice = {}, [], []
    for path in paths:
        table_rows, table_bad = read_table(path)
        bad += table_bad
        for row in table_rows:
            first = rows.get(row.values["path"])
            if first is None:
                rows[row.values["path"]] = row
            else:
                twice.append((row.where, first.where, row.values["path"]))
    return list(rows.values()), bad, twice


# What the page shows.

def warnings_of(row):
    """The warnings of a row, one by one: the message of an instance that
    was read (ok, or made bad input by warnings under --strict) holds its
    warnings joined by "; ", each starting with the path."""
    counted = row.get("warnings")
    if not row["message"] or not (row["outcome"] == OK or (counted or 0) > 0):
        return []
    path = row["path"]
    parts = row["message"].split("; " + path)
    return [parts[0]] + [path + part for part in parts[1:]]


LINE_PREFIX = re.compile(r"^(.+?):\d+: ")
QUOTED = re.compile(r"'[^']*'")
NUMBER = re.compile(r"\d+")


def like(warning, path):
    """warning with what differs between like warnings taken out: the path
    and line it starts with, what it quotes, and its numbers."""
    if warning.startswith(path + ":"):
        rest = re.sub(r"^\d*:? ?", "", warning[len(path) + 1:])
    else:
        rest = LINE_PREFIX.sub("", warning)
    rest = rest.replace(path, "PATH")
    return NUMBER.sub("N", QUOTED.sub("'…'", rest))


def frame_of(rows, base):
    """The rows as a pandas DataFrame, with the columns the page derives:
    family (the folder of the instance), share (of variables set), size (of
    the file, NaN where it is not there) and warning_count."""
    columns = ("path", "outcome", "message") + COUNT_COLUMNS + SECONDS_COLUMNS
    frame = pd.DataFrame([{c: r.values.get(c) for c in columns} for r in rows],
                         columns=columns)
    for name in COUNT_COLUMNS:
        frame[name] = pd.to_numeric(frame[name]).astype("Int64")
    for name in SECONDS_COLUMNS:
        frame[name] = pd.to_numeric(frame[name]).astype(float)
    frame["family"] = [os.path.dirname(p) or "." for p in frame["path"]]
    variables = frame["variables"].astype(float)
    set_ = frame["set_true"].astype(float) + frame["set_false"].astype(float)
    frame["share"] = (set_ / variables).where(variables > 0)
    frame["size"] = [size_of(p, base) for p in frame["path"]]
    frame["warning_list"] = [warnings_of(r.values) for r in rows]
    frame["warning_count"] = [r.values["warnings"] if r.values.get("warnings") is not None
                              else len(w) for r, w in zip(rows, frame["warning_list"])]
    return frame


def size_of(path, base):
    try:
        return float(os.stat(os.path.join(base, path)).st_size)
    except (OSError, ValueError):
        return math.nan


def outcome_order(outcomes):
    """The outcomes that occur, in the batch's order, unknown ones after."""
    present = set(outcomes)
    return [o for o in OUTCOMES if o in present] + sorted(present - set(OUTCOMES))


def short_labels(families):
    """{family: label}, the folders named below the folder they all share
    (that folder, or "" where they share none)."""
    try:
        common = os.path.commonpath(families) if families else ""
    except ValueError:  # absolute and relative folders mixed
        common = ""
    if common in families:
        common = os.path.dirname(common)
    if not common:
        return {f: shown(f) for f in families}, ""
    return {f: shown(os.path.relpath(f, common)) for f in families}, shown(common)


# Figures.

def new_figure(width=10.0, height=4.5):
    # The constrained layout makes room for the labels and for a legend
    # beside the axes.
    figure = Figure(figsize=(width, height), dpi=100, layout="constrained")
    return figure, figure.subplots()


def png_of(figure, alt):
    """figure as (a PNG data URI, its alt text)."""
    out = io.BytesIO()
    with warnings.catch_warnings():
        # A folder name in a script the font lacks is drawn as boxes, and
        # standard error is kept for the rows left out.
        warnings.filterwarnings("ignore", message="Glyph .* missing from")
        figure.savefig(out, format="png", metadata={"Software": None})
    return "data:image/png;base64," + base64.b64encode(out.getvalue()).decode("ascii"), alt


def no_data(title, why):
    """The figure drawn where there is nothing to plot: its title and why."""
    figure, axes = new_figure(10, 2.5)
    axes.set_axis_off()
    axes.set_title(title)
    axes.text(0.5, 0.5, f"no data: {why}", ha="center", va="center", fontsize=14,
              color="#555555", transform=axes.transAxes, wrap=True)
    return png_of(figure, f"{title}: no data: {why}")


def largest(counts):
    """counts (a DataFrame by family) with the MOST_FOLDERS largest families
    only, in their order."""
    if len(counts) <= MOST_FOLDERS:
        return counts
    kept = counts.sum(axis=1).sort_values(ascending=False, kind="stable").index
    return counts.loc[sorted(kept[:MOST_FOLDERS])]


def titled(title, common, drawn=None, total=None):
    """title, with the folder the labels are under and how many of how many
    folders are drawn, where not all."""
    notes = [f"under {common}"] if common else []
    if drawn is not None and drawn < total:
        notes.append(f"the {drawn} largest of {total} folders")
    return title + (f" ({', '.join(notes)})" if notes else "")


def outside_legend(axes):
    axes.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize="small")


def horizontal_labels(axes, labels):
    axes.set_yticks(range(len(labels)), labels)
    axes.set_ylim(len(labels) - 0.5, -0.5)  # the first at the top


def outcomes_figure(counts):
    title = "Outcomes per folder"
    if counts.empty:
        return no_data(title, "the tables have no row")
    total = len(counts)
    counts = largest(counts)
    labels, common = short_labels(list(counts.index))
    figure, axes = new_figure(10, 1.5 + 0.35 * len(counts))
    left = [0] * len(counts)
    for outcome in counts.columns:
        values = [int(v) for v in counts[outcome]]
        axes.barh(range(len(counts)), values, left=left, label=outcome,
                  color=COLOURS.get(outcome, OTHER_COLOUR))
        left = [a + b for a, b in zip(left, values)]
    horizontal_labels(axes, [labels[f] for f in counts.index])
    axes.set_xlabel("instances")
    axes.xaxis.set_major_locator(MaxNLocator(integer=True))
    axes.set_title(titled(title, common, len(counts), total))
    outside_legend(axes)
    return png_of(figure, title)


def share_histogram(shares):
    title = "Share of the variables set by propagation"
    if shares.empty:
        return no_data(title, "no instance was read with a variable")
    figure, axes = new_figure()
    axes.hist(shares, bins=[i / 20 for i in range(21)], color="#4c72b0", edgecolor="white")
    axes.set_xlim(0, 1)
    axes.set_xlabel("(set_true + set_false) / variables")
    axes.set_ylabel("instances")
    axes.yaxis.set_major_locator(MaxNLocator(integer=True))
    axes.set_title(f"{title} ({plural(len(shares), 'instance')})")
    return png_of(figure, title)


def share_boxes(frame):
    title = "Share of the variables set, per folder"
    known = frame.dropna(subset=["share"])
    if known.empty:
        return no_data(title, "no instance was read with a variable")
    by_family = known.groupby("family")["share"]
    families = list(by_family.size().sort_values(ascending=False).index[:MOST_FOLDERS])
    families.sort()
    labels, common = short_labels(families)
    figure, axes = new_figure(10, 1.5 + 0.35 * len(families))
    axes.boxplot([list(by_family.get_group(f)) for f in families], vert=False,
                 positions=range(len(families)))
    horizontal_labels(axes, [f"{labels[f]} ({len(by_family.get_group(f))})"
                             for f in families])
    axes.set_xlim(-0.02, 1.02)
    axes.set_xlabel("(set_true + set_false) / variables")
    axes.set_title(titled(title, common, len(families), by_family.ngroups))
    return png_of(figure, title)


def seconds_figure(frame):
    """The scatter of seconds against file size, and what it left out."""
    title = "Seconds against file size"
    timed = frame.dropna(subset=["seconds"])
    drawn = timed.dropna(subset=["size"])
    left_out = len(frame) - len(drawn)
    if drawn.empty:
        why = "the tables have no row" if frame.empty else \
            "no instance has both its seconds and a file found to measure"
        return no_data(title, why), left_out
    figure, axes = new_figure(10, 5.5)
    for outcome in outcome_order(drawn["outcome"]):
        part = drawn[drawn["outcome"] == outcome]
        axes.scatter(part["size"].clip(lower=1), part["seconds"].clip(lower=SECONDS_FLOOR),
                     s=18, alpha=0.75, label=f"{outcome} ({len(part)})",
                     color=COLOURS.get(outcome, OTHER_COLOUR))
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel("file size (bytes, as stored)")
    axes.set_ylabel("wall seconds")
    axes.set_title(title)
    axes.grid(True, which="major", alpha=0.3)
    outside_legend(axes)
    return png_of(figure, title), left_out


# The page.

def shown(value):
    """value as a text to show: bytes of a file name that are not UTF-8 (a
    path read with surrogateescape) become the replacement character."""
    return str(value).encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def text(value):
    """value as HTML text."""
    if value is None or pd.isna(value):
        return ""
    return html.escape(shown(value))


def table_html(css_class, header, rows, numbers=()):
    """A table of header and rows; the columns numbered in numbers are
    aligned right."""
    def cell(tag, index, value):
        align = ' class="number"' if index in numbers else ""
        return f"<{tag}{align}>{text(value)}</{tag}>"
    head = "".join(cell("th", i, h) for i, h in enumerate(header))
    body = "".join("<tr>" + "".join(cell("td", i, v) for i, v in enumerate(row)) +
                   "</tr>\n" for row in rows)
    return (f'<table class="{css_class}">\n<thead><tr>{head}</tr></thead>\n'
            f"<tbody>\n{body}</tbody>\n</table>\n")


def figure_html(figure):
    uri, alt = figure
    return f'<p><img src="{uri}" alt="{text(alt)}"></p>\n'


def section(ident, title, body):
    return f'<section id="{ident}">\n<h2>{text(title)}</h2>\n{body}</section>\n'


def seconds_text(value):
    return "" if value is None or math.isnan(value) else f"{value:.3f}"


def clipped(message, most=400):
    return message if len(message) <= most else message[:most - 1] + "…"


STYLE = """
body { font-family: sans-serif; margin: 1.5em auto; max-width: 1100px; color: #222; }
h1 { font-size: 1.6em; } h2 { border-bottom: 1px solid #ccc; padding-top: 0.5em; }
table { border-collapse: collapse; margin: 0.5em 0; font-size: 0.9em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left;
         vertical-align: top; }
td.number, th.number { text-align: right; }
img { max-width: 100%; }
.bad { color: #a00; }
"""


def summary_section(tables, frame):
    totals = frame["outcome"].value_counts()
    by_outcome = ", ".join(f"{totals[o]} {o}" for o in outcome_order(frame["outcome"]))
    body = "<p>" + text(f"{plural(len(frame), 'instance')} from "
                        f"{plural(len(tables), 'table')}: {by_outcome or 'no rows'}.") \
        + "</p>\n<ul>" + "".join(f"<li>{text(t)}</li>" for t in tables) + "</ul>\n"
    return section("summary", "Tables read", body)


def left_out_section(bad, twice):
    if not bad and not twice:
        return section("rows-left-out", "Rows left out",
                       "<p>Every row of every table was read.</p>\n")
    body = f'<p class="bad">{plural(len(bad), "row")} could not be read, and ' \
        f'{plural(len(twice), "row")} repeated a path; the page is made from the other ' \
        "rows.</p>\n"
    body += '<ul class="bad-rows">' + "".join(
        f"<li>{text(where)}: {text(why)}</li>\n" for where, why in bad) + "</ul>\n"
    body += '<ul class="repeated-rows">' + "".join(
        f"<li>{text(where)}: {text(path)} has a row already, at {text(kept)}: "
        "that row is kept</li>\n" for where, kept, path in twice) + "</ul>\n"
    return section("rows-left-out", "Rows left out", body)


def outcomes_section(frame):
    outcomes = outcome_order(frame["outcome"])
    counts = frame.groupby(["family", "outcome"]).size().unstack(fill_value=0) \
        .reindex(columns=outcomes, fill_value=0) if len(frame) else frame.iloc[:0]
    rows = [[family] + [counts.loc[family, o] for o in outcomes] +
            [counts.loc[family].sum()] for family in counts.index]
    body = figure_html(outcomes_figure(counts))
    body += table_html("families", ["folder"] + outcomes + ["instances"], rows,
                       range(1, len(outcomes) + 2))
    return section("outcomes", "Outcomes per folder", body)


def share_section(frame):
    shares = frame["share"].dropna()
    body = figure_html(share_histogram(shares)) + figure_html(share_boxes(frame))
    body += f"<p>{len(shares)} of {len(frame)} instances were read with at least one " \
        "variable; the others (failed, or without variables) have no share.</p>\n"
    return section("share", "Variables set by propagation", body)


def seconds_section(frame):
    figure, left_out = seconds_figure(frame)
    body = figure_html(figure)
    body += f"<p>{left_out} of {len(frame)} instances left out: their file was not found " \
        "to measure (or the row has no seconds). Times below " \
        f"{SECONDS_FLOOR} s are drawn at {SECONDS_FLOOR} s.</p>\n"
    return section("seconds", "Seconds against file size", body)


def slowest_section(frame, top):
    slow = frame.dropna(subset=["seconds"]).sort_values(
        ["seconds", "path"], ascending=[False, True], kind="stable").head(top)
    body = table_html("slowest", ["path", "outcome", "seconds", "variables", "clauses",
                                  "message"],
                      [[r.path, r.outcome, seconds_text(r.seconds), r.variables, r.clauses,
                        clipped(r.message)] for r in slow.itertuples()], (2, 3, 4)) \
        if len(slow) else "<p>No row has its seconds.</p>\n"
    return section("slowest", "The slowest instances", body)


def most_warned_section(frame, top):
    warned = frame[frame["warning_count"] > 0].sort_values(
        ["warning_count", "path"], ascending=[False, True], kind="stable").head(top)
    body = table_html("most-warned", ["path", "outcome", "warnings", "message"],
                      [[r.path, r.outcome, r.warning_count, clipped(r.message)]
                       for r in warned.itertuples()], (2,)) \
        if len(warned) else "<p>No instance was read with a warning.</p>\n"
    return section("most-warned", "The most warned instances", body)


def warnings_section(frame):
    # {like warning: [the paths with it, how many times, the first of them]}
    groups = {}
    for path, found in zip(frame["path"], frame["warning_list"]):
        for warning in found:
            group = groups.setdefault(like(warning, path), [set(), 0, warning])
            group[0].add(path)
            group[1] += 1
    ordered = sorted(groups.items(), key=lambda g: (-len(g[1][0]), g[0]))
    body = "<p>Like warnings are grouped: the path and line they start with, what they " \
        "quote ('…') and their numbers (N) taken out.</p>\n"
    body += table_html("warnings", ["warning", "instances", "times", "one of them"],
                       [[w, len(g[0]), g[1], g[2]] for w, g in ordered], (1, 2)) \
        if ordered else "<p>No instance was read with a warning.</p>\n"
    return section("warnings", "What was read with a warning", body)


def page(tables, frame, bad, twice, top):
    """The whole page, as text."""
    parts = (summary_section(tables, frame), left_out_section(bad, twice),
             outcomes_section(frame), share_section(frame), seconds_section(frame),
             slowest_section(frame, top), most_warned_section(frame, top),
             warnings_section(frame))
    return (f"{MARKER}\n<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            f"<title>initpro-batch report</title>\n<style>{STYLE}</style>\n</head>\n<body>\n"
            "<h1>initpro-batch report</h1>\n" + "".join(parts) + "</body>\n</html>\n")


# The output.

def check_output(path, tables, force):
    """Raises Usage where the page may not go to path: a table, a folder, a
    missing folder, or a file that is not a page of this command (unless
    force)."""
    try:
        identity = os.stat(path)
    except FileNotFoundError:
        identity = None
    except OSError as e:
        raise Usage(f"{path}: cannot write the report: {e.strerror}") from None
    for table in tables:
        try:
            same = identity is not None and os.path.samestat(identity, os.stat(table))
        except OSError:
            same = False
        if same:
            raise Usage(f"{path}: the output is the table {table}, which the report "
                        "would overwrite")
    folder = os.path.dirname(path) or "."
    if not os.path.isdir(folder):
        raise Usage(f"{path}: cannot write the report: the folder {folder} does not exist")
    if identity is None:
        return
    if os.path.isdir(path):
        raise Usage(f"{path}: cannot write the report: it is a folder")
    if force:
        return
    try:
        with open(path, "rb") as f:
            start = f.read(len(MARKER))
    except OSError as e:
        raise Usage(f"{path}: cannot read what the output holds: {e.strerror}") from None
    if start != MARKER.encode():
        raise Usage(f"{path}: the file is not a report of initpro-batch, so it is kept "
                    "(--force replaces it)")


def write_page(path, content):
    """Writes content to path: a new file beside it, renamed over it, so
    that path holds the old page or the new one, whatever happens."""
    if path == "-":
        sys.stdout.write(content)
        sys.stdout.flush()
        return
    folder = os.path.dirname(path) or "."
    temporary = os.path.join(folder, f".{os.path.basename(path)}.{os.getpid()}.tmp")
    try:
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(content)
        os.replace(temporary, path)
    except BaseException as e:  # an interrupt too leaves no temporary file
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise Usage(f"{path}: cannot write the report: {e.strerror}") from None
        raise


def run(options):
    if MISSING is not None:
        raise Usage(f"the report needs matplotlib and pandas ({MISSING}; Debian: "
                    "python3-matplotlib python3-pandas)")
    if options.top < 1:
        raise Usage(f"--top {options.top}: must be 1 or more")
    if options.output != "-":
        check_output(options.output, options.tables, options.force)
    rows, bad, twice = read_tables(options.tables)
    for where, why in bad:
        say(f"{where}: {why}: row left out")
    for where, kept, path in twice:
        say(f"{where}: {path} has a row already, at {kept}: that row is kept")
    frame = frame_of(rows, options.base)
    write_page(options.output, page(options.tables, frame, bad, twice, options.top))
    return SOME_ROWS_LEFT_OUT if bad or twice else ALL_READ


def main(argv):
    options = parser().parse_args(argv)
    try:
        return run(options)
    except Usage as e:
        say(str(e))
        return CANNOT_RUN
