/*
 * Checks a clause's arguments before any of it is written, then appends it as one line. Running
 * out of memory midway cuts the text back, so the text holds as many lines as the clause count
 * says.
 */
#include "lib/clause_builder.h"

#include <charconv>

#include "output/quoted.h"

const char *const builder_name = "<clauses>";

namespace {

template <class T> void append_number(std::string &text, T n) {
  // The longest value, INT64_MIN, takes 20 characters, so to_chars cannot run out of room here.
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, n);
  text.append(digits, end.ptr);
}

} // namespace

initpro_status initpro_builder::add(int64_t weight, const int32_t *lits,
                                    size_t count) noexcept {
  if (failure != INITPRO_OK)
    return failure;
  // Shrinking back to this length in the handler allocates nothing, so it cannot throw out of this
  // noexcept function.
  const size_t before = text.size();
  try {
    auto reject = [&](const std::string &what) {
      failure_message = "clause " + std::to_string(clauses + 1) + ": " + what;
      return failure = INITPRO_BAD_ARGUMENT;
    };
    if (!lits && count > 0)
      return reject(counted(count, "literal") + ", but no array of " +
                    (count == 1 ? "it" : "them"));
    // A 0 written out would end the clause early: 1, 0, 2 would become "1 0 2 0".
    for (size_t k = 0; k < count; k++)
      if (lits[k] == 0)
        return reject("literal " + std::to_string(k + 1) + " of " +
                      std::to_string(count) +
                      " is 0, which is no literal: a clause ends with its count");
    if (weight == INITPRO_HARD)
      text += 'h';
    else
      append_number(text, weight);
    for (size_t k = 0; k < count; k++) {
      text += ' ';
      append_number(text, lits[k]);
    }
    // Weight 5 with literals 1 and -2 gives "5 1 -2 0"; a hard clause of count 0 gives "h 0".
    text += " 0\n";
    clauses++;
    return INITPRO_OK;
  } catch (...) {
    // Only memory can run out here. The clause is taken whole or not at all.
    text.resize(before);
    failure = INITPRO_OUT_OF_MEMORY;
    try {
      failure_message =
          "out of memory while adding clause " + std::to_string(clauses + 1);
    } catch (...) {
      // Building the message may itself run out of memory; the status is already set, so the
      // failure sticks with an empty message.
      failure_message.clear();
    }
    return failure;
  }
}
