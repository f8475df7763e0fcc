// The proof of what propagation found in a plain CNF: a clausal trace that
// a DRAT or LRAT checker verifies against the instance file.
//
// Each literal that propagation fixes is a unit lemma, in the order it was
// fixed (propagation_log, state/unit_queue.h). Each is reverse-unit-
// propagation true where it stands: the clause that made it unit has every
// other literal false by earlier lemmas. At the first conflict that unit
// propagation proves (a variable reported in both senses by clauses whose
// other literals are all false), the empty clause follows and the trace
// ends. A report against a variable's sense that no such clause backs (a
// clause that holds the variable in both senses) proves nothing and adds no
// line. With the reduced instance, the trace then adds every reduced clause
// that lost false literals and deletes its original, and deletes every
// satisfied clause but a unit's own, so that the checker is left holding the
// units and the reduced instance (and each input unit clause that a lemma
// repeats; a reduced clause that holds a variable in both senses, true
// whatever the values, stays as its original): a solver's proof of the
// reduced instance, appended, is a proof about the input. Lemmas never delete a unit, and
// a reason is deleted only after its unit.
//
// The formats, as the checkers read them:
//   drat    "L 0" lemmas, "d L1 L2 0" deletions, "0" the empty clause
//   binary  binary DRAT: 'a' or 'd', then each literal 2*var + (negative)
//           as a little-endian base-128 number, then a 0 byte
//   lrat    "ID L 0 HINTS 0" lemmas, "ID d IDS 0" deletions; the input's
//           clauses are 1 to C in file order, the lemmas C + 1 on; the
//           hints of a lemma are the units that falsify its reason's other
//           literals, then the reason
// Only the LRAT trace needs the reasons' literals; it reads them from the
// clauses as read, as every trace does for the reduced instance. Nothing
// here prints or exits.
#pragma once

#include <string>
#include <vector>

#include "output/byte_sink.h"
#include "state/unit_queue.h"

enum class proof_format { drat, binary, lrat };

// The format of a name: "drat", "binary" or "lrat"; false for any other.
bool proof_format_of(const std::string &name, proof_format *format);

// What a trace came to.
struct proof_summary {
  int64_t lemmas = 0;   // unit lemmas
  bool refuted = false; // the trace holds the empty clause
  int64_t added = 0;    // reduced clauses added
  int64_t deleted = 0;  // clauses deleted
};

// Writes the trace of the tables, as log says propagation went, into sink.
// The clauses as read must be kept (list_options::keep_clauses) and the
// instance a plain CNF. With reduced, the trace goes on to the reduced
// instance unless it is refuted first. False with *error (the sink's, or
// "the trace cannot be made: ..." for a log that does not fit the tables).
bool write_proof(const std::vector<propagation_event> &log, proof_format format,
                 bool reduced, byte_sink &sink, proof_summary *summary,
                 std::string *error);
