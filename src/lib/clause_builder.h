// The clause builder of the C API: an instance handed over clause by clause.
//
// The builder writes the clauses as the 2022-format text that lists them in
// the order they were added ('h' for a hard clause, else the weight, then the
// literals and 0, one clause a line), and the reader reads that text as it
// reads a file. So an instance built clause by clause gives what the tool
// gives on the same file, by construction, and every rule and message of the
// reader applies to it unchanged; the text costs about the bytes of the file.
// The builder touches no table: it belongs to its caller until propagated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/initpro.h"

struct initpro_builder {
  std::string text; // the instance so far, one clause a line
  size_t clauses = 0;
  // The first failure of add, which sticks.
  initpro_status failure = INITPRO_OK;
  std::string failure_message;

  // Appends a clause, or records why it cannot be (a null lits with a
  // nonzero count, a 0 among the literals, no memory). Never throws.
  initpro_status add(int64_t weight, const int32_t *lits, size_t count) noexcept;
};

// The name that messages give a builder's instance.
extern const char *const builder_name;
