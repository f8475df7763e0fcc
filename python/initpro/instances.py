"""Which instances a batch runs: the files named on its command line and
those found in its folders, sorted by path, and the part of them that one
shard of a batch takes.
"""

import fnmatch
import os

# The names of instance files: the formats initPro reads, plain or compressed.
INSTANCE_SUFFIXES = (".cnf", ".wcnf")
COMPRESSION_SUFFIXES = (".gz", ".bz2", ".xz", ".zst", ".lzma")
DEFAULT_GLOBS = tuple(f"*{s}{c}" for s in INSTANCE_SUFFIXES
                      for c in ("",) + COMPRESSION_SUFFIXES)


class Instance:
    """One instance: its path as the table names it, and its path relative to
    the folder it was found in (its file name when it was named itself),
    under which its solution and reduced instance are written."""

    __slots__ = ("path", "relative")

    def __init__(self, path, relative):
        self.path, self.relative = path, relative


def matches(relative, globs):
    name = os.path.basename(relative)
    return any(fnmatch.fnmatchcase(relative, g) or fnmatch.fnmatchcase(name, g)
               for g in globs)


def find_instances(arguments, globs=DEFAULT_GLOBS):
    """The instances of arguments, files and folders, sorted by path and each
    once, and the notes to print about arguments that gave none. A folder is
    searched through its subfolders (not through links to folders, and not
    through hidden ones) for files whose name or relative path matches one of
    globs; a file named itself is taken whatever its name, and one that does
    not exist is taken too, so that its row says so."""
    found = {}
    notes = []
    for argument in arguments:
        path = os.path.normpath(argument)
        if not os.path.isdir(path):
            found.setdefault(path, Instance(path, os.path.basename(path)))
            continue
        count = 0
        for folder, subfolders, files in os.walk(path, onerror=lambda e: notes.append(
                f"{e.filename}: cannot read the folder: {e.strerror}")):
            subfolders[:] = sorted(d for d in subfolders if not d.startswith("."))
            for name in files:
                if name.startswith("."):
                    continue
                full = os.path.join(folder, name)
                relative = os.path.relpath(full, path)
                if matches(relative, globs):
                    found.setdefault(full, Instance(full, relative))
                    count += 1
        if count == 0:
            notes.append(f"{argument}: no instance files in this folder "
                         f"(looked for {' '.join(globs)})")
    return [found[p] for p in sorted(found)], notes


def parse_shard(text):
    """(K, N) of "K/N", 1 <= K <= N; raises ValueError otherwise."""
    k, sep, n = text.partition("/")
    if not sep or not k.strip().isdigit() or not n.strip().isdigit():
        raise ValueError(f"'{text}' is not K/N (for example 2/8)")
    k, n = int(k), int(n)
    if not 1 <= k <= n:
        raise ValueError(f"'{text}': K must be between 1 and N")
    return k, n


def shard(items, k, n):
    """The K-th of n consecutive parts of items, as equal as they can be:
    the parts of K = 1 to n, one after the other, are items."""
    return items[(k - 1) * len(items) // n:k * len(items) // n]


def without_compression(relative):
    """relative without its compression suffix: the name of a reduced instance,
    which is written plain."""
    for suffix in COMPRESSION_SUFFIXES:
        if relative.endswith(suffix):
            return relative[:-len(suffix)]
    return relative
