// Byte sources: where the instance reader's bytes come from.
//
// A byte_source hands out the bytes of one input in order, in blocks of the
// caller's size. The reader owns one source for the whole run; sources never
// print or exit, they report failures through error(). Implementations here:
// a file descriptor (plain files, FIFOs, standard input) and a memory block
// (tests). Decoders for compressed input wrap another source (decode.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class byte_source {
public:
  virtual ~byte_source() = default;

  // Fills buf with up to cap bytes (cap > 0). Returns the number of bytes
  // stored, 0 at the end of the input, or -1 on failure; after a failure
  // error() says what went wrong and later calls keep returning -1.
  virtual long read(unsigned char *buf, size_t cap) = 0;

  // Reads and discards everything that is left, so that a fault in the part
  // the caller did not need is still found. Returns false on failure.
  virtual bool drain();

  const std::string &error() const { return error_; }

protected:
  std::string error_;
};

// Reads from an open file descriptor, which it does not close. Given an
// offset, it reads a regular file from there on with pread and leaves the
// descriptor's own position alone, so that another source can read the same
// descriptor at the same time. While a read watches for a cancel
// (cancel.h), each read first waits with poll until the descriptor is
// readable, looking at the cancel between short waits, so that a pipe or
// FIFO that delivers nothing cannot hold a cancelled read.
class fd_source : public byte_source {
public:
  explicit fd_source(int fd) : fd_(fd) {}
  fd_source(int fd, uint64_t offset) : fd_(fd), offset_(offset), positioned_(true) {}
  long read(unsigned char *buf, size_t cap) override;

private:
  // Waits until the descriptor is readable; false when the read is cancelled.
  bool wait_readable();

  int fd_;
  uint64_t offset_ = 0;
  bool positioned_ = false;
};

// Reads from a block of memory that outlives the source.
class memory_source : public byte_source {
public:
  memory_source(const void *data, size_t size)
      : data_(static_cast<const unsigned char *>(data)), size_(size) {}
  long read(unsigned char *buf, size_t cap) override;

private:
  const unsigned char *data_;
  size_t size_;
  size_t pos_ = 0;
};
