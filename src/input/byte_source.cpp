#include "input/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

bool byte_source::drain() {
  unsigned char scratch[1 << 16];
  for (;;) {
    long n = read(scratch, sizeof scratch);
    if (n == 0)
      return true;
    if (n < 0)
      return false;
  }
}

long fd_source::read(unsigned char *buf, size_t cap) {
  if (!error_.empty())
    return -1;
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
