"""make install's tree, used as a user would: the build installed into a
temporary prefix, then the C example compiled against it through pkg-config
(shared and static), a CMake project that finds it with find_package, and
the Python module imported from the prefix's site folder."""

import glob
import os
import shutil
import subprocess
import sys

import pytest

from conftest import INSTANCES, ROOT, run_tool

BUILD = os.environ.get("INITPRO_BUILD_DIR")
CMAKE = os.environ.get("INITPRO_CMAKE", "cmake")
SITE = os.environ.get("INITPRO_PYTHON_SITE")
CC = os.environ.get("CC", "cc")
EXAMPLE = os.path.join(ROOT, "examples", "count_set.c")

pytestmark = pytest.mark.skipif(not BUILD, reason="INITPRO_BUILD_DIR names no build")


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    assert r.returncode == 0, f"{' '.join(cmd)}:\n{r.stdout}\n{r.stderr}"
    return r.stdout


@pytest.fixture(scope="module")
def prefix(tmp_path_factory):
    where = tmp_path_factory.mktemp("prefix")
    run([CMAKE, "--install", BUILD, "--prefix", str(where)])
    return str(where)


def pkg_config(prefix, *args):
    pc = glob.glob(os.path.join(prefix, "**", "pkgconfig", "initpro.pc"), recursive=True)
    assert len(pc) == 1
    env = dict(os.environ, PKG_CONFIG_PATH=os.path.dirname(pc[0]))
    return run(["pkg-config", *args, "initpro"], env=env).split()


def example_inputs(tmp_path):
    """A few instances the example is run on: one of each kind."""
    own = tmp_path / "small.cnf"
    own.write_text("p cnf 5 4\n1 0\n-1 2 0\n3 0\n-3 0\n")
    inputs = [str(own), os.path.join(ROOT, "examples", "overview.wcnf")]
    for name in ("cnf/bmc-ibm-2.cnf", "compressed/g312-n29-p6.wcnf.xz",
                 "wcnf-new/staff-scheduling_wt-instance1.wcnf"):
        path = os.path.join(INSTANCES, name)
        if os.path.exists(path):
            inputs.append(path)
    return inputs


def expect_counts(program, tmp_path, env=None):
    """program prints how many variables the binary's solution sets."""
    for path in example_inputs(tmp_path):
        values = run_tool(path, str(tmp_path)).values.split()
        set_count = sum(v in ("0", "1") for v in values)
        said = run([program, path], env=env)
        assert said == f"{set_count} of {len(values)} variables set\n", path
    r = subprocess.run([program, str(tmp_path / "missing.cnf")], capture_output=True,
                       text=True, env=env)
    assert r.returncode == 1
    assert r.stderr == f"Invalid filename: {tmp_path / 'missing.cnf'}: No such file or directory\n"


def test_installed_tree_holds_every_part(prefix):
    files = {os.path.relpath(p, prefix) for p in glob.glob(prefix + "/**", recursive=True)}
    assert "bin/initPro" in files
    assert "include/initpro.h" in files
    assert any(f.endswith("man1/initPro.1") for f in files)
    for name in ("libinitpro.a", "libinitpro.so", "initpro.pc", "initproConfig.cmake",
                 "initproConfigVersion.cmake"):
        assert any(os.path.basename(f) == name for f in files), name
    assert any(f.startswith(SITE + "/initpro/_initpro.") and f.endswith(".so") for f in files)
    for name in ("__init__.py", "__main__.py", "batch.py"):
        assert f"{SITE}/initpro/{name}" in files, name


def test_c_example_against_the_shared_library(prefix, tmp_path):
    # Built as doc/library.md says: with the prefix's libdir as an rpath, the
    # program starts with no LD_LIBRARY_PATH; without it, only with one.
    flags = pkg_config(prefix, "--cflags", "--libs")
    libdir = pkg_config(prefix, "--variable=libdir")[0]
    assert os.path.samefile(libdir, [f[2:] for f in flags if f.startswith("-L")][0])
    loader_default = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
    program = str(tmp_path / "count_set")
    run([CC, "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", EXAMPLE, "-o", program,
         *flags, "-Wl,-rpath," + libdir])
    expect_counts(program, tmp_path, env=loader_default)
    assert os.path.realpath(libdir) in os.path.realpath(
        [ln for ln in run(["ldd", program], env=loader_default).split("\n")
         if "libinitpro.so" in ln][0].split("=>")[1].split()[0])
    plain = str(tmp_path / "count_set_plain")
    run([CC, EXAMPLE, "-o", plain, *flags])
    if "libinitpro.so => not found" in run(["ldd", plain], env=loader_default):
        # (unless a libinitpro.so is installed where the loader looks)
        r = subprocess.run([plain, os.path.join(ROOT, "examples", "overview.wcnf")],
                           capture_output=True, text=True, env=loader_default)
        assert r.returncode == 127 and "libinitpro.so" in r.stderr, r.stderr
    expect_counts(plain, tmp_path, env=dict(loader_default, LD_LIBRARY_PATH=libdir))


def test_c_example_against_the_static_library(prefix, tmp_path):
    # A program with globals named as the library's inner ones still links:
    # only the C API is global in libinitpro.a.
    clash = tmp_path / "clash.c"
    clash.write_text("int num_vars = 7;\nint cur_soln;\nvoid preprocess(void) {}\n")
    program = str(tmp_path / "count_set_static")
    flags = ["-l:libinitpro.a" if f == "-linitpro" else f
             for f in pkg_config(prefix, "--static", "--cflags", "--libs")]
    run([CC, EXAMPLE, str(clash), "-o", program, *flags])
    expect_counts(program, tmp_path)
    assert "libinitpro" not in run(["ldd", program])


def test_libraries_export_the_c_api_alone(prefix):
    lib = glob.glob(os.path.join(prefix, "**", "libinitpro.so"), recursive=True)[0]
    exported = run(["nm", "-D", "--defined-only", lib]).split("\n")
    names = {ln.split()[-1].split("@")[0] for ln in exported if ln.strip()}
    names.discard("INITPRO_1")
    assert names and all(n.startswith("initpro_") for n in names), names
    archive = glob.glob(os.path.join(prefix, "**", "libinitpro.a"), recursive=True)[0]
    strong = [ln.split()[-1] for ln in run(["nm", "-g", "--defined-only", archive]).split("\n")
              if len(ln.split()) == 3 and ln.split()[1] in ("T", "D", "B", "R")]
    assert strong and all(n.startswith("initpro_") for n in strong), strong


def test_header_is_c_and_cxx(prefix, tmp_path):
    include = [f for f in pkg_config(prefix, "--cflags") if f.startswith("-I")]
    source = tmp_path / "use.c"
    source.write_text("#include <initpro.h>\nint main(void) { return INITPRO_OK; }\n")
    run([CC, "-std=c89", "-Wall", "-Wextra", "-pedantic", "-Werror", "-fsyntax-only",
         *include, str(source)])
    run(["c++", "-x", "c++", "-std=c++11", "-Wall", "-Wextra", "-pedantic", "-Werror",
         "-fsyntax-only", *include, str(source)])


def test_cmake_project_finds_the_package(prefix, tmp_path):
    project = tmp_path / "project"
    project.mkdir()
    shutil.copy(EXAMPLE, project / "count_set.c")
    (project / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.16)\n"
        "project(uses_initpro C)\n"
        "find_package(initpro 1 REQUIRED)\n"
        "add_executable(count_set count_set.c)\n"
        "target_link_libraries(count_set PRIVATE initpro::initpro)\n"
        "add_executable(count_set_static count_set.c)\n"
        "target_link_libraries(count_set_static PRIVATE initpro::initpro_static)\n")
    build = tmp_path / "project-build"
    run([CMAKE, "-S", str(project), "-B", str(build), "-DCMAKE_PREFIX_PATH=" + prefix])
    run([CMAKE, "--build", str(build)])
    expect_counts(str(build / "count_set"), tmp_path)
    expect_counts(str(build / "count_set_static"), tmp_path)


def test_python_module_from_the_prefix(prefix, tmp_path):
    env = dict(os.environ, PYTHONPATH=os.path.join(prefix, SITE))
    # The library the module loads is the prefix's, not the build's.
    said = run([sys.executable, "-c",
                "import initpro, sys; r = initpro.propagate(sys.argv[1]);"
                "print(initpro.__file__); print(r.solution_line());"
                "print(*sorted({l.split()[-1] for l in open('/proc/self/maps')"
                " if 'libinitpro' in l}))",
                os.path.join(ROOT, "examples", "overview.wcnf")], env=env,
               cwd=str(tmp_path)).split("\n")
    assert said[0].startswith(prefix)
    assert said[1] == run_tool(os.path.join(ROOT, "examples", "overview.wcnf"),
                               str(tmp_path)).values
    libraries = said[2].split()
    assert libraries and all(os.path.realpath(p).startswith(os.path.realpath(prefix))
                             for p in libraries), libraries
