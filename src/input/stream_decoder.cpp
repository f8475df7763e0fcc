#include "input/stream_decoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Compressed bytes taken from the raw source per refill.
constexpr size_t input_block = 256 * 1024;

// zlib and libbz2 count in unsigned int; one call never moves more than this.
constexpr size_t largest_step = 1u << 30;

} // namespace

std::string failure_of(const byte_source &s) {
  return s.error().empty() ? std::string("read failed") : s.error();
}

stream_decoder::stream_decoder(const char *format, std::unique_ptr<byte_source> raw,
                               const unsigned char *head, size_t head_len)
    : format_(format), raw_(std::move(raw)), in_(new unsigned char[input_block]) {
  std::memcpy(in_.get(), head, head_len);
  in_len_ = head_len;
}

long stream_decoder::fail(const std::string &what) {
  error_ = what;
  return -1;
}

long stream_decoder::fail_raw() {
  return fail(failure_of(*raw_));
}

// Called when the buffer is used up: starts it over with the next raw bytes.
bool stream_decoder::refill() {
  in_pos_ = in_len_ = 0;
  long n = raw_->read(in_.get(), input_block);
  if (n < 0) {
    fail_raw();
    return false;
  }
  if (n == 0)
    raw_ended_ = true;
  in_len_ = static_cast<size_t>(n);
  return true;
}

// Makes at least n bytes (no more than a magic number) available unless the
// input ends first, keeping the unread ones.
bool stream_decoder::fill_at_least(size_t n) {
  while (available() < n && !raw_ended_) {
    if (in_pos_ > 0) {
      std::memmove(in_.get(), in_.get() + in_pos_, available());
      in_len_ -= in_pos_;
      in_pos_ = 0;
    }
    long got = raw_->read(in_.get() + in_len_, input_block - in_len_);
    if (got < 0) {
      fail_raw();
      return false;
    }
    if (got == 0)
      raw_ended_ = true;
    in_len_ += static_cast<size_t>(got);
  }
  return true;
}

// Decides what follows a finished stream (or opens the first one): the end of
// the input, another stream of the same format, or an error.
bool stream_decoder::begin_stream() {
  if (started_) {
    if (zero_padding_allowed()) {
      size_t zeros = 0;
      for (;;) {
        if (!fill_at_least(1))
          return false;
        if (available() == 0)
          break;
        while (in_pos_ < in_len_ && in_[in_pos_] == 0) {
          ++in_pos_;
          ++zeros;
        }
        if (in_pos_ < in_len_)
          break;
      }
      if (zeros % 4 != 0) {
        fail(message("corrupt ", " data"));
        return false;
      }
    }
    if (!fill_at_least(magic_length()))
      return false;
    if (available() == 0) {
      done_ = true;
      return true;
    }
    if (!starts_stream(in_.get() + in_pos_, available())) {
      fail(message("unexpected bytes after the end of the ", " stream"));
      return false;
    }
  }
  started_ = true;
  if (!start_stream()) {
    fail(message("out of memory while decoding ", ""));
    return false;
  }
  in_stream_ = true;
  return true;
}

long stream_decoder::read(unsigned char *buf, size_t cap) {
  if (!error_.empty())
    return -1;
  cap = std::min(cap, largest_step);
  for (;;) {
    if (done_)
      return 0;
    if (!in_stream_) {
      if (!begin_stream())
        return -1;
      continue;
    }
    if (available() == 0 && !raw_ended_ && !refill())
      return -1;
    size_t in_len = std::min(available(), largest_step);
    size_t consumed = 0, produced = 0;
    step_result r = step(in_.get() + in_pos_, in_len, &consumed, buf, cap, &produced);
    in_pos_ += consumed;
    switch (r) {
    case step_result::corrupt:
      return fail(message("corrupt ", " data"));
    case step_result::out_of_memory:
      return fail(message("out of memory while decoding ", ""));
    case step_result::stream_end:
      in_stream_ = false;
      if (produced > 0)
        return static_cast<long>(produced);
      continue;
    case step_result::more:
      break;
    }
    if (produced > 0 || consumed > 0) {
      stalls_ = 0;
      if (produced > 0)
        return static_cast<long>(produced);
      continue;
    }
    if (available() == 0)
      return fail(message("truncated ", " stream"));
    // The libraries always move something when given input and room; a decoder
    // that keeps refusing its input would otherwise spin here.
    if (++stalls_ > 2)
      return fail(message("corrupt ", " data"));
  }
}
