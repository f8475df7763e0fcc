// Reading a large file in two parts at once.
//
// A plain file of known size (input_split admits it) is read by two readers:
// the whole file's reader from the start, and a second_part from a line start
// near the middle, on its own thread, into tables of its own. The first
// reader stops at that line start if it arrives there between clauses; the
// part is then joined on: its clause records and weights are copied after
// the first reader's, its one-literal clauses queued, and its codes and
// counts handed to the list build as a part of their own. If the first reader
// does not stop there between clauses, or the part met anything but a clean
// end of the input, the part is dropped and the first reader reads on alone.
// So every message and value is that of one reader. While one part's reader
// waits for the other, it faults in the pages the join and the list build
// will write first. Nothing here prints or exits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "lists/clause_store.h"
#include "lists/code_arena.h"
#include "lists/input_split.h"
#include "lists/occurrence_lists.h"
#include "lists/read_report.h"
#include "state/state.h"
#include "system/stack_thread.h"

// Where the second part of an input of input_bytes bytes begins: a line start
// after here (the offset the first reader has reached) near split.near or the
// middle; 0 when the input is not to be split.
uint64_t split_point(const input_split &split, uint64_t here, uint64_t input_bytes);

// Reads the second part from source, a line start on, into store: its
// clauses up to the end of the input, at most capacity of them (more is a
// failure), setting held to how many it read, with the outcome and the
// part's counts in report. The grammar's reader does that
// (initPro/dimacs_grammar.h); it is handed in, so that this unit, which the
// reader is built on, includes no reader.
using part_reader = void (*)(byte_source &source, const std::string &name,
                             uint64_t part_bytes, const list_options &lists,
                             const clause_store &store, int32_t capacity, int32_t &held,
                             read_report &report);

class second_part {
public:
  second_part(const std::string &name, uint64_t input_bytes, const list_options &lists,
              part_reader read_part);
  // Gives the part up, if it is still being read, and waits for its thread.
  ~second_part();
  second_part(const second_part &) = delete;
  second_part &operator=(const second_part &) = delete;

  // Starts reading the input from begin, a line start, to its end on another
  // thread; clause_codes and the occurrence arena are reserved for the whole
  // input first. False when that cannot be had: the first reader then reads
  // alone.
  bool start(const input_split &split, uint64_t begin);

  // Called once the first reader has read clauses [0, held) and has stopped
  // between clauses exactly at the part's start (stopped), or has ended
  // without getting there. Waits for the part, then joins it on as clauses
  // [held, held + clauses()) and adds its counts to report, when stopped and
  // the part read cleanly, and report needs no line of the part's (its first
  // empty clause or "-0", where the first part has none); returns false, and
  // drops the part, otherwise.
  // first_codes is how many codes the first reader has stored.
  bool join(bool stopped, int32_t held, uint64_t first_codes, read_report &report);

  // Once joined: the clauses the part holds, and its codes for the list
  // build.
  int32_t clauses() const { return held_; }
  code_parts parts() const;
  // The part's codes, for keeping past the list build.
  code_arena &codes() { return codes_; }

private:
  void read_on_thread();
  bool allocate(int32_t clauses_at_most, bool weighted);
  void fault_in_while_waiting(uint64_t first_codes);
  void queue_units(int32_t first, int32_t n);
  void fault_in_after_reading();

  const std::string &name_;
  const uint64_t input_bytes_;
  const list_options lists_;
  const part_reader read_part_;
  uint64_t begin_ = 0;
  int32_t first_clause_ = 0; // the number of the part's first clause, once joined
  std::unique_ptr<byte_source> source_;

  // The part's tables, clause numbers counting from its first clause.
  clause_live *clauses_ = nullptr; // index [0, capacity_)
  int32_t *weights_ = nullptr;     // index [0, capacity_), for a weighted instance
  uint32_t *counts_ = nullptr;     // occurrences per variable, index [1, num_vars]
  size_t count_bytes_ = 0;         // of the mapping of counts_
  code_arena codes_;               // given back with the part
  int32_t capacity_ = 0;
  int32_t held_ = 0;                        // clauses read
  std::vector<long_clause> longs_;          // as long_clause_counts
  std::vector<heavy_weight> heavy_weights_; // as heavy_clause_weights
  read_report report_; // the part's outcome; its counters count the part

  std::atomic<bool> abandon_{false};    // set when the part will not be used
  std::atomic<bool> done_{false};       // set by the part's thread once it is read
  std::atomic<bool> first_done_{false}; // set once the first reader stops
  stack_thread thread_;
};
