// The Python module initpro: the C API of initpro.h as two functions,
// propagate and propagate_clauses, whose Result holds the values as a
// read-only NumPy int8 array and pickles. The arguments are turned into C
// calls with the interpreter's lock held; the library then reads and
// propagates on a worker thread, with the lock released, while the calling
// thread waits in short slices in which it lets signal handlers run: on
// Ctrl-C it cancels the call (initpro_cancel), waits for it to end and
// raises KeyboardInterrupt. Every other status that is not INITPRO_OK
// becomes an exception with the library's message.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "initPro/stats_fields.h"
#include "initpro.h"

namespace py = pybind11;

namespace {

const char *const module_doc =
    R"(Unit propagation from the one-literal clauses of a DIMACS instance.

propagate(source) reads an instance ("p cnf", "p wcnf" or the headerless 2022
format) from a path or from its bytes, plain or compressed with gzip, bzip2,
xz, lzma or zstd; propagate_clauses(clauses, weights=None, hard=None) takes the
clauses as lists of integers. Both run the unit propagation of the initPro tool and return a
Result:

  values          a read-only NumPy int8 array, entry i for variable i + 1, in
                  the four codes OPEN (-1), FALSE (0), TRUE (1) and
                  CONFLICTING (-2)
  num_vars        the number of variables
  stats           the figures of initPro --stats, as a dict
  warnings        warnings about an instance read all the same, as strings
  solution_line() what initPro writes after the time field of its solution
  reduced         with reduced=True, the reduced instance (see Reduced);
                  else None
  write_reduced(path)
                  writes the reduced instance as initPro --reduced does
  hash            with hash=True, the instance hash of a plain CNF, as the
                  Global Benchmark Database keys instances (a str of 32 hex
                  digits); else None, and None for a weighted instance

values is read-only (its writeable flag is off, and writing to it raises
ValueError): copy it to change it. A Result pickles whole, its reduced
instance included, at every pickle protocol, and copy.copy and copy.deepcopy
copy it; so the calls can be spread over processes, as
concurrent.futures.ProcessPoolExecutor().map(initpro.propagate, paths) does.

The instance lives in process-wide tables, one at a time: calls from several
threads run one after the other, with the interpreter's lock released while
an instance is read and propagated. Every call can be interrupted: Ctrl-C
(or an exception raised by any signal handler) ends it within a fraction of
a second, also on an input that never ends, such as a FIFO whose writer
writes for ever or that never gets a writer; it raises KeyboardInterrupt (or
the handler's exception), and the next call runs as usual.

A path that cannot be opened raises OSError as open() does, with errno,
strerror and filename set: FileNotFoundError, PermissionError,
IsADirectoryError, or the OSError of its errno. A broken instance raises
ValueError with initPro's message; an instance beyond the capacities raises
CapacityError, a ValueError of its own; running out of memory raises
MemoryError. A bool (True, False or numpy.bool_) is refused as a literal and
as a weight with TypeError.)";

const char *const propagate_doc =
    R"(propagate(source, reduced=False, proof=None, hash=False) -> Result

source is a path (a str, or an os.PathLike such as pathlib.Path, whose
path may be str or bytes; "-" is not read) or the bytes of an instance
(bytes; a bytearray or memoryview is copied first). Every format and
compression that initPro reads is read: "p cnf", "p wcnf", the headerless
2022 format with 'h' for hard clauses, plain or compressed with gzip, bzip2,
xz, zstd or lzma, recognised by content. The values equal those that the
initPro tool finds on the same file. In messages, bytes are named "<bytes>".
A path that cannot be opened raises the OSError that open() would.
With reduced=True the Result also holds the reduced instance (Result.reduced,
a Reduced) and Result.write_reduced(path) writes it as initPro --reduced
does. With hash=True, Result.hash is the instance hash of a plain CNF, as
initPro --hash gives it: the MD5 of the clauses' text, every literal as the
file writes it, one blank between tokens, the header and comments left out
(the same for a compressed file and its plain twin); None for a weighted
instance. A large file is then read by one thread, not in two parts.)";

const char *const propagate_clauses_doc =
    R"(propagate_clauses(clauses, weights=None, hard=None, reduced=False) -> Result

clauses: a list of clauses, each a list of nonzero integers (k is variable k,
-k its negation; Python or NumPy integers, not bool). weights: a sequence
(list, tuple, NumPy array or iterator; not a mapping or a set) of one
integer weight per clause of clauses, in their order; when omitted, every
one of them weighs 1. hard: a list of hard clauses, which weigh as 'h' does
in the 2022 format (9223372036854775807).

The clause order, which decides ties in the unit queue, is the hard clauses
first, in list order, then clauses in list order; the variables are as many
as the largest variable that occurs. The values equal those of the initPro
tool on the 2022-format file that lists the hard clauses as 'h' lines first,
then the weighted ones. So the soft, wght and hard lists of a PySAT WCNF
object can be passed as they are:

    result = initpro.propagate_clauses(w.soft, w.wght, w.hard)

and the clauses of a PySAT CNF object as propagate_clauses(f.clauses): with
every weight the same the queue order is that of the "p cnf" file, and so
are the values. In messages the instance is named "<clauses>", and its line
N is its Nth clause in that order. reduced=True keeps the reduced instance,
as for propagate(); its kind is 'wcnf 2022'.)";

const char *const reduced_doc =
    R"(The reduced instance: what the values leave of the instance, as initPro
--reduced writes it. Every clause the input held that no true literal
satisfies, in input order, without its false literals and with every other
literal as it stands; a clause whose literals are all false stays, empty.

  literals   NumPy int32 array, the kept literals of all clauses in order
  starts     NumPy int64 array, clauses + 1 entries: clause i is
             literals[starts[i]:starts[i + 1]]
  weights    NumPy int64 array, one weight per clause (0 in a cnf instance)
  top        the top weight, -1 when the instance declares none
  top_declared
             whether the instance declares a top weight ('p wcnf 3 2 -1'
             declares -1, which top gives as -1 too)
  kind       'cnf', 'wcnf' or 'wcnf 2022', the input's kind
  clauses()  the clauses as lists of ints, as PySAT's CNF.clauses
  hard, soft, wght
             for the weighted kinds, as PySAT's WCNF has them: a clause is
             hard when its weight is 'h' (2022) or at least a declared top;
             None for cnf)

A Reduced pickles and copies whole, and == says whether two are the same
instance: the same clauses, weights, kind and top, and the same source and
counts, which the file's comments name.)";

struct result_free {
  void operator()(initpro_result *r) const { initpro_result_free(r); }
};
using result_ptr = std::unique_ptr<initpro_result, result_free>;

struct builder_free {
  void operator()(initpro_builder *b) const { initpro_builder_free(b); }
};
using builder_ptr = std::unique_ptr<initpro_builder, builder_free>;

// Set when the module is made, and kept for the life of the process:
// initpro.CapacityError, numpy.bool_ (a NumPy boolean has __index__ too, so
// it would pass for the integer 1 or 0) and collections.abc.Mapping.
PyObject *capacity_error = nullptr;
PyObject *refused_error = nullptr; // initpro.OutputRefusedError
PyObject *numpy_bool = nullptr;
PyObject *mapping_type = nullptr;

// The library's text, which names paths as their bytes, as Python names a
// path whose bytes are no UTF-8 (os.fsdecode): undecodable bytes become
// surrogates, where strict UTF-8 would raise UnicodeDecodeError instead.
py::str text_of(const std::string &text) {
  PyObject *s = PyUnicode_DecodeFSDefaultAndSize(text.data(), Py_ssize_t(text.size()));
  if (!s)
    throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

[[noreturn]] void raise(PyObject *type, const std::string &message) {
  PyErr_SetObject(type, text_of(message).ptr());
  throw py::error_already_set();
}

std::string type_name(py::handle h) {
  return Py_TYPE(h.ptr())->tp_name;
}

// The exception of a status that is not INITPRO_OK, with its message.
[[noreturn]] void raise_status(initpro_status status, const char *message) {
  switch (status) {
  case INITPRO_OVER_CAPACITY:
    raise(capacity_error, message);
  case INITPRO_OUT_OF_MEMORY:
    raise(PyExc_MemoryError, message);
  case INITPRO_INTERNAL_ERROR:
    raise(PyExc_RuntimeError, message);
  default:
    raise(PyExc_ValueError, message);
  }
}

// n and noun in its number: "1 clause", "0 clauses", "2 clauses".
std::string counted(size_t n, const char *noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

using shared_result = std::shared_ptr<const initpro_result>;

shared_result shared(result_ptr result) {
  return shared_result(result.release(), initpro_result_free);
}

// A NumPy array of a copy of n entries at data (which may be null when n is
// 0).
template <class T> py::array_t<T> array_of(const T *data, size_t n) {
  py::array_t<T> a{py::ssize_t(n)};
  if (n)
    std::memcpy(a.mutable_data(), data, n * sizeof(T));
  return a;
}

// One whole number of a pickled state, in [low, high].
bool state_integer(py::handle h, int64_t low, int64_t high, int64_t *out) {
  if (!PyLong_CheckExact(h.ptr()))
    return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(h.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred())
    throw py::error_already_set();
  *out = v;
  return !overflow && v >= low && v <= high;
}

// A one-dimensional NumPy array of signed integers of T's size in a
// pickled state, as a contiguous array of T (the bytes of another machine's
// order are turned), or null.
template <class T>
py::array_t<T, py::array::c_style | py::array::forcecast> state_array(py::handle h) {
  using contiguous = py::array_t<T, py::array::c_style | py::array::forcecast>;
  if (!py::isinstance<py::array>(h))
    return py::reinterpret_steal<contiguous>(py::handle());
  const py::array a = py::reinterpret_borrow<py::array>(h);
  if (a.ndim() != 1 || a.dtype().kind() != 'i' || a.dtype().itemsize() != sizeof(T))
    return py::reinterpret_steal<contiguous>(py::handle());
  return contiguous::ensure(a);
}

// The reduced instance of a result, for Python: NumPy arrays made once,
// PySAT-style lists made on request, and the C result that holds it, which
// writes it and is what pickles and compares (the arrays are copies, which
// a caller may change in place).
struct py_reduced {
  py::array_t<int32_t> literals;
  py::array_t<int64_t> starts;
  py::array_t<int64_t> weights;
  int64_t top = -1;
  bool top_declared = false;
  std::string kind;
  shared_result source;
  bool fresh = false; // made by Reduced.__new__, not yet set by __setstate__

  explicit py_reduced(shared_result held) : source(std::move(held)) {
    const initpro_result *r = source.get();
    size_t n = 0;
    const int32_t *lits = initpro_reduced_all_literals(r, &n);
    const size_t clauses = initpro_reduced_clauses(r);
    literals = array_of(lits, n);
    starts = array_of(initpro_reduced_starts(r), clauses + 1);
    weights = array_of(initpro_reduced_weights(r), clauses);
    top = initpro_reduced_top(r);
    top_declared = initpro_reduced_top_declared(r) != 0;
    kind = initpro_reduced_kind(r);
  }

  // An empty "cnf" instance, as Reduced.__new__ makes it before
  // __setstate__.
  py_reduced() : py_reduced(restored(empty_info(), nullptr, 0, nullptr, nullptr, 0)) {}

  static initpro_reduced_info empty_info() {
    initpro_reduced_info info{};
    info.kind = "cnf";
    info.source = "";
    info.top = -1;
    info.top_declared = 0;
    return info;
  }

  // The C result of a reduced instance put together from its parts; what
  // is wrong with them raises ValueError.
  static shared_result restored(const initpro_reduced_info &info, const int32_t *lits,
                                size_t count, const int64_t *at, const int64_t *w,
                                size_t clauses) {
    const int64_t zero = 0;
    result_ptr r(initpro_result_from_reduced(&info, sizeof info, lits, count,
                                             at ? at : &zero, w, clauses));
    const initpro_status status = initpro_result_status(r.get());
    if (status == INITPRO_BAD_ARGUMENT)
      raise(PyExc_ValueError,
            std::string("not the state of a pickled initpro.Reduced: ") +
                initpro_result_message(r.get()));
    if (status != INITPRO_OK)
      raise_status(status, initpro_result_message(r.get()));
    return shared(std::move(r));
  }

  // The pickled state: everything the C result holds of the instance,
  // (kind, top, variables, literals, starts, weights, source as bytes, set,
  // conflicting, open, clauses read, literals read, whether the top is
  // declared); a state of twelve items, without the last, declares a top
  // other than -1.
  py::tuple state() const {
    const initpro_result *r = source.get();
    initpro_reduced_info info = empty_info();
    initpro_reduced_info_of(r, &info, sizeof info);
    size_t n = 0;
    const int32_t *lits = initpro_reduced_all_literals(r, &n);
    const size_t clauses = initpro_reduced_clauses(r);
    return py::make_tuple(info.kind, info.top, info.variables, array_of(lits, n),
                          array_of(initpro_reduced_starts(r), clauses + 1),
                          array_of(initpro_reduced_weights(r), clauses),
                          py::bytes(info.source), info.set, info.conflicting, info.open,
                          info.clauses_read, info.literals_read, bool(info.top_declared));
  }

  static py_reduced from_state(const py::object &state) {
    const char *const broken = "not the state of a pickled initpro.Reduced";
    const Py_ssize_t items =
        PyTuple_Check(state.ptr()) ? PyTuple_GET_SIZE(state.ptr()) : 0;
    if (items != 12 && items != 13)
      raise(PyExc_ValueError, broken);
    const py::tuple t = py::reinterpret_borrow<py::tuple>(state);
    int64_t numbers[7];
    const size_t at[7] = {1, 2, 7, 8, 9, 10, 11};
    const int64_t low[7] = {INT64_MIN, 0, 0, 0, 0, 0, 0};
    const int64_t high[7] = {INT64_MAX, INT32_MAX, INT32_MAX, INT32_MAX,
                             INT32_MAX, INT64_MAX, INT64_MAX};
    for (int i = 0; i < 7; i++)
      if (!state_integer(t[at[i]], low[i], high[i], &numbers[i]))
        raise(PyExc_ValueError, broken);
    const auto lits = state_array<int32_t>(t[3]);
    const auto begins = state_array<int64_t>(t[4]);
    const auto w = state_array<int64_t>(t[5]);
    if (!PyUnicode_Check(t[0].ptr()) || !PyBytes_Check(t[6].ptr()) || !lits || !begins ||
        !w || begins.size() != w.size() + 1)
      raise(PyExc_ValueError, broken);
    const std::string kind_name = t[0].cast<std::string>();
    const std::string source_name = t[6].cast<std::string>();
    if (source_name.find('\0') != std::string::npos)
      raise(PyExc_ValueError, broken);
    initpro_reduced_info info;
    info.kind = kind_name.c_str();
    info.source = source_name.c_str();
    info.top = numbers[0];
    info.variables = int32_t(numbers[1]);
    info.set = int32_t(numbers[2]);
    info.conflicting = int32_t(numbers[3]);
    info.open = int32_t(numbers[4]);
    info.clauses_read = numbers[5];
    info.literals_read = uint64_t(numbers[6]);
    if (items == 13 && !PyBool_Check(t[12].ptr()))
      raise(PyExc_ValueError, broken);
    info.top_declared = items == 13 ? t[12].cast<bool>() : info.top != -1;
    return py_reduced(restored(info, lits.data(), size_t(lits.size()), begins.data(),
                               w.data(), size_t(w.size())));
  }

  // The same instance: what the C results hold, which is what pickles.
  bool operator==(const py_reduced &other) const {
    const initpro_result *a = source.get(), *b = other.source.get();
    initpro_reduced_info x = empty_info(), y = empty_info();
    initpro_reduced_info_of(a, &x, sizeof x);
    initpro_reduced_info_of(b, &y, sizeof y);
    size_t n = 0, m = 0;
    const int32_t *la = initpro_reduced_all_literals(a, &n);
    const int32_t *lb = initpro_reduced_all_literals(b, &m);
    const size_t clauses = initpro_reduced_clauses(a);
    const auto same = [](const void *p, const void *q, size_t bytes) {
      return bytes == 0 || std::memcmp(p, q, bytes) == 0;
    };
    return std::strcmp(x.kind, y.kind) == 0 && std::strcmp(x.source, y.source) == 0 &&
           x.top == y.top && x.variables == y.variables && x.set == y.set &&
           x.conflicting == y.conflicting && x.open == y.open &&
           x.clauses_read == y.clauses_read && x.literals_read == y.literals_read &&
           n == m && clauses == initpro_reduced_clauses(b) &&
           same(la, lb, n * sizeof *la) &&
           same(initpro_reduced_starts(a), initpro_reduced_starts(b),
                (clauses + 1) * sizeof(int64_t)) &&
           same(initpro_reduced_weights(a), initpro_reduced_weights(b),
                clauses * sizeof(int64_t));
  }

  bool weighted() const { return kind != "cnf"; }
  // Hard as PySAT's WCNF reads it: the 2022 format's 'h', or a weight at the
  // declared top or above it.
  bool hard(int64_t weight) const {
    return kind == "wcnf 2022" ? weight == INT64_MAX : top_declared && weight >= top;
  }

  // The clauses i with keep(weight of i), as lists of ints. They come from
  // the C result, whose calls check every index, not from the arrays, which
  // the caller may have changed (starts[1] = 10**9).
  template <class Keep> py::list clause_lists(Keep keep) const {
    const initpro_result *r = source.get();
    py::list out;
    for (size_t i = 0; i < initpro_reduced_clauses(r); i++) {
      if (!keep(initpro_reduced_weight(r, i)))
        continue;
      size_t count = 0;
      const int32_t *lits = initpro_reduced_literals(r, i, &count);
      py::list clause(count);
      for (size_t k = 0; k < count; k++) {
        PyObject *literal = PyLong_FromLong(lits[k]);
        if (!literal)
          throw py::error_already_set();
        PyList_SET_ITEM(clause.ptr(), Py_ssize_t(k), literal);
      }
      out.append(clause);
    }
    return out;
  }
  py::list clauses() const {
    return clause_lists([](int64_t) { return true; });
  }
  py::object hard_clauses() const {
    if (!weighted())
      return py::none();
    return clause_lists([this](int64_t w) { return hard(w); });
  }
  py::object soft_clauses() const {
    if (!weighted())
      return py::none();
    return clause_lists([this](int64_t w) { return !hard(w); });
  }
  py::object soft_weights() const {
    if (!weighted())
      return py::none();
    const initpro_result *r = source.get();
    py::list out;
    for (size_t i = 0; i < initpro_reduced_clauses(r); i++)
      if (!hard(initpro_reduced_weight(r, i)))
        out.append(initpro_reduced_weight(r, i));
    return out;
  }
  std::string repr() const {
    return "<initpro.Reduced: " + kind + ", " +
           counted(size_t(weights.size()), "clause") + ", " +
           counted(size_t(literals.size()), "literal") + ">";
  }
};

// The bytes of a path given as str, bytes or os.PathLike, for a C call.
std::string path_bytes(const py::object &path, const char *call) {
  if (!PyUnicode_Check(path.ptr()) && !PyBytes_Check(path.ptr()) &&
      !PyObject_HasAttrString(path.ptr(), "__fspath__"))
    raise(PyExc_TypeError, std::string(call) +
                               " takes a path (str or os.PathLike), not '" +
                               type_name(path) + "'");
  const py::module_ os = py::module_::import("os");
  const py::object encoded = os.attr("fsencode")(path);
  if (!PyBytes_Check(encoded.ptr()))
    raise(PyExc_TypeError,
          "the path must be a str or bytes path, not '" + type_name(encoded) + "'");
  const std::string bytes = encoded.cast<std::string>();
  if (bytes.find('\0') != std::string::npos)
    raise(PyExc_ValueError, "the path holds a null byte");
  return bytes;
}

// The OSError that open() raises for filename and error: OSError's
// constructor picks the subclass of the errno (FileNotFoundError,
// PermissionError, IsADirectoryError, ...).
[[noreturn]] void raise_os_error(int error, const py::object &filename) {
  const py::object raised = py::reinterpret_borrow<py::object>(PyExc_OSError)(
      error, std::strerror(error), filename);
  PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(raised.ptr())), raised.ptr());
  throw py::error_already_set();
}

// The interpreter's lock, let go for a C call, as py::gil_scoped_release
// does, but for a thread that the interpreter ends when it takes the lock
// back: a daemon thread while the interpreter finalizes, which CPython
// before 3.14 ends with pthread_exit. Its unwinding would run the thread's
// C++ destructors (a std::thread not yet joined, objects that use the
// interpreter without its lock) or meet a destructor that lets nothing out,
// and either ends the process (std::terminate). The thread stops there
// instead, for good, as CPython 3.14 stops it, until the process ends.
class released_lock {
public:
  released_lock() : state_(PyEval_SaveThread()) {}
  released_lock(const released_lock &) = delete;
  released_lock &operator=(const released_lock &) = delete;
  ~released_lock() {
#if defined(__GLIBCXX__)
    try {
      PyEval_RestoreThread(state_);
    } catch (abi::__forced_unwind &) {
      for (;;)
        pause();
    }
#else
    PyEval_RestoreThread(state_);
#endif
  }

private:
  PyThreadState *const state_;
};

// The outcome of a call that writes a file: nothing, or the exception of
// its status. A refusal is an OutputRefusedError (an OSError, EEXIST) with
// the path as filename and the reason, without the path, as strerror; its
// forceable attribute says whether force=True would have written.
void raise_write_status(initpro_status status, const char *message,
                        const py::object &path, const std::string &path_bytes) {
  if (status == INITPRO_OK)
    return;
  if (status == INITPRO_REFUSED || status == INITPRO_NAMES_INPUT) {
    // The message names the path first, as the library shows it.
    std::string reason = message;
    const std::string named = path_bytes + ": ";
    if (reason.compare(0, named.size(), named) == 0)
      reason.erase(0, named.size());
    const py::object raised =
        py::reinterpret_borrow<py::object>(refused_error)(EEXIST, reason, path);
    raised.attr("forceable") = status == INITPRO_REFUSED;
    PyErr_SetObject(refused_error, raised.ptr());
    throw py::error_already_set();
  }
  if (status == INITPRO_CANNOT_WRITE)
    raise(PyExc_OSError, message);
  raise_status(status, message);
}

// The initpro_output of a kind's name.
initpro_output output_of(const std::string &kind) {
  if (kind == "solution")
    return INITPRO_OUTPUT_SOLUTION;
  if (kind == "reduced")
    return INITPRO_OUTPUT_REDUCED;
  if (kind == "table")
    return INITPRO_OUTPUT_TABLE;
  if (kind == "proof")
    return INITPRO_OUTPUT_PROOF;
  raise(PyExc_ValueError,
        "unknown kind '" + kind +
            "': the kinds are 'solution', 'reduced', 'table' and 'proof'");
}

unsigned write_flags(bool force) {
  return force ? INITPRO_WRITE_FORCE : 0u;
}

// The size of the buffer that takes a write's message: a path and a reason.
constexpr size_t write_message_bytes = 8192;

// Runs a C call that writes a file, with the interpreter's lock released,
// and raises its outcome. call(message, size) returns the status.
template <class Call>
void write_file(const py::object &path, const std::string &bytes, Call call) {
  char message[write_message_bytes];
  initpro_status status;
  {
    const released_lock unlocked;
    status = call(message, sizeof message);
  }
  raise_write_status(status, message, path, bytes);
}

void check_output(const py::object &path, const std::string &kind, bool force) {
  const std::string bytes = path_bytes(path, "check_output()");
  const initpro_output output = output_of(kind);
  write_file(path, bytes, [&](char *message, size_t size) {
    return initpro_check_output(bytes.c_str(), output, write_flags(force), message, size);
  });
}

void write_output(const py::object &path, const py::bytes &data, const std::string &kind,
                  bool force) {
  const std::string bytes = path_bytes(path, "write_output()");
  const initpro_output output = output_of(kind);
  char *text = nullptr;
  Py_ssize_t length = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &text, &length) != 0)
    throw py::error_already_set();
  write_file(path, bytes, [&](char *message, size_t size) {
    return initpro_write_output(bytes.c_str(), output, text, size_t(length),
                                write_flags(force), message, size);
  });
}

// The signals that a thread may leave to the others: all but those that
// report the thread's own fault, which must reach it.
sigset_t asynchronous_signals() {
  sigset_t set;
  sigfillset(&set);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
    sigdelset(&set, fault);
  return set;
}

// How long the waiting thread waits at a time before it lets the signal
// handlers run: Ctrl-C is seen within this, and the library's cancel within
// a few tens of milliseconds more.
constexpr std::chrono::milliseconds signal_slice(20);

// The library calls in progress (on workers, or on the calling thread), and
// whether the interpreter is ending (end_library_calls).
std::atomic<int> library_calls{0};
std::atomic<bool> interpreter_ending{false};

// Runs call, which reads and propagates through the C library, on a worker
// thread while the calling thread, with the interpreter's lock released,
// waits for it in slices of signal_slice and lets the signal handlers run
// between them (PyErr_CheckSignals; only the main thread runs them). When a
// handler raises, KeyboardInterrupt for Ctrl-C, the call is cancelled
// (initpro_cancel), waited for, and the handler's exception is raised; the
// library is as usable as before. A call cancelled by someone else's cancel
// (another thread's Ctrl-C, or a C caller's initpro_cancel) is not this
// caller's doing: it runs again. The worker takes no signal, so they all go
// to the threads that handle them. When no thread can be had, the call runs
// on the calling thread, and a signal takes effect when it returns. Once the
// interpreter is ending no call begins (RuntimeError), and a cancelled one
// does not run again.
result_ptr run_interruptibly(const std::function<initpro_result *()> &call) {
  for (;;) {
    library_calls++;
    if (interpreter_ending) {
      library_calls--;
      raise(PyExc_RuntimeError, "the interpreter is ending: initpro begins no call");
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    initpro_result *raw = nullptr;
    std::thread worker;
    {
      const sigset_t blocked = asynchronous_signals();
      sigset_t before;
      pthread_sigmask(SIG_BLOCK, &blocked, &before);
      try {
        worker = std::thread([&] {
          initpro_result *r = call();
          {
            const std::lock_guard<std::mutex> hold(mutex);
            raw = r;
            done = true;
            finished.notify_one();
          }
          library_calls--;
        });
      } catch (const std::exception &) {
      }
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    if (!worker.joinable()) {
      result_ptr result;
      {
        const released_lock unlocked;
        result.reset(call());
      }
      library_calls--;
      if (initpro_result_status(result.get()) != INITPRO_CANCELLED || interpreter_ending)
        return result;
      continue;
    }
    bool interrupted = false;
    for (;;) {
      bool over;
      {
        const released_lock unlocked;
        std::unique_lock<std::mutex> lock(mutex);
        over = finished.wait_for(lock, signal_slice, [&] { return done; });
      }
      if (over)
        break;
      if (!interrupted && PyErr_CheckSignals() != 0) {
        // The handler's exception stays set while the call ends.
        interrupted = true;
        initpro_cancel();
      }
    }
    {
      const released_lock unlocked;
      worker.join();
    }
    result_ptr result(raw);
    if (interrupted)
      throw py::error_already_set();
    if (initpro_result_status(result.get()) != INITPRO_CANCELLED || interpreter_ending)
      return result;
  }
}

// At the interpreter's end (atexit, once the threads that are not daemons
// have ended): no call begins any more, and those in progress, on daemon
// threads, are cancelled and waited for, since exit then destroys the
// library's tables under any call still running.
void end_library_calls() {
  interpreter_ending = true;
  while (library_calls > 0) {
    initpro_cancel();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Result.stats, the figures of s by their names in initpro_stats.
py::dict stats_dict(const initpro_stats &s) {
  py::dict stats;
#define INITPRO_DICT_FIGURE(type, name, line, reach)                                     \
  INITPRO_STATS_SHARED(reach, if (figure_shown(s.name, stats_reach::reach))              \
                                  stats[#name] = s.name;)
  INITPRO_STATS(INITPRO_DICT_FIGURE)
#undef INITPRO_DICT_FIGURE
  return stats;
}

// The doc of Result.stats: the names of the figures it always has.
const std::string &stats_doc() {
  static const std::string doc = [] {
    std::string names;
#define INITPRO_ALWAYS_NAME(type, name, line, reach)                                     \
  if (stats_reach::reach == stats_reach::everywhere)                                     \
    names += std::string(names.empty() ? "" : ", ") + #name;
    INITPRO_STATS(INITPRO_ALWAYS_NAME)
#undef INITPRO_ALWAYS_NAME
    return "the figures of initPro --stats: " + names;
  }();
  return doc;
}

// What a call found, for Python. It holds its own copy of everything, so
// that it pickles and outlives the C result.
struct py_result {
  // The value codes, one byte each: byte i for variable i + 1. Immutable,
  // so that values can be a read-only view of it.
  py::bytes codes;
  int32_t num_vars = 0;
  py::dict stats;
  py::list warnings;
  py::object view; // values(), once made
  // With reduced=True, the reduced instance (a Reduced), and the C result
  // that writes it (the Reduced's source); None and null otherwise.
  py::object reduced = py::none();
  std::shared_ptr<const initpro_result> reduced_source;
  // The C result, which knows the instance file that no write may replace;
  // null in an unpickled Result.
  std::shared_ptr<const initpro_result> source;
  // With proof=..., the trace (bytes) and whether it refutes the instance;
  // None and False otherwise, and for a weighted instance.
  py::object proof = py::none();
  bool proof_refutes = false;
  // With hash=True, the instance hash of a plain CNF (a str); else None.
  py::object hash = py::none();
  bool fresh = false; // made by Result.__new__, not yet set by __setstate__

  py_result() = default;

  explicit py_result(const initpro_result *result) {
    num_vars = initpro_result_num_vars(result);
    const int8_t *values = initpro_result_values(result);
    codes = values ? py::bytes(reinterpret_cast<const char *>(values), size_t(num_vars))
                   : py::bytes();
    initpro_stats s;
    initpro_result_stats(result, &s, sizeof s);
    stats = stats_dict(s);
    for (size_t i = 0; i < initpro_result_warning_count(result); i++)
      warnings.append(text_of(initpro_result_warning(result, i)));
    const char *digest = initpro_result_hash(result);
    if (*digest)
      hash = py::str(digest);
  }

  // A read-only array over codes, made at the first access: NumPy refuses to
  // make it writeable, since the bytes under it are immutable, so every
  // access may share it.
  py::object values() {
    if (!view)
      view = py::module_::import("numpy").attr("frombuffer")(codes,
                                                             py::arg("dtype") = "int8");
    return view;
  }

  // As initpro_result_solution_line writes it, from the codes kept here.
  std::string solution_line() const {
    const char *value = PyBytes_AS_STRING(codes.ptr());
    std::string line(2 * size_t(num_vars), ' ');
    for (size_t i = 0; i < size_t(num_vars); i++)
      line[2 * i] = value[i] == INITPRO_TRUE    ? '1'
                    : value[i] == INITPRO_FALSE ? '0'
                                                : '2';
    return line;
  }

  void write_reduced(const py::object &path, bool force) const {
    if (!reduced_source)
      raise(PyExc_ValueError, "this Result holds no reduced instance: propagate with "
                              "reduced=True");
    const std::string bytes = path_bytes(path, "write_reduced()");
    write_file(path, bytes, [&](char *message, size_t size) {
      return initpro_result_write_reduced_with(reduced_source.get(), bytes.c_str(),
                                               write_flags(force), message, size);
    });
  }

  void write_solution(const py::object &path, int64_t seconds, bool force) const {
    if (seconds < 0)
      raise(PyExc_ValueError, "the seconds are negative");
    const std::string bytes = path_bytes(path, "write_solution()");
    if (source) {
      write_file(path, bytes, [&](char *message, size_t size) {
        return initpro_result_write_solution(source.get(), bytes.c_str(), seconds,
                                             write_flags(force), message, size);
      });
      return;
    }
    // Unpickled: the same line, from the codes kept here.
    const std::string line = std::to_string(seconds) + " " + solution_line();
    write_file(path, bytes, [&](char *message, size_t size) {
      return initpro_write_output(bytes.c_str(), INITPRO_OUTPUT_SOLUTION, line.data(),
                                  line.size(), write_flags(force), message, size);
    });
  }

  void write_proof(const py::object &path, bool force) const {
    if (proof.is_none()) {
      size_t size = 0;
      char message[write_message_bytes] = "no proof: propagate with proof='drat', 'lrat' "
                                          "or 'binary'";
      // The library says why a Result it made holds none: a weighted instance.
      if (source && !initpro_result_proof(source.get(), &size))
        initpro_result_write_proof(source.get(), nullptr, 0, message, sizeof message);
      raise(PyExc_ValueError, message);
    }
    const std::string bytes = path_bytes(path, "write_proof()");
    if (source) {
      write_file(path, bytes, [&](char *message, size_t size) {
        return initpro_result_write_proof(source.get(), bytes.c_str(), write_flags(force),
                                          message, size);
      });
      return;
    }
    // Unpickled: the same bytes, compressed as the path's suffix asks.
    char *data = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize(proof.ptr(), &data, &length) != 0)
      throw py::error_already_set();
    write_file(path, bytes, [&](char *message, size_t size) {
      return initpro_write_output(
          bytes.c_str(), INITPRO_OUTPUT_PROOF, data, size_t(length),
          write_flags(force) | INITPRO_WRITE_BY_SUFFIX, message, size);
    });
  }

  std::string repr() const {
    // A figure that a state set by hand lacks shows as '?'.
    const auto figure = [this](const char *name) -> std::string {
      return stats.contains(name) ? py::str(stats[name]).cast<std::string>() : "?";
    };
    return "<initpro.Result: " + counted(size_t(num_vars), "variable") + ", " +
           figure("set_true") + " true, " + figure("set_false") + " false, " +
           figure("conflicting") + " conflicting, " + figure("open") + " open>";
  }

  // The pickled state: (codes, num_vars, stats, warnings, reduced, proof,
  // proof_refutes, hash), reduced the Reduced or None, proof bytes or None,
  // hash a str or None. The states of earlier versions load too: without
  // hash (seven items), without the proof (five) and without reduced (four),
  // which hold none of them.
  py::tuple state() const {
    return py::make_tuple(codes, num_vars, stats, warnings, reduced, proof, proof_refutes,
                          hash);
  }

  static py_result from_state(const py::object &state) {
    const char *const broken = "not the state of a pickled initpro.Result";
    const Py_ssize_t items =
        PyTuple_Check(state.ptr()) ? PyTuple_GET_SIZE(state.ptr()) : 0;
    if (items != 4 && items != 5 && items != 7 && items != 8)
      raise(PyExc_ValueError, broken);
    const py::tuple t = py::reinterpret_borrow<py::tuple>(state);
    int64_t count = 0;
    if (!PyBytes_Check(t[0].ptr()) || !state_integer(t[1], 0, INT32_MAX, &count) ||
        !PyDict_Check(t[2].ptr()) || !PyList_Check(t[3].ptr()) ||
        (items >= 5 && !t[4].is_none() && !py::isinstance<py_reduced>(t[4])) ||
        (items >= 7 && ((!t[5].is_none() && !PyBytes_Check(t[5].ptr())) ||
                        !PyBool_Check(t[6].ptr()))) ||
        (items == 8 && !t[7].is_none() && !PyUnicode_Check(t[7].ptr())))
      raise(PyExc_ValueError, broken);
    py_result r;
    r.codes = t[0].cast<py::bytes>();
    r.num_vars = int32_t(count);
    r.stats = t[2].cast<py::dict>();
    r.warnings = t[3].cast<py::list>();
    if (PyBytes_GET_SIZE(r.codes.ptr()) != Py_ssize_t(r.num_vars))
      raise(PyExc_ValueError, broken);
    for (const char code : std::string(r.codes))
      if (code != INITPRO_OPEN && code != INITPRO_FALSE && code != INITPRO_TRUE &&
          code != INITPRO_CONFLICTING)
        raise(PyExc_ValueError, broken);
    if (items >= 7) {
      r.proof = t[5];
      r.proof_refutes = t[6].cast<bool>();
    }
    if (items == 8)
      r.hash = t[7];
    if (items >= 5 && !t[4].is_none()) {
      r.reduced = t[4];
      r.reduced_source = t[4].cast<const py_reduced &>().source;
    }
    return r;
  }
};

// Takes a finished call's result: a Result, or the exception of its status.
// filename, for a path, is what an OSError names.
py_result finish(result_ptr result, const py::object &filename = py::none()) {
  const initpro_status status = initpro_result_status(result.get());
  if (status == INITPRO_CANNOT_OPEN && initpro_result_errno(result.get()) != 0)
    raise_os_error(initpro_result_errno(result.get()), filename);
  if (status != INITPRO_OK)
    raise_status(status, initpro_result_message(result.get()));
  py_result r(result.get());
  r.source = shared(std::move(result));
  size_t proof_size = 0;
  if (const void *trace = initpro_result_proof(r.source.get(), &proof_size)) {
    r.proof = py::bytes(static_cast<const char *>(trace), proof_size);
    r.proof_refutes = initpro_result_proof_refutes(r.source.get()) != 0;
  }
  if (initpro_reduced_held(r.source.get())) {
    r.reduced_source = r.source;
    r.reduced = py::cast(py_reduced(r.reduced_source));
  }
  return r;
}

// The flags of a call: reduced, hash, and proof None or a format's name.
unsigned call_flags(bool reduced, const py::object &proof, bool hash = false) {
  unsigned flags = (reduced ? INITPRO_KEEP_REDUCED : 0) | (hash ? INITPRO_KEEP_HASH : 0);
  if (proof.is_none())
    return flags;
  if (!PyUnicode_Check(proof.ptr()))
    raise(PyExc_TypeError,
          "proof is None or 'drat', 'lrat' or 'binary', not '" + type_name(proof) + "'");
  const std::string name = proof.cast<std::string>();
  if (name == "drat")
    return flags | INITPRO_KEEP_PROOF_DRAT;
  if (name == "lrat")
    return flags | INITPRO_KEEP_PROOF_LRAT;
  if (name == "binary")
    return flags | INITPRO_KEEP_PROOF_BINARY;
  raise(PyExc_ValueError,
        "unknown proof format '" + name + "': the formats are drat, lrat and binary");
}

py_result propagate_bytes(const py::bytes &data, unsigned flags) {
  char *bytes = nullptr;
  Py_ssize_t size = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &bytes, &size) != 0)
    throw py::error_already_set();
  // data holds the bytes, which no thread can change, until the call ends.
  return finish(run_interruptibly([&] {
    return initpro_propagate_buffer_with(bytes, size_t(size), "<bytes>", flags);
  }));
}

py_result propagate(const py::object &source, bool reduced, const py::object &proof,
                    bool hash) {
  const unsigned flags = call_flags(reduced, proof, hash);
  if (PyBytes_Check(source.ptr()))
    return propagate_bytes(py::reinterpret_borrow<py::bytes>(source), flags);
  // A buffer that another thread could change or resize while the lock is
  // released is copied first.
  if (PyByteArray_Check(source.ptr()) || PyMemoryView_Check(source.ptr())) {
    PyObject *copy = PyBytes_FromObject(source.ptr());
    if (!copy)
      throw py::error_already_set();
    return propagate_bytes(py::reinterpret_steal<py::bytes>(copy), flags);
  }
  if (!PyUnicode_Check(source.ptr()) &&
      !PyObject_HasAttrString(source.ptr(), "__fspath__"))
    raise(PyExc_TypeError,
          "propagate() takes a path (str or os.PathLike) or the bytes of an instance, "
          "not '" +
              type_name(source) +
              "' (clauses as lists of integers go to propagate_clauses())");
  const py::module_ os = py::module_::import("os");
  // The path as os.fspath gives it, str or bytes, is the OSError's filename,
  // as with open().
  const py::object fspath = os.attr("fspath")(source);
  const py::object encoded = os.attr("fsencode")(fspath);
  if (!PyBytes_Check(encoded.ptr()))
    raise(PyExc_TypeError,
          "the path must be a str or bytes path, not '" + type_name(encoded) + "'");
  const std::string path = encoded.cast<std::string>();
  if (path.find('\0') != std::string::npos)
    raise(PyExc_ValueError, "the path holds a null byte");
  return finish(
      run_interruptibly([&] { return initpro_propagate_file_with(path.c_str(), flags); }),
      fspath);
}

// One integer of a list, in [low, high]; where says which, for messages.
// Python and NumPy integers are integers; bool and numpy.bool_ are not.
int64_t integer_in(py::handle item, int64_t low, int64_t high, const char *what,
                   const std::string &where) {
  if (!PyLong_CheckExact(item.ptr()) &&
      (PyBool_Check(item.ptr()) ||
       PyObject_TypeCheck(item.ptr(), reinterpret_cast<PyTypeObject *>(numpy_bool)) ||
       !PyIndex_Check(item.ptr())))
    raise(PyExc_TypeError,
          where + ": a " + what + " is an integer, not '" + type_name(item) + "'");
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(item.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred())
    throw py::error_already_set();
  if (overflow || v < low || v > high)
    raise(PyExc_ValueError, where + ": " + what + " " +
                                py::str(item).cast<std::string>() +
                                " is outside the signed " +
                                (high == INT64_MAX ? "64" : "32") + "-bit range");
  return v;
}

// The items of a list, tuple or other iterable, as one sequence. A mapping
// is refused, whose iteration gives its keys; so, where the order must match
// another list's (ordered), is a set.
py::object items_of(py::handle list, const std::string &where, const char *what,
                    bool ordered = false) {
  PyObject *const o = list.ptr();
  if (!PyList_Check(o) && !PyTuple_Check(o)) {
    if (PyUnicode_Check(o) || PyBytes_Check(o) || !PyObject_HasAttrString(o, "__iter__"))
      raise(PyExc_TypeError,
            where + " is of type '" + type_name(list) + "', not a list of " + what);
    const int mapping = PyObject_IsInstance(o, mapping_type);
    if (mapping < 0)
      throw py::error_already_set();
    if (mapping)
      raise(PyExc_TypeError, where + " is a mapping ('" + type_name(list) +
                                 "'), not a list of " + what +
                                 ": its keys would be taken; pass a list");
    if (ordered && PyAnySet_Check(o))
      raise(PyExc_TypeError, where + " is of type '" + type_name(list) +
                                 "', which has no order: pass a sequence of " + what +
                                 " (a list, tuple or NumPy array) in clause order");
  }
  PyObject *seq = PySequence_Fast(o, "");
  if (!seq)
    throw py::error_already_set();
  return py::reinterpret_steal<py::object>(seq);
}

// Lets the signal handlers run every so many items of a conversion, so that
// Ctrl-C in a long list of clauses ends the call within milliseconds, not
// once the list is through; the handler's exception (KeyboardInterrupt) is
// raised from there, and what the conversion holds is freed on the way out.
class signal_checks {
public:
  void item() {
    if (++items_ % every == 0 && PyErr_CheckSignals() != 0)
      throw py::error_already_set();
  }

private:
  static constexpr size_t every = 4096;
  size_t items_ = 0;
};

// Item i of items (from items_of), held: the __index__ or __iter__ of an
// item that the conversion calls runs Python code, which may change or empty
// the list under it. A list that has lost item i raises RuntimeError, as
// iterating a list that changes size does, rather than reading past its end.
py::object item_of(const py::object &items, Py_ssize_t i, const std::string &where) {
  if (i >= PySequence_Fast_GET_SIZE(items.ptr()))
    raise(PyExc_RuntimeError, where + " changed size during the call");
  return py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(items.ptr(), i));
}

// Adds the clauses of list, named name, each with weight weights[i], or
// weight when weights is null, to builder, letting signal handlers run as
// checks says.
size_t add_clauses(initpro_builder *builder, py::handle list, const char *name,
                   int64_t weight, const std::vector<int64_t> *weights,
                   signal_checks &checks) {
  const py::object clauses = items_of(list, name, "clauses");
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(clauses.ptr());
  if (weights && size_t(n) != weights->size())
    raise(PyExc_ValueError, "weights: " + counted(weights->size(), "weight") + " for " +
                                counted(size_t(n), "clause"));
  const std::string list_name = name;
  std::vector<int32_t> lits;
  for (Py_ssize_t i = 0; i < n; i++) {
    checks.item();
    const std::string where = list_name + "[" + std::to_string(i) + "]";
    const py::object clause = items_of(item_of(clauses, i, list_name), where, "literals");
    const Py_ssize_t k = PySequence_Fast_GET_SIZE(clause.ptr());
    lits.resize(size_t(k));
    for (Py_ssize_t j = 0; j < k; j++) {
      checks.item();
      const int64_t lit =
          integer_in(item_of(clause, j, where), -INT32_MAX, INT32_MAX, "literal", where);
      if (lit == 0)
        raise(PyExc_ValueError,
              where + ": 0 is not a literal (a clause ends with its list)");
      lits[size_t(j)] = int32_t(lit);
    }
    const initpro_status added = initpro_builder_add(
        builder, weights ? (*weights)[size_t(i)] : weight, lits.data(), lits.size());
    if (added != INITPRO_OK)
      raise_status(added, "out of memory while adding the clauses");
  }
  return size_t(n);
}

py_result propagate_clauses(const py::object &clauses, const py::object &weights,
                            const py::object &hard, bool reduced,
                            const py::object &proof) {
  const unsigned flags = call_flags(reduced, proof);
  builder_ptr builder(initpro_builder_new());
  if (!builder)
    raise(PyExc_MemoryError, "out of memory");
  signal_checks checks;
  std::vector<int64_t> weight_list;
  if (!weights.is_none()) {
    const py::object items = items_of(weights, "weights", "integers", true);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(items.ptr());
    weight_list.resize(size_t(n));
    for (Py_ssize_t i = 0; i < n; i++) {
      checks.item();
      weight_list[size_t(i)] =
          integer_in(item_of(items, i, "weights"), INT64_MIN, INT64_MAX, "weight",
                     "weights[" + std::to_string(i) + "]");
    }
  }
  if (!hard.is_none())
    add_clauses(builder.get(), hard, "hard", INITPRO_HARD, nullptr, checks);
  add_clauses(builder.get(), clauses, "clauses", 1,
              weights.is_none() ? nullptr : &weight_list, checks);
  return finish(run_interruptibly(
      [&] { return initpro_propagate_builder_with(builder.get(), flags); }));
}

// A member function as pybind11 binds it takes self as a pointer, which
// None passes as null (Result.solution_line(None)); this one takes self by
// reference, which None does not pass: TypeError.
template <class R, class C, class... A> auto on_self(R (C::*f)(A...) const) {
  return [f](const C &self, A... args) -> R { return (self.*f)(args...); };
}
template <class R, class C, class... A> auto on_self(R (C::*f)(A...)) {
  return [f](C &self, A... args) -> R { return (self.*f)(args...); };
}

// Runs make, which returns a new reference or null with an exception set,
// for the interpreter, which takes no C++ exception: one that make throws
// becomes the Python exception it stands for, and null.
template <class Make> PyObject *guarded(Make make) noexcept {
  try {
    return make();
  } catch (py::error_already_set &e) {
    e.restore();
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
  } catch (const std::exception &e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "an exception of no known type");
  }
  return nullptr;
}

// pybind11 makes an object of a bound class with Result.__new__(Result)
// without constructing its C++ value, whose first use then reads memory that
// holds nothing; pickle and copy make their objects so
// (copyreg.__newobj__, then __setstate__). The module's classes make a
// default value at once instead (T(), which may raise), marked fresh: only a
// fresh object takes __setstate__, so that a Reduced that a Result holds
// never changes under it.
template <class T> PyObject *new_default(PyTypeObject *type, PyObject *, PyObject *) {
  return guarded([type] {
    const py::object self =
        py::reinterpret_steal<py::object>(py::detail::make_new_instance(type));
    auto *inst = reinterpret_cast<py::detail::instance *>(self.ptr());
    py::detail::value_and_holder v_h =
        inst->get_value_and_holder(py::detail::get_type_info(typeid(T)));
    T *value = new T();
    value->fresh = true;
    v_h.value_ptr() = value;
    v_h.type->init_instance(inst, nullptr);
    return self.inc_ref().ptr();
  });
}

// T.__new__(cls, ...): what new_default makes of cls, a subclass of the
// class the function is bound to (self).
template <class T> PyObject *new_method(PyObject *self, PyObject *args, PyObject *) {
  PyObject *const cls = PyTuple_GET_SIZE(args) > 0 ? PyTuple_GET_ITEM(args, 0) : nullptr;
  if (!cls || !PyType_Check(cls) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject *>(cls),
                        reinterpret_cast<PyTypeObject *>(self))) {
    PyErr_Format(PyExc_TypeError, "%s.__new__(cls) takes a subclass of %s as cls",
                 reinterpret_cast<PyTypeObject *>(self)->tp_name,
                 reinterpret_cast<PyTypeObject *>(self)->tp_name);
    return nullptr;
  }
  return new_default<T>(reinterpret_cast<PyTypeObject *>(cls), nullptr, nullptr);
}

// pybind11's base of every bound class, pybind11_object, throws a C++
// exception through the interpreter, which ends the process, when it is
// asked for an object of a class that binds no C++ type: itself, as
// copyreg's fallback for pickle protocols 0 and 1 asks it, or a Python
// class made from it alone. There it raises TypeError instead; every other
// object it makes as before. The base is shared by the pybind11 modules of
// the process, which only gain the TypeError.
newfunc pybind11_base_new = nullptr;

PyObject *guarded_base_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
  return guarded([&]() -> PyObject * {
    if (py::detail::all_type_info(type).empty()) {
      PyErr_Format(PyExc_TypeError, "cannot create '%s' objects", type->tp_name);
      return nullptr;
    }
    return pybind11_base_new(type, args, kwargs);
  });
}

void guard_pybind11_base() {
  auto *base =
      reinterpret_cast<PyTypeObject *>(py::detail::get_internals().instance_base);
  if (base->tp_new == guarded_base_new)
    return;
  pybind11_base_new = base->tp_new;
  base->tp_new = guarded_base_new;
  PyType_Modified(base);
}

// What pickle and copy take an object apart into, at every protocol:
// copyreg.__newobj__(type(self)), which makes a fresh object, then
// __setstate__(state). Given for protocols 0 and 1 too, where copyreg's
// fallback would otherwise call pybind11's base class on the object.
py::tuple reduction(const py::object &self) {
  const py::object newobj = py::module_::import("copyreg").attr("__newobj__");
  return py::make_tuple(newobj, py::make_tuple(py::type::of(self)),
                        self.attr("__getstate__")());
}

// Makes the class name of m pickle and copy as T::state() and
// T::from_state() say, and make fresh objects.
template <class T> void add_pickling(py::module_ &m, const char *name) {
  auto cls = py::reinterpret_borrow<py::class_<T>>(m.attr(name));
  cls.def("__getstate__", [](const T &self) { return self.state(); })
      .def("__reduce_ex__",
           [](const py::object &self, const py::object &) { return reduction(self); })
      .def("__reduce__", [](const py::object &self) { return reduction(self); });
  // pybind11 takes a function it binds under the name __setstate__ for a
  // constructor, which it skips on an object it has made: it is bound under
  // another name.
  cls.attr("__setstate__") = py::cpp_function(
      [name](T &self, const py::object &state) {
        if (!self.fresh)
          raise(PyExc_TypeError, std::string("__setstate__ sets a fresh initpro.") +
                                     name + " (made by __new__) only");
        self = T::from_state(state);
      },
      py::name("set_state"), py::is_method(cls));
  auto *type = reinterpret_cast<PyTypeObject *>(cls.ptr());
  type->tp_new = new_default<T>;
  // T.__new__(cls) as the interpreter makes it for a class of its own
  // tp_new: bound to the class, in its dict, so that T.__new__ is not the
  // base's, which the interpreter then refuses for T as not safe.
  static PyMethodDef new_def = {
      "__new__",
      reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(new_method<T>)),
      METH_VARARGS | METH_KEYWORDS, "__new__(cls): a fresh object, for __setstate__"};
  const py::object new_function =
      py::reinterpret_steal<py::object>(PyCFunction_NewEx(&new_def, cls.ptr(), nullptr));
  if (!new_function || PyDict_SetItemString(type->tp_dict, "__new__", new_function.ptr()))
    throw py::error_already_set();
  PyType_Modified(type);
}

} // namespace

PYBIND11_MODULE(_initpro, m) {
  // The docstrings give the signatures in the words of the documentation.
  py::options options;
  options.disable_function_signatures();
  m.doc() = module_doc;
  // NumPy is imported with the module, not by the first call that makes an
  // array: that costs a script a tenth of a second once, where it expects it.
  const py::module_ numpy = py::module_::import("numpy");
  numpy_bool = py::object(numpy.attr("bool_")).release().ptr();
  mapping_type =
      py::object(py::module_::import("collections.abc").attr("Mapping")).release().ptr();
  m.attr("__version__") = initpro_version();
  m.attr("OPEN") = INITPRO_OPEN;
  m.attr("FALSE") = INITPRO_FALSE;
  m.attr("TRUE") = INITPRO_TRUE;
  m.attr("CONFLICTING") = INITPRO_CONFLICTING;

  capacity_error = PyErr_NewExceptionWithDoc(
      "initpro.CapacityError",
      "The instance has more variables or clauses than initPro's tables hold; the "
      "message is initPro's.",
      PyExc_ValueError, nullptr);
  if (!capacity_error)
    throw py::error_already_set();
  m.attr("CapacityError") = py::reinterpret_borrow<py::object>(capacity_error);

  // An OSError whose text is "PATH: REASON", and, where force=True would
  // write, how to write anyway.
  py::exec(R"py(
class OutputRefusedError(FileExistsError):
    """An output path that holds a file the output may not replace (a file
    that is not that output's own, or the instance itself): nothing was
    written. filename is the path, strerror the reason; forceable says
    whether force=True would write it."""

    forceable = False

    def __str__(self):
        hint = " (force=True replaces it anyway)" if self.forceable else ""
        return f"{self.filename}: {self.strerror}{hint}"
)py",
           m.attr("__dict__"));
  refused_error = py::object(m.attr("OutputRefusedError")).release().ptr();
  m.def("check_output", &check_output, py::arg("path"), py::arg("kind"),
        py::arg("force") = false,
        "check_output(path, kind, force=False): None when an output of kind "
        "('solution', 'reduced' or 'table') may be written to path, as the writers "
        "decide; else OutputRefusedError. It knows no instance: a caller checks its "
        "own inputs.");
  m.def("write_output", &write_output, py::arg("path"), py::arg("data"), py::arg("kind"),
        py::arg("force") = false,
        "write_output(path, data, kind, force=False): writes the bytes data to path as "
        "an output of kind ('solution', 'reduced' or 'table'), replacing the file "
        "whole under the guards of check_output: OutputRefusedError, or OSError when "
        "it cannot be written.");

  py::class_<py_result>(m, "Result",
                        "What propagation found: values, num_vars, stats, warnings and "
                        "solution_line(); see the module's help.")
      .def_property_readonly("values", on_self(&py_result::values),
                             "NumPy int8 array, read-only: entry i is the value of "
                             "variable i + 1, OPEN (-1), FALSE (0), TRUE (1) or "
                             "CONFLICTING (-2)")
      .def_readonly("num_vars", &py_result::num_vars, "the number of variables")
      .def_readonly("stats", &py_result::stats, stats_doc().c_str())
      .def_readonly("warnings", &py_result::warnings,
                    "warnings about an instance that was read all the same")
      .def("solution_line", on_self(&py_result::solution_line),
           "What initPro writes after the time field of its solution file: 1 true, "
           "0 false, 2 open or conflicting, each followed by a space.")
      .def_readonly("reduced", &py_result::reduced,
                    "with reduced=True, the reduced instance (a Reduced); else None")
      .def("write_reduced", on_self(&py_result::write_reduced), py::arg("path"),
           py::arg("force") = false,
           "write_reduced(path, force=False): writes the reduced instance to path "
           "exactly as initPro --reduced does, compressed as the suffix asks (.gz, "
           ".bz2, .xz, .zst) and replacing the file whole. Without force, a file there "
           "that is not a reduced instance initPro wrote is kept: OutputRefusedError; "
           "the instance the Result was read from is never written. OSError when it "
           "cannot be written, ValueError when the Result holds no reduced instance.")
      .def("write_solution", on_self(&py_result::write_solution), py::arg("path"),
           py::arg("seconds") = 0, py::arg("force") = false,
           "write_solution(path, seconds=0, force=False): writes the solution file "
           "as initPro does, seconds as its time field, then solution_line(), replacing "
           "the file whole. Without force, a file there that is not a solution line, or "
           "whose name is an instance's (.cnf, .wcnf, .dimacs, plain or compressed), is "
           "kept: OutputRefusedError; the instance the Result was read from is never "
           "written. OSError when it cannot be written.")
      .def_readonly("proof", &py_result::proof,
                    "with proof='drat', 'lrat' or 'binary', the trace of initPro --proof "
                    "as bytes; else None, and None for a weighted instance")
      .def_readonly("proof_refutes", &py_result::proof_refutes,
                    "whether the proof holds the empty clause: propagation refuted the "
                    "instance")
      .def("write_proof", on_self(&py_result::write_proof), py::arg("path"),
           py::arg("force") = false,
           "write_proof(path, force=False): writes the proof as initPro --proof does, "
           "compressed as the suffix asks; a file there that does not read as a clausal "
           "trace is kept without force (OutputRefusedError); ValueError when the "
           "Result holds none, saying why.")
      .def_readonly("hash", &py_result::hash,
                    "with hash=True, the instance hash of a plain CNF as initPro --hash "
                    "gives it (a str of 32 hex digits); else None, and None for a "
                    "weighted instance")
      .def("__repr__", on_self(&py_result::repr));

  py::class_<py_reduced>(m, "Reduced", reduced_doc)
      .def_readonly("literals", &py_reduced::literals,
                    "NumPy int32 array: the kept literals of every clause, in order")
      .def_readonly("starts", &py_reduced::starts,
                    "NumPy int64 array of clauses + 1 entries: clause i is "
                    "literals[starts[i]:starts[i + 1]]")
      .def_readonly("weights", &py_reduced::weights,
                    "NumPy int64 array: the weight of each clause (0 in a cnf instance)")
      .def_readonly("top", &py_reduced::top,
                    "the top weight: -1 when the instance declares none")
      .def_readonly("top_declared", &py_reduced::top_declared,
                    "whether the instance declares a top weight (-1 among them)")
      .def_readonly("kind", &py_reduced::kind, "'cnf', 'wcnf' or 'wcnf 2022'")
      .def("clauses", on_self(&py_reduced::clauses),
           "every clause, as a list of lists of ints")
      .def_property_readonly("hard", on_self(&py_reduced::hard_clauses),
                             "the hard clauses as PySAT's WCNF.hard (None for cnf)")
      .def_property_readonly("soft", on_self(&py_reduced::soft_clauses),
                             "the soft clauses as PySAT's WCNF.soft (None for cnf)")
      .def_property_readonly("wght", on_self(&py_reduced::soft_weights),
                             "the soft clauses' weights as PySAT's WCNF.wght "
                             "(None for cnf)")
      .def("__len__", [](const py_reduced &r) { return r.weights.size(); })
      .def("__eq__", on_self(&py_reduced::operator==), py::is_operator(),
           "the same instance: kind, top, clauses, weights and what the file's "
           "comments say")
      .def("__repr__", on_self(&py_reduced::repr));

  guard_pybind11_base();
  py::module_::import("atexit").attr("register")(py::cpp_function(&end_library_calls));
  add_pickling<py_result>(m, "Result");
  add_pickling<py_reduced>(m, "Reduced");

  m.def("_propagate", &propagate, py::arg("source"), py::arg("reduced") = false,
        py::arg("proof") = py::none(), py::arg("hash") = false, propagate_doc);
  m.def("_propagate_clauses", &propagate_clauses, py::arg("clauses"),
        py::arg("weights") = py::none(), py::arg("hard") = py::none(),
        py::arg("reduced") = false, py::arg("proof") = py::none(), propagate_clauses_doc);
  // A process pool pickles the function it maps, and a bound function does
  // not pickle (its __self__ is a capsule): the public functions are Python
  // functions over the bound ones, which pickle by their name.
  py::exec(R"(
def propagate(source, reduced=False, proof=None, hash=False):
    return _propagate(source, reduced, proof, hash)

def propagate_clauses(clauses, weights=None, hard=None, reduced=False, proof=None):
    return _propagate_clauses(clauses, weights, hard, reduced, proof)
)",
           m.attr("__dict__"));
  m.attr("propagate").attr("__doc__") = propagate_doc;
  m.attr("propagate_clauses").attr("__doc__") = propagate_clauses_doc;
}
