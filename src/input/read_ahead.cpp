/*
 * Reads a byte source ahead of its consumer through a ring of blocks. Where the thread started,
 * produce fills blocks while read and next_block empty them; otherwise fill_here fills one block
 * at a time on the caller's own thread. Both ways deliver the bytes that came before a failure
 * first, and only then set error_, after which reads keep failing.
 */
#include "input/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "input/cancel.h"

// The ring: blocks head_ .. head_+count_-1 (mod size) are filled and belong to
// the consumer; the others belong to the producer, which fills the one after
// the last filled block. Ownership moves only under mutex_, which is what makes
// the bytes written by one thread visible to the other.

read_ahead_source::read_ahead_source(std::unique_ptr<byte_source> inner,
                                     size_t block_size, size_t blocks)
    : inner_(std::move(inner)), block_size_(std::max<size_t>(block_size, 1)),
      ring_(std::max<size_t>(blocks, 1)) {
  for (block &b : ring_)
    b.bytes.reset(new unsigned char[block_size_]); // not zeroed: see block
  on_thread_ = thread_.start(reader_stack_bytes, [this] { produce(); });
}

read_ahead_source::~read_ahead_source() {
  if (!on_thread_)
    return;
  {
    // Under the lock, so that the producer cannot miss the wake-up between
    // testing stop_ and starting to wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  freed_.notify_all();
  // The thread uses the ring and the inner source, so it must end before they are destroyed; a
  // read already under way is waited for.
  thread_.join();
}

void read_ahead_source::produce() {
  for (;;) {
    size_t tail;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      freed_.wait(lock, [this] { return stop_ || count_ < ring_.size(); });
      if (stop_)
        return;
      tail = (head_ + count_) % ring_.size();
    }

    // Filled without the lock: the block is not counted yet, so the consumer leaves it alone. A
    // release meanwhile raises head_ and lowers count_ by one each, so their sum, and with it
    // tail, still holds.
    block &b = ring_[tail];
    std::string failure;
    const bool over = fill(b, &failure);
    if (stop_)
      return;

    {
      std::lock_guard<std::mutex> lock(mutex_);
      // An empty block is not counted, so the consumer never gets one without bytes.
      if (b.len > 0)
        ++count_;
      if (over) {
        finished_ = true;
        inner_error_ = std::move(failure);
      }
    }
    filled_.notify_one();
    if (over)
      return;
  }
}

// Gathers short reads until the block is full. True means the source has ended or failed, and
// b.len may still count bytes read before that.
bool read_ahead_source::fill(block &b, std::string *failure) {
  b.len = 0;
  while (b.len < block_size_ && !stop_) {
    long n = inner_->read(b.bytes.get() + b.len, block_size_ - b.len);
    // The message must not be empty, because an empty error_ means a normal end to read.
    if (n < 0) {
      *failure = inner_->error().empty() ? std::string("read failed") : inner_->error();
      return true;
    }
    if (n == 0)
      return true;
    b.len += static_cast<size_t>(n);
  }
  return false;
}

bool read_ahead_source::fill_here() {
  if (holding_ && taken_ < ring_[head_].len)
    return true;
  release_head();
  while (!finished_) {
    std::string failure;
    finished_ = fill(ring_[head_], &failure);
    inner_error_ = std::move(failure);
    if (ring_[head_].len > 0) {
      holding_ = true;
      return true;
    }
  }
  error_ = inner_error_;
  return false;
}

void read_ahead_source::release_head() {
  holding_ = false;
  taken_ = 0;
  if (!on_thread_)
    return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = (head_ + 1) % ring_.size();
    --count_;
  }
  freed_.notify_one();
}

bool read_ahead_source::wait_for_bytes() {
  if (!on_thread_)
    return fill_here();
  if (holding_) {
    if (taken_ < ring_[head_].len)
      return true;
    release_head();
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Filled blocks are tested before finished_, so the last bytes are not lost.
  filled_.wait(lock, [this] { return count_ > 0 || finished_; });
  if (count_ > 0) {
    holding_ = true;
    taken_ = 0;
    return true;
  }
  error_ = inner_error_;
  return false;
}

long read_ahead_source::read(unsigned char *buf, size_t cap) {
  if (!error_.empty())
    return -1;
  if (!wait_for_bytes())
    return error_.empty() ? 0 : -1;
  const block &b = ring_[head_];
  size_t n = std::min(cap, b.len - taken_);
  std::memcpy(buf, b.bytes.get() + taken_, n);
  taken_ += n;
  if (taken_ == b.len)
    release_head();
  return static_cast<long>(n);
}

bool read_ahead_source::next_block(const unsigned char **data, size_t *size) {
  if (!error_.empty())
    return false;
  if (!wait_for_bytes())
    return false;
  const block &b = ring_[head_];
  *data = b.bytes.get() + taken_;
  *size = b.len - taken_;
  // The block is used up but still held, so the pointer stays good until the next call that asks
  // for bytes releases it.
  taken_ = b.len;
  return true;
}

bool read_ahead_source::drain() {
  const unsigned char *data;
  size_t size;
  while (next_block(&data, &size)) {
    // Tested once a block, so a long input can be given up midway.
    if (read_cancelled()) {
      error_ = cancelled_error();
      return false;
    }
  }
  return error_.empty();
}
