#include "input/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "input/cancel.h"

bool byte_source::drain() {
  unsigned char scratch[1 << 16];
  for (;;) {
    if (read_cancelled()) {
      error_ = cancelled_error();
      return false;
    }
    long n = read(scratch, sizeof scratch);
    if (n == 0)
      return true;
    if (n < 0)
      return false;
  }
}

bool fd_source::wait_readable() {
  for (;;) {
    if (read_cancelled())
      return false;
    pollfd ready{fd_, POLLIN, 0};
    const int n = ::poll(&ready, 1, cancel_poll_milliseconds);
    // Readable, at its end or failed: the read that follows says which.
    if (n > 0 || (n < 0 && errno != EINTR))
      return true;
  }
}

long fd_source::read(unsigned char *buf, size_t cap) {
  if (!error_.empty())
    return -1;
  // A pipe or FIFO may deliver nothing for ever; a watched read waits for it
  // in polls short enough to see a cancel. A positioned read is of a regular
  // file, which never blocks.
  if (!positioned_ && cancel_watched() && !wait_readable()) {
    error_ = cancelled_error();
    return -1;
  }
  for (;;) {
    ssize_t n = positioned_ ? ::pread(fd_, buf, cap, static_cast<off_t>(offset_))
                            : ::read(fd_, buf, cap);
    if (n >= 0) {
      offset_ += static_cast<uint64_t>(n);
      return static_cast<long>(n);
    }
    if (errno == EINTR)
      continue;
    error_ = std::string("read failed: ") + std::strerror(errno);
    return -1;
  }
}

long memory_source::read(unsigned char *buf, size_t cap) {
  size_t n = std::min(cap, size_ - pos_);
  std::memcpy(buf, data_ + pos_, n);
  pos_ += n;
  return static_cast<long>(n);
}
