// The C API of initpro.h: thin entry points over the library's run sequence
// (library_run.h) and the clause builder (clause_builder.h). Every function
// here is extern "C" and lets no exception out; those that can fail inside
// catch everything where they begin.
#include "lib/initpro.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "initPro/reader.h"
#include "lib/clause_builder.h"
#include "lib/library_run.h"
#include "state/state.h"

static_assert(INITPRO_OPEN == value_open && INITPRO_FALSE == value_false &&
                  INITPRO_TRUE == value_true && INITPRO_CONFLICTING == value_conflicting,
              "the public value codes are those of cur_soln");

namespace {

const char *const out_of_memory_text = "out of memory";

struct buffer {
  const unsigned char *bytes;
  size_t size;
  const char *name;
};

bool failed(const initpro_result *result) {
  return !result || result->status != INITPRO_OK;
}

} // namespace

extern "C" {

initpro_result *initpro_propagate_file(const char *path) {
  if (!path)
    return failed_result(INITPRO_BAD_ARGUMENT, "no path: the path is NULL");
  if (std::strcmp(path, "-") == 0)
    return failed_result(INITPRO_BAD_ARGUMENT,
                         "'-' names standard input, which the library does not read: "
                         "pass its bytes instead");
  return run_library(
      [](const void *context) {
        const char *path = static_cast<const char *>(context);
        read_report report = read_path(path);
        // The tool's own line, then the reason it prints apart.
        if (report.outcome == read_report::cannot_open)
          report.message =
              std::string("Invalid filename: ") + path + ": " + report.message;
        return report;
      },
      path);
}

initpro_result *initpro_propagate_buffer(const void *data, size_t size,
                                         const char *name) {
  if (!data && size > 0)
    return failed_result(INITPRO_BAD_ARGUMENT, "no buffer: the data pointer is NULL");
  // An empty input may come as a null pointer; the sources want a real one.
  static const unsigned char nothing = 0;
  const buffer input{size ? static_cast<const unsigned char *>(data) : &nothing, size,
                     name ? name : "<buffer>"};
  return run_library(
      [](const void *context) {
        const buffer &in = *static_cast<const buffer *>(context);
        // A large buffer is read in two parts at once, as a large file is.
        input_split split;
        split.open_at = [&in](uint64_t offset) -> std::unique_ptr<byte_source> {
          return std::make_unique<memory_source>(in.bytes + offset,
                                                 in.size - size_t(offset));
        };
        return read_input(std::make_unique<memory_source>(in.bytes, in.size), in.name,
                          in.size, &split);
      },
      &input);
}

initpro_result *initpro_propagate_builder(const initpro_builder *builder) {
  if (!builder)
    return failed_result(INITPRO_BAD_ARGUMENT, "no builder: the builder is NULL");
  if (builder->failure != INITPRO_OK)
    return failed_result(builder->failure, builder->failure_message.empty()
                                               ? out_of_memory_text
                                               : builder->failure_message.c_str());
  return run_library(
      [](const void *context) {
        const initpro_builder &b = *static_cast<const initpro_builder *>(context);
        if (b.clauses == 0) {
          // The 2022 format has no text for an instance without clauses.
          read_report empty;
          empty.kind = instance_kind::wcnf_2022;
          return empty;
        }
        input_options options;
        options.headerless_meant = true;
        return read_input(std::make_unique<memory_source>(b.text.data(), b.text.size()),
                          builder_name, b.text.size(), nullptr, options);
      },
      builder);
}

void initpro_result_free(initpro_result *result) {
  delete result;
}

initpro_status initpro_result_status(const initpro_result *result) {
  return result ? result->status : INITPRO_OUT_OF_MEMORY;
}

const char *initpro_result_message(const initpro_result *result) {
  if (!failed(result))
    return "";
  return !result || result->message.empty() ? out_of_memory_text
                                            : result->message.c_str();
}

int32_t initpro_result_num_vars(const initpro_result *result) {
  return failed(result) ? 0 : int32_t(result->values.size());
}

const int8_t *initpro_result_values(const initpro_result *result) {
  return failed(result) || result->values.empty() ? nullptr : result->values.data();
}

size_t initpro_result_warning_count(const initpro_result *result) {
  return result ? result->warnings.size() : 0;
}

const char *initpro_result_warning(const initpro_result *result, size_t i) {
  return result && i < result->warnings.size() ? result->warnings[i].c_str() : nullptr;
}

size_t initpro_result_stats(const initpro_result *result, initpro_stats *stats,
                            size_t stats_size) {
  if (failed(result) || !stats)
    return 0;
  const run_stats &s = result->stats;
  initpro_stats all;
  all.kind = s.kind.c_str();
  all.variables = s.variables;
  all.clauses = s.clauses;
  all.literals = s.literals;
  all.unit_clauses = s.unit_clauses;
  all.empty_clauses = s.empty_clauses;
  all.set_true = s.set_true;
  all.set_false = s.set_false;
  all.conflicting = s.conflicting;
  all.open = s.open;
  all.satisfied = s.satisfied;
  all.no_live = s.no_live;
  all.read_seconds = s.read_seconds;
  all.occurrence_seconds = s.occurrence_seconds;
  all.propagate_seconds = s.propagate_seconds;
  const size_t n = std::min(stats_size, sizeof all);
  std::memcpy(stats, &all, n);
  return n;
}

size_t initpro_result_solution_line(const initpro_result *result, char *buf,
                                    size_t size) {
  const size_t length = 2 * size_t(initpro_result_num_vars(result));
  if (size == 0 || !buf)
    return length;
  const size_t stored = std::min(length, size - 1);
  for (size_t j = 0; j < stored; j++) {
    const int8_t value = result->values[j / 2];
    buf[j] = j % 2                    ? ' '
             : value == INITPRO_TRUE  ? '1'
             : value == INITPRO_FALSE ? '0'
                                      : '2';
  }
  buf[stored] = '\0';
  return length;
}

initpro_builder *initpro_builder_new(void) {
  return new (std::nothrow) initpro_builder;
}

initpro_status initpro_builder_add(initpro_builder *builder, int64_t weight,
                                   const int32_t *lits, size_t count) {
  return builder ? builder->add(weight, lits, count) : INITPRO_BAD_ARGUMENT;
}

size_t initpro_builder_clauses(const initpro_builder *builder) {
  return builder ? builder->clauses : 0;
}

void initpro_builder_free(initpro_builder *builder) {
  delete builder;
}

int initpro_result_errno(const initpro_result *result) {
  return result && result->status == INITPRO_CANNOT_OPEN ? result->error_number : 0;
}

void initpro_cancel(void) {
  cancel_call();
}

const char *initpro_version(void) {
  return INITPRO_VERSION;
}

} // extern "C"
