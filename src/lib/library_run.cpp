#include "lib/library_run.h"

#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>

#include "initPro/clock.h"
#include "input/cancel.h"
#include "lists/code_arena.h"
#include "output/byte_sink.h"
#include "output/quoted.h"
#include "proof/proof_trace.h"
#include "propagation/propagation.h"
#include "state/state.h"

namespace {

// The tables are process-wide: one instance at a time.
std::mutex tables_mutex;

// Sets the failure; the message is built here, where running out of memory
// cannot escape: the accessors then give "out of memory" for the empty
// message.
void set_failure(initpro_result &result, initpro_status status, const char *head,
                 const char *detail = nullptr, const char *tail = nullptr) noexcept {
  result.status = status;
  result.error_number = 0;
  result.values.clear();
  result.reduced.reset();
  result.proof.clear();
  result.has_proof = false;
  result.proof_refutes = false;
  result.no_proof.clear();
  result.warnings.clear();
  result.message.clear();
  try {
    result.stats = run_stats();
    result.message = head;
    if (detail)
      result.message += detail;
    if (tail)
      result.message += tail;
  } catch (...) {
    result.message.clear();
  }
}

void set_out_of_memory(initpro_result &result, const char *what) noexcept {
  set_failure(result, INITPRO_OUT_OF_MEMORY, "out of memory (", what, ")");
}

// The status and message of a read that did not succeed, as the tool would
// print it.
void set_read_failure(initpro_result &result, const read_report &report) {
  switch (report.outcome) {
  case read_report::cannot_open:
    set_failure(result, INITPRO_CANNOT_OPEN, report.message.c_str());
    result.error_number = report.error_number;
    return;
  case read_report::too_many_vars:
    return set_failure(result, INITPRO_OVER_CAPACITY, too_many_vars_message);
  case read_report::too_many_clauses:
    return set_failure(result, INITPRO_OVER_CAPACITY, too_many_clauses_message);
  case read_report::bad_input:
    return set_failure(result, INITPRO_BAD_INPUT, report.message.c_str());
  case read_report::out_of_memory:
    return set_failure(result, INITPRO_OUT_OF_MEMORY, report.message.c_str());
  case read_report::ok:
  case read_report::abandoned:
    break;
  }
  set_failure(result, INITPRO_INTERNAL_ERROR, "the read ended in no known outcome");
}

// The format a call's flags ask for; false without one.
bool proof_asked(unsigned flags, proof_format *format) {
  if (flags & INITPRO_KEEP_PROOF_DRAT)
    *format = proof_format::drat;
  else if (flags & INITPRO_KEEP_PROOF_LRAT)
    *format = proof_format::lrat;
  else if (flags & INITPRO_KEEP_PROOF_BINARY)
    *format = proof_format::binary;
  else
    return false;
  return true;
}

// Logs propagation while it lives, and never past the call.
class logging {
public:
  explicit logging(bool on) {
    if (on)
      propagation_log = &log;
  }
  ~logging() { propagation_log = nullptr; }
  logging(const logging &) = delete;
  logging &operator=(const logging &) = delete;
  std::vector<propagation_event> log;
};

void read_and_propagate(initpro_result &result, read_function read, const void *context,
                        unsigned flags, const char *source) {
  reset_state();
  proof_format format = proof_format::drat;
  const bool proving = proof_asked(flags, &format);
  input_options options;
  options.lists.keep_clauses = (flags & INITPRO_KEEP_REDUCED) || proving;
  options.hash = flags & INITPRO_KEEP_HASH;
  logging logged(proving);
  const read_report report = read(context, options);
  if (report.outcome != read_report::ok)
    return set_read_failure(result, report);
  result.warnings = report.warnings;
  const phase_timer propagating;
  preprocess();
  result.stats = gather_stats(report, propagating.seconds(), 0);
  result.stats.hash = report.hash;
  const std::string refuted = refutation_warning(report, result.stats);
  if (!refuted.empty())
    result.warnings.push_back(refuted);
  result.values.assign(cur_soln + 1, cur_soln + 1 + num_vars);
  // Instances that no text stands for (a builder with no clause) hold no
  // clauses to keep.
  if (options.lists.keep_clauses && !clauses_as_read.kept)
    clauses_as_read.keep(0, 0, nullptr);
  if (flags & INITPRO_KEEP_REDUCED) {
    result.reduced = std::make_unique<reduced_instance>(gather_reduced(report, source));
    count_reduced(result.stats, result.reduced->header);
  }
  if (proving && report.kind != instance_kind::cnf) {
    result.no_proof = "no proof: " + shown_path(source) + " is weighted (" +
                      instance_kind_name(report.kind) +
                      "), and its soft unit clauses are no facts to prove";
  } else if (proving) {
    string_sink into(result.proof);
    proof_summary summary;
    std::string error;
    if (!write_proof(logged.log, format, flags & INITPRO_KEEP_REDUCED, into, &summary,
                     &error))
      throw std::runtime_error(error);
    result.has_proof = true;
    result.proof_refutes = summary.refuted;
  }
}

} // namespace

initpro_result *failed_result(initpro_status status, const char *message) noexcept {
  initpro_result *result = new (std::nothrow) initpro_result;
  if (result)
    set_failure(*result, status, message);
  return result;
}

void cancel_call() noexcept {
  cancel_reads();
}

initpro_result *run_library(read_function read, const void *context, unsigned flags,
                            const char *source) noexcept {
  // A cancel requested from here on is for this call, even while it waits
  // for the mutex.
  const uint64_t entered = cancel_generation();
  std::unique_ptr<initpro_result> result(new (std::nothrow) initpro_result);
  if (!result)
    return nullptr;
  try {
    const std::lock_guard<std::mutex> hold(tables_mutex);
    watch_cancel(entered);
    try {
      if (!read_cancelled())
        read_and_propagate(*result, read, context, flags, source);
    } catch (const std::bad_alloc &e) {
      set_out_of_memory(*result, e.what());
    } catch (const std::system_error &e) {
      // Threads and mutexes that cannot be had: the tool reports them as
      // running out of memory too.
      set_out_of_memory(*result, e.what());
    } catch (const std::exception &e) {
      set_failure(*result, INITPRO_INTERNAL_ERROR, e.what());
    } catch (...) {
      set_failure(*result, INITPRO_INTERNAL_ERROR, "unknown failure");
    }
    // Whatever the read left, a follower thread included, goes now: the
    // caller keeps no table memory, and the next call starts clean.
    try {
      reset_state();
    } catch (...) {
    }
    // Whatever the call came to, a cancel since it was entered makes it
    // cancelled: its caller no longer wants the outcome.
    if (read_cancelled())
      set_failure(*result, INITPRO_CANCELLED, cancelled_error().c_str());
    unwatch_cancel();
  } catch (const std::system_error &e) {
    // The mutex itself could not be locked.
    set_out_of_memory(*result, e.what());
  }
  return result.release();
}
