#include "output/guarded_output.h"

#include <cstring>

#include "output/quoted.h"
#include "output/reduced_writer.h"

namespace {

// The first bytes of a table that initpro-batch writes: its CSV header row,
// or the first key of a JSON line, with or without the blank that Python's
// json module puts after the colon.
const char *const table_starts[] = {"path,outcome,message,", "{\"path\": ", "{\"path\":"};

bool starts_table(const std::string &head, bool) {
  for (const char *start : table_starts)
    if (head.compare(0, std::strlen(start), start) == 0)
      return true;
  return false;
}

constexpr uint64_t table_head_bytes = 64;

// How much of a file's text the trace owner looks at, once decoded.
constexpr size_t trace_look = 4096;

// Whether text, the start of a file (all of it when whole), reads as a
// clausal trace as initPro writes them: DRAT or LRAT lines of integers and
// "d", at least one of them whole and ended by 0; or binary DRAT records,
// 'a' or 'd' and base-128 literals up to a 0 byte, at least one whole. A
// solution line, with no line break, is no trace.
bool reads_as_trace(const std::string &text, bool whole) {
  if (text.empty())
    return false;
  bool text_only = true;
  for (const char ch : text)
    text_only &= (ch >= '0' && ch <= '9') || ch == ' ' || ch == '-' || ch == 'd' ||
                 ch == '\n' || ch == '\r';
  if (text_only) {
    bool ended = false;
    size_t start = 0;
    for (size_t eol; (eol = text.find('\n', start)) != std::string::npos;
         start = eol + 1) {
      size_t end = eol;
      while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\r'))
        end--;
      if (end == start)
        continue;
      // The line's last token is 0.
      if (text[end - 1] != '0' || (end - 1 > start && text[end - 2] != ' '))
        return false;
      ended = true;
    }
    return ended && (start == text.size() || !whole || text.back() == '\n');
  }
  size_t i = 0, records = 0;
  while (i < text.size()) {
    if (text[i] != 'a' && text[i] != 'd')
      return false;
    for (i++; i < text.size() && text[i] != '\0'; i++) {
    }
    if (i == text.size())
      return !whole && records > 0;
    i++;
    records++;
  }
  return records > 0;
}

bool head_holds_trace(const std::string &head, bool whole) {
  bool ended = false;
  const std::string text = decoded_prefix(head, trace_look, &ended);
  return reads_as_trace(text, whole && ended);
}

const output_owner reduced_owner = {
    "a reduced instance that initPro wrote", false, reduced_head_bytes,
    [](const std::string &head, bool) { return head_holds_reduced_instance(head); }};

const output_owner table_owner = {"a table that initpro-batch wrote", true,
                                  table_head_bytes, starts_table};

const output_owner trace_owner = {"a clausal trace (DRAT or LRAT)", true,
                                  reduced_head_bytes, head_holds_trace};

} // namespace

const output_kind solution_output = {"solution", "the solution file", solution_owner};
const output_kind reduced_output = {"reduced instance", "the reduced instance file",
                                    reduced_owner};
const output_kind table_output = {"table", "the table", table_owner};
const output_kind proof_output = {"proof", "the proof file", trace_owner};

std::string output_name(const char *path) {
  return std::strcmp(path, "-") == 0 ? "<stdout>" : shown_path(path);
}

output_check check_outputs(const file_identity &input, const planned_output *outputs,
                           size_t count, bool force, const write_policy &policy) {
  output_check check;
  const auto found = [&check](output_check::verdict_t verdict, std::string message) {
    check.verdict = verdict;
    check.message = std::move(message);
    return check;
  };
  for (size_t i = 0; i < count; i++) {
    const planned_output &out = outputs[i];
    if (names_input(input, out.path))
      return found(output_check::names_input,
                   output_name(out.path) + ": the " + out.kind->name +
                       " path names the instance file, which the " + out.kind->name +
                       " would overwrite");
  }
  for (size_t i = 0; i < count; i++)
    for (size_t j = i + 1; j < count; j++) {
      const planned_output &a = outputs[i], &b = outputs[j];
      if (is_standard_output(a.path) && is_standard_output(b.path))
        return found(output_check::both_standard_output,
                     std::string("the ") + a.kind->name + " and the " + b.kind->name +
                         " cannot both go to standard output");
      if (names_same_file(a.path, b.path))
        return found(output_check::same_file,
                     output_name(b.path) + ": the " + b.kind->name + " path names the " +
                         a.kind->name + " file: the two outputs need two files");
    }
  if (force)
    return check;
  for (size_t i = 0; i < count; i++) {
    const planned_output &out = outputs[i];
    std::string refusal;
    if (!may_replace(out.path, out.kind->owner, policy.force_hint, &refusal))
      return found(output_check::kept, output_name(out.path) + ": " + refusal);
  }
  return check;
}
