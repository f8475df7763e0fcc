#!/usr/bin/env python3
"""The initPro benchmark: initPro against the parse floor and two peer solvers.

Compiles the generator and the parse floor, writes the benchmark instances
once into a cache folder outside the source tree, then, for each family, runs
every command one time to warm up and N more times, alternating the commands
(floor, initPro, minisat, cadical, floor, initPro, ...). It prints one table
of medians, writes the same table as Markdown, and shows whether the targets
are met. See bench/README.md.

With --against OLD it compares two initPro binaries instead: the same
families, run with the --binary one ("new") and OLD ("old") in pairs, the
one that goes first changing from round to round, and reports the new/old
ratios of wall time and peak RSS against their bounds.

With --reduced it times what writing the reduced instance costs instead: on
(a) and (f), by default, initPro without --reduced, with it, and reading the
reduced file back, in rounds that alternate them, and reports the wall and
peak-RSS ratios of the run with --reduced to the run without, and the seconds
that writing takes beside those of reading it back.

With --batch it runs a benchmark set of 2,000 small and 8 medium instances
whole, with initpro-batch --jobs 2 and with find | xargs -P 2 running
initPro --stats on each, side by side (bench/batch.py).

With --library it times reading through the library instead: on (a), (c)
and (d), by default, the binary, a small driver program of the C library and
initpro.propagate in Python, in rounds of one run each, and reports the
driver's wall time and the Python call's seconds against the binary's.

With --memory recycled, the measure helper writes to and frees, just before
each timed command, a quarter more memory than the family's largest peak RSS
so far, so that no command pays for memory the VM's host has taken back.

Exit status: 0, unless a command failed or initPro's values differ between
the medium family and its compressed twins (or between runs of one family,
or, with --against, between the two binaries, or, with --library, between
the binary and the library).
"""

import argparse
import datetime
import hashlib
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)
SEED = 1

# Family letter -> (name, data file, how to make it, peers run on it, target).
# A target is the largest initPro/floor wall ratio that passes.
FAMILIES = {
    "a": dict(name="big", file="big.cnf", make=("gen", "big"), peers=True, target=4.0),
    "b": dict(name="big-weighted", file="big-weighted.wcnf", make=("gen", "big-weighted"),
              peers=False, target=4.5),
    "c": dict(name="units", file="units.wcnf", make=("gen", "units"), peers=False, target=5.0),
    "d": dict(name="medium", file="medium.cnf", make=("gen", "medium"), peers=True, target=2.0),
    "e-xz": dict(name="medium.xz", file="medium.cnf.xz", make=("xz", "medium.cnf"),
                 peers="try", target=1.2),
    "e-gz": dict(name="medium.gz", file="medium.cnf.gz", make=("gzip", "medium.cnf"),
                 peers="try", target=1.2),
    # Propagation fixes about half of the variables and leaves about half of
    # the clauses: the family that --reduced writes most of.
    "f": dict(name="half", file="half.cnf", make=("gen", "half"), peers=True, target=2.0),
}
ORDER = ["a", "b", "c", "d", "e-xz", "e-gz", "f"]
# Peak RSS targets in MiB.
RSS_TARGETS = {"a": 700, "b": 850}
COMPRESSORS = {"xz": ["xz", "-T2", "-6", "-c"], "gzip": ["gzip", "-6", "-c"]}
DECOMPRESSORS = {"e-xz": ["xz", "-dc"], "e-gz": ["gzip", "-dc"]}
PEER_OK = (0, 10, 20)
PHASES = ["read", "occurrences", "propagate", "write"]
# With --against: the largest median new/old ratios of wall time and of peak
# RSS that pass.
WALL_BOUND = 1.05
RSS_BOUND = 1.02
PHASE_RE = re.compile(r"^c (read|occurrences|propagate|write) seconds: ([0-9.]+)\s*$", re.M)


def say(*args):
    print(*args, flush=True)


def fail(message):
    print(f"bench: error: {message}", file=sys.stderr, flush=True)
    sys.exit(1)


def parse_args():
    default_cache = os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"),
        "initpro-bench")
    p = argparse.ArgumentParser(
        description="Benchmark initPro against the parse floor and peer solvers.")
    p.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "initPro"),
                   help="the initPro binary (default: build/release/initPro)")
    p.add_argument("--scale", type=float, default=1.0,
                   help="shrink every family by this factor (default 1: full size)")
    p.add_argument("--cache", default=default_cache,
                   help="folder for tools, instances, solutions and results "
                        "(default: %(default)s)")
    p.add_argument("--runs", type=int, default=5,
                   help="timed runs per command after one warm-up (default 5)")
    p.add_argument("--families", default=None,
                   help="comma-separated letters out of a,b,c,d,e,f (default: a,b,c,d,e; "
                        "with --library a,c,d; with --reduced a,f)")
    p.add_argument("--markdown", default=None,
                   help="also write the Markdown results here (always: CACHE/results.md, "
                        "or CACHE/results-against.md with --against, "
                        "CACHE/results-library.md with --library)")
    p.add_argument("--against", default=None, metavar="BINARY",
                   help="compare the --binary initPro (new) with this one (old) instead of "
                        "running the floor and the peers")
    p.add_argument("--library", action="store_true",
                   help="time the C library (a driver program) and the Python module "
                        "against the binary instead of running the floor and the peers")
    p.add_argument("--reduced", action="store_true",
                   help="time initPro with --reduced against initPro without it and "
                        "against reading the reduced file back, instead of running the "
                        "floor and the peers (default families a,f)")
    p.add_argument("--batch", action="store_true",
                   help="run a set of 2,000 small and 8 medium instances (times --scale) "
                        "with initpro-batch --jobs 2 and with find | xargs -P 2 initPro "
                        "--stats instead of running the families")
    p.add_argument("--python", default=None, metavar="INTERPRETER",
                   help="with --library or --batch: the Python that imports the module "
                        "(default /usr/bin/python3, which sees Debian's NumPy)")
    p.add_argument("--memory", choices=("as-found", "recycled"), default="as-found",
                   help="as-found (the default): each command takes memory as the machine "
                        "has it; recycled: just before each timed command, as much memory "
                        "as the family's largest peak RSS so far is written and freed, so "
                        "that no command pays for memory its VM host has taken back "
                        "(see bench/README.md, 'Measuring on this VM')")
    p.add_argument("--wall-bound", type=float, default=None, metavar="RATIO",
                   help=f"with --against: the largest median new/old wall ratio that passes; "
                        f"with --library: the largest median driver/binary and Python/binary "
                        f"ratio (default {WALL_BOUND})")
    p.add_argument("--rss-bound", type=float, default=None, metavar="RATIO",
                   help=f"with --against: the largest median new/old peak-RSS ratio that "
                        f"passes (default {RSS_BOUND})")
    args = p.parse_args()
    if not args.scale > 0:
        p.error("--scale must be positive")
    if args.runs < 1:
        p.error("--runs must be at least 1")
    if sum((args.library, args.against is not None, args.batch, args.reduced)) > 1:
        p.error("--library, --against, --batch and --reduced are different runs: choose one")
    if args.memory != "as-found" and args.batch:
        p.error("--memory applies to the families, not to --batch")
    if args.python is not None and not (args.library or args.batch):
        p.error("--python only applies with --library or --batch")
    for name in ("wall_bound", "rss_bound"):
        value = getattr(args, name)
        flag = "--" + name.replace("_", "-")
        applies = args.against is not None or (args.library and name == "wall_bound")
        if value is not None and not applies:
            p.error(f"{flag} only applies with --against" +
                    (" or --library" if name == "wall_bound" else ""))
        if value is not None and not value > 0:
            p.error(f"{flag} must be positive")
    if args.wall_bound is None:
        args.wall_bound = WALL_BOUND
    if args.rss_bound is None:
        args.rss_bound = RSS_BOUND
    if args.families is None:
        args.families = "a,c,d" if args.library else "a,f" if args.reduced else "a,b,c,d,e"
    chosen = []
    for letter in args.families.split(","):
        letter = letter.strip()
        keys = ["e-xz", "e-gz"] if letter == "e" else [letter]
        for k in keys:
            if k not in FAMILIES:
                p.error(f"unknown family '{letter}' (choose from a,b,c,d,e,f)")
            if k not in chosen:
                chosen.append(k)
    args.chosen = [k for k in ORDER if k in chosen]
    args.binary = os.path.abspath(args.binary)
    if args.against is not None:
        args.against = os.path.abspath(args.against)
    args.cache = os.path.abspath(args.cache)
    return args


# ------------------------------------------------------------------ tools

def compile_tool(source, target):
    """g++ -O2 source into target, unless target is newer than source."""
    if os.path.exists(target) and os.path.getmtime(target) >= os.path.getmtime(source):
        return
    cmd = ["g++", "-O2", "-std=c++17", "-Wall", "-o", target + ".tmp", source]
    say("compiling: " + " ".join(cmd))
    r = subprocess.run(cmd)
    if r.returncode != 0:
        fail(f"could not compile {source}")
    os.replace(target + ".tmp", target)


def which(name):
    path = shutil.which(name)
    return os.path.abspath(path) if path else None


# ------------------------------------------------------------------ instances

def read_stamp(path):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def ensure_instance(key, data_dir, gen, gen_version, scale):
    """Makes the instance of family key unless its stamp says it is current.
    Returns (path, made_now)."""
    fam = FAMILIES[key]
    path = os.path.join(data_dir, fam["file"])
    kind, what = fam["make"]
    want = {"generator": gen_version, "seed": SEED, "scale": scale, "file": fam["file"]}
    if kind == "gen":
        want["family"] = what
    else:
        source = os.path.join(data_dir, what)
        want["from"] = read_stamp(source + ".stamp")
        want["command"] = COMPRESSORS[kind]
    stamp_path = path + ".stamp"
    have = read_stamp(stamp_path)
    if have is not None and os.path.exists(path):
        size = have.pop("bytes", None)
        if have == want and size == os.path.getsize(path):
            return path, False
    if os.path.exists(stamp_path):
        os.remove(stamp_path)
    tmp = os.path.join(data_dir, "." + fam["file"] + ".tmp")
    started = time.perf_counter()
    if kind == "gen":
        cmd = [gen, "--seed", str(SEED), "--scale", repr(scale), what, tmp]
        r = subprocess.run(cmd)
    else:
        cmd = COMPRESSORS[kind] + [os.path.join(data_dir, what)]
        with open(tmp, "wb") as out:
            r = subprocess.run(cmd, stdout=out)
    if r.returncode != 0:
        fail("could not make " + path + ": " + " ".join(cmd))
    os.replace(tmp, path)
    want["bytes"] = os.path.getsize(path)
    with open(stamp_path, "w") as f:
        json.dump(want, f)
        f.write("\n")
    say(f"made {path} ({want['bytes'] / 1e6:.1f} MB) in {time.perf_counter() - started:.1f} s")
    return path, True


# ------------------------------------------------------------------ running

class Result:
    def __init__(self, wall, cpu, rss_kib, rc, stderr_text):
        self.wall, self.cpu, self.rss_kib, self.rc = wall, cpu, rss_kib, rc
        self.stderr = stderr_text


def run_once(measure, argv, stdout_path, stderr_path, recycle_mib=0):
    """Runs argv through the measure helper, which forks it, reaps it with
    wait4 and reports its exit status, wall seconds, CPU seconds (user +
    system) and peak RSS (ru_maxrss). The helper, not this interpreter, is the
    parent, so the peak RSS does not start from the interpreter's own. With
    recycle_mib, the helper first writes to and frees that much memory,
    outside the timing."""
    recycle = ["--recycle", str(recycle_mib)] if recycle_mib > 0 else []
    r = subprocess.run([measure] + recycle + [stdout_path, stderr_path] + argv,
                       stdin=subprocess.DEVNULL, capture_output=True, text=True)
    fields = r.stdout.split()
    if r.returncode != 0 or len(fields) != 5:
        fail(f"measure failed on {' '.join(argv)}: {r.stderr.strip()}")
    rc, wall, user, system, rss = fields
    with open(stderr_path, errors="replace") as f:
        err = f.read()
    return Result(float(wall), float(user) + float(system), int(rss), int(rc), err)


class Recycler:
    """With --memory recycled, how much memory the measure helper recycles
    before a family's next command: a quarter more than the largest peak RSS
    the family's commands have shown so far, and 64 MiB more, so that the
    command's tables and the kernel's own needs both come from it."""

    def __init__(self, args):
        self.on = args.memory == "recycled"
        self.largest_kib = 0

    def mib(self):
        return (self.largest_kib * 5 // 4) // 1024 + 64 if self.on else 0

    def saw(self, res):
        self.largest_kib = max(self.largest_kib, res.rss_kib)
        return res


def memory_note(args):
    return ("memory recycled before each command" if args.memory == "recycled"
            else "memory as found")


def solution_digest(path):
    """A digest of the values (everything after the first field, the seconds)
    and the number of variables left open or conflicting (value 2)."""
    with open(path, "rb") as f:
        line = f.read()
    space = line.find(b" ")
    values = line[space + 1:] if space >= 0 else b""
    return hashlib.sha256(values).hexdigest(), values.count(b"2"), len(values.split())


def tail(text, lines=15):
    return "\n".join(text.rstrip("\n").split("\n")[-lines:])


def bench_family(key, path, args, tools, dirs):
    """Runs the commands of one family, alternated, and returns its record."""
    fam = FAMILIES[key]
    sol = os.path.join(dirs["solutions"], fam["name"] + ".sol")
    commands = []
    if key in DECOMPRESSORS:
        cmd = DECOMPRESSORS[key]
        commands.append(("floor (" + cmd[0] + " -dc)", "floor",
                         [tools[cmd[0]]] + cmd[1:] + [path], os.devnull))
    else:
        commands.append(("floor", "floor", [tools["parse_floor"], path], None))
    commands.append(("initPro", "initPro", [args.binary, "--stats", path, sol], None))
    peers_skipped = []
    if fam["peers"]:
        for peer, argv in (("minisat", ["-no-pre", "-verb=0", path]),
                           ("cadical", ["-c", "0", "-d", "0", "--plain", "--no-lucky", "-n",
                                        path])):
            if tools.get(peer):
                commands.append((peer, "peer", [tools[peer]] + argv, None))
            else:
                peers_skipped.append((peer, "not installed"))
    else:
        peers_skipped = [("minisat", "cannot read weighted files"),
                         ("cadical", "cannot read weighted files")]

    runs = {name: [] for name, _, _, _ in commands}
    recycler = Recycler(args)
    failed = {}
    digests = set()
    open_vars = total_vars = None
    for round_no in range(args.runs + 1):
        for name, role, argv, out in list(commands):
            if name in failed:
                continue
            log = os.path.join(dirs["logs"], f"{fam['name']}.{name.split()[0]}")
            res = recycler.saw(run_once(tools["measure"], argv, out or log + ".out",
                                        log + ".err", recycler.mib()))
            ok = res.rc in PEER_OK if role == "peer" else res.rc == 0
            if not ok:
                if fam["peers"] == "try" and role == "peer" and round_no == 0:
                    # A peer that cannot read this compressed format.
                    commands = [c for c in commands if c[0] != name]
                    del runs[name]
                    peers_skipped.append((name, f"cannot read it (exit {res.rc})"))
                    continue
                failed[name] = res.rc
                said = res.stderr
                if not out:
                    with open(log + ".out", errors="replace") as f:
                        said = f.read() + said
                print(f"bench: FAILED: {fam['name']}: {' '.join(argv)} exited {res.rc}\n"
                      f"{tail(said)}", file=sys.stderr, flush=True)
                continue
            if role == "initPro":
                digest, open_vars, total_vars = solution_digest(sol)
                digests.add(digest)
            if round_no > 0:
                runs[name].append(res)
        say(f"  {fam['name']}: " + ("warm-up done" if round_no == 0 else
                                     f"round {round_no}/{args.runs} done"))
    return dict(key=key, fam=fam, path=path, commands=commands, runs=runs, failed=failed,
                peers_skipped=peers_skipped, digests=digests, open_vars=open_vars,
                total_vars=total_vars)


# ------------------------------------------------------------------ reporting

def median(xs):
    return statistics.median(xs) if xs else None


def round_ratios(top, bottom):
    """top[i].wall / bottom[i].wall for each round i."""
    return [t.wall / b.wall for t, b in zip(top, bottom) if b.wall > 0]


def pair_ratio(top, bottom):
    """The median over rounds of top[i].wall / bottom[i].wall."""
    return median(round_ratios(top, bottom))


def fmt(x, digits=3):
    return "n/a" if x is None else f"{x:.{digits}f}"


def summarize(rec):
    rows = []
    floor_name = rec["commands"][0][0]
    floor = rec["runs"].get(floor_name, [])
    mine = rec["runs"].get("initPro", [])
    for name, role, _, _ in rec["commands"]:
        rs = rec["runs"][name]
        if name in rec["failed"]:
            rows.append([rec["fam"]["name"], name, "FAILED", "", "", "", ""])
            continue
        to_floor = pair_ratio(rs, floor) if role != "floor" else 1.0
        vs_peer = pair_ratio(mine, rs) if role == "peer" else None
        rows.append([rec["fam"]["name"], name, fmt(median([r.wall for r in rs])),
                     fmt(median([r.cpu for r in rs])),
                     fmt(median([r.rss_kib / 1024 for r in rs]), 1),
                     fmt(to_floor, 2), fmt(vs_peer, 2) if role == "peer" else ""])
    for peer, why in rec["peers_skipped"]:
        rows.append([rec["fam"]["name"], peer, "n/a", "n/a", "n/a", "n/a", "n/a"])
    rec["initpro_ratios"] = round_ratios(mine, floor) if mine and floor else []
    rec["initpro_ratio"] = median(rec["initpro_ratios"])
    rec["initpro_rss"] = median([r.rss_kib / 1024 for r in mine]) if mine else None
    phases = {p: [] for p in PHASES}
    for r in mine:
        for phase, secs in PHASE_RE.findall(r.stderr):
            phases[phase].append(float(secs))
    rec["phases"] = {p: median(v) for p, v in phases.items()}
    rec["initpro_wall"] = median([r.wall for r in mine]) if mine else None
    return rows


def text_table(header, rows, left=(0, 1)):
    """The columns numbered in left are aligned left, the others right."""
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    def line(cells):
        return "  ".join(str(c).ljust(w) if i in left else str(c).rjust(w)
                         for i, (c, w) in enumerate(zip(cells, widths)))
    return "\n".join([line(header), line(["-" * w for w in widths])] + [line(r) for r in rows])


def md_table(header, rows, left=(0, 1)):
    out = ["| " + " | ".join(header) + " |",
           "|" + "|".join("---" if i in left else "---:" for i in range(len(header))) + "|"]
    out += ["| " + " | ".join(str(c) for c in r) + " |" for r in rows]
    return "\n".join(out)


def write_markdown(args, name, text):
    """Writes the Markdown results to CACHE/name, and to --markdown's path."""
    outs = [os.path.join(args.cache, name)]
    if args.markdown:
        outs.append(os.path.abspath(args.markdown))
    for out in outs:
        with open(out, "w") as f:
            f.write(text)
    say("")
    say("Markdown: " + ", ".join(outs))


def machine_line():
    model = platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for ln in f:
                if ln.startswith("model name"):
                    model = ln.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{os.cpu_count()} CPUs ({model}), Linux {platform.release()}"


def version_of(argv):
    try:
        r = subprocess.run(argv, capture_output=True, text=True, timeout=10)
        out = (r.stdout or r.stderr).strip().split("\n")
        return out[0] if out else "?"
    except (OSError, subprocess.SubprocessError):
        return "?"


# ------------------------------------------------------------------ new against old

BINARIES = ("new", "old")
# The columns of the comparison table aligned left: family and values.
PAIR_LEFT = (0, 9)


def pair_order(round_no):
    """Which binary runs first in a round: old in the warm-up and the even
    rounds, new in the odd ones. Each then runs first in half of the timed
    rounds (with an even --runs), so that neither is always the one that runs
    just after the other has freed its memory."""
    return ("old", "new") if round_no % 2 == 0 else ("new", "old")


def solution_values(path):
    """The values of a solution file (everything after its first field, the
    CPU seconds), or None when there is no such file."""
    try:
        with open(path, "rb") as f:
            line = f.read()
    except OSError:
        return None
    space = line.find(b" ")
    return line[space + 1:] if space >= 0 else b""


def first_difference(values, reference):
    """Says where two value strings part: how many variables each holds, how
    many differ and the first that does."""
    a, b = values.split(), reference.split()
    differ = [i for i, (x, y) in enumerate(zip(a, b)) if x != y]
    parts = []
    if len(a) != len(b):
        parts.append(f"{len(a)} values against {len(b)}")
    if differ:
        i = differ[0]
        parts.append(f"{len(differ)} variable{'s' if len(differ) > 1 else ''} "
                     f"differ{'' if len(differ) > 1 else 's'}, the first is variable {i + 1} "
                     f"({a[i].decode(errors='replace')} against "
                     f"{b[i].decode(errors='replace')})")
    if not parts:
        parts.append("same variables and values, different spacing")
    return "; ".join(parts)


def compare_family(key, path, args, tools, dirs):
    """Runs the two binaries on one family, one warm-up round and --runs timed
    rounds of one run each, and checks that every run writes the values of the
    first one."""
    fam = FAMILIES[key]
    argv_of, sol_of = {}, {}
    for who, binary in (("new", args.binary), ("old", args.against)):
        sol_of[who] = os.path.join(dirs["solutions"], f"{fam['name']}.{who}.sol")
        argv_of[who] = [binary, "--stats", path, sol_of[who]]
    runs = {who: [] for who in BINARIES}
    recycler = Recycler(args)
    failed = {}
    reference = None    # (who, round, values) of the first run
    mismatches = []
    for round_no in range(args.runs + 1):
        results = {}
        for who in pair_order(round_no):
            if failed:
                break
            sol = sol_of[who]
            if os.path.exists(sol):
                os.remove(sol)  # a run that writes nothing must not pass on an old file
            log = os.path.join(dirs["logs"], f"{fam['name']}.{who}")
            res = recycler.saw(run_once(tools["measure"], argv_of[who], log + ".out",
                                        log + ".err", recycler.mib()))
            values = solution_values(sol) if res.rc == 0 else None
            if res.rc != 0 or values is None:
                failed[who] = res.rc
                with open(log + ".out", errors="replace") as f:
                    said = f.read() + res.stderr
                why = f"exited {res.rc}" if res.rc != 0 else "exited 0 but wrote no solution"
                print(f"bench: FAILED: {fam['name']}: {' '.join(argv_of[who])} {why}\n"
                      f"{tail(said)}", file=sys.stderr, flush=True)
                break
            if reference is None:
                reference = (who, round_no, values)
            elif values != reference[2]:
                where = "the warm-up" if round_no == 0 else f"round {round_no}"
                first = "the warm-up" if reference[1] == 0 else f"round {reference[1]}"
                text = (f"{fam['name']}: {who} in {where} wrote other values than "
                        f"{reference[0]} in {first}: "
                        f"{first_difference(values, reference[2])}")
                mismatches.append(text)
                print("bench: VALUES DIFFER: " + text, file=sys.stderr, flush=True)
            results[who] = res
        if failed:
            break
        if round_no > 0:
            for who in BINARIES:
                runs[who].append(results[who])
        say(f"  {fam['name']}: " + ("warm-up done" if round_no == 0 else
                                     f"round {round_no}/{args.runs} done "
                                     f"({pair_order(round_no)[0]} first)"))
    digest = hashlib.sha256(reference[2]).hexdigest() if reference else None
    return dict(key=key, fam=fam, path=path, runs=runs, failed=failed,
                mismatches=mismatches, digest=digest)


def summarize_pair(rec, args):
    """Adds the ratios and medians of one family's record to it."""
    new, old = rec["runs"]["new"], rec["runs"]["old"]
    rec["wall_ratios"] = round_ratios(new, old)
    rec["rss_ratios"] = [n.rss_kib / o.rss_kib for n, o in zip(new, old) if o.rss_kib > 0]
    rec["wall_ratio"] = median(rec["wall_ratios"])
    rec["rss_ratio"] = median(rec["rss_ratios"])
    for who, rs in (("new", new), ("old", old)):
        rec[who + "_wall"] = median([r.wall for r in rs])
        rec[who + "_cpu"] = median([r.cpu for r in rs])
        rec[who + "_rss"] = median([r.rss_kib / 1024 for r in rs])
        phases = {p: [] for p in PHASES}
        for r in rs:
            for phase, secs in PHASE_RE.findall(r.stderr):
                phases[phase].append(float(secs))
        rec[who + "_phases"] = {p: median(v) for p, v in phases.items()}
    reasons = []
    if rec["failed"]:
        reasons.append("a run failed")
    if rec["mismatches"]:
        reasons.append("values differ")
    if rec["wall_ratio"] is not None and rec["wall_ratio"] > args.wall_bound:
        reasons.append(f"wall ratio above {args.wall_bound:g}")
    if rec["rss_ratio"] is not None and rec["rss_ratio"] > args.rss_bound:
        reasons.append(f"peak-RSS ratio above {args.rss_bound:g}")
    if not rec["failed"] and (rec["wall_ratio"] is None or rec["rss_ratio"] is None):
        reasons.append("no timed round")
    rec["verdict"] = "FAIL" if reasons else "PASS"
    rec["reasons"] = reasons
    if rec["failed"]:
        values = "n/a"
    else:
        values = "DIFFER" if rec["mismatches"] else "same"
    spread = rec["wall_ratios"]
    return [rec["fam"]["name"], fmt(rec["wall_ratio"]),
            fmt(min(spread) if spread else None), fmt(max(spread) if spread else None),
            fmt(rec["rss_ratio"]), fmt(rec["new_wall"]), fmt(rec["old_wall"]),
            fmt(rec["new_rss"], 1), fmt(rec["old_rss"], 1), values, rec["verdict"]]


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def compare_main(args, tools, dirs, paths):
    """--against: new against old on the chosen families. Returns the exit
    status."""
    say(f"comparison: scale {args.scale:g}, {args.runs} timed rounds after one warm-up "
        f"round; new {args.binary}, old {args.against}")
    if args.runs % 2:
        say(f"note: with an odd --runs, new goes first in {(args.runs + 1) // 2} of the "
            f"{args.runs} rounds, old in {args.runs // 2}")
    records = []
    for k in args.chosen:
        size = os.path.getsize(paths[k]) / 1e6
        say(f"({k}) {FAMILIES[k]['name']}: {paths[k]} ({size:.1f} MB)")
        records.append(compare_family(k, paths[k], args, tools, dirs))

    header = ["family", "wall new/old", "lowest", "highest", "RSS new/old", "new wall s",
              "old wall s", "new RSS MiB", "old RSS MiB", "values", "verdict"]
    rows = [summarize_pair(rec, args) for rec in records]
    phase_header = ["family", "binary", "wall s", "CPU s"] + [p + " s" for p in PHASES]
    phase_rows = [[rec["fam"]["name"], who, fmt(rec[who + "_wall"]), fmt(rec[who + "_cpu"])] +
                  [fmt(rec[who + "_phases"][p]) for p in PHASES]
                  for rec in records for who in BINARIES]

    verdict_lines = []
    for rec in records:
        line = f"{rec['verdict']}  ({rec['key']}) {rec['fam']['name']}: "
        if rec["wall_ratio"] is None:
            line += "no timed round"
        else:
            line += (f"wall new/old {rec['wall_ratio']:.3f} (rounds "
                     f"{min(rec['wall_ratios']):.3f} to {max(rec['wall_ratios']):.3f}), "
                     f"bound <= {args.wall_bound:g}; peak RSS new/old "
                     f"{rec['rss_ratio']:.3f}, bound <= {args.rss_bound:g}")
        if rec["reasons"]:
            line += ("; " if rec["wall_ratio"] is not None else ": ") + \
                ", ".join(rec["reasons"])
        verdict_lines.append(line)

    problems = [m for rec in records for m in rec["mismatches"]]
    twins = [rec for rec in records if rec["key"] in ("d", "e-xz", "e-gz") and rec["digest"]]
    for rec in twins[1:]:
        if rec["digest"] != twins[0]["digest"]:
            problems.append(f"the values on {rec['fam']['name']} differ from those on "
                            f"{twins[0]['fam']['name']}")
    failures = [(rec["fam"]["name"], who) for rec in records for who in rec["failed"]]
    notes = []
    if not problems:
        checked = [rec["fam"]["name"] for rec in records if rec["digest"] and not rec["failed"]]
        if checked:
            notes.append("values identical in every run of both binaries on " +
                         ", ".join(checked) +
                         (" (and between medium and its compressed twins)"
                          if len(twins) > 1 else ""))
    if any(rec["wall_ratio"] is not None and
           (rec["wall_ratio"] > args.wall_bound or rec["rss_ratio"] > args.rss_bound)
           for rec in records):
        notes.append("a median above its bound can be the machine's doing (first touch of "
                     "memory moves whole medians on this VM): repeat the run before "
                     "believing it")
    same_file = file_digest(args.binary) == file_digest(args.against)
    if same_file:
        notes.append("the two binaries are identical files")

    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    about = (f"{stamp}; {machine_line()}; scale {args.scale:g}; {args.runs} timed rounds "
             f"after one warm-up round, new first in the odd rounds, old in the even; "
             f"{memory_note(args)}; new: {args.binary} ({version_of([args.binary, '--version'])}); "
             f"old: {args.against} ({version_of([args.against, '--version'])})")

    say("")
    say(about)
    say("")
    say(text_table(header, rows, PAIR_LEFT))
    say("")
    say("per binary (medians; phases from --stats):")
    say(text_table(phase_header, phase_rows))
    say("")
    for ln in verdict_lines + notes:
        say(ln)
    if problems:
        say("")
        say("!" * 72)
        for p in problems:
            say("VALUE CHECK FAILED: " + p)
        say("!" * 72)

    md = ["# initPro: new against old", "", about, "",
          "Ratios are medians of per-round ratios new/old; lowest and highest are the "
          "extreme per-round wall ratios (see bench/README.md).", "",
          md_table(header, rows, PAIR_LEFT), "",
          "Per binary, seconds and MiB (medians; phases from `--stats`):", "",
          md_table(phase_header, phase_rows), "",
          "Verdicts:", ""] + ["- " + ln for ln in verdict_lines] + [""] + \
         ["- " + ln for ln in notes] + \
         (["", "**VALUE CHECK FAILED:**", ""] + ["- " + p for p in problems]
          if problems else []) + [""]
    md_text = "\n".join(md)
    write_markdown(args, "results-against.md", md_text)

    for p in problems:
        print("bench: VALUE CHECK FAILED: " + p, file=sys.stderr, flush=True)
    for fam_name, who in failures:
        print(f"bench: command failed: {who} initPro on {fam_name}", file=sys.stderr,
              flush=True)
    return 1 if problems or failures else 0


# ------------------------------------------------------------------ through the library

# The three ways in of --library, in the order of the warm-up round; each
# timed round starts one later (binary, driver, python | driver, python,
# binary | ...), so that each runs after each of the others as often.
WAYS = ("binary", "driver", "python")
CALL_RE = re.compile(r"^c call seconds: ([0-9.]+)\s*$", re.M)


def library_tools(args, dirs):
    """Compiles the driver against the build's libinitpro and finds the
    module and the Python that imports it; returns (driver, python, env)."""
    build = os.path.dirname(args.binary)
    shared = os.path.join(build, "libinitpro.so")
    module_dir = os.path.join(build, "python")
    have_module = os.path.isdir(module_dir) and any(
        n.startswith("initpro.") and n.endswith(".so") for n in os.listdir(module_dir))
    if not os.path.exists(shared) or not have_module:
        fail(f"no libinitpro.so or Python module beside {args.binary} (run 'make library')")
    driver = os.path.join(dirs["bin"], "lib_driver")
    # Compiled every time: it is linked to this build's library.
    cmd = ["gcc", "-O2", "-std=c99", "-Wall", "-I", os.path.join(ROOT, "src", "lib"),
           os.path.join(BENCH_DIR, "lib_driver.c"), "-o", driver + ".tmp", "-L", build,
           "-linitpro", "-Wl,-rpath," + build]
    say("compiling: " + " ".join(cmd))
    if subprocess.run(cmd).returncode != 0:
        fail("could not compile bench/lib_driver.c")
    os.replace(driver + ".tmp", driver)
    python = args.python or ("/usr/bin/python3" if os.path.exists("/usr/bin/python3")
                             else sys.executable)
    if not (os.path.isfile(python) and os.access(python, os.X_OK)):
        fail(f"no Python interpreter at {python} (--python)")
    env = dict(os.environ, PYTHONPATH=module_dir)
    r = subprocess.run([python, "-c", "import initpro, numpy"], env=env, capture_output=True,
                       text=True)
    if r.returncode != 0:
        fail(f"{python} cannot import initpro from {module_dir}: {r.stderr.strip()}")
    return driver, python, env


def phase_sum(text):
    """The read, occurrences and propagate seconds of --stats lines, added."""
    found = dict(PHASE_RE.findall(text))
    if not all(p in found for p in ("read", "occurrences", "propagate")):
        return None
    return sum(float(found[p]) for p in ("read", "occurrences", "propagate"))


def library_family(key, path, args, tools, dirs, driver, python):
    """One warm-up round and --runs timed rounds of the three ways in, each
    checked to write the values of the first run."""
    fam = FAMILIES[key]
    sol_of = {way: os.path.join(dirs["solutions"], f"{fam['name']}.{way}.sol")
              for way in WAYS}
    argv_of = {"binary": [args.binary, "--stats", path, sol_of["binary"]],
               "driver": [driver, path, sol_of["driver"]],
               "python": [python, os.path.join(BENCH_DIR, "py_driver.py"), path,
                          sol_of["python"]]}
    runs = {way: [] for way in WAYS}
    recycler = Recycler(args)
    failed, mismatches, reference = {}, [], None
    for round_no in range(args.runs + 1):
        order = WAYS[round_no % 3:] + WAYS[:round_no % 3]
        results = {}
        for way in order:
            if os.path.exists(sol_of[way]):
                os.remove(sol_of[way])
            log = os.path.join(dirs["logs"], f"{fam['name']}.{way}")
            res = recycler.saw(run_once(tools["measure"], argv_of[way], log + ".out",
                                        log + ".err", recycler.mib()))
            values = solution_values(sol_of[way]) if res.rc == 0 else None
            if values is None:
                failed[way] = res.rc
                print(f"bench: FAILED: {fam['name']}: {' '.join(argv_of[way])} exited "
                      f"{res.rc}\n{tail(res.stderr)}", file=sys.stderr, flush=True)
                break
            if reference is None:
                reference = (way, values)
            elif values != reference[1]:
                text = (f"{fam['name']}: {way} wrote other values than {reference[0]}: "
                        f"{first_difference(values, reference[1])}")
                mismatches.append(text)
                print("bench: VALUES DIFFER: " + text, file=sys.stderr, flush=True)
            results[way] = res
        if failed:
            break
        if round_no > 0:
            for way in WAYS:
                runs[way].append(results[way])
        say(f"  {fam['name']}: " + ("warm-up done" if round_no == 0 else
                                     f"round {round_no}/{args.runs} done ({order[0]} first)"))
    return dict(key=key, fam=fam, runs=runs, failed=failed, mismatches=mismatches)


def summarize_library(rec, args):
    """The ratios of one family's rounds, its verdict and its table row."""
    rs = rec["runs"]
    rec["driver_ratios"] = round_ratios(rs["driver"], rs["binary"])
    rec["python_ratios"] = []
    rec["binary_phases"], rec["python_calls"] = [], []
    for b, p in zip(rs["binary"], rs["python"]):
        phases, call = phase_sum(b.stderr), CALL_RE.search(p.stderr)
        if phases and call:
            rec["binary_phases"].append(phases)
            rec["python_calls"].append(float(call.group(1)))
            rec["python_ratios"].append(float(call.group(1)) / phases)
    reasons = []
    if rec["failed"]:
        reasons.append("a run failed")
    if rec["mismatches"]:
        reasons.append("values differ")
    for what, ratios in (("driver/binary wall", rec["driver_ratios"]),
                         ("python call/binary phases", rec["python_ratios"])):
        if ratios and median(ratios) > args.wall_bound:
            reasons.append(f"{what} above {args.wall_bound:g}")
        if not ratios and not rec["failed"]:
            reasons.append(f"no timed round for {what}")
    rec["verdict"] = "FAIL" if reasons else "PASS"
    rec["reasons"] = reasons
    values = "n/a" if rec["failed"] else "DIFFER" if rec["mismatches"] else "same"

    def spread(xs):
        return [fmt(median(xs)), fmt(min(xs) if xs else None), fmt(max(xs) if xs else None)]
    return ([rec["fam"]["name"], fmt(median([r.wall for r in rs["binary"]])),
             fmt(median([r.wall for r in rs["driver"]]))] + spread(rec["driver_ratios"]) +
            [fmt(median(rec["binary_phases"])), fmt(median(rec["python_calls"]))] +
            spread(rec["python_ratios"]) + [values, rec["verdict"]])


def library_main(args, tools, dirs, paths):
    """--library: the binary, the C driver and Python on the chosen families.
    Returns the exit status."""
    driver, python, env = library_tools(args, dirs)
    os.environ.update(env)  # the measure helper passes it on to Python
    say(f"library: scale {args.scale:g}, {args.runs} timed rounds after one warm-up "
        f"round; binary {args.binary}, driver {driver}, python {python}")
    records = []
    for k in args.chosen:
        say(f"({k}) {FAMILIES[k]['name']}: {paths[k]} ({os.path.getsize(paths[k]) / 1e6:.1f} MB)")
        records.append(library_family(k, paths[k], args, tools, dirs, driver, python))
    header = ["family", "binary wall s", "driver wall s", "driver/binary", "lowest",
              "highest", "binary phases s", "python call s", "python/phases", "lowest",
              "highest", "values", "verdict"]
    left = (0, 11, 12)
    rows = [summarize_library(rec, args) for rec in records]
    lines = []
    for rec in records:
        lines.append(f"{rec['verdict']}  ({rec['key']}) {rec['fam']['name']}: driver/binary "
                     f"wall and python call/binary phases, bound <= {args.wall_bound:g}" +
                     (": " + ", ".join(rec["reasons"]) if rec["reasons"] else ""))
    return write_report(
        args, records, "results-library.md", "# initPro: through the library",
        "Wall seconds are medians; ratios are medians of per-round ratios, lowest and "
        "highest their extremes (see bench/README.md). *binary phases* is the read, "
        "occurrences and propagate seconds of the binary's `--stats`; *python call* "
        "the seconds of the `initpro.propagate` call alone.",
        header, rows, left, lines, "; " + version_of([python, "--version"]))


def write_report(args, records, md_name, title, note, header, rows, left, lines,
                 about_tail=""):
    """Prints the table and lines of a run over records (each with its
    mismatches and failed commands), writes them as Markdown to
    CACHE/md_name (and --markdown) and returns the exit status."""
    problems = [m for rec in records for m in rec["mismatches"]]
    failures = [(rec["fam"]["name"], way) for rec in records for way in rec["failed"]]
    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    about = (f"{stamp}; {machine_line()}; scale {args.scale:g}; {args.runs} timed rounds "
             f"after one warm-up round, the order turning by one each round; "
             f"{memory_note(args)}; {version_of([args.binary, '--version'])}{about_tail}")
    say("")
    say(about)
    say("")
    say(text_table(header, rows, left))
    say("")
    for ln in lines:
        say(ln)
    md = [title, "", about, "", note, "", md_table(header, rows, left), ""] + \
        ["- " + ln for ln in lines] + \
        (["", "**VALUE CHECK FAILED:**", ""] + ["- " + p for p in problems]
         if problems else []) + [""]
    write_markdown(args, md_name, "\n".join(md))
    for p in problems:
        print("bench: VALUE CHECK FAILED: " + p, file=sys.stderr, flush=True)
    for fam_name, way in failures:
        print(f"bench: command failed: {way} on {fam_name}", file=sys.stderr, flush=True)
    return 1 if problems or failures else 0


# ------------------------------------------------------------------ --reduced

# The commands of a --reduced round: initPro without --reduced, with it, and
# reading the reduced file back.
REDUCED_WAYS = ("plain", "reduced", "read back")
# The bounds the reduced runs are held to: on (a), where nearly every clause
# is satisfied, the run with --reduced within this wall ratio of the run
# without; on (f), the seconds of writing the reduced file at most those of
# reading it back, and the peak RSS grown by at most the reduced file's size.
REDUCED_WALL_BOUND = 1.10
WRITE_RE = re.compile(r"^c write seconds: ([0-9.]+)\s*$", re.M)


def reduced_family(key, path, args, tools, dirs):
    """One warm-up round and --runs timed rounds of the three commands, the
    order turning by one each round; the values with and without --reduced
    must be the same."""
    fam = FAMILIES[key]
    reduced = os.path.join(dirs["solutions"], fam["name"] + ".reduced.cnf")
    sol_of = {way: os.path.join(dirs["solutions"], f"{fam['name']}.{way.split()[0]}.sol")
              for way in REDUCED_WAYS}
    argv_of = {"plain": [args.binary, "--stats", path, sol_of["plain"]],
               "reduced": [args.binary, "--stats", "--force", "--reduced", reduced, path,
                           sol_of["reduced"]],
               "read back": [args.binary, "--stats", reduced, sol_of["read back"]]}
    runs = {way: [] for way in REDUCED_WAYS}
    recycler = Recycler(args)
    failed, mismatches = {}, []
    for round_no in range(args.runs + 1):
        # The reduced file must exist before it is read back.
        order = list(REDUCED_WAYS) if round_no == 0 else \
            list(REDUCED_WAYS[round_no % 3:] + REDUCED_WAYS[:round_no % 3])
        results = {}
        for way in order:
            log = os.path.join(dirs["logs"], f"{fam['name']}.{way.split()[0]}")
            res = recycler.saw(run_once(tools["measure"], argv_of[way], log + ".out",
                                        log + ".err", recycler.mib()))
            if res.rc != 0:
                failed[way] = res.rc
                print(f"bench: FAILED: {fam['name']}: {' '.join(argv_of[way])} exited "
                      f"{res.rc}\n{tail(res.stderr)}", file=sys.stderr, flush=True)
                break
            results[way] = res
        if failed:
            break
        if solution_values(sol_of["plain"]) != solution_values(sol_of["reduced"]):
            mismatches.append(f"{fam['name']}: the values with --reduced differ")
        if round_no > 0:
            for way in REDUCED_WAYS:
                runs[way].append(results[way])
        say(f"  {fam['name']}: " + ("warm-up done" if round_no == 0 else
                                     f"round {round_no}/{args.runs} done ({order[0]} first)"))
    size = os.path.getsize(reduced) / 2**20 if os.path.exists(reduced) else None
    return dict(key=key, fam=fam, runs=runs, failed=failed, mismatches=mismatches,
                reduced_mib=size)


def summarize_reduced(rec):
    """The ratios of one family's rounds, its verdict and its table row."""
    rs = rec["runs"]
    plain, red, back = rs["plain"], rs["reduced"], rs["read back"]
    rec["wall_ratios"] = round_ratios(red, plain)
    rss_growth = [(r.rss_kib - p.rss_kib) / 1024 for r, p in zip(red, plain)]
    writes = [float(m.group(1)) for m in (WRITE_RE.search(r.stderr) for r in red) if m]
    plain_writes = [float(m.group(1)) for m in (WRITE_RE.search(r.stderr) for r in plain)
                    if m]
    # Writing the reduced file: the write phase of the run with --reduced
    # less that of the run without (the solution line alone).
    extra_write = [w - p for w, p in zip(writes, plain_writes)]
    back_walls = [r.wall for r in back]
    reasons = []
    if rec["failed"]:
        reasons.append("a run failed")
    if rec["mismatches"]:
        reasons.append("values differ")
    if rec["key"] == "a" and rec["wall_ratios"] and \
            median(rec["wall_ratios"]) > REDUCED_WALL_BOUND:
        reasons.append(f"--reduced/plain wall above {REDUCED_WALL_BOUND:g}")
    if rec["key"] == "f":
        if extra_write and back_walls and median(extra_write) > median(back_walls):
            reasons.append("writing the reduced file takes longer than reading it back")
        if rss_growth and rec["reduced_mib"] is not None and \
                median(rss_growth) > rec["reduced_mib"]:
            reasons.append("peak RSS grows by more than the reduced file's size")
    rec["verdict"] = "FAIL" if reasons else "PASS"
    rec["reasons"] = reasons
    return [rec["fam"]["name"], fmt(median([r.wall for r in plain])),
            fmt(median([r.wall for r in red])), fmt(median(rec["wall_ratios"])),
            fmt(median([r.rss_kib / 1024 for r in plain]), 1),
            fmt(median(rss_growth), 1), fmt(rec["reduced_mib"], 1),
            fmt(median(extra_write)), fmt(median(back_walls)), rec["verdict"]]


def reduced_main(args, tools, dirs, paths):
    """--reduced: initPro with and without --reduced, and reading the reduced
    file back, on the chosen families. Returns the exit status."""
    say(f"reduced: scale {args.scale:g}, {args.runs} timed rounds after one warm-up "
        f"round; binary {args.binary}")
    records = []
    for k in args.chosen:
        say(f"({k}) {FAMILIES[k]['name']}: {paths[k]} ({os.path.getsize(paths[k]) / 1e6:.1f} MB)")
        records.append(reduced_family(k, paths[k], args, tools, dirs))
    header = ["family", "plain wall s", "--reduced wall s", "--reduced/plain",
              "plain RSS MiB", "RSS growth MiB", "reduced file MiB", "writing it s",
              "reading it back s", "verdict"]
    left = (0, 9)
    rows = [summarize_reduced(rec) for rec in records]
    lines = [f"{rec['verdict']}  ({rec['key']}) {rec['fam']['name']}" +
             (": " + ", ".join(rec["reasons"]) if rec["reasons"] else "") for rec in records]
    if args.scale != 1:
        lines.append(f"(the bounds are set for full size; this run is at scale "
                     f"{args.scale:g})")
    return write_report(
        args, records, "results-reduced.md", "# initPro: writing the reduced instance",
        "Wall seconds are medians; --reduced/plain is the median of per-round ratios. "
        "*writing it* is the write phase of `--stats` with --reduced less that without "
        "it; *reading it back* the wall seconds of initPro on the reduced file; *RSS "
        "growth* the peak RSS with --reduced less that without (see bench/README.md).",
        header, rows, left, lines)


def main():
    args = parse_args()
    if not os.access(args.binary, os.X_OK):
        fail(f"no initPro binary at {args.binary} (run 'make release')")
    if args.against is not None and not (os.path.isfile(args.against) and
                                         os.access(args.against, os.X_OK)):
        fail(f"no executable initPro binary at {args.against} (--against)")
    scale_tag = ("%g" % args.scale).replace(".", "_")
    dirs = {"bin": os.path.join(args.cache, "bin"),
            "data": os.path.join(args.cache, "data-scale-" + scale_tag),
            "solutions": os.path.join(args.cache, "solutions"),
            "logs": os.path.join(args.cache, "logs")}
    for d in dirs.values():
        os.makedirs(d, exist_ok=True)

    gen = os.path.join(dirs["bin"], "gen")
    floor = os.path.join(dirs["bin"], "parse_floor")
    compile_tool(os.path.join(BENCH_DIR, "gen.cpp"), gen)
    compile_tool(os.path.join(BENCH_DIR, "parse_floor.cpp"), floor)
    measure = os.path.join(dirs["bin"], "measure")
    compile_tool(os.path.join(BENCH_DIR, "measure.cpp"), measure)
    gen_version = int(subprocess.run([gen, "--version"], capture_output=True,
                                     text=True, check=True).stdout)
    tools = {"parse_floor": floor, "measure": measure,
             "minisat": which("minisat"), "cadical": which("cadical"),
             "xz": which("xz"), "gzip": which("gzip")}
    if args.batch:
        import batch
        about = (f"{datetime.datetime.now().strftime('%Y-%m-%d %H:%M')}; {machine_line()}; "
                 f"scale {args.scale:g}; {version_of([args.binary, '--version'])}")
        return batch.batch_main(args, tools, dirs, gen, gen_version, run_once, say, fail,
                                md_table, text_table, write_markdown, about)
    for k in args.chosen:
        if k in DECOMPRESSORS and not tools[DECOMPRESSORS[k][0]]:
            fail(f"{DECOMPRESSORS[k][0]} is not installed (make bench installs it)")

    # Instances: the compressed twins need the medium file.
    needed = list(args.chosen)
    if any(k in DECOMPRESSORS for k in needed) and "d" not in needed:
        needed.insert(0, "d")
    paths, made = {}, False
    for k in [k for k in ORDER if k in needed]:
        paths[k], fresh = ensure_instance(k, dirs["data"], gen, gen_version, args.scale)
        made = made or fresh
    if made:
        os.sync()  # no write-back of fresh files while timing

    if args.against is not None:
        return compare_main(args, tools, dirs, paths)
    if args.library:
        return library_main(args, tools, dirs, paths)
    if args.reduced:
        return reduced_main(args, tools, dirs, paths)

    say(f"benchmark: scale {args.scale:g}, {args.runs} timed runs after one warm-up, "
        f"binary {args.binary}")
    records = []
    for k in args.chosen:
        size = os.path.getsize(paths[k]) / 1e6
        say(f"({k}) {FAMILIES[k]['name']}: {paths[k]} ({size:.1f} MB)")
        records.append(bench_family(k, paths[k], args, tools, dirs))

    header = ["family", "command", "wall s", "CPU s", "peak RSS MiB", "ratio to floor",
              "initPro/peer"]
    rows = []
    for rec in records:
        rows += summarize(rec)
    phase_header = ["family", "initPro wall s"] + [p + " s" for p in PHASES]
    phase_rows = [[rec["fam"]["name"], fmt(rec["initpro_wall"])] +
                  [fmt(rec["phases"][p]) for p in PHASES] for rec in records]

    # Targets.
    target_lines = []
    for rec in records:
        k, ratio = rec["key"], rec["initpro_ratio"]
        limit = rec["fam"]["target"]
        what = "bare decompressor" if k in DECOMPRESSORS else "parse floor"
        verdict = "n/a" if ratio is None else ("PASS" if ratio <= limit else "FAIL")
        shown = "n/a" if ratio is None else f"{ratio:.2f}x"
        spread = rec["initpro_ratios"]
        if len(spread) > 1:
            shown += f" (rounds {min(spread):.2f} to {max(spread):.2f})"
        target_lines.append(f"{verdict}  ({k}) {rec['fam']['name']}: initPro/{what} wall "
                            f"{shown}, target <= {limit}x")
        if k in RSS_TARGETS:
            rss, limit = rec["initpro_rss"], RSS_TARGETS[k]
            verdict = "n/a" if rss is None else ("PASS" if rss <= limit else "FAIL")
            shown = "n/a" if rss is None else f"{rss:.1f} MiB"
            target_lines.append(f"{verdict}  ({k}) {rec['fam']['name']}: initPro peak RSS "
                                f"{shown}, target <= {limit} MiB")
    if args.scale != 1:
        target_lines.append(f"(the targets are set for full size; this run is at scale "
                            f"{args.scale:g})")

    # Values: identical across runs of a family, and between medium and its twins.
    problems = []
    for rec in records:
        if len(rec["digests"]) > 1:
            problems.append(f"initPro's values differ between runs on {rec['fam']['name']}")
    twins = [rec for rec in records if rec["key"] in ("d", "e-xz", "e-gz") and rec["digests"]]
    if len(twins) > 1:
        reference = twins[0]
        for rec in twins[1:]:
            if rec["digests"] != reference["digests"]:
                problems.append(f"initPro's values on {rec['fam']['name']} differ from "
                                f"those on {reference['fam']['name']}")
    value_lines = []
    if len(twins) > 1 and not problems:
        value_lines.append("values identical on " + ", ".join(r["fam"]["name"] for r in twins))
    for rec in records:
        if rec["total_vars"] is not None:
            value_lines.append(f"{rec['fam']['name']}: initPro left {rec['open_vars']} of "
                               f"{rec['total_vars']} variables open or conflicting")
    notes = [f"{rec['fam']['name']}: {peer} n/a: {why}"
             for rec in records for peer, why in rec["peers_skipped"]]

    stamp = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    about = (f"{stamp}; {machine_line()}; scale {args.scale:g}; {args.runs} timed runs "
             f"after one warm-up; {memory_note(args)}; "
             f"{version_of([args.binary, '--version'])}; "
             f"peers: minisat {version_of(['dpkg-query', '-W', '-f=${Version}', 'minisat'])}, "
             f"cadical {version_of(['dpkg-query', '-W', '-f=${Version}', 'cadical'])}")

    say("")
    say(about)
    say("")
    say(text_table(header, rows))
    say("")
    say("initPro per phase (medians of --stats):")
    say(text_table(phase_header, phase_rows))
    say("")
    for ln in target_lines + value_lines + notes:
        say(ln)

    md = ["# initPro benchmark", "", about, "",
          "Medians over the timed runs; ratios are medians of per-round ratios "
          "(see bench/README.md).", "",
          md_table(header, rows), "",
          "initPro per phase, seconds (medians of `--stats`):", "",
          md_table(phase_header, phase_rows), "",
          "Targets:", ""] + ["- " + ln for ln in target_lines] + [""] + \
         ["- " + ln for ln in value_lines + notes] + [""]
    md_text = "\n".join(md)
    write_markdown(args, "results.md", md_text)

    for p in problems:
        print("bench: VALUE CHECK FAILED: " + p, file=sys.stderr, flush=True)
    failures = [(rec["fam"]["name"], name) for rec in records for name in rec["failed"]]
    for fam_name, name in failures:
        print(f"bench: command failed: {name} on {fam_name}", file=sys.stderr, flush=True)
    return 1 if problems or failures else 0


if __name__ == "__main__":
    sys.exit(main())
