// The process CPU clock.
//
// The solution file starts with the CPU seconds (user plus system time of this
// process, never of its children) from the start snapshot, taken first thing
// in the run, to the stop snapshot, taken when the solution file is open.
#pragma once

#include <chrono>
#include <cstdint>

void take_start_snapshot();

// Takes the stop snapshot and returns the CPU seconds elapsed since start.
double get_runtime();

// The whole seconds that the writer puts first in the solution file.
extern int32_t process_time;

// Wall-clock seconds of one phase, for --stats; started when made.
struct phase_timer {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
        .count();
  }
};
