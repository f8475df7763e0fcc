#include "lists/follower.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "state/memory.h"
#include "system/stack_thread.h"

namespace {

// Below this many literals a thread costs more than it saves.
constexpr uint64_t followed_literals = uint64_t(1) << 22;
// The follower hears of the reader's progress every this many codes.
constexpr uint64_t publish_step = uint64_t(1) << 16;
// How far ahead of the reader the follower faults in code pages.
constexpr uint64_t fault_ahead_codes = uint64_t(2) << 20;

// Counts the codes behind the reader and faults in the pages the reader will
// write next. The code arena may move only while the follower is between
// chunks: the arena holds it for that (arena_watcher).
class occurrence_follower final : public arena_watcher {
public:
  // False when no thread can be had.
  bool start(int64_t clauses, const list_options &options) {
    // A follower may have run for an earlier instance: start from nothing.
    clauses_ = clauses;
    options_ = options;
    published_ = counted_ = 0;
    busy_ = held_ = finishing_ = false;
    return thread_.start(loop_stack_bytes, [this] { run(); });
  }
  bool active() const { return thread_.joinable(); }

  void stored(uint64_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    published_ = size;
    wake_.notify_one();
  }
  void hold() override {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    idle_.wait(lock, [this] { return !busy_; });
  }
  void resume() override {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    wake_.notify_one();
  }

  // Counts what is published and ends the thread. Returns how far it counted.
  uint64_t finish(uint64_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      published_ = size;
      finishing_ = true;
      wake_.notify_one();
    }
    thread_.join();
    return counted_;
  }

private:
  void run() {
    bool faulting = true;
    if (clauses_ > 0)
      faulting = fault_in(clause_lit, uint64_t(clauses_) * sizeof(clause_live)) &&
                 (!problem_weighted ||
                  fault_in(clause_weight_word, uint64_t(clauses_) * sizeof(int32_t)));
    for (;;) {
      const unsigned char *codes;
      uint64_t from, to, capacity;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock,
                   [this] { return !held_ && (published_ > counted_ || finishing_); });
        if (published_ == counted_ && finishing_)
          return;
        busy_ = true;
        codes = clause_codes.data();
        capacity = clause_codes.capacity();
        from = counted_;
        to = published_;
      }
      if (faulting) {
        const uint64_t ahead = std::min(capacity, to + fault_ahead_codes);
        faulting = fault_in(const_cast<unsigned char *>(codes) + to * code_bytes,
                            (ahead - std::min(ahead, to)) * code_bytes);
        if (faulting)
          fault_in_occurrence_arena(from, to, clauses_, options_);
      }
      count_codes(occurrence_counts(), codes, from, to);
      std::lock_guard<std::mutex> lock(mutex_);
      counted_ = to;
      busy_ = false;
      idle_.notify_all();
    }
  }

  stack_thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_; // progress, finish or resume
  std::condition_variable idle_; // the follower left a chunk
  uint64_t published_ = 0;
  uint64_t counted_ = 0;
  bool busy_ = false;
  bool held_ = false;
  bool finishing_ = false;
  int64_t clauses_ = 0;
  list_options options_;
};

occurrence_follower follower;

} // namespace

void start_follower(uint64_t expected_literals, int64_t clauses,
                    const list_options &options) {
  if (expected_literals < followed_literals || follower.active())
    return;
  // A stable reservation lets the follower read the codes while the reader
  // adds more; without one, everything still works with the arena growing.
  if (clause_codes.reserve(expected_literals))
    reserve_occurrence_arena(expected_literals);
  if (follower.start(clauses, options))
    clause_codes.watch(&follower, publish_step);
}

bool follower_counts() {
  return follower.active();
}

void finish_follower() {
  if (!follower.active())
    return;
  clause_codes.watch(nullptr, 0);
  const uint64_t size = clause_codes.size();
  count_codes(occurrence_counts(), clause_codes.data(), follower.finish(size), size);
}
