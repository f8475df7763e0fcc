#include "input/cancel.h"

#include <atomic>

namespace {

// Cancels requested so far. Lock-free, so that a signal handler may request
// one.
std::atomic<uint64_t> generation{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free,
              "cancel_reads must be async-signal-safe");
// The generation the watched read began at; not_watched when none watches.
constexpr uint64_t not_watched = UINT64_MAX;
std::atomic<uint64_t> watched_since{not_watched};

} // namespace

uint64_t cancel_generation() {
  return generation.load();
}

void cancel_reads() {
  generation.fetch_add(1);
}

void watch_cancel(uint64_t since) {
  watched_since.store(since);
}

void unwatch_cancel() {
  watched_since.store(not_watched);
}

bool cancel_watched() {
  return watched_since.load(std::memory_order_relaxed) != not_watched;
}

bool read_cancelled() {
  const uint64_t since = watched_since.load(std::memory_order_relaxed);
  return since != not_watched && generation.load(std::memory_order_relaxed) != since;
}

const std::string &cancelled_error() {
  static const std::string text = "cancelled";
  return text;
}
