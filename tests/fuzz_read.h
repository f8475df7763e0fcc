// How fuzz/fuzz_target.cpp reads each input, for the replay of the saved
// inputs of tests/fixtures/fuzz: the two must read alike, so that an input
// that once failed is replayed on the very path it failed on. Header-only,
// so that the fuzz target can take it in as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "initPro/reader.h"
#include "input/byte_source.h"

// A memory block handed out in reads of 1 to 4096 bytes, their sizes drawn
// from a generator seeded by the block's size, so that a run is repeatable
// and tokens straddle the reader's refills as they do on pipes and decoders.
class fuzz_chunks : public byte_source {
public:
  fuzz_chunks(const uint8_t *data, size_t size)
      : data_(data), size_(size), state_(size * 2654435761u + 1) {}
  long read(unsigned char *buf, size_t cap) override {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    size_t n = 1 + size_t(state_) % ((state_ >> 32) % 4 == 0 ? 7 : 4096);
    n = std::min({n, cap, size_ - pos_});
    std::memcpy(buf, data_ + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
  uint64_t state_;
};

// Where the second part of an input of size bytes may begin: the first line
// start after this offset, drawn from a hash of the bytes so that it moves
// with the input; 0 for no second part.
inline uint64_t fuzz_split_near(const uint8_t *data, size_t size) {
  uint64_t near = 1;
  for (size_t i = 0; i < size; i++)
    near = near * 31 + data[i];
  return size > 1 ? 1 + near % (size - 1) : 0;
}

// Decoded text past this many bytes is not read, nor past as many blocks of
// the read-ahead ring as fuzz_read_ahead_handoffs: a 122-byte bzip2 input can
// decode to megabytes, which a ring of one-byte blocks hands from thread to
// thread a byte at a time. A bound on the work per input: as much text as
// the largest plain input the fuzzer makes (-max_len in fuzz/run.sh).
constexpr uint64_t fuzz_decoded_limit = uint64_t(64) << 10;
constexpr uint64_t fuzz_read_ahead_handoffs = uint64_t(1) << 12;
// And no xz or lzma stream may take more memory than this, nor a zstd frame a
// larger window: a mutated header can declare a dictionary or a window of
// gigabytes, and the sanitizers' bookkeeping
// costs as much per byte of it as the allocation itself.
constexpr uint64_t fuzz_decoder_memory_limit = uint64_t(1) << 20;

// Reads the input into the tables, which must be in their program-start
// state: compressed input is decoded through a ring of a few tiny blocks, so
// that it wraps often, and plain input is read in two parts split near
// fuzz_split_near, so that joining the parts is exercised too.
inline read_report fuzz_read(const uint8_t *data, size_t size, const std::string &name) {
  input_options options;
  options.read_ahead_block = 1 + size % 61;
  options.read_ahead_blocks = 2 + size % 3;
  options.decoded_limit =
      std::min(fuzz_decoded_limit, options.read_ahead_block * fuzz_read_ahead_handoffs);
  options.decoder_memory_limit = fuzz_decoder_memory_limit;
  input_split split;
  split.min_bytes = 0;
  split.near = fuzz_split_near(data, size);
  split.open_at = [data, size](uint64_t offset) -> std::unique_ptr<byte_source> {
    return std::make_unique<fuzz_chunks>(data + offset, size - offset);
  };
  return read_input(std::make_unique<fuzz_chunks>(data, size), name,
                    split.near > 0 ? size : 0, &split, options);
}
