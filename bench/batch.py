"""The benchmark's batch mode (run.py --batch): a benchmark set of many small
instances and a few medium ones, run whole by initpro-batch --jobs 2 and by
the loop a user writes today, side by side in rounds:

    find SET -type f | xargs -P 2 -I{} initPro --stats {} /dev/null

The set is 2,000 small generated instances (times --scale; a few KB to a
few hundred KB: "p cnf", "p wcnf" and the 2022 format, plain and compressed
with gzip, bzip2, xz and zstd) and 8 medium ones (gen's medium family at a
quarter of --scale, each with its own seed), written once into the cache.
Both commands run through the measure helper: wall and CPU seconds, and the
peak RSS of the largest process among the command and all it waited for (a
worker of the batch; initPro on the largest instance for the loop). The
batch's table must say ok for every instance.
"""

import bz2
import csv
import gzip
import json
import lzma
import os
import random
import shutil
import statistics
import subprocess

SMALL = 2000
MEDIUM = 8
MEDIUM_SCALE = 0.25
FORMATS = ("cnf", "wcnf", "2022")
# Compression suffix -> how to compress bytes (zstd through its command).
PACKERS = {
    "": lambda data: data,
    ".gz": lambda data: gzip.compress(data, 6),
    ".bz2": lambda data: bz2.compress(data, 9),
    ".xz": lambda data: lzma.compress(data),
    ".zst": lambda data: subprocess.run(["zstd", "-q", "-c"], input=data,
                                        capture_output=True, check=True).stdout,
}
SET_VERSION = 1


def small_instance(rng, form):
    """A random instance of a few KB to a few hundred KB: one-literal clauses
    and chains that propagate, and random three-literal clauses."""
    variables = int(rng.choice((30, 100, 300, 1000, 3000, 10000)) * rng.uniform(0.7, 1.3))
    clauses = []
    for v in range(1, variables + 1):
        roll = rng.random()
        if roll < 0.03:
            clauses.append([v if rng.random() < 0.5 else -v])
        elif roll < 0.3 and v > 1:
            clauses.append([-rng.randint(1, v - 1), v])
    for _ in range(3 * variables):
        clauses.append([rng.randint(1, variables) * rng.choice((1, -1)) for _ in range(3)])
    rng.shuffle(clauses)
    weights = [rng.randint(1, 100) for _ in clauses]
    body = [" ".join(map(str, c)) + " 0" for c in clauses]
    if form == "cnf":
        lines = [f"p cnf {variables} {len(clauses)}"] + body
    elif form == "wcnf":
        top = sum(weights) + 1
        lines = [f"p wcnf {variables} {len(clauses)} {top}"] + \
            [f"{top if w > 90 else w} {b}" for w, b in zip(weights, body)]
    else:
        lines = [f"{'h' if w > 90 else w} {b}" for w, b in zip(weights, body)]
    return ("\n".join(lines) + "\n").encode()


def make_set(folder, gen, gen_version, scale, say):
    """Writes the set into folder unless its stamp says it is current; returns
    the number of instances."""
    small = max(10, round(SMALL * scale))
    want = {"version": SET_VERSION, "generator": gen_version, "scale": scale,
            "small": small, "medium": MEDIUM}
    stamp = os.path.join(folder, ".stamp")
    try:
        with open(stamp) as f:
            if json.load(f) == want:
                return small + MEDIUM
    except (OSError, ValueError):
        pass
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(os.path.join(folder, "small"))
    os.makedirs(os.path.join(folder, "medium"))
    rng = random.Random(20261217)
    packers = list(PACKERS)
    if not shutil.which("zstd"):
        packers.remove(".zst")
    for i in range(small):
        form = FORMATS[i % len(FORMATS)]
        suffix = packers[(i // len(FORMATS)) % len(packers)]
        name = f"s{i:05d}.{'cnf' if form == 'cnf' else 'wcnf'}{suffix}"
        with open(os.path.join(folder, "small", name), "wb") as f:
            f.write(PACKERS[suffix](small_instance(rng, form)))
    for i in range(MEDIUM):
        path = os.path.join(folder, "medium", f"m{i}.cnf")
        subprocess.run([gen, "--seed", str(i + 1), "--scale", repr(scale * MEDIUM_SCALE),
                        "medium", path], check=True)
    with open(stamp, "w") as f:
        json.dump(want, f)
    say(f"made the batch set in {folder}: {small} small and {MEDIUM} medium instances")
    return small + MEDIUM


def batch_main(args, tools, dirs, gen, gen_version, run_once, say, fail, md_table,
               text_table, write_markdown, about):
    """Runs the batch comparison; returns the exit status."""
    folder = os.path.join(dirs["data"], "batch-set")
    count = make_set(folder, gen, gen_version, args.scale, say)
    os.sync()
    python_dir = os.path.join(os.path.dirname(args.binary), "python")
    if not os.path.exists(os.path.join(python_dir, "initpro", "__init__.py")):
        fail(f"no initpro package in {python_dir} (run 'make library')")
    python = args.python or "/usr/bin/python3"
    table_path = os.path.join(dirs["logs"], "batch-table.csv")
    commands = {
        "initpro-batch --jobs 2":
            ["env", f"PYTHONPATH={python_dir}", python, "-m", "initpro", "--jobs", "2",
             "--progress", "none", "--output", table_path, folder],
        "find | xargs -P 2 initPro --stats":
            ["sh", "-c", 'find "$1" -type f ! -name ".*" | '
                         'xargs -P 2 -I{} "$0" --stats {} /dev/null', args.binary, folder],
    }
    say(f"batch: {count} instances in {folder}, {args.runs} timed runs after one warm-up")
    results = {name: [] for name in commands}
    for round_no in range(args.runs + 1):
        order = list(commands) if round_no % 2 == 0 else list(reversed(commands))
        for name in order:
            log = os.path.join(dirs["logs"], "batch-" + name.split()[0])
            r = run_once(tools["measure"], commands[name], log + ".out", log + ".err")
            if r.rc not in (0,):
                fail(f"{name} ended with status {r.rc}: see {log}.err")
            if round_no > 0:
                results[name].append(r)
    with open(table_path, newline="") as f:
        rows = list(csv.DictReader(f))
    not_ok = [row["path"] for row in rows if row["outcome"] != "ok"]
    if len(rows) != count or not_ok:
        fail(f"the batch's table has {len(rows)} rows for {count} instances, "
             f"{len(not_ok)} not ok: {not_ok[:3]}")
    header = ["command", "wall s", "CPU s", "instances/s", "largest process peak RSS MiB"]
    table = []
    for name, runs in results.items():
        wall = statistics.median(r.wall for r in runs)
        table.append([name, f"{wall:.2f}", f"{statistics.median(r.cpu for r in runs):.2f}",
                      f"{count / wall:.0f}",
                      f"{max(r.rss_kib for r in runs) / 1024:.1f}"])
    batch_wall = statistics.median(r.wall for r in results["initpro-batch --jobs 2"])
    loop_wall = statistics.median(r.wall for r in results["find | xargs -P 2 initPro --stats"])
    verdict = "PASS" if batch_wall <= loop_wall else "FAIL"
    target = f"{verdict}  batch/loop wall {batch_wall / loop_wall:.2f}x, target <= 1x"
    say("")
    say(about)
    say("")
    say(text_table(header, table, left=(0,)))
    say("")
    say(target)
    md = "\n".join(["# initPro benchmark: batch mode", "", about, "",
                    f"{count} instances, medians over {args.runs} timed runs.", "",
                    md_table(header, [[c.replace("|", "\\|") for c in row] for row in table],
                             left=(0,)), "", "- " + target, ""])
    write_markdown(args, "results-batch.md", md)
    return 0
