"""initpro-batch report as a user runs it: a page made from two shards, one
CSV and one JSON lines, with good rows, rows that do not parse, warned,
failed and timed-out instances and a path in both; the figures of tables
with nothing or next to nothing to draw; the output that it must not
replace; the command lines it cannot run with; the page as headless
Chromium draws it; and the page of the shared instances."""

import base64
import hashlib
import html
import html.parser
import io
import json
import os
import shutil
import struct
import subprocess
import sys
from collections import Counter

import pytest

from conftest import INSTANCES, ROOT
import initpro
from initpro import report, table

matplotlib_image = pytest.importorskip("matplotlib.image")
pytest.importorskip("pandas")

SECONDS = 120
# The commands import the package that the tests do, from whatever folder
# they run in.
ENV = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(initpro.__file__)))
SECTIONS = ("summary", "rows-left-out", "outcomes", "share", "seconds", "slowest",
            "most-warned", "warnings")
FIGURES = 4
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def run_report(*args, cwd, status=None):
    r = subprocess.run([sys.executable, "-m", "initpro", "report", *map(str, args)],
                       cwd=str(cwd), capture_output=True, text=True, timeout=SECONDS,
                       stdin=subprocess.DEVNULL, env=ENV)
    if status is not None:
        assert r.returncode == status, r.stderr
    assert "Traceback" not in r.stderr
    return r


def row(path, outcome, message="", warnings=None, variables=None, set_true=0, set_false=0,
        seconds=0.01):
    """A row as the batch writes it: figures for an instance that was read
    (variables given), none for one that failed."""
    values = dict.fromkeys(table.COLUMNS)
    values.update(path=path, outcome=outcome, message=message, seconds=seconds)
    if variables is not None:
        values.update(kind="cnf", variables=variables, clauses=2 * variables,
                      literals=5 * variables, unit_clauses=1, empty_clauses=0,
                      set_true=set_true, set_false=set_false, conflicting=0,
                      open=variables - set_true - set_false, satisfied=1, no_live=0,
                      read_seconds=0.001, occurrence_seconds=0.0, propagate_seconds=0.0)
    values["warnings"] = warnings
    return values


def csv_text(rows, columns, extra=None):
    """rows as a CSV table with columns, and a column extra (unknown to the
    report) after them."""
    header = list(columns) + ([extra] if extra else [])
    lines = [table.csv_line(header)]
    lines += [table.csv_line([r.get(c) for c in columns] + (["f00d"] if extra else []))
              for r in rows]
    return "".join(lines)


def jsonl_text(rows, columns):
    return "".join(json.dumps({c: r.get(c) for c in columns}) + "\n" for r in rows)


# The table with the warnings column after message, and without it, as
# tables of older batches are.
WITHOUT_WARNINGS = tuple(c for c in table.COLUMNS if c not in ("warnings", "hash"))
WITH_WARNINGS = WITHOUT_WARNINGS[:3] + ("warnings",) + WITHOUT_WARNINGS[3:]

GOOD_CSV = [
    row("set/a/x.cnf", "ok", variables=10, set_true=3, set_false=2, seconds=0.5, warnings=0),
    row("set/a/y.cnf", "ok", "set/a/y.cnf:7: the header declares 4 clauses, but the file "
        "goes on after the last of them: '0' and what follows are not read", warnings=1,
        variables=4, set_true=4, seconds=0.02),
    row("set/b/broken.cnf", "bad input", "set/b/broken.cnf:2: expected a literal, "
        "found 'x'", seconds=0.004),
]
GOOD_JSONL = [
    # An older table without the warnings column: two warnings, counted in
    # the message.
    row("set/b/z.wcnf", "ok", "set/b/z.wcnf:1: the format word 'pwcnf' is neither 'cnf' "
        "nor 'wcnf', so the file is read as weighted; set/b/z.wcnf:12: the header declares "
        "9 clauses, but the file goes on after the last of them: '4' and what follows are "
        "not read", variables=20, set_true=0, set_false=19, seconds=1.25),
    row("set/c/slow.cnf", "timed out", "still running after 3 seconds: killed",
        seconds=3.002),
    row("set/empty.cnf", "ok", variables=0, seconds=0.0),
]
# The rows that do not parse, each put in after the good row of that index.
FIELDS = len(WITH_WARNINGS) + 1  # and hash
BAD_CSV = {0: ("set/a/short.cnf,ok,,0,cnf,1,2\n", f"7 fields, where the header has {FIELDS}"),
           1: ("set/a/words.cnf,ok,,0,cnf,many" + ",1" * (len(table.STATS_COLUMNS) - 1) +
               ",0.1,f00d\n", "variables: 'many' is not a number")}
BAD_JSONL = {0: ('{"path": "set/b/cut.cnf", "outcome": \n', "not JSON"),
             1: (json.dumps(dict(row("set/b/slow.cnf", "ok", variables=3),
                                 seconds="fast")) + "\n", "seconds: 'fast' is not a number")}
# A path of the CSV shard again, which the JSON lines shard says otherwise.
REPEATED = row("set/a/x.cnf", "crashed", "the worker running it was killed", seconds=9.0)


def with_bad_rows(good_lines, bad, first_line):
    """The lines of a table with the bad rows put in, and where each bad
    one is: [(line, why)], and where each good one is: {path: line}."""
    lines, bad_at, good_at = [], [], {}
    for index, (path, line) in enumerate(good_lines):
        lines.append(line)
        good_at[path] = first_line + len(lines) - 1
        if index in bad:
            lines.append(bad[index][0])
            bad_at.append((first_line + len(lines) - 1, bad[index][1]))
    return lines, bad_at, good_at


@pytest.fixture
def shards(tmp_path):
    """Two shards of one batch, written as the batch writes them but for the
    rows put in that do not parse, and what the test knows of them."""
    csv_lines = csv_text(GOOD_CSV, WITH_WARNINGS, extra="hash").splitlines(keepends=True)
    lines, csv_bad, csv_good = with_bad_rows(
        [(r["path"], line) for r, line in zip(GOOD_CSV, csv_lines[1:])], BAD_CSV, 2)
    (tmp_path / "part1.csv").write_text(csv_lines[0] + "".join(lines))
    good = GOOD_JSONL + [REPEATED]
    json_lines = jsonl_text(good, WITHOUT_WARNINGS).splitlines(keepends=True)
    lines, json_bad, json_good = with_bad_rows(
        [(r["path"], line) for r, line in zip(good, json_lines)], BAD_JSONL, 1)
    (tmp_path / "part2.jsonl").write_text("".join(lines))
    # Some of the instances are there to measure, of sizes apart.
    for path, size in (("set/a/x.cnf", 100), ("set/b/z.wcnf", 5000), ("set/a/y.cnf", 20)):
        (tmp_path / path).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / path).write_text("c" * size)
    bad = [f"part1.csv:{line}: {why}" for line, why in csv_bad] + \
        [f"part2.jsonl:{line}: {why}" for line, why in json_bad]
    repeated = f"part2.jsonl:{json_good[REPEATED['path']]}: {REPEATED['path']} has a row " \
               f"already, at part1.csv:{csv_good[REPEATED['path']]}: that row is kept"
    kept = GOOD_CSV + GOOD_JSONL
    return tmp_path, bad, repeated, kept


class Page(html.parser.HTMLParser):
    """What a test looks at in a page: the sections, the images, the text
    of every table's cells by the table's class, the items of lists by
    class, and every address an element refers to."""

    def __init__(self, text):
        super().__init__()
        self.sections, self.images, self.addresses = [], [], []
        self.tables, self.lists = {}, {}
        self.table = self.list = self.cell = self.row = None
        self.item = None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("src", "href", "data", "poster", "action"):
            if name in attrs:
                self.addresses.append(attrs[name])
        if tag == "section":
            self.sections.append(attrs.get("id"))
        elif tag == "img":
            self.images.append(attrs)
        elif tag == "table":
            self.table = self.tables.setdefault(attrs.get("class"), [])
        elif tag == "tr" and self.table is not None:
            self.row = []
            self.table.append(self.row)
        elif tag in ("td", "th") and self.row is not None:
            self.cell = []
        elif tag == "ul":
            self.list = self.lists.setdefault(attrs.get("class"), [])
        elif tag == "li" and self.list is not None:
            self.item = []

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.row.append("".join(self.cell))
            self.cell = None
        elif tag == "table":
            self.table = self.row = None
        elif tag == "li" and self.item is not None:
            self.list.append("".join(self.item))
            self.item = None
        elif tag == "ul":
            self.list = None

    def handle_data(self, data):
        for part in (self.cell, self.item):
            if part is not None:
                part.append(data)

    def body(self, name):
        """The rows of table name but its header."""
        return self.tables[name][1:]


def png_of(uri):
    prefix = "data:image/png;base64,"
    assert uri.startswith(prefix), uri[:40]
    return base64.b64decode(uri[len(prefix):], validate=True)


def check_drawn(data):
    """data is a PNG of a sane size with more than one colour in it."""
    assert data[:8] == PNG_SIGNATURE
    width, height = struct.unpack(">II", data[16:24])
    assert 300 <= width <= 3000 and 100 <= height <= 6000, (width, height)
    pixels = matplotlib_image.imread(io.BytesIO(data), format="png")
    assert pixels.shape[:2] == (height, width)
    assert (pixels != pixels[0, 0]).any(axis=-1).sum() > 100, "a blank image"


def check_self_contained(text, page):
    """Nothing in the page that a browser would fetch."""
    assert page.addresses and all(a.startswith("data:image/png;base64,")
                                  for a in page.addresses)
    for word in ("<script", "<link", "url(", "@import", "<iframe", "http:", "https:"):
        assert word not in text.lower(), word


def made(folder, *tables, output="report.html", status=0, args=()):
    """Makes the page of tables, checks what every page must be, and
    returns the run, the page's text and the parsed page."""
    before = [digest(folder / t) for t in tables]
    r = run_report(*tables, "-o", output, *args, cwd=folder, status=status)
    assert [digest(folder / t) for t in tables] == before
    text = (folder / output).read_text()
    page = Page(text)
    assert text.startswith(report.MARKER + "\n")
    assert page.sections == list(SECTIONS)
    assert len(page.images) == FIGURES
    for image in page.images:
        check_drawn(png_of(image["src"]))
    check_self_contained(text, page)
    return r, text, page


def test_page_of_two_shards_with_bad_rows(shards):
    folder, bad, repeated, kept = shards
    r, text, page = made(folder, "part1.csv", "part2.jsonl", status=1)

    # Every row left out is named, file:line and why, on standard error and
    # in the page, and the page is made of the others.
    said = [ln for ln in r.stderr.splitlines() if ln.startswith("initpro-batch: part")]
    assert len(said) == len(bad) + 1
    for where_why in bad:
        assert any(ln.startswith(f"initpro-batch: {where_why}") for ln in said), where_why
    assert f"initpro-batch: {repeated}" in said
    assert len(page.lists["bad-rows"]) == len(bad)
    for item, where_why in zip(page.lists["bad-rows"], bad):
        assert item.startswith(where_why), item
    assert page.lists["repeated-rows"] == [repeated]

    # Outcomes per folder: the rows kept, the CSV's row of the path twice.
    expected = {}
    for r_ in kept:
        expected.setdefault(os.path.dirname(r_["path"]), Counter())[r_["outcome"]] += 1
    header, *rows = page.tables["families"]
    assert header[0] == "folder" and header[-1] == "instances"
    outcomes = header[1:-1]
    assert set(outcomes) == {r_["outcome"] for r_ in kept}
    assert {cells[0]: {o: int(n) for o, n in zip(outcomes, cells[1:-1]) if int(n)}
            for cells in rows} == {f: dict(c) for f, c in expected.items()}
    assert all(int(cells[-1]) == sum(expected[cells[0]].values()) for cells in rows)

    # The slowest first; the most warned, counted by the column or, in the
    # table without it, in the message.
    by_seconds = sorted(kept, key=lambda r_: (-r_["seconds"], r_["path"]))
    assert [cells[0] for cells in page.body("slowest")] == [r_["path"] for r_ in by_seconds]
    assert [cells[2] for cells in page.body("slowest")] == \
        [f"{r_['seconds']:.3f}" for r_ in by_seconds]
    warned = sorted(((r_["message"].count("; ") + 1, r_["path"]) for r_ in kept
                     if r_["outcome"] == "ok" and r_["message"]), key=lambda w: (-w[0], w[1]))
    assert [(int(cells[2]), cells[0]) for cells in page.body("most-warned")] == warned

    # Like warnings of two instances, at other lines, group as one.
    groups = {cells[0]: (int(cells[1]), int(cells[2])) for cells in page.body("warnings")}
    declares = [g for g in groups if g.startswith("the header declares N clauses")]
    assert len(declares) == 1 and groups[declares[0]] == (2, 2)
    assert sum(n for _, n in groups.values()) == sum(w for w, _ in warned)
    assert not any("set/" in g or ":7:" in g for g in groups)

    # The instances whose files are not there are left out of the scatter.
    missing = sum(not (folder / r_["path"]).exists() for r_ in kept)
    assert f"{missing} of {len(kept)} instances left out" in text


def rows_of_case(case):
    if case == "no rows":
        return []
    if case == "one row":
        return [row("set/one.cnf", "ok", variables=5, set_true=1, seconds=0.2)]
    if case == "all zero":
        return [row(f"set/{i}.cnf", "ok", variables=0, seconds=0.0, warnings=0)
                for i in range(3)]
    return [row("set/a.cnf", "bad input", "set/a.cnf:1: expected a header", seconds=0.0),
            row("set/b/c.cnf", "timed out", "still running after 1 seconds: killed",
                seconds=1.0),
            row("set/b/d.cnf", "crashed", "the worker running it was killed by signal 9 "
                "(SIGKILL)", seconds=0.5)]


# Which figures have nothing to draw: outcomes, shares (two), seconds.
@pytest.mark.parametrize("case, without_data", [
    ("no rows", 4), ("one row", 0), ("all zero", 2), ("all failed", 2)])
def test_every_figure_is_drawn_however_little_there_is(tmp_path, case, without_data):
    rows = rows_of_case(case)
    for r_ in rows:
        (tmp_path / r_["path"]).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / r_["path"]).write_text("p cnf 0 0\n")
    (tmp_path / "t.csv").write_text(csv_text(rows, WITH_WARNINGS))
    # An empty shard, as a job array of more tasks than paths leaves.
    (tmp_path / "empty.jsonl").write_text("")
    _, text, page = made(tmp_path, "t.csv", "empty.jsonl")
    assert sum(": no data: " in i["alt"] for i in page.images) == without_data
    assert "Every row of every table was read." in text
    assert len(page.tables.get("families", [None])) - 1 == \
        len({os.path.dirname(r_["path"]) for r_ in rows})


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def leftovers(folder):
    return [n for n in os.listdir(folder) if n.endswith(".tmp")]


@pytest.mark.parametrize("held, force, status, message", [
    ("notes that are not a report\n", False, 2,
     "out.html: the file is not a report of initpro-batch, so it is kept (--force "
     "replaces it)"),
    ("<!-- initpro-batch other -->\n", False, 2, "is not a report of initpro-batch"),
    ("notes that are not a report\n", True, 0, None),
    (report.MARKER + "\nan older page\n", False, 0, None),
])
def test_an_output_that_is_not_a_report_is_kept(tmp_path, held, force, status, message):
    (tmp_path / "t.csv").write_text(csv_text(GOOD_CSV, WITH_WARNINGS))
    out = tmp_path / "out.html"
    out.write_text(held)
    before = digest(out)
    r = run_report("t.csv", "-o", "out.html", *(["--force"] if force else []),
                   cwd=tmp_path, status=status)
    if status:
        assert message in r.stderr
        assert digest(out) == before
    else:
        assert out.read_text().startswith(report.MARKER + "\n<!DOCTYPE html>")
        assert len(Page(out.read_text()).images) == FIGURES
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("args, message", [
    (["t.csv", "-o", "t.csv", "--force"], "t.csv: the output is the table t.csv, which "
                                          "the report would overwrite"),
    (["t.csv", "-o", "missing/out.html"], "missing/out.html: cannot write the report: the "
                                          "folder missing does not exist"),
    (["t.csv", "-o", "sub"], "sub: cannot write the report: it is a folder"),
    (["t.csv", "missing.csv", "-o", "out.html"], "missing.csv: cannot read the table: "
                                                 "No such file or directory"),
    (["t.csv", "notes.txt", "-o", "out.html"], "notes.txt: not a table of initpro-batch"),
    (["headless.csv", "-o", "out.html"], "headless.csv:1: the header row names no "
                                         "column outcome"),
    (["t.csv"], "the following arguments are required: -o/--output"),
    (["-o", "out.html"], "the following arguments are required: TABLE"),
    (["t.csv", "-o", "out.html", "--top", "0"], "--top 0: must be 1 or more"),
])
def test_reports_that_cannot_be_made(tmp_path, args, message):
    (tmp_path / "t.csv").write_text(csv_text(GOOD_CSV, WITH_WARNINGS))
    (tmp_path / "notes.txt").write_text("not a table\n")
    (tmp_path / "headless.csv").write_text("path,result\nx.cnf,ok\n")
    (tmp_path / "sub").mkdir()
    before = digest(tmp_path / "t.csv")
    r = run_report(*args, cwd=tmp_path, status=2)
    assert message in r.stderr
    assert r.stdout == ""
    assert not (tmp_path / "out.html").exists()
    assert digest(tmp_path / "t.csv") == before
    assert leftovers(tmp_path) == []


def test_page_to_standard_output_and_a_row_cut_short(tmp_path):
    text = jsonl_text(GOOD_JSONL, WITH_WARNINGS)
    # A batch killed in the middle of its last row leaves it without its
    # line break; its fields may still look whole.
    (tmp_path / "t.jsonl").write_text(text[:text.rindex("}") + 1])
    r = run_report("t.jsonl", "-o", "-", cwd=tmp_path, status=1)
    assert r.stdout.startswith(report.MARKER + "\n")
    where = f"t.jsonl:{len(GOOD_JSONL)}"
    assert f"initpro-batch: {where}: the file ends inside this row (no line break after " \
        "it): a row cut short: row left out" in r.stderr
    page = Page(r.stdout)
    assert [item.split(":")[0] + ":" + item.split(":")[1]
            for item in page.lists["bad-rows"]] == [where]
    assert len(page.body("families")) == len({os.path.dirname(r_["path"])
                                              for r_ in GOOD_JSONL[:-1]})


def test_paths_as_file_systems_have_them(tmp_path):
    # CSV quotes a path that holds a line break, so a row may take two
    # lines: the rows after it are named by the lines they start on. A name
    # that is not UTF-8 keeps its bytes in the table (surrogateescape) and
    # is shown with the replacement character; HTML in a name is text.
    odd = [row("set/odd\nname.cnf", "ok", variables=2, set_true=1, seconds=0.3),
           row("set/caf\udce9/<b>&amp;.cnf", "ok", variables=2, seconds=0.2)]
    lines = csv_text(odd + [GOOD_CSV[0]], WITH_WARNINGS).splitlines(keepends=True)
    assert len(lines) == 5
    (tmp_path / "t.csv").write_text("".join(lines[:3]) + "set/x.cnf,ok\n" +
                                    "".join(lines[3:]), errors="surrogateescape")
    r, _, page = made(tmp_path, "t.csv", status=1)
    assert r.stderr.splitlines()[0] == f"initpro-batch: t.csv:4: 2 fields, where the header " \
        f"has {len(WITH_WARNINGS)}: row left out"
    assert "Glyph" not in r.stderr
    assert [cells[0] for cells in page.body("slowest")] == \
        [GOOD_CSV[0]["path"], odd[0]["path"], "set/caf\ufffd/<b>&amp;.cnf"]
    assert [cells[0] for cells in page.body("families")] == ["set", "set/a", "set/caf\ufffd"]


def test_files_are_measured_from_the_base_folder(shards):
    folder, _, _, kept = shards
    there = sum((folder / r_["path"]).exists() for r_ in kept)
    assert 0 < there < len(kept)
    (folder / "elsewhere").mkdir()
    for base, drawn in ((None, 0), ("..", there)):
        args = ["--base", base] if base else []
        r = run_report("../part1.csv", "../part2.jsonl", "-o", "page.html", *args,
                       cwd=folder / "elsewhere", status=1)
        text = (folder / "elsewhere" / "page.html").read_text()
        assert f"{len(kept) - drawn} of {len(kept)} instances left out" in text, r.stderr


def test_help_names_the_report(tmp_path):
    text = subprocess.run([sys.executable, "-m", "initpro", "--help"], capture_output=True,
                          text=True, timeout=SECONDS, env=ENV).stdout
    assert "initpro-batch report TABLE... -o FILE" in text
    r = run_report("--help", cwd=tmp_path, status=0)
    for word in ("--output", "--force", "--base", "--top", "exit status", report.MARKER):
        assert word in r.stdout, word


def chromium_or_skip():
    found = shutil.which("chromium") or shutil.which("chromium-browser")
    if found:
        return found
    if os.environ.get("CI") == "true":
        pytest.fail("chromium is missing (scripts/deps.sh test installs it)")
    pytest.skip("chromium is missing (scripts/deps.sh test installs it)")


def chromium(binary, folder, *args):
    r = subprocess.run([binary, "--headless", "--no-sandbox", "--disable-gpu",
                        "--hide-scrollbars", f"--user-data-dir={folder / 'profile'}", *args],
                       capture_output=True, text=True, timeout=SECONDS,
                       stdin=subprocess.DEVNULL)
    assert r.returncode == 0, r.stderr
    return r


# Appended to a copy of the page: once it has loaded, says of every image
# whether it was drawn, and counts what the browser fetched.
PROBE = """<script>
window.addEventListener("load", () => {
  const drawn = [...document.images].map(i => i.complete && i.naturalWidth > 0 ?
                                         i.naturalWidth + "x" + i.naturalHeight : "broken");
  const fetched = performance.getEntriesByType("resource").map(e => e.name);
  const out = document.createElement("pre");
  out.id = "probe";
  out.textContent = JSON.stringify({drawn: drawn, fetched: fetched});
  document.body.appendChild(out);
});
</script>"""


def test_chromium_draws_every_figure(shards):
    binary = chromium_or_skip()
    folder = shards[0]
    _, text, page = made(folder, "part1.csv", "part2.jsonl", status=1)
    (folder / "probe.html").write_text(text.replace("</body>", PROBE + "</body>"))
    dom = chromium(binary, folder, "--virtual-time-budget=10000", "--dump-dom",
                   (folder / "probe.html").as_uri()).stdout
    found = dom[dom.index('<pre id="probe">') + len('<pre id="probe">'):]
    probe = json.loads(html.unescape(found[:found.index("</pre>")]))
    expected = []
    for image in page.images:
        data = png_of(image["src"])
        expected.append("%dx%d" % struct.unpack(">II", data[16:24]))
    assert probe == {"drawn": expected, "fetched": []}

    shot = folder / "shot.png"
    chromium(binary, folder, f"--screenshot={shot}", "--window-size=1200,4000",
             (folder / "report.html").as_uri())
    pixels = matplotlib_image.imread(str(shot))
    assert pixels.shape[:2] == (4000, 1200)
    # The figures are coloured; the page around them is black on white.
    colourful = (pixels[..., :3].max(axis=-1) - pixels[..., :3].min(axis=-1)) > 0.2
    assert colourful.sum() > 10000


def test_page_of_the_shared_instances(tmp_path):
    if not os.path.isdir(INSTANCES):
        if os.environ.get("CI") == "true":
            pytest.fail(f"no shared instances at {INSTANCES}")
        pytest.skip(f"no shared instances at {INSTANCES}")
    out = tmp_path / "all.csv"
    batch = subprocess.run([sys.executable, "-m", "initpro", "-o", str(out), INSTANCES],
                           capture_output=True, text=True, timeout=SECONDS, env=ENV)
    assert batch.returncode in (0, 1), batch.stderr
    rows = out.read_text().splitlines()[1:]  # no path of them holds a line break
    _, text, page = made(tmp_path, "all.csv")
    assert sum(int(cells[-1]) for cells in page.body("families")) == len(rows)
    assert "0 of %d instances left out" % len(rows) in text
    assert sum(": no data: " in i["alt"] for i in page.images) == 0


def test_readme_shows_the_page_of_the_bundled_instances():
    with open(os.path.join(ROOT, "README.md")) as f:
        text = f.read()
    start = text.index("## Looking at a benchmark set")
    part = text[start:text.index("\n## ", start + 1)]
    commands = part[part.index("```sh\n"):part.index("```\n", part.index("```sh\n") + 1)]
    assert "initpro-batch --output \"$out/set.csv\" ../shared/instances" in commands
    assert "initpro-batch report \"$out/set.csv\" --output \"$out/set.html\"" in commands
    shot = "doc/report.png"
    assert f"]({shot})" in part
    with open(os.path.join(ROOT, shot), "rb") as f:
        data = f.read()
    assert len(data) < 300 * 1024
    check_drawn(data)
