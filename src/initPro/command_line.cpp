#include "initPro/command_line.h"

#include <cstring>

namespace {

bool looks_like_option(const char *arg) {
  return arg[0] == '-' && arg[1] != '\0';
}

// The value of an option that takes one, as "--NAME=VALUE" or "--NAME VALUE"
// (the next argument, taken whatever it looks like); nullptr when arg is not
// that option. *at moves past a value taken from the next argument, and
// *missing is set when there is none.
const char *option_value(const char *name, int argc, char **argv, int *at,
                         bool *missing) {
  const char *arg = argv[*at];
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0)
    return nullptr;
  if (arg[n] == '=')
    return arg + n + 1;
  if (arg[n] != '\0')
    return nullptr;
  if (*at + 1 >= argc) {
    *missing = true;
    return nullptr;
  }
  return argv[++*at];
}

} // namespace

command_line parse_command_line(int argc, char **argv) {
  command_line line;
  bool options_ended = false;
  int at = 1;
  for (; at < argc; at++) {
    const char *arg = argv[at];
    if (std::strcmp(arg, "--") == 0) {
      options_ended = true;
      at++;
      break;
    }
    if (!looks_like_option(arg))
      break;
    // An option's value is taken with it, even past the option that decides.
    bool missing = false;
    const char *reduced = option_value("--reduced", argc, argv, &at, &missing);
    // Past the option that decides, the others only lead to the paths.
    if (line.action != command_line::solve)
      continue;
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      line.action = command_line::help;
    } else if (std::strcmp(arg, "--version") == 0) {
      line.action = command_line::version;
    } else if (std::strcmp(arg, "--stats") == 0) {
      line.stats = true;
    } else if (std::strcmp(arg, "--strict") == 0) {
      line.strict = true;
    } else if (std::strcmp(arg, "-f") == 0 || std::strcmp(arg, "--force") == 0) {
      line.force = true;
    } else if (reduced) {
      line.reduced = reduced;
    } else if (missing) {
      line.action = command_line::missing_value;
      line.offending = arg;
    } else {
      line.action = command_line::unknown_option;
      line.offending = arg;
    }
  }
  if (at < argc)
    line.instance = argv[at];
  if (at + 1 < argc)
    line.solution = argv[at + 1];
  for (int k = at + 2; k < argc; k++)
    line.ignored.push_back(argv[k]);
  if (line.action == command_line::solve) {
    if (!line.solution) {
      line.action = command_line::too_few_paths;
    } else if (!options_ended && looks_like_option(line.solution)) {
      line.action = command_line::option_as_path;
      line.offending = line.solution;
    }
  }
  return line;
}
