// The C API of initpro.h: thin entry points over the library's run sequence
// (library_run.h) and the clause builder (clause_builder.h). Every function
// here is extern "C" and lets no exception out; those that can fail inside
// catch everything where they begin.
#include "lib/initpro.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "initPro/reader.h"
#include "initPro/stats.h"
#include "initPro/stats_fields.h"
#include "initPro/writer.h"
#include "lib/clause_builder.h"
#include "lib/library_run.h"
#include "output/byte_sink.h"
#include "output/guarded_output.h"
#include "output/quoted.h"
#include "state/state.h"

// initpro_result_values hands out the run's value array as it stands, and
// initpro_result_solution_line compares its bytes with these public names. Nothing translates
// between the two sets of codes, so they have to be equal.
static_assert(INITPRO_OPEN == value_open && INITPRO_FALSE == value_false &&
                  INITPRO_TRUE == value_true && INITPRO_CONFLICTING == value_conflicting,
              "the public value codes are those of cur_soln");

// initpro_stats is spelled out in initpro.h, for its readers and as the ABI;
// these checks tie it to the list in stats_fields.h: each shared figure is a
// member of it, of its C type, in the list's order, and it has no other
// member (it is exactly as large as a struct of those members).
namespace stats_layout {

// Gives the type a figure has in the C struct: a std::string becomes a const char pointer, since C
// has no std::string, and other types stay as they are.
template <class T> struct c_type_of { using type = T; };
template <> struct c_type_of<std::string> { using type = const char *; };

#define INITPRO_SHARED_MEMBER(T, name, line, reach)                                      \
  INITPRO_STATS_SHARED(reach, c_type_of<T>::type name;)
// Serves as a yardstick for the checks below: its members come straight from the list, so its
// offsets and size are what initpro_stats must have. No object of it is made here.
struct from_the_list {
  INITPRO_STATS(INITPRO_SHARED_MEMBER)
};
#undef INITPRO_SHARED_MEMBER

// Type and offset are compared separately because either alone can miss a slip: two int64_t
// members swapped in initpro.h still have the right types, but no longer the right offsets.
#define INITPRO_SAME_MEMBER(type, name, line, reach)                                     \
  INITPRO_STATS_SHARED(                                                                  \
      reach,                                                                             \
      static_assert(std::is_same_v<decltype(initpro_stats::name),                        \
                                   decltype(from_the_list::name)> &&                     \
                        offsetof(initpro_stats, name) == offsetof(from_the_list, name),  \
                    "initpro_stats." #name " is the list's, in its place");)
INITPRO_STATS(INITPRO_SAME_MEMBER)
#undef INITPRO_SAME_MEMBER
static_assert(sizeof(initpro_stats) == sizeof(from_the_list),
              "initpro_stats has the list's shared figures and no other member");

} // namespace stats_layout

namespace {

const char *const out_of_memory_text = "out of memory";

// A view of the caller's input, passed by address through the const void pointer of run_library,
// because the lambda there captures nothing. It lives on the entry point's stack and so lasts for
// that call.
struct buffer {
  const unsigned char *bytes;
  size_t size;
  const char *name;
};

// A figure as initpro_stats holds it: text as a pointer into the result.
const char *c_figure(const std::string &text) {
  // The text is not copied, so a pointer in a filled initpro_stats dangles once the result it came
  // from is freed.
  return text.c_str();
}
// For a std::string both overloads match equally well, and C++ then prefers the one that is not a
// template, so text takes the function above and numbers come here.
template <class T> T c_figure(T value) {
  return value;
}

// A null result counts as failed, so an accessor that tests this first may dereference the result
// afterwards.
bool failed(const initpro_result *result) {
  return !result || result->status != INITPRO_OK;
}

// Formats listed here exclude one another, because flags_wrong allows at most one of these bits. A
// new proof format has to join this mask as well as the public flags.
constexpr unsigned proof_flags =
    INITPRO_KEEP_PROOF_DRAT | INITPRO_KEEP_PROOF_LRAT | INITPRO_KEEP_PROOF_BINARY;
// The propagate functions reject a bit that is not in this mask, so a new flag has no effect until
// it is added here.
constexpr unsigned known_flags = INITPRO_KEEP_REDUCED | proof_flags | INITPRO_KEEP_HASH;

// Whether flags are known, with at most one proof format among them.
bool flags_wrong(unsigned flags) {
  const unsigned proofs = flags & proof_flags;
  // proofs & (proofs - 1) clears the lowest set bit, so it is nonzero when two or more are set:
  // 110 & 101 leaves 100. With one bit it gives 0, and with none the subtraction wraps but the and
  // still gives 0.
  return (flags & ~known_flags) || (proofs & (proofs - 1));
}

initpro_result *unknown_flags() {
  return failed_result(INITPRO_BAD_ARGUMENT,
                       "unknown flags: the flags are 0, INITPRO_KEEP_REDUCED, "
                       "INITPRO_KEEP_HASH and one of INITPRO_KEEP_PROOF_DRAT, _LRAT and "
                       "_BINARY");
}

// The reduced instance a result holds, or nullptr.
const reduced_instance *reduced_of(const initpro_result *result) {
  // The pointer is borrowed from the result. It is null for a null or failed result and for one
  // that holds no reduced instance, which lets the initpro_reduced_ functions test one pointer for
  // all three cases.
  return failed(result) ? nullptr : result->reduced.get();
}

// Stores text as snprintf would.
void store_message(const std::string &text, char *message, size_t size) {
  if (!message || size == 0)
    return;
  // One byte is kept for the terminator, and size - 1 cannot wrap because size 0 has returned
  // already. A text of 6 bytes with size 4 is stored as its first 3 bytes and a NUL.
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

// The kind of a reduced instance named name, or nullopt.
std::optional<instance_kind> kind_named(const char *name) {
  // Comparing with instance_kind_name itself means that the text initpro_reduced_kind returns is
  // accepted back here. A null name matches no kind and falls through to nullopt.
  for (const instance_kind kind :
       {instance_kind::cnf, instance_kind::wcnf, instance_kind::wcnf_2022})
    if (name && std::strcmp(name, instance_kind_name(kind)) == 0)
      return kind;
  return std::nullopt;
}

// What makes the parts of initpro_result_from_reduced no reduced instance's,
// or nullptr. Every array is read only within the counts that say its size,
// and the counts are checked against each other first.
const char *reduced_parts_wrong(const initpro_reduced_info *info, size_t info_size,
                                const int32_t *literals, size_t literal_count,
                                const int64_t *starts, const int64_t *weights,
                                size_t clauses) {
  // The size is checked before a field is read, since a shorter struct would be read past its end.
  // A larger one passes, and what lies beyond the known fields is ignored.
  if (!info || info_size < sizeof *info)
    return "no reduced instance info: the info is NULL or too small";
  const std::optional<instance_kind> kind = kind_named(info->kind);
  if (!kind)
    return "the kind of a reduced instance is 'cnf', 'wcnf' or 'wcnf 2022'";
  // Negative counts are refused first, so that they cannot cancel out in the sum, and the sum is
  // formed in 64 bits so that it cannot overflow. With 10 variables, 4 set, 1 conflicting and 5
  // open pass.
  if (info->variables < 0 || info->set < 0 || info->conflicting < 0 || info->open < 0 ||
      int64_t(info->set) + info->conflicting + info->open != info->variables)
    return "the variables set, conflicting and open do not add up to the variables";
  if (info->top < -1)
    return "the top weight is below -1";
  // The limit on clauses comes first: it bounds the value before the cast to int64_t and before
  // clauses is used as an index into starts.
  if (clauses > size_t(MAX_CLAUSES) || info->clauses_read < int64_t(clauses) ||
      info->literals_read < literal_count)
    return "the reduced instance holds more clauses or literals than were read";
  // starts has clauses + 1 entries, so it is needed even without clauses. The weights may be null
  // when there are no clauses, and the literals when there are no literals.
  if (!starts || (clauses > 0 && !weights) || (literal_count > 0 && !literals))
    return "no clauses: the starts, weights or literals are NULL";
  // The cast turns a negative last start into a value of at least 2^63 instead of comparing it as
  // a signed number.
  if (starts[0] != 0 || uint64_t(starts[clauses]) != literal_count)
    return "the starts do not run from 0 to the literals' count";
  // Starts that rise from 0 to literal_count keep each clause inside the literals. Equal
  // neighbours are an empty clause: starts 0, 2, 2, 5 mean clauses of 2, 0 and 3 literals. The
  // order is tested before the difference is taken, and the length must fit an int32_t.
  for (size_t i = 0; i < clauses; i++)
    if (starts[i + 1] < starts[i] || starts[i + 1] - starts[i] > INT32_MAX)
      return "the starts are out of order";
  // INT32_MIN has to be excluded before std::abs, because its absolute value does not fit an int.
  for (size_t k = 0; k < literal_count; k++)
    if (literals[k] == 0 || literals[k] == INT32_MIN ||
        std::abs(literals[k]) > info->variables)
      return "a literal is 0 or beyond the variables";
  if (*kind == instance_kind::cnf)
    for (size_t i = 0; i < clauses; i++)
      if (weights[i] != 0)
        return "a clause of a cnf instance has a weight";
  return nullptr;
}

} // namespace

extern "C" {

initpro_result *initpro_propagate_file_with(const char *path, unsigned flags) {
  // Bad arguments are answered with a failed result, not a null pointer, so the caller gets a
  // status and a message in the same way as for a failed run.
  if (flags_wrong(flags))
    return unknown_flags();
  if (!path)
    return failed_result(INITPRO_BAD_ARGUMENT, "no path: the path is NULL");
  if (std::strcmp(path, "-") == 0)
    return failed_result(INITPRO_BAD_ARGUMENT,
                         "'-' names standard input, which the library does not read: "
                         "pass its bytes instead");
  // Taken before the read, so that it is the file that was read.
  const file_identity instance = input_identity(path);
  initpro_result *result = run_library(
      [](const void *context, const input_options &options) {
        const char *path = static_cast<const char *>(context);
        read_report report = read_path(path, options);
        // The tool's own line, then the reason it prints apart.
        if (report.outcome == read_report::cannot_open)
          report.message =
              "Invalid filename: " + shown_path(path) + ": " + report.message;
        return report;
      },
      path, flags, path);
  // A null result is passed on as it is: initpro_result_status reads it as out of memory.
  // Otherwise the file's identity is kept in the result, where the later write functions find it
  // and check their output path against the input.
  if (result)
    result->instance = instance;
  return result;
}

initpro_result *initpro_propagate_buffer_with(const void *data, size_t size,
                                              const char *name, unsigned flags) {
  if (flags_wrong(flags))
    return unknown_flags();
  if (!data && size > 0)
    return failed_result(INITPRO_BAD_ARGUMENT, "no buffer: the data pointer is NULL");
  // An empty input may come as a null pointer; the sources want a real one.
  static const unsigned char nothing = 0;
  // With size 0 the caller's pointer is replaced even when it is not null, so it is not looked at.
  // A missing name becomes <buffer>, which then stands for the input wherever its name is used.
  const buffer input{size ? static_cast<const unsigned char *>(data) : &nothing, size,
                     name ? name : "<buffer>"};
  return run_library(
      [](const void *context, const input_options &options) {
        const buffer &in = *static_cast<const buffer *>(context);
        // A large buffer is read in two parts at once, as a large file is.
        input_split split;
        // Each call makes a source of its own over the same bytes, so two readers share no
        // position. The offset must not exceed in.size, or the subtraction would wrap. The lambda
        // refers to in, which outlives the read_input call.
        split.open_at = [&in](uint64_t offset) -> std::unique_ptr<byte_source> {
          return std::make_unique<memory_source>(in.bytes + offset,
                                                 in.size - size_t(offset));
        };
        return read_input(std::make_unique<memory_source>(in.bytes, in.size), in.name,
                          in.size, &split, options);
      },
      &input, flags, input.name);
}

initpro_result *initpro_propagate_builder_with(const initpro_builder *builder,
                                               unsigned flags) {
  if (flags_wrong(flags))
    return unknown_flags();
  if (!builder)
    return failed_result(INITPRO_BAD_ARGUMENT, "no builder: the builder is NULL");
  // A failure recorded in the builder is returned here with its own status, before its text is
  // parsed, so a partly built instance is not propagated as if it were whole. An empty message is
  // replaced by the out of memory text.
  if (builder->failure != INITPRO_OK)
    return failed_result(builder->failure, builder->failure_message.empty()
                                               ? out_of_memory_text
                                               : builder->failure_message.c_str());
  return run_library(
      [](const void *context, const input_options &options) {
        const initpro_builder &b = *static_cast<const initpro_builder *>(context);
        if (b.clauses == 0) {
          // The 2022 format has no text for an instance without clauses.
          read_report empty;
          empty.kind = instance_kind::wcnf_2022;
          return empty;
        }
        // The options arrive const, so the one setting that differs for a builder is changed in a
        // copy. Unlike a buffer, the builder's text is read without a split, hence the nullptr.
        input_options built = options;
        built.headerless_meant = true;
        return read_input(std::make_unique<memory_source>(b.text.data(), b.text.size()),
                          builder_name, b.text.size(), nullptr, built);
      },
      builder, flags, builder_name);
}

initpro_result *initpro_propagate_file(const char *path) {
  return initpro_propagate_file_with(path, 0);
}

initpro_result *initpro_propagate_buffer(const void *data, size_t size,
                                         const char *name) {
  return initpro_propagate_buffer_with(data, size, name, 0);
}

initpro_result *initpro_propagate_builder(const initpro_builder *builder) {
  return initpro_propagate_builder_with(builder, 0);
}

void initpro_result_free(initpro_result *result) {
  // Pointers the accessors returned into the result, such as its values, warnings, literals and
  // proof, end with it. A null result is allowed, as delete does nothing on null.
  delete result;
}

initpro_status initpro_result_status(const initpro_result *result) {
  // Null stands for a result that could not be allocated, so it has a status like any other
  // failure.
  return result ? result->status : INITPRO_OUT_OF_MEMORY;
}

const char *initpro_result_message(const initpro_result *result) {
  // The answer is a string in every case: empty after success, and the out of memory text when
  // there is no result or the failure carries no message. Warnings of a successful run are not
  // reported here.
  if (!failed(result))
    return "";
  return !result || result->message.empty() ? out_of_memory_text
                                            : result->message.c_str();
}

int32_t initpro_result_num_vars(const initpro_result *result) {
  return failed(result) ? 0 : int32_t(result->values.size());
}

const int8_t *initpro_result_values(const initpro_result *result) {
  // data() of an empty vector may be null or not, so the empty case is spelled out to give callers
  // one answer.
  return failed(result) || result->values.empty() ? nullptr : result->values.data();
}

size_t initpro_result_warning_count(const initpro_result *result) {
  // Tests only for null and not for failure, so a failed run still shows the warnings it gathered.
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
// Copies one figure of the list, if it is a shared one, through c_figure, which turns text into a
// pointer. As the list drives the copy, a new shared figure needs no line here.
#define INITPRO_COPY_FIGURE(type, name, line, reach)                                     \
  INITPRO_STATS_SHARED(reach, all.name = c_figure(s.name);)
  INITPRO_STATS(INITPRO_COPY_FIGURE)
#undef INITPRO_COPY_FIGURE
  const size_t n = std::min(stats_size, sizeof all);
  // Copies no more than the caller's struct holds, so a caller built with a shorter initpro_stats
  // gets the leading members. If its struct is larger, the bytes past n stay untouched, and the
  // returned n says how much was filled.
  std::memcpy(stats, &all, n);
  return n;
}

size_t initpro_result_solution_line(const initpro_result *result, char *buf,
                                    size_t size) {
  // Each variable takes two characters, its value and a space, so three variables give a length of
  // 6 without the terminator. A buffer needs one byte more than the returned length, and a call
  // with a null buffer just asks for it.
  const size_t length = 2 * size_t(initpro_result_num_vars(result));
  if (size == 0 || !buf)
    return length;
  // A short buffer gets a cut line but the full length is still returned: with size 4, values
  // true, false and open are stored as "1 0" and the return is 6. For a failed result the length
  // is 0, so the loop does not touch the result.
  const size_t stored = std::min(length, size - 1);
  for (size_t j = 0; j < stored; j++) {
    // Even j is the value of variable j / 2, odd j the space after it. Whatever is neither true
    // nor false, so open as well as conflicting, is shown as 2.
    const int8_t value = result->values[j / 2];
    buf[j] = j % 2                    ? ' '
             : value == INITPRO_TRUE  ? '1'
             : value == INITPRO_FALSE ? '0'
                                      : '2';
  }
  buf[stored] = '\0';
  return length;
}

int initpro_reduced_held(const initpro_result *result) {
  return reduced_of(result) != nullptr;
}

const char *initpro_reduced_kind(const initpro_result *result) {
  const reduced_instance *r = reduced_of(result);
  return r ? instance_kind_name(r->header.kind) : nullptr;
}

int64_t initpro_reduced_top(const initpro_result *result) {
  const reduced_instance *r = reduced_of(result);
  // A held instance may itself have the top -1, so this value alone does not tell that none is
  // held; initpro_reduced_held does.
  return r ? r->header.top : -1;
}

int initpro_reduced_top_declared(const initpro_result *result) {
  const reduced_instance *r = reduced_of(result);
  return r && r->header.top_declared;
}

size_t initpro_reduced_clauses(const initpro_result *result) {
  const reduced_instance *r = reduced_of(result);
  // There is one weight for each clause, also in a cnf instance, so the weights give the count.
  // starts is one entry longer.
  return r ? r->weights.size() : 0;
}

int64_t initpro_reduced_weight(const initpro_result *result, size_t i) {
  const reduced_instance *r = reduced_of(result);
  // 0 is also the weight of every clause of a cnf instance, so an index out of range has to be
  // recognised by the clause count.
  return r && i < r->weights.size() ? r->weights[i] : 0;
}

const int32_t *initpro_reduced_literals(const initpro_result *result, size_t i,
                                        size_t *count) {
  const reduced_instance *r = reduced_of(result);
  // The index is checked against the weights, which makes starts[i + 1] exist as well. With starts
  // 0, 2, 2, 5, clause 2 has 5 - 2 = 3 literals from position 2 on.
  const size_t n =
      r && i < r->weights.size() ? size_t(r->starts[i + 1] - r->starts[i]) : 0;
  if (count)
    *count = n;
  // An empty clause gives null and a count of 0, just as an index out of range does. Only a
  // comparison with initpro_reduced_clauses tells them apart.
  return n ? r->literals.data() + r->starts[i] : nullptr;
}

const int32_t *initpro_reduced_all_literals(const initpro_result *result, size_t *count) {
  const reduced_instance *r = reduced_of(result);
  const size_t n = r ? r->literals.size() : 0;
  if (count)
    *count = n;
  return n ? r->literals.data() : nullptr;
}

const int64_t *initpro_reduced_starts(const initpro_result *result) {
  const reduced_instance *r = reduced_of(result);
  return r ? r->starts.data() : nullptr;
}

const int64_t *initpro_reduced_weights(const initpro_result *result) {
  const reduced_instance *r = reduced_of(result);
  return r && !r->weights.empty() ? r->weights.data() : nullptr;
}

} // extern "C"

namespace {

// The guards of the library's writes: an outcome, its status and message.
struct write_outcome {
  // An outcome begins as success with no text, and guard changes it only when it says no.
  initpro_status status = INITPRO_OK;
  std::string text;
};

// The kinds of initpro_output, by its value; nullptr for any other int.
const output_kind *kind_of(int kind) {
  switch (kind) {
  case INITPRO_OUTPUT_SOLUTION:
    return &solution_output;
  case INITPRO_OUTPUT_REDUCED:
    return &reduced_output;
  case INITPRO_OUTPUT_TABLE:
    return &table_output;
  case INITPRO_OUTPUT_PROOF:
    return &proof_output;
  }
  return nullptr;
}

// Checks path as an output of kind for a run whose input is instance, as
// the tool checks its outputs; *outcome says why not.
bool guard(const char *path, const output_kind &kind, const file_identity &instance,
           unsigned flags, write_outcome *outcome) {
  if (flags & ~(INITPRO_WRITE_FORCE | INITPRO_WRITE_BY_SUFFIX)) {
    *outcome = {INITPRO_BAD_ARGUMENT, "unknown flags: the flags are 0, "
                                      "INITPRO_WRITE_FORCE and INITPRO_WRITE_BY_SUFFIX"};
    return false;
  }
  if (!path) {
    *outcome = {INITPRO_BAD_ARGUMENT, "no path: the path is NULL"};
    return false;
  }
  if (std::strcmp(path, "-") == 0) {
    *outcome = {INITPRO_BAD_ARGUMENT,
                "'-' names standard output, which the library does not write"};
    return false;
  }
  const planned_output out{path, &kind};
  // Forcing does not skip this check: the flag is handed to it and the verdict still decides. An
  // output that names the run's input gets a status of its own, and other refusals share
  // INITPRO_REFUSED.
  const output_check check =
      check_outputs(instance, &out, 1, flags & INITPRO_WRITE_FORCE, library_policy);
  if (check.verdict == output_check::allowed)
    return true;
  *outcome = {check.verdict == output_check::names_input ? INITPRO_NAMES_INPUT
                                                         : INITPRO_REFUSED,
              check.message};
  return false;
}

// What the owner of kind is for a write with flags: none when forced.
const output_owner *owner_for(const output_kind &kind, unsigned flags) {
  return flags & INITPRO_WRITE_FORCE ? nullptr : &kind.owner;
}

// Runs write() (a writer of initPro/writer.h, true or false with a message)
// after the guard, and stores the outcome; a refusal found only by the
// writer's second look is INITPRO_REFUSED too.
template <class Write>
initpro_status guarded_write(const char *path, const output_kind &kind,
                             const file_identity &instance, unsigned flags, Write write,
                             char *message, size_t size) {
  // The guard, the writer and the building of messages all run inside this try, since an exception
  // must not cross into a C caller. Each way out stores a message and returns a status.
  try {
    write_outcome outcome;
    if (guard(path, kind, instance, flags, &outcome)) {
      std::string text;
      if (!write(owner_for(kind, flags), &text)) {
        // The writer reports failure as text only, so is_refusal has to tell a refusal from a
        // failed write by that text. With INITPRO_WRITE_FORCE a failure is always
        // INITPRO_CANNOT_WRITE.
        const bool refused = !(flags & INITPRO_WRITE_FORCE) && is_refusal(text);
        outcome = {refused ? INITPRO_REFUSED : INITPRO_CANNOT_WRITE, text};
      }
    }
    // After a success the text is empty, so the caller's buffer becomes an empty string and does
    // not keep an older message.
    store_message(outcome.text, message, size);
    return outcome.status;
  } catch (const std::bad_alloc &) {
    store_message(out_of_memory_text, message, size);
    return INITPRO_OUT_OF_MEMORY;
  } catch (...) {
    store_message("the write ended in no known outcome", message, size);
    return INITPRO_INTERNAL_ERROR;
  }
}

// Stores a failure of the arguments before anything is checked.
initpro_status refuse_call(const char *text, char *message, size_t size) {
  store_message(text, message, size);
  return INITPRO_BAD_ARGUMENT;
}

// Writes size bytes at data to path as an output of kind, under the guards,
// compressed as the path's suffix asks with INITPRO_WRITE_BY_SUFFIX.
initpro_status write_bytes(const char *path, const output_kind &kind,
                           const file_identity &instance, const void *data, size_t size,
                           unsigned flags, char *message, size_t message_size) {
  const bool by_suffix = flags & INITPRO_WRITE_BY_SUFFIX;
  // A null path skips this test and is reported by guard. A suffix found here ends the call as a
  // bad argument before the path is checked or written.
  if (const char *suffix =
          by_suffix && path ? unwritten_compression_suffix(path) : nullptr)
    return refuse_call(
        ("the path '" + std::string(path) + "' " + unwritten_compression_reason(suffix))
            .c_str(),
        message, message_size);
  return guarded_write(
      path, kind, instance, flags,
      [&](const output_owner *owner, std::string *error) {
        return output_bytes(data, size, path, kind, by_suffix, owner, library_policy,
                            error);
      },
      message, message_size);
}

} // namespace

extern "C" {

initpro_status initpro_result_write_reduced_with(const initpro_result *result,
                                                 const char *path, unsigned flags,
                                                 char *message, size_t size) {
  const reduced_instance *r = reduced_of(result);
  if (!r)
    return refuse_call("no reduced instance: propagate with INITPRO_KEEP_REDUCED",
                       message, size);
  // Tested whatever the flags are, whereas write_bytes looks at the suffix only with
  // INITPRO_WRITE_BY_SUFFIX. A null path is again left to guard.
  if (const char *suffix = path ? unwritten_compression_suffix(path) : nullptr)
    return refuse_call(
        ("the path '" + std::string(path) + "' " + unwritten_compression_reason(suffix))
            .c_str(),
        message, size);
  return guarded_write(
      path, reduced_output, result->instance, flags,
      [r, path](const output_owner *owner, std::string *error) {
        return output_reduced_instance(*r, path, owner, library_policy, error);
      },
      message, size);
}

initpro_status initpro_result_write_reduced(const initpro_result *result,
                                            const char *path, char *message,
                                            size_t size) {
  return initpro_result_write_reduced_with(result, path, 0, message, size);
}

initpro_status initpro_result_write_solution(const initpro_result *result,
                                             const char *path, int64_t seconds,
                                             unsigned flags, char *message, size_t size) {
  if (failed(result))
    return refuse_call("no values: the result is a failure", message, size);
  if (seconds < 0)
    return refuse_call("the seconds are negative", message, size);
  return guarded_write(
      path, solution_output, result->instance, flags,
      [result, path, seconds](const output_owner *owner, std::string *error) {
        return output_solution_values(result->values.data(),
                                      int32_t(result->values.size()), seconds, path,
                                      owner, library_policy, error);
      },
      message, size);
}

initpro_status initpro_check_output(const char *path, int kind, unsigned flags,
                                    char *message, size_t size) {
  const output_kind *k = kind_of(kind);
  if (!k)
    return refuse_call("unknown output kind", message, size);
  try {
    write_outcome outcome;
    // The returned bool is not needed, as outcome holds the same answer. No run is involved, so a
    // default identity takes the place of an input's. Nothing is reserved by this check, and the
    // write functions make it again themselves.
    guard(path, *k, file_identity{}, flags, &outcome);
    store_message(outcome.text, message, size);
    return outcome.status;
  } catch (const std::bad_alloc &) {
    store_message(out_of_memory_text, message, size);
    return INITPRO_OUT_OF_MEMORY;
  }
}

initpro_status initpro_write_output(const char *path, int kind, const void *data,
                                    size_t data_size, unsigned flags, char *message,
                                    size_t size) {
  const output_kind *k = kind_of(kind);
  if (!k)
    return refuse_call("unknown output kind", message, size);
  if (!data && data_size > 0)
    return refuse_call("no data: the data pointer is NULL", message, size);
  // Null data with size 0 is a valid empty output, so a real pointer is put in its place before it
  // is passed on.
  return write_bytes(path, *k, file_identity{}, data_size ? data : "", data_size, flags,
                     message, size);
}

const void *initpro_result_proof(const initpro_result *result, size_t *size) {
  // has_proof decides, not the size, because a proof that is held may be empty. The size is set to
  // 0 when there is none, so the caller's variable is defined either way.
  const bool held = !failed(result) && result->has_proof;
  if (size)
    *size = held ? result->proof.size() : 0;
  return held ? result->proof.data() : nullptr;
}

const char *initpro_result_hash(const initpro_result *result) {
  return failed(result) ? "" : result->stats.hash.c_str();
}

int initpro_result_proof_refutes(const initpro_result *result) {
  return !failed(result) && result->has_proof && result->proof_refutes;
}

initpro_status initpro_result_write_proof(const initpro_result *result, const char *path,
                                          unsigned flags, char *message, size_t size) {
  // A result that succeeded without a proof may say why in no_proof, and that reason is preferred.
  // Otherwise the message names the flag to ask with. failed() comes first in both tests, so a
  // null result is not dereferenced.
  if (failed(result) || !result->has_proof)
    return refuse_call(failed(result) || result->no_proof.empty()
                           ? "no proof: propagate with an INITPRO_KEEP_PROOF_ flag"
                           : result->no_proof.c_str(),
                       message, size);
  // A proof is always compressed as its path's suffix asks. The flag is only added to the
  // caller's, so unknown bits still reach guard and are refused there.
  return write_bytes(path, proof_output, result->instance, result->proof.data(),
                     result->proof.size(), flags | INITPRO_WRITE_BY_SUFFIX, message,
                     size);
}

size_t initpro_reduced_info_of(const initpro_result *result, initpro_reduced_info *info,
                               size_t info_size) {
  const reduced_instance *r = reduced_of(result);
  if (!r || !info)
    return 0;
  const reduced_header &h = r->header;
  // The values are matched to members by position, so their order has to follow the declaration of
  // initpro_reduced_info. The source points into the result and ends with it.
  const initpro_reduced_info all{instance_kind_name(h.kind),
                                 h.source.c_str(),
                                 h.top,
                                 h.top_declared,
                                 h.variables,
                                 h.set,
                                 h.conflicting,
                                 h.open,
                                 h.clauses_read,
                                 h.literals_read};
  // A shorter struct receives only its leading members, as with the stats.
  // initpro_result_from_reduced does not accept such a shortened struct back, since it wants the
  // full size.
  const size_t n = std::min(info_size, sizeof all);
  std::memcpy(info, &all, n);
  return n;
}

initpro_result *initpro_result_from_reduced(const initpro_reduced_info *info,
                                            size_t info_size, const int32_t *literals,
                                            size_t literal_count, const int64_t *starts,
                                            const int64_t *weights, size_t clauses) {
  try {
    // Everything is checked before the first copy, so the lines below can rely on the counts, the
    // order of the starts and the range of the literals.
    const char *const wrong = reduced_parts_wrong(
        info, info_size, literals, literal_count, starts, weights, clauses);
    if (wrong)
      return failed_result(INITPRO_BAD_ARGUMENT, wrong);
    // Until release() at the end the pointer owns the result, so an exception from one of the
    // copies below frees it.
    std::unique_ptr<initpro_result> result(new initpro_result);
    auto r = std::make_unique<reduced_instance>();
    reduced_header &h = r->header;
    // The optional cannot be empty here: reduced_parts_wrong has already refused a kind without a
    // match.
    h.kind = *kind_named(info->kind);
    h.variables = info->variables;
    h.top = info->top;
    h.top_declared = info->top_declared != 0;
    h.source = info->source ? info->source : "";
    h.set = info->set;
    h.conflicting = info->conflicting;
    h.open = info->open;
    h.clauses_read = info->clauses_read;
    h.literals_read = info->literals_read;
    // The info has no fields for these two, so they come from the array sizes. The figures for
    // what was read are the caller's, and were only checked to be no smaller.
    h.clauses = int64_t(clauses);
    h.literals = literal_count;
    // The arrays are copied, so the caller may free its own after the call. starts brings one
    // entry more than there are clauses, its last being the literal count.
    r->literals.assign(literals, literals + literal_count);
    r->starts.assign(starts, starts + clauses + 1);
    r->weights.assign(weights, weights + clauses);
    for (size_t k = 0; k < literal_count; k++)
      h.largest_variable = std::max(h.largest_variable, std::abs(literals[k]));
    for (size_t i = 0; i < clauses; i++) {
      // Each comparison adds 0 or 1. With starts 0, 2, 2, 5 only the middle clause has equal ends,
      // so one empty clause is counted.
      h.empty_clauses += starts[i + 1] == starts[i];
      h.hard_clauses += weights[i] == INITPRO_HARD;
    }
    // Comes after the loops, as it is given the header with its tallies complete. The values are
    // not filled in by this function, only the stats and the reduced instance.
    count_reduced(result->stats, h);
    result->reduced = std::move(r);
    return result.release();
  } catch (const std::bad_alloc &) {
    return failed_result(INITPRO_OUT_OF_MEMORY, "out of memory (the reduced instance)");
  } catch (...) {
    return failed_result(INITPRO_INTERNAL_ERROR, "the reduced instance ended in no known "
                                                 "outcome");
  }
}

initpro_builder *initpro_builder_new(void) {
  // Returns null when memory runs out. The other builder functions accept that null: adding or
  // propagating gives INITPRO_BAD_ARGUMENT, counting gives 0 and freeing does nothing.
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
  // The error number is passed on only for a file that could not be opened; with any other status,
  // or no result, the answer is 0.
  return result && result->status == INITPRO_CANNOT_OPEN ? result->error_number : 0;
}

void initpro_cancel(void) {
  cancel_call();
}

const char *initpro_version(void) {
  return INITPRO_VERSION;
}

} // extern "C"
