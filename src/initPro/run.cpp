#include "initPro/run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

#include "initPro/clock.h"
#include "initPro/command_line.h"
#include "initPro/reader.h"
#include "initPro/stats.h"
#include "initPro/writer.h"
#include "lists/follower.h"
#include "output/byte_sink.h"
#include "output/guarded_output.h"
#include "output/quoted.h"
#include "output/reduced_instance.h"
#include "output/reduced_writer.h"
#include "proof/proof_trace.h"
#include "propagation/propagation.h"
#include "state/state.h"

namespace {

const char *const usage_line = "usage: initPro [OPTIONS] INSTANCE SOLUTION";

// Where messages go: standard output, unless the solution goes there.
FILE *messages = stdout;
// --strict: every warning is an error.
bool strict = false;

// A throw that finds no memory even for the exception object ends in
// std::terminate: under a tight address-space limit the runtime's emergency
// room for exceptions may not have been had at start. That is running out of
// memory all the same, and ends as the bad_alloc handler of run ends it. Any
// other terminate (an exception that escaped) is a fault, and aborts as it
// would have. Whether memory is gone is told by a request that the allocator
// can only meet with a fresh mapping.
constexpr size_t out_of_memory_probe = size_t(1) << 20;
[[noreturn]] void end_on_terminate() {
  if (std::current_exception())
    std::abort();
  void *probe = std::malloc(out_of_memory_probe);
  if (probe)
    std::abort();
  static const char text[] = "c error: out of memory (std::bad_alloc)\n";
  std::fflush(messages);
  const ssize_t written = write(fileno(messages), text, sizeof text - 1);
  (void)written;
  _exit(exit_failure);
}

// Says what the run had to guess: "c warning: WHAT" on standard error, and
// the run goes on; with --strict, "c error: WHAT" where messages go, and the
// run is to end with exit_failure once every warning of its step is said.
void say_warning(const std::string &what) {
  if (strict)
    std::fprintf(messages, "c error: %s\n", what.c_str());
  else
    std::fprintf(stderr, "c warning: %s\n", what.c_str());
}

// Ends a --strict run after its warnings: nothing is written.
int end_strict() {
  std::fflush(messages);
  return exit_failure;
}

void print_help() {
  std::printf(
      "%s\n"
      "\n"
      "Reads a propositional instance, runs unit propagation from its one-literal\n"
      "clauses (heaviest clause first) and writes the partial assignment it implies.\n"
      "\n"
      "Options (before the paths; -- ends them, and a path that begins with - must\n"
      "come after --):\n"
      "  -h, --help     show this text and exit\n"
      "  --version      show the version and exit\n"
      "  --stats        after the run, write statistics as 'c' lines to standard error\n"
      "  --hash         also write the instance hash of a plain CNF, as the Global\n"
      "                 Benchmark Database keys instances, as 'c hash: HEX' to\n"
      "                 standard error (among the --stats lines with --stats): the\n"
      "                 MD5 of the clauses' text, every token as written and one\n"
      "                 blank between, comments and the header left out, the same\n"
      "                 for a compressed file and its plain twin; 'c hash: none'\n"
      "                 for a weighted instance. A large file is then read in one\n"
      "                 part, not two at once\n"
      "  --strict       treat every warning as an error: say it as 'c error: ...',\n"
      "                 write nothing and exit with status 1\n"
      "  --reduced PATH, --reduced=PATH\n"
      "                 also write the reduced instance to PATH (- for standard "
      "output):\n"
      "                 every clause that no true literal satisfies, in file order,\n"
      "                 without its false literals, in the input's own format;\n"
      "                 compressed when PATH ends in .gz, .bz2, .xz or .zst (a\n"
      "                 suffix of another format, .lzma or .Z say, is an error);\n"
      "                 with --stats, also its clauses and literals\n"
      "  --proof PATH, --proof=PATH\n"
      "                 also write a clausal proof of what propagation found, for\n"
      "                 a plain CNF (- for standard output; compressed as for\n"
      "                 --reduced): each fixed literal as a unit lemma in the order\n"
      "                 it was fixed, the empty clause where propagation refutes\n"
      "                 the instance, and with --reduced the steps that leave the\n"
      "                 reduced instance, so that a solver's DRAT proof of it can\n"
      "                 be appended\n"
      "  --proof-format FORMAT\n"
      "                 drat (the default), lrat or binary (binary DRAT)\n"
      "  -f, --force    replace the file at the SOLUTION path (and at the --reduced\n"
      "                 PATH) whatever it holds; else only a file that holds a\n"
      "                 solution (a reduced instance that initPro wrote) or nothing,\n"
      "                 and at SOLUTION never a file named as an instance (.cnf,\n"
      "                 .wcnf, .dimacs, plain or compressed)\n"
      "Arguments after the two paths are ignored, with a warning: options after\n"
      "them are not taken.\n"
      "\n"
      "INSTANCE is a file, or - for standard input, in one of these formats:\n"
      "  p cnf VARIABLES CLAUSES        clauses of literals, each ended by 0\n"
      "  p wcnf VARIABLES CLAUSES [TOP] every clause starts with its weight\n"
      "  no header line                 every clause starts with h (hard) or its weight\n"
      "optionally compressed with gzip, bzip2, xz, zstd or lzma (recognised by\n"
      "content). A 'c' where a weight or literal would begin starts a comment to the\n"
      "end of the line. A header must begin its line with 'p'. Lines end with LF or\n"
      "CR LF; a line ended by a lone CR, or a NUL byte before the header, is an error.\n"
      "A warning says where the reading had to guess: a header with a third number\n"
      "('p cnf V C TOP' is weighted) or more after its numbers, clauses without a\n"
      "header that look like a plain CNF that lost it, a literal written -0, fewer\n"
      "or more clauses than declared. A plain CNF that an empty clause or the\n"
      "propagation refutes gets a warning that the instance is unsatisfiable.\n"
      "\n"
      "SOLUTION is a file, or - for standard output. It gets one line without a line\n"
      "break: the CPU seconds of the run, then one value per variable in order,\n"
      "1 true, 0 false, 2 open or conflicting; every field is followed by a space.\n"
      "A regular file is replaced whole (through a temporary file beside it, flushed\n"
      "to disk and renamed over it; a signal that ends the run removes it); other\n"
      "files are written in place, and so is a writable file in a folder that takes\n"
      "no new file, with a warning. An existing file that is not empty and does not\n"
      "read as a solution line is kept, with an error, unless -f is given. The\n"
      "instance is never written.\n"
      "\n"
      "Messages go to standard output, or to standard error when the solution goes\n"
      "to standard output; warnings and statistics always go to standard error.\n"
      "\n"
      "Exit status:\n"
      "  0    the solution (and the reduced instance) was written\n"
      "  1    usage error, instance that cannot be opened or is broken, a solution\n"
      "       or reduced instance that cannot be written or would replace a file that\n"
      "       is none, out of memory, or a warning under --strict; whatever was at\n"
      "       the solution and reduced instance paths is left as it was\n"
      "  255  the instance exceeds MAX_VARS (%d variables) or MAX_CLAUSES\n"
      "       (%d clauses); rebuild with larger capacities\n",
      usage_line, MAX_VARS - 1, MAX_CLAUSES - 1);
}

// A usage error: "c error: WHAT" and the usage line where messages go.
int usage_error(const std::string &what) {
  std::fprintf(messages, "c error: %s\n%s\n", what.c_str(), usage_line);
  return exit_failure;
}

// What an option that takes a value takes, for messages: "a path", or "a
// format" for --proof-format.
std::string value_of_option(const char *option) {
  return std::strcmp(option, "--proof-format") == 0 ? "a format" : "a path";
}

// items as prose: "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string> &items) {
  std::string out;
  for (size_t i = 0; i < items.size(); i++)
    out += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return out;
}

// Ends a run whose output is the help text or the version: standard output
// must have taken it.
int finish_standard_output(const char *what) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout))
    return exit_ok;
  std::fprintf(stderr, "c error: <stdout>: cannot write the %s: %s\n", what,
               std::strerror(errno));
  return exit_failure;
}

int run_checked(int argc, char **argv) {
  const command_line line = parse_command_line(argc, argv);
  strict = line.strict;
  // With the solution on standard output, nothing else may go there.
  messages = (line.solution && is_standard_output(line.solution)) ||
                     (line.reduced && is_standard_output(line.reduced)) ||
                     (line.proof && is_standard_output(line.proof))
                 ? stderr
                 : stdout;
  switch (line.action) {
  case command_line::help:
    print_help();
    return finish_standard_output("help text");
  case command_line::version:
    std::printf("initPro %s\n", INITPRO_VERSION);
    return finish_standard_output("version");
  case command_line::unknown_option:
    return usage_error("unknown option '" + shown_path(line.offending) + "'");
  case command_line::too_few_paths:
    std::fprintf(messages, "%s\n", usage_line);
    return exit_failure;
  case command_line::option_as_path:
    return usage_error("the solution path '" + shown_path(line.offending) +
                       "' looks like an option: options go before the paths (a path "
                       "that begins with '-' goes after --)");
  case command_line::missing_value:
    return usage_error("the option '" + shown_path(line.offending) + "' needs " +
                       value_of_option(line.offending) + " after it");
  case command_line::empty_value:
    return usage_error("the option '" + shown_path(line.offending) + "' needs " +
                       value_of_option(line.offending) + ", not an empty one");
  case command_line::given_twice:
    return usage_error("the option '" + shown_path(line.offending) + "' is given twice");
  case command_line::value_took_path:
    return usage_error(
        std::string(line.instance ? "only one path" : "no path") +
        " after the options: '" + shown_path(line.offending) + "' took '" +
        shown_path(line.took_value) + "' as its " +
        (std::strcmp(line.offending, "--proof-format") == 0 ? "format" : "path"));
  case command_line::unwritten_compression:
    return usage_error(std::string(line.took_value == line.proof ? "the proof path '"
                                                                 : "the reduced instance "
                                                                   "path '") +
                       shown_path(line.took_value) + "' " +
                       unwritten_compression_reason(line.offending));
  case command_line::unknown_proof_format:
    return usage_error("unknown proof format '" + shown_path(line.offending) +
                       "': the formats are drat, lrat and binary");
  case command_line::format_without_proof:
    return usage_error("the option '--proof-format' goes with --proof PATH");
  case command_line::solve:
    break;
  }
  if (!line.ignored.empty()) {
    std::string ignored;
    std::vector<std::string> options;
    for (const char *arg : line.ignored) {
      ignored += " '" + shown_path(arg) + "'";
      if (is_option(arg))
        options.push_back("'" + shown_path(arg) + "'");
    }
    // An option given after the paths, -f say, does not do what it says.
    if (!options.empty())
      ignored += ": options go before the paths, so " + listed(options) +
                 (options.size() == 1 ? " is not taken as an option"
                                      : " are not taken as options");
    say_warning("the arguments after the two paths are ignored:" + ignored);
    if (strict)
      return end_strict();
  }
  const char *instance_path = line.instance;
  const char *solution_path = line.solution;
  const char *reduced_path = line.reduced;
  const char *proof_path = line.proof;
  proof_format format = proof_format::drat;
  if (line.proof_format)
    proof_format_of(line.proof_format, &format);
  // Before the instance is read, so that a run that could not keep its
  // outputs fails at once; the writers look again before they replace a
  // file.
  std::vector<planned_output> outputs = {{solution_path, &solution_output}};
  if (reduced_path)
    outputs.push_back({reduced_path, &reduced_output});
  if (proof_path)
    outputs.push_back({proof_path, &proof_output});
  const output_check check = check_outputs(input_identity(instance_path), outputs.data(),
                                           outputs.size(), line.force, tool_policy);
  if (check.verdict != output_check::names_input && holds_solution_line(instance_path)) {
    std::fprintf(messages,
                 "c error: %s: this is a solution line, not an instance: are the two "
                 "paths swapped?\n",
                 shown_path(instance_path).c_str());
    return exit_failure;
  }
  if (check.verdict != output_check::allowed) {
    std::fprintf(messages, "c error: %s\n", check.message.c_str());
    if (check.verdict == output_check::both_standard_output)
      std::fprintf(messages, "%s\n", usage_line);
    return exit_failure;
  }
  const output_owner *owner = line.force ? nullptr : &solution_output.owner;
  const output_owner *reduced_guard = line.force ? nullptr : &reduced_output.owner;
  const output_owner *proof_guard = line.force ? nullptr : &proof_output.owner;

  // The clauses' literals are kept past reading only for the reduced
  // instance and the trace, and propagation is logged only for the trace.
  input_options options;
  options.lists.keep_clauses = reduced_path || proof_path;
  options.hash = line.hash;
  std::vector<propagation_event> log;
  if (proof_path)
    propagation_log = &log;
  read_report report;
  const bool read = build_instance(instance_path, report, options);
  for (const std::string &warning : report.warnings)
    say_warning(warning);
  if (!read) {
    if (report.outcome == read_report::cannot_open) {
      std::fprintf(messages, "Invalid filename: %s\n", shown_path(instance_path).c_str());
      std::fflush(messages);
      std::fprintf(stderr, "c error: %s: cannot open the instance file: %s\n",
                   display_name(instance_path).c_str(), report.message.c_str());
    } else {
      std::fprintf(messages, "c error: %s\n", report.message.c_str());
    }
    std::fflush(messages);
    return exit_failure;
  }
  if (strict && !report.warnings.empty())
    return end_strict();
  if (proof_path && report.kind != instance_kind::cnf) {
    std::fprintf(
        messages,
        "c error: %s: --proof needs a plain CNF instance ('p cnf'), and this one "
        "is weighted (%s): its soft unit clauses are no facts to prove\n",
        display_name(instance_path).c_str(), instance_kind_name(report.kind));
    std::fflush(messages);
    return exit_failure;
  }

  phase_timer propagating;
  preprocess();
  const double propagate_seconds = propagating.seconds();
  // The walk over the tables that finds a refutation is the one the
  // statistics take; a weighted instance has no refutation to find.
  run_stats stats;
  if (line.stats || report.kind == instance_kind::cnf) {
    stats = gather_stats(report, propagate_seconds, 0);
    const std::string refuted = refutation_warning(report, stats);
    if (!refuted.empty()) {
      say_warning(refuted);
      if (strict)
        return end_strict();
    }
  }

  phase_timer writing;
  std::string error, warning;
  if (reduced_path || proof_path) {
    std::vector<run_output> others;
    reduced_header header;
    if (reduced_path) {
      header = reduced_header_of(report, display_name(instance_path));
      count_reduced(stats, header);
      others.push_back({reduced_path, &reduced_output, reduced_guard,
                        [&header](byte_sink &sink, std::string *e) {
                          return write_reduced_tables(header, sink, e);
                        }});
    }
    proof_summary proved;
    if (proof_path)
      others.push_back(
          {proof_path, &proof_output, proof_guard, [&](byte_sink &sink, std::string *e) {
             return write_proof(log, format, reduced_path != nullptr, sink, &proved, e);
           }});
    std::vector<std::string> warnings;
    // Under --strict a file is not written in place: that is a warning too.
    const bool written =
        output_run_files(solution_path, owner, others, !strict, &error, &warnings);
    propagation_log = nullptr;
    for (const std::string &w : warnings)
      say_warning(w);
    if (!written && strict && error.empty())
      return end_strict();
    if (!written) {
      std::fprintf(messages, "c error: %s\n", error.c_str());
      std::fflush(messages);
      return exit_failure;
    }
    if (proof_path) {
      stats.proof_lemmas = proved.lemmas;
      stats.proof_refutes = proved.refuted;
    }
  } else {
    // Under --strict a file is not written in place: that is a warning too.
    const bool written =
        output_init_solution(solution_path, owner, !strict, &error, &warning);
    if (!warning.empty())
      say_warning(output_name(solution_path) + ": " + warning);
    if (!written && strict && error.empty())
      return end_strict();
    if (!written) {
      std::fprintf(messages, "c error: %s: %s\n", output_name(solution_path).c_str(),
                   error.c_str());
      std::fflush(messages);
      return exit_failure;
    }
  }
  stats.write_seconds = writing.seconds();
  if (line.hash)
    stats.hash = report.kind == instance_kind::cnf ? report.hash : "none";
  if (line.stats)
    print_stats(stderr, stats);
  else if (line.hash)
    std::fprintf(stderr, "c hash: %s\n", stats.hash.c_str());
  if (std::fflush(stdout) != 0)
    return exit_failure;
  return exit_ok;
}

} // namespace

int run(int argc, char **argv) {
  take_start_snapshot();
  std::set_terminate(end_on_terminate);
  // A file-size limit (ulimit -f) then fails the write, which removes the
  // partial file, instead of killing the process in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return run_checked(argc, argv);
  } catch (const std::bad_alloc &e) {
    // The standard library ran out of memory. A follower thread may still be
    // counting: stop it before the process ends.
    finish_follower();
    std::fprintf(messages, "c error: out of memory (%s)\n", e.what());
    std::fflush(messages);
    return exit_failure;
  } catch (const std::exception &e) {
    finish_follower();
    std::fprintf(messages, "c error: %s\n", e.what());
    std::fflush(messages);
    return exit_failure;
  }
}

void end_over_capacity(read_report::outcome_kind outcome) {
  std::fprintf(messages, "%s\n",
               outcome == read_report::too_many_vars ? too_many_vars_message
                                                     : too_many_clauses_message);
  std::fflush(messages);
  std::exit(exit_capacity);
}
