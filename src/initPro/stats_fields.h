// The statistics' fields, each declared once: the one list from which the
// tool's run_stats and --stats lines (stats.h), the library's copy into
// initpro_stats and the check of that struct's layout (lib/api.cpp), the
// Python Result.stats dict (python/initpro_module.cpp) and the tests are all
// made. A new figure is one line here; initpro_stats, whose layout is the
// library's ABI, is spelled out in initpro.h and checked against this list at
// compile time, so adding a shared figure there too is the one other step.
// That struct only grows at its end, so a new shared figure comes after the
// last one here.
//
// Each entry is X(type, name, line, reach), in the order --stats prints them:
//   type   its type in run_stats; the C type is the same, but for a
//          std::string, which initpro_stats holds as a const char *
//   name   its name in run_stats, in initpro_stats and in Result.stats
//   line   its --stats line, "c LINE: VALUE"
//   reach  everywhere    the tool, the library and Python
//          tool_only     the tool's --stats only
//          when_reduced  everywhere, but only where the reduced instance was
//                        formed: -1 otherwise, and then not printed by --stats
//                        nor put in Result.stats
//          when_proved   the tool's --stats, only where a proof was written
//                        (-1 otherwise): its unit lemmas, and 1 when it holds
//                        the empty clause, else 0
//          when_hashed   the tool's --stats, only where --hash asked for the
//                        instance hash (empty otherwise): its hex digits, or
//                        "none" for a weighted instance, which has none (the
//                        library and Python give it apart, as
//                        initpro_result_hash and Result.hash)
// Of the figures: kind is "cnf", "wcnf" or "wcnf 2022", then ", xz
// compressed" or the like; clauses are those declared, or those held by a
// file without a header, of which clauses_read the file holds and
// missing_clauses it does not (the input ended before them); empty_clauses
// were read with no literal at all; no_live counts the clauses read that are
// left with no live literal, falsified; the seconds are wall seconds.
//
// This header is the list, its enum and one rule, with the standard headers
// they need, so that the Python module, which otherwise sees only the C API,
// can include it.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

enum class stats_reach { everywhere, tool_only, when_reduced, when_proved, when_hashed };

#define INITPRO_STATS(X)                                                                 \
  X(std::string, kind, "kind", everywhere)                                               \
  X(int32_t, variables, "variables", everywhere)                                         \
  X(int32_t, clauses, "clauses", everywhere)                                             \
  X(int32_t, clauses_read, "clauses read", tool_only)                                    \
  X(int32_t, missing_clauses, "clauses missing from the file", tool_only)                \
  X(uint64_t, literals, "literals", everywhere)                                          \
  X(int64_t, unit_clauses, "one-literal clauses", everywhere)                            \
  X(int64_t, empty_clauses, "empty clauses read", everywhere)                            \
  X(int64_t, set_true, "variables set true", everywhere)                                 \
  X(int64_t, set_false, "variables set false", everywhere)                               \
  X(int64_t, conflicting, "variables conflicting", everywhere)                           \
  X(int64_t, open, "variables open", everywhere)                                         \
  X(int64_t, satisfied, "clauses deleted as satisfied", everywhere)                      \
  X(int64_t, no_live, "clauses left with no live literal", everywhere)                   \
  X(double, read_seconds, "read seconds", everywhere)                                    \
  X(double, occurrence_seconds, "occurrences seconds", everywhere)                       \
  X(double, propagate_seconds, "propagate seconds", everywhere)                          \
  X(double, write_seconds, "write seconds", tool_only)                                   \
  X(int64_t, reduced_clauses, "reduced instance clauses", when_reduced)                  \
  X(int64_t, reduced_literals, "reduced instance literals", when_reduced)                \
  X(int64_t, proof_lemmas, "proof unit lemmas", when_proved)                             \
  X(int64_t, proof_refutes, "proof refutes the instance", when_proved)                   \
  X(std::string, hash, "hash", when_hashed)

// code, for a field of reach that the library and Python have; nothing for a
// tool_only one (initpro_stats has no member of that name).
#define INITPRO_STATS_SHARED(reach, code) INITPRO_STATS_SHARED_##reach(code)
#define INITPRO_STATS_SHARED_everywhere(code) code
#define INITPRO_STATS_SHARED_tool_only(code)
#define INITPRO_STATS_SHARED_when_reduced(code) code
#define INITPRO_STATS_SHARED_when_proved(code)
#define INITPRO_STATS_SHARED_when_hashed(code)

// Whether a figure of reach with value is shown, by --stats and in
// Result.stats: a when_reduced one only where the reduced instance was formed
// (it is -1 otherwise), a when_hashed one only where it was asked for.
template <class T> bool figure_shown(const T &value, stats_reach reach) {
  if constexpr (std::is_arithmetic_v<T>)
    return (reach != stats_reach::when_reduced && reach != stats_reach::when_proved) ||
           value >= 0;
  else if constexpr (std::is_same_v<T, std::string>)
    return reach != stats_reach::when_hashed || !value.empty();
  else
    return true;
}
