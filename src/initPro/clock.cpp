/*
 * Measures CPU time as the difference between two times() readings held in file-local structs, so
 * take_start_snapshot must run before get_runtime.
 */
#include "initPro/clock.h"

#include <sys/times.h>
#include <unistd.h>

int32_t process_time = 0;

namespace {
struct tms start;
struct tms stop;
} // namespace

void take_start_snapshot() {
  times(&start);
}

double get_runtime() {
  times(&stop);
  int64_t ticks = (int64_t(stop.tms_utime) - int64_t(start.tms_utime)) +
                  (int64_t(stop.tms_stime) - int64_t(start.tms_stime));
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
