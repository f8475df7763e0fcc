// Reading ahead on a second thread.
//
// read_ahead_source runs another source's read() on a background thread, so
// that decompression (or waiting for a pipe) overlaps with parsing. The thread
// fills a small ring of large blocks; the consumer takes bytes out of the
// filled ones. The inner source is owned and touched only by that thread.
// When no thread can be had (a process limit), the consumer fills each block
// itself as it needs it: the bytes and failures are the same, only later.
//
// Bytes come out in the inner source's order. A failure of the inner source is
// reported after every byte it produced before failing, with the inner
// source's message, and stays.
#pragma once

#include "input/byte_source.h"
#include "system/stack_thread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class read_ahead_source : public byte_source {
public:
  explicit read_ahead_source(std::unique_ptr<byte_source> inner,
                             size_t block_size = size_t(1) << 20, size_t blocks = 4);

  // Stops the thread and waits for it. The thread is not made to finish the
  // input; an inner read() already running is waited for (on a pipe that
  // never delivers, this blocks).
  ~read_ahead_source() override;

  read_ahead_source(const read_ahead_source &) = delete;
  read_ahead_source &operator=(const read_ahead_source &) = delete;

  long read(unsigned char *buf, size_t cap) override;

  // Reads the inner source to its end on the thread and reports its failure.
  bool drain() override;

  // Zero-copy alternative to read(): points *data at the next *size (> 0)
  // bytes, which stay valid until the next call of next_block(), read() or
  // drain(). Returns false at the end of the input (error() empty) or on
  // failure (error() set). Calls may be mixed freely with read().
  bool next_block(const unsigned char **data, size_t *size);

private:
  // A block's bytes are left uninitialised: zeroing the ring up front would
  // touch every page of it, megabytes of memory and page faults for an input
  // of a few bytes. Only the filled part, bytes[0, len), is ever read.
  struct block {
    std::unique_ptr<unsigned char[]> bytes;
    size_t len = 0;
  };

  void produce();
  // Fills b from the inner source until it is full or the input is over;
  // returns whether it is over, with *failure set when the source failed.
  bool fill(block &b, std::string *failure);
  // Waits until the head block has bytes the consumer has not taken, or the
  // input is over; false means over (error_ then set on failure).
  bool wait_for_bytes();
  // wait_for_bytes without a thread: fills the one block here.
  bool fill_here();
  void release_head();

  std::unique_ptr<byte_source> inner_;
  const size_t block_size_; // bytes each block holds
  std::vector<block> ring_;

  std::mutex mutex_;
  std::condition_variable filled_; // the producer published a block or finished
  std::condition_variable freed_;  // the consumer gave back a block, or stop
  size_t head_ = 0;                // oldest filled block
  size_t count_ = 0;               // filled blocks, from head_ on
  bool finished_ = false;          // no block will follow the filled ones
  std::string inner_error_;        // set with finished_ when the inner source failed
  std::atomic<bool> stop_{false};

  // Consumer side only.
  size_t taken_ = 0;     // bytes of the head block already handed out
  bool holding_ = false; // the consumer holds the head block

  stack_thread thread_;   // last: starts once everything above is built
  bool on_thread_ = true; // false when no thread could be had
};
