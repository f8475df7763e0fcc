// Helper threads with a stack of a size chosen for their work.
//
// std::thread gives every thread the process's default stack: 8 MiB of
// address space on Linux (the stack limit, as ulimit -s sets it), reserved
// whole whatever the thread uses. The tool's helper threads (the follower,
// the second scatter thread, the second part's reader, the read-ahead of a
// decoder) need a small part of that, and under an address-space limit
// (ulimit -v) their reservations would be most of what a small run needs.
// stack_thread starts a thread with the stack it is asked for, through
// pthread attributes. A thread that cannot be had is reported, never thrown:
// each caller then does the work on its own thread. Nothing here prints or
// exits.
#pragma once

#include <cstddef>
#include <functional>
#include <pthread.h>

// The sanitizers' instrumentation takes several times the stack of the plain
// code (redzones around every local array, bigger frames).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t stack_scale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t stack_scale = 4;
#else
constexpr size_t stack_scale = 1;
#endif
#else
constexpr size_t stack_scale = 1;
#endif

// A thread that counts, scatters or faults in pages: a few frames of plain
// loops.
constexpr size_t loop_stack_bytes = (size_t(256) << 10) * stack_scale;
// A thread that reads: the reader, a decoder library's frames, and the
// 64 KiB scratch buffer of a source drained to its end.
constexpr size_t reader_stack_bytes = (size_t(1) << 20) * stack_scale;

// How many CPUs this process may run on (its affinity mask, as taskset or a
// cgroup's cpuset sets it); 1 when that cannot be told.
int usable_cpus() noexcept;

class stack_thread {
public:
  stack_thread() = default;
  // Waits for the thread, if one was started and not yet joined.
  ~stack_thread();
  stack_thread(const stack_thread &) = delete;
  stack_thread &operator=(const stack_thread &) = delete;

  // Starts work() on a new thread whose stack holds stack_bytes (rounded up
  // to what the system allows). False, with nothing started, when no thread
  // can be had (a process limit, no memory for its stack); never throws. An
  // exception that leaves work() ends the process, as with std::thread.
  bool start(size_t stack_bytes, std::function<void()> work) noexcept;
  bool joinable() const { return running_; }
  // Waits for the thread to end; it must have been started.
  void join();
  // How many threads, of every stack_thread, were started and not yet
  // joined: between two instances none, since each work waits for its
  // helpers. A thread that is never joined keeps its stack.
  static long running();

private:
  pthread_t thread_{};
  bool running_ = false;
};
