// The statistics of a run, as --stats prints them: what the reader found,
// the values propagation left and the seconds of each phase, and what they
// tell of a plain instance that is unsatisfiable. Gathered from the tables
// once propagation is done. The fields are those of stats_fields.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "initPro/reader.h"
#include "initPro/stats_fields.h"
#include "output/reduced_instance.h"

// A figure's value before it is gathered: -1, "not formed", for a
// when_reduced or when_proved one, 0 (or "") for the others.
template <class T> T unset_figure(stats_reach reach) {
  if constexpr (std::is_arithmetic_v<T>)
    return reach == stats_reach::when_reduced || reach == stats_reach::when_proved ? T(-1)
                                                                                   : T(0);
  else
    return T();
}

struct run_stats {
#define INITPRO_RUN_STATS_MEMBER(type, name, line, reach)                                \
  type name = unset_figure<type>(stats_reach::reach);
  INITPRO_STATS(INITPRO_RUN_STATS_MEMBER)
#undef INITPRO_RUN_STATS_MEMBER
  // Where the unsatisfiability warning points, and no figure of its own:
  int32_t first_conflicting = 0; // the least conflicting variable; 0: none
  int32_t first_no_live = -1;    // the first clause counted in no_live; -1: none
};

// The statistics of the instance in the tables, which report describes.
run_stats gather_stats(const read_report &report, double propagate_seconds,
                       double write_seconds);

// Sets the figures of the reduced instance that header describes, once it
// is formed (--reduced, INITPRO_KEEP_REDUCED).
void count_reduced(run_stats &stats, const reduced_header &header);

// The warning that the plain ("p cnf") instance that report and stats
// describe is unsatisfiable, "NAME:LINE: the instance is unsatisfiable: WHY"
// or "NAME: ...", with the first reason of these: an empty clause read, a
// variable that propagation implies both true and false, a clause that it
// falsifies. "" when there is none, and for a weighted instance, where soft
// clauses of both senses are normal.
std::string refutation_warning(const read_report &report, const run_stats &stats);

// Writes stats as DIMACS comment lines, "c NAME: VALUE"; the reduced
// instance's two lines only where it was formed.
void print_stats(FILE *out, const run_stats &stats);
