// The instance reader's buffered byte input.
//
// Pulls large blocks from a byte_source into its own buffer and hands them out
// one byte at a time, counting lines as it goes. It also remembers the start
// of the token being read, across refills, so that an error can quote the
// token. It never prints or exits: a failed source reads as the end of input
// with failed() set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "input/byte_source.h"

#ifndef INITPRO_READ_BUFFER
#define INITPRO_READ_BUFFER (1 << 20)
#endif

class byte_reader {
public:
  static constexpr int end_of_input = -1;

  explicit byte_reader(byte_source &source, size_t buffer_size = INITPRO_READ_BUFFER);

  // The next byte without consuming it, or end_of_input.
  int peek() {
    if (pos_ == end_ && !refill())
      return end_of_input;
    return *pos_;
  }
  // Consumes the byte that peek returned; counts a line break.
  void advance() {
    if (*pos_ == '\n')
      line_++;
    pos_++;
  }
  // Consumes a byte known not to be a line break.
  void advance_plain() { pos_++; }

  // The 1-based number of the line that the next byte belongs to.
  int64_t line() const { return line_; }

  // Starts quoting at the next byte; token_text() returns what was consumed
  // since then, at most quote_limit bytes of it.
  void begin_token() {
    token_start_ = pos_;
    carried_.clear();
  }
  std::string token_text() const;
  static constexpr size_t quote_limit = 40;

  bool failed() const { return failed_; }
  const std::string &error() const { return source_.error(); }

private:
  bool refill();

  byte_source &source_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t capacity_;
  unsigned char *pos_;
  unsigned char *end_;
  const unsigned char *token_start_;
  std::string carried_;
  int64_t line_ = 1;
  bool failed_ = false;
  bool ended_ = false;
};
