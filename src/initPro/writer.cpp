#include "initPro/writer.h"

#include "initPro/clock.h"
#include "initPro/output_file.h"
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

const char *const solution_noun = "the solution file";

bool output_init_solution(const char *path, const output_owner *owner, bool in_place_ok,
                          std::string *error, std::string *warning) {
  output_file out(solution_noun);
  const bool opened = out.open(path, owner, error);
  *warning = out.warning();
  // Opened in place, the file is not changed until it is written.
  if (!opened || (!in_place_ok && !warning->empty()))
    return false;
  // The CPU time runs up to here, once the file the line goes to is open.
  process_time = static_cast<int32_t>(get_runtime());
  const std::string line = solution_line(process_time);
  return out.write(line.data(), line.size(), error) && out.commit(error);
}
