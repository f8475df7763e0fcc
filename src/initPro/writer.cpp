#include "initPro/writer.h"

#include <cstring>
#include <memory>

#include "initPro/clock.h"
#include "initPro/solution_file.h"
#include "output/byte_sink.h"
#include "output/reduced_writer.h"
#include "state/state.h"

std::string solution_line(int32_t seconds) {
  std::string line = std::to_string(seconds);
  line += ' ';
  const size_t head = line.size();
  line.resize(head + 2 * size_t(num_vars));
  char *out = &line[head];
  for (int32_t v = 1; v <= num_vars; v++) {
    const int8_t value = cur_soln[v];
    *out++ = value == value_true ? '1' : value == value_false ? '0' : '2';
    *out++ = ' ';
  }
  return line;
}

bool output_init_solution(const char *path, std::string *error) {
  solution_file out;
  if (!out.open(path, error))
    return false;
  // The CPU time runs up to here, once the file the line goes to is open.
  process_time = static_cast<int32_t>(get_runtime());
  const std::string line = solution_line(process_time);
  return out.write(line.data(), line.size(), error) && out.commit(error);
}

namespace {

// A byte_sink into a solution_file, which is put in place by its commit.
class file_sink : public byte_sink {
public:
  explicit file_sink(solution_file &file) : file_(file) {}
  bool write(const char *data, size_t size, std::string *error) override {
    return file_.write(data, size, error);
  }
  bool finish(std::string *) override { return true; }

private:
  solution_file &file_;
};

std::string output_name(const char *path) {
  return std::string(std::strcmp(path, "-") == 0 ? "<stdout>" : path) + ": ";
}

// Writes the reduced instance that write puts into a sink, compressed as
// path's suffix asks, into reduced, which must be open on path.
template <class Write>
bool write_compressed(solution_file &reduced, const char *path, Write write,
                      std::string *error) {
  file_sink file(reduced);
  const std::unique_ptr<byte_sink> packer =
      compressing_sink(compression_for_path(path), file);
  return write(packer ? *packer : file, error);
}

} // namespace

bool output_reduced_instance(const reduced_instance &r, const char *path,
                             std::string *error) {
  solution_file reduced;
  std::string why;
  const auto write = [&r](byte_sink &sink, std::string *e) {
    return write_reduced_instance(r, sink, e);
  };
  if (!reduced.open(path, &why) || !write_compressed(reduced, path, write, &why) ||
      !reduced.commit(&why)) {
    *error = output_name(path) + why;
    return false;
  }
  return true;
}

bool output_solution_and_reduced(const char *solution_path, const char *reduced_path,
                                 const reduced_header &header, std::string *error) {
  solution_file solution, reduced;
  std::string why;
  if (!solution.open(solution_path, &why)) {
    *error = output_name(solution_path) + why;
    return false;
  }
  process_time = static_cast<int32_t>(get_runtime());
  const std::string line = solution_line(process_time);
  if (!solution.write(line.data(), line.size(), &why)) {
    *error = output_name(solution_path) + why;
    return false;
  }
  if (!reduced.open(reduced_path, &why)) {
    *error = output_name(reduced_path) + why;
    return false;
  }
  const auto write = [&header](byte_sink &sink, std::string *e) {
    return write_reduced_tables(header, sink, e);
  };
  if (!write_compressed(reduced, reduced_path, write, &why) || !reduced.commit(&why)) {
    *error = output_name(reduced_path) + why;
    return false;
  }
  if (!solution.commit(&why)) {
    *error = output_name(solution_path) + why;
    return false;
  }
  return true;
}
