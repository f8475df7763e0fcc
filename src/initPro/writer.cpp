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

} // namespace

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
  file_sink file(reduced);
  const std::unique_ptr<byte_sink> packer =
      compressing_sink(compression_for_path(reduced_path), file);
  if (!write_reduced_tables(header, packer ? *packer : file, &why) ||
      !reduced.commit(&why)) {
    *error = output_name(reduced_path) + why;
    return false;
  }
  if (!solution.commit(&why)) {
    *error = output_name(solution_path) + why;
    return false;
  }
  return true;
}
