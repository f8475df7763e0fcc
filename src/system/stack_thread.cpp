/*
 * Runs a caller's function on a pthread with a chosen stack size. start hands a heap copy of the
 * function to run_work and raises a process-wide count, which join lowers. running_ pairs each
 * successful start with one join, made by the destructor if need be.
 */
#include "system/stack_thread.h"

#include <atomic>
#include <cassert>
#include <exception>
#include <limits.h>
#include <memory>
#include <new>
#include <sched.h>
#include <unistd.h>

namespace {

// Threads started and not yet joined, for stack_thread::running.
std::atomic<long> unjoined{0};

void *run_work(void *work) noexcept {
  // Destroys the function and its captures on this thread, before join can return.
  const std::unique_ptr<std::function<void()>> owned(
      static_cast<std::function<void()> *>(work));
  (*owned)();
  return nullptr;
}

// stack_bytes rounded up to whole pages and to the system's least stack.
size_t stack_size(size_t stack_bytes) {
  const long page = sysconf(_SC_PAGESIZE);
  const size_t unit = page > 0 ? size_t(page) : 4096;
  const size_t least = size_t(PTHREAD_STACK_MIN);
  const size_t bytes = stack_bytes < least ? least : stack_bytes;
  // With 4096-byte pages, 20000 gives 24095 / 4096 = 5 pages, 20480 bytes.
  return (bytes + unit - 1) / unit * unit;
}

} // namespace

stack_thread::~stack_thread() {
  if (running_)
    join();
}

bool stack_thread::start(size_t stack_bytes, std::function<void()> work) noexcept {
  assert(!running_);
  std::function<void()> *owned = new (std::nothrow) std::function<void()>();
  if (!owned)
    return false;
  // Moving a std::function does not allocate.
  *owned = std::move(work);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete owned;
    return false;
  }
  const bool started =
      pthread_attr_setstacksize(&attributes, stack_size(stack_bytes)) == 0 &&
      pthread_create(&thread_, &attributes, run_work, owned) == 0;
  pthread_attr_destroy(&attributes);
  // Only a successful pthread_create passes ownership to run_work; otherwise the function is still
  // ours to delete.
  if (!started)
    delete owned;
  else
    unjoined.fetch_add(1, std::memory_order_relaxed);
  running_ = started;
  return started;
}

void stack_thread::join() {
  assert(running_);
  pthread_join(thread_, nullptr);
  // Relaxed order is enough: the count publishes no other data.
  unjoined.fetch_sub(1, std::memory_order_relaxed);
  running_ = false;
}

long stack_thread::running() {
  return unjoined.load(std::memory_order_relaxed);
}

int usable_cpus() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Also fails where the kernel's CPU mask is larger than cpu_set_t.
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}
