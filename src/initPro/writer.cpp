#include "initPro/writer.h"

#include <cstring>
#include <memory>

#include "initPro/clock.h"
#include "output/byte_sink.h"
#include "output/guarded_output.h"
#include "output/reduced_writer.h"
#include "state/state.h"

namespace {

// The field of a value code.
char value_field(int8_t value) {
  return value == value_true ? '1' : value == value_false ? '0' : '2';
}

// The value codes of the tables, variable v at v.
struct table_values {
  int8_t operator[](int32_t v) const { return cur_soln[v]; }
};

// The value codes of a copy, variable v at values[v - 1].
struct copied_values {
  const int8_t *values;
  int8_t operator[](int32_t v) const { return values[v - 1]; }
};

// Hands the solution line of the values of variables 1 to count, with
// seconds as its first field, to put(data, size) a block at a time, until
// put returns false: made whole first, the line would take two bytes a
// variable of memory touched for the first time, which is slow.
template <class Values, class Put>
bool put_solution_line(int64_t seconds, const Values &values, int32_t count, Put put) {
  constexpr size_t block_bytes = size_t(1) << 16;
  char block[block_bytes];
  const std::string time = std::to_string(seconds) + ' ';
  std::memcpy(block, time.data(), time.size());
  size_t n = time.size();
  for (int32_t v = 1; v <= count; v++) {
    if (n + 2 > block_bytes) {
      if (!put(block, n))
        return false;
      n = 0;
    }
    block[n++] = value_field(values[v]);
    block[n++] = ' ';
  }
  return put(block, n);
}

template <class Values>
bool write_solution_line(output_file &out, int64_t seconds, const Values &values,
                         int32_t count, std::string *error) {
  return put_solution_line(seconds, values, count,
                           [&out, error](const char *data, size_t size) {
                             return out.write(data, size, error);
                           });
}

} // namespace

std::string solution_line(int32_t seconds) {
  std::string line;
  line.reserve(2 * size_t(num_vars) + 12); // and the time field, at most 11 bytes
  put_solution_line(seconds, table_values{}, num_vars,
                    [&line](const char *data, size_t size) {
                      line.append(data, size);
                      return true;
                    });
  return line;
}

bool output_init_solution(const char *path, const output_owner *owner, bool in_place_ok,
                          std::string *error, std::string *warning) {
  output_file out(solution_output.noun, tool_policy);
  const bool opened = out.open(path, owner, error);
  *warning = out.warning();
  // Opened in place, the file is not changed until it is written.
  if (!opened || (!in_place_ok && !warning->empty()))
    return false;
  // The CPU time runs up to here, once the file the line goes to is open.
  process_time = static_cast<int32_t>(get_runtime());
  return write_solution_line(out, process_time, table_values{}, num_vars, error) &&
         out.commit(error);
}

namespace {

// A byte_sink into an output_file, which its commit puts in place.
class file_sink : public byte_sink {
public:
  explicit file_sink(output_file &file) : file_(file) {}
  bool write(const char *data, size_t size, std::string *error) override {
    return file_.write(data, size, error);
  }
  bool finish(std::string *error) override { return file_.finish(error); }

private:
  output_file &file_;
};

// How messages name an output path, with the separator after it.
std::string named(const char *path) {
  return output_name(path) + ": ";
}

// Writes what write puts into a sink, compressed as path's suffix asks, into
// file, which is open on path, and finishes it.
template <class Write>
bool write_compressed(output_file &file, const char *path, Write write,
                      std::string *error) {
  file_sink sink(file);
  const std::unique_ptr<byte_sink> packer =
      compressing_sink(compression_for_path(path), sink);
  return write(packer ? *packer : sink, error);
}

} // namespace

bool output_reduced_instance(const reduced_instance &r, const char *path,
                             const output_owner *owner, const write_policy &policy,
                             std::string *error) {
  output_file reduced(reduced_output.noun, policy);
  std::string why;
  const auto write = [&r](byte_sink &sink, std::string *e) {
    return write_reduced_instance(r, sink, e);
  };
  if (!reduced.open(path, owner, &why) || !write_compressed(reduced, path, write, &why) ||
      !reduced.commit(&why)) {
    *error = named(path) + why;
    return false;
  }
  return true;
}

bool output_solution_values(const int8_t *values, int32_t count, int64_t seconds,
                            const char *path, const output_owner *owner,
                            const write_policy &policy, std::string *error) {
  output_file out(solution_output.noun, policy);
  std::string why;
  if (!out.open(path, owner, &why) ||
      !write_solution_line(out, seconds, copied_values{values}, count, &why) ||
      !out.commit(&why)) {
    *error = named(path) + why;
    return false;
  }
  return true;
}

bool output_bytes(const void *data, size_t size, const char *path,
                  const output_kind &kind, bool by_suffix, const output_owner *owner,
                  const write_policy &policy, std::string *error) {
  output_file out(kind.noun, policy);
  std::string why;
  const auto write = [data, size](byte_sink &sink, std::string *e) {
    return sink.write(static_cast<const char *>(data), size, e) && sink.finish(e);
  };
  if (!out.open(path, owner, &why) ||
      !(by_suffix ? write_compressed(out, path, write, &why)
                  : out.write(static_cast<const char *>(data), size, &why)) ||
      !out.commit(&why)) {
    *error = named(path) + why;
    return false;
  }
  return true;
}

bool output_run_files(const char *solution_path, const output_owner *solution_guard,
                      const std::vector<run_output> &others, bool in_place_ok,
                      std::string *error, std::vector<std::string> *warnings) {
  output_file solution(solution_output.noun, tool_policy);
  std::vector<std::unique_ptr<output_file>> files;
  std::string why;
  const auto failed = [&](const char *path) {
    *error = named(path) + why;
    return false;
  };
  if (!solution.open(solution_path, solution_guard, &why))
    return failed(solution_path);
  if (!solution.warning().empty())
    warnings->push_back(named(solution_path) + solution.warning());
  for (const run_output &other : others) {
    files.push_back(std::make_unique<output_file>(other.kind->noun, tool_policy));
    output_file &file = *files.back();
    if (!file.open(other.path, other.owner, &why))
      return failed(other.path);
    if (!file.warning().empty())
      warnings->push_back(named(other.path) + file.warning());
  }
  // Opened in place, the files are not changed until they are written.
  if (!in_place_ok && !warnings->empty())
    return false;
  // The CPU time runs up to here, once the files are open.
  process_time = static_cast<int32_t>(get_runtime());
  if (!write_solution_line(solution, process_time, table_values{}, num_vars, &why) ||
      !solution.finish(&why))
    return failed(solution_path);
  for (size_t k = 0; k < others.size(); k++)
    if (!write_compressed(*files[k], others[k].path, others[k].write, &why))
      return failed(others[k].path);
  // Every file is whole on disk before any is put in place.
  for (size_t k = 0; k < others.size(); k++)
    if (!files[k]->commit(&why))
      return failed(others[k].path);
  if (!solution.commit(&why))
    return failed(solution_path);
  return true;
}
