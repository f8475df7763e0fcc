/*
 * Turns argv into a command_line in one pass over the leading options, followed by checks on the
 * paths. Each option argument is looked up in a table; the first that sets an action other than
 * solve fixes the outcome, while the pass goes on to find where the paths start. The later checks
 * run only if the action is still solve. No text is copied: the strings in the result point into
 * argv or at the table's names, so argv must outlive it.
 */
#include "initPro/command_line.h"

#include <cstring>

#include "output/byte_sink.h"

namespace {

enum class option {
  none,
  help,
  version,
  stats,
  strict,
  force,
  hash,
  reduced,
  proof,
  proof_format
};

struct named_option {
  const char *name;
  option which;
  bool takes_value;
};

constexpr named_option options[] = {
    {"-h", option::help, false},
    {"--help", option::help, false},
    {"--version", option::version, false},
    {"--stats", option::stats, false},
    {"--strict", option::strict, false},
    {"-f", option::force, false},
    {"--force", option::force, false},
    {"--hash", option::hash, false},
    {"--reduced", option::reduced, true},
    {"--proof", option::proof, true},
    {"--proof-format", option::proof_format, true},
};

// The formats --proof-format names.
bool known_proof_format(const char *name) {
  return std::strcmp(name, "drat") == 0 || std::strcmp(name, "lrat") == 0 ||
         std::strcmp(name, "binary") == 0;
}

// The option arg names, and where it is "--NAME=VALUE", *value; none for
// anything else.
const named_option *option_named(const char *arg, const char **value) {
  for (const named_option &o : options) {
    const size_t n = std::strlen(o.name);
    if (std::strncmp(arg, o.name, n) != 0)
      continue;
    // A prefix match alone is not enough: "--proof-format" also begins with "--proof", but the
    // next byte is '-', so the search goes on to the longer name.
    if (arg[n] == '\0')
      return &o;
    // "--stats=1" matches nothing here, since --stats takes no value, and so ends up as an unknown
    // option.
    if (o.takes_value && arg[n] == '=') {
      *value = arg + n + 1;
      return &o;
    }
  }
  return nullptr;
}

// A lone "-" fails the second test and so counts as a path.
bool looks_like_option(const char *arg) {
  return arg[0] == '-' && arg[1] != '\0';
}

} // namespace

bool is_option(const char *arg) {
  const char *value = nullptr;
  return option_named(arg, &value) != nullptr;
}

command_line parse_command_line(int argc, char **argv) {
  command_line line;
  bool options_ended = false;
  // The option that took the argument after it as its value, the last one,
  // and that value.
  const char *took_next = nullptr;
  const char *next_taken = nullptr;
  int at = 1;
  for (; at < argc; at++) {
    const char *arg = argv[at];
    // Reached only where an option may stand: in "--reduced -- a b" the "--" has already been
    // taken as the value.
    if (std::strcmp(arg, "--") == 0) {
      options_ended = true;
      at++;
      break;
    }
    if (!looks_like_option(arg))
      break;
    const char *value = nullptr;
    const named_option *o = option_named(arg, &value);
    // An option's value is taken with it, "--NAME VALUE" the next argument
    // whatever it looks like, even past the option that decides.
    bool missing = false;
    // "--reduced=" gives a pointer to an empty string, not null, so it does not take the next
    // argument and is refused below as empty.
    if (o && o->takes_value && !value) {
      if (at + 1 < argc) {
        value = argv[++at];
        took_next = arg;
        next_taken = value;
      } else {
        missing = true;
      }
    }
    // Past the option that decides, the others only lead to the paths.
    if (line.action != command_line::solve)
      continue;
    const auto refuse = [&line](command_line::action_kind why, const char *what) {
      line.action = why;
      line.offending = what;
    };
    switch (o ? o->which : option::none) {
    case option::none:
      refuse(command_line::unknown_option, arg);
      break;
    case option::help:
      line.action = command_line::help;
      break;
    case option::version:
      line.action = command_line::version;
      break;
    case option::stats:
      line.stats = true;
      break;
    case option::strict:
      line.strict = true;
      break;
    case option::force:
      line.force = true;
      break;
    case option::hash:
      line.hash = true;
      break;
    case option::reduced:
    case option::proof:
    case option::proof_format: {
      // The three options share one set of checks. The missing case must come first, because value
      // is null there and the last test dereferences it.
      const char **slot = o->which == option::reduced ? &line.reduced
                          : o->which == option::proof ? &line.proof
                                                      : &line.proof_format;
      // These name the option without its value.
      if (missing)
        refuse(command_line::missing_value, o->name);
      else if (*slot)
        refuse(command_line::given_twice, o->name);
      else if (*value == '\0')
        refuse(command_line::empty_value, o->name);
      else
        *slot = value;
      break;
    }
    }
  }
  if (at < argc)
    line.instance = argv[at];
  if (at + 1 < argc)
    line.solution = argv[at + 1];
  for (int k = at + 2; k < argc; k++)
    line.ignored.push_back(argv[k]);
  if (line.action == command_line::solve) {
    // With "--reduced a.cnf b.sol", a.cnf becomes the value and b.sol the instance, which leaves
    // no solution path; the message can then name --reduced and a.cnf.
    if (!line.solution && took_next) {
      line.action = command_line::value_took_path;
      line.offending = took_next;
      line.took_value = next_taken;
    } else if (!line.solution) {
      line.action = command_line::too_few_paths;
    } else if (!options_ended && looks_like_option(line.solution)) {
      // The instance needs no such check: without "--", the loop stops only at an argument that
      // does not look like an option.
      line.action = command_line::option_as_path;
      line.offending = line.solution;
    } else if (line.reduced && unwritten_compression_suffix(line.reduced)) {
      line.action = command_line::unwritten_compression;
      line.offending = unwritten_compression_suffix(line.reduced);
      line.took_value = line.reduced;
    } else if (line.proof && unwritten_compression_suffix(line.proof)) {
      line.action = command_line::unwritten_compression;
      line.offending = unwritten_compression_suffix(line.proof);
      line.took_value = line.proof;
    } else if (line.proof_format && !known_proof_format(line.proof_format)) {
      line.action = command_line::unknown_proof_format;
      line.offending = line.proof_format;
    } else if (line.proof_format && !line.proof) {
      line.action = command_line::format_without_proof;
    }
  }
  return line;
}
