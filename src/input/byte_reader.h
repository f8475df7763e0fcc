// The instance reader's buffered byte input.
//
// byte_reader pulls large blocks from a byte_source into its own buffer and
// hands them out one byte at a time, counting lines as it goes. It also
// remembers the start of the token being read, across refills, so that an
// error can quote the token. It never prints or exits: a failed source reads
// as the end of input with failed() set, and so does a read cancelled from
// another thread (cancel.h), which it looks for at every refill. A text_tap
// may be handed the bytes the reader has consumed, a buffer at a time, at
// each refill: the one place where every byte passes once, whichever of the
// reader's paths consumed it. The
// character classes and the scanner of short integers, the reader's fast
// path, are free functions here so that every part of the reader uses the
// same ones.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "input/byte_source.h"
#include "input/cancel.h"

#ifndef INITPRO_READ_BUFFER
#define INITPRO_READ_BUFFER (1 << 18)
#endif

// White space as the C library's isspace sees it in the "C" locale: blank,
// tab, line feed, vertical tab, form feed and carriage return. A CR LF line
// end thus reads like LF. ch may be any int, byte_reader::end_of_input too.
inline bool is_space(int ch) {
  return ch == ' ' || unsigned(ch - '\t') <= unsigned('\r' - '\t');
}
inline bool is_digit(int ch) {
  return unsigned(ch - '0') <= 9u;
}

// The bytes that may follow the last one handed to scan_short_integer: at
// least this many, none of them white space or a digit (a 0 byte will do).
constexpr size_t scan_padding = 8;

// The most digits a short integer has: 18 always fit in a signed 64-bit
// number, so they need no overflow check.
constexpr unsigned short_integer_digits = 18;

// The constants of the eight-byte digit scan (scan_short_integer), one byte
// per digit position.
namespace swar {
constexpr uint64_t high_bits = 0x8080808080808080u; // bit 7 of every byte
constexpr uint64_t zeros = 0x3030303030303030u;     // '0' in every byte
// 0x80 - '9' - 1 in every byte: added to a byte below 0x80, it sets bit 7
// exactly when the byte is above '9'.
constexpr uint64_t above_nine_bias = 0x4646464646464646u;
// After pairs are combined (d * 10 + (d >> 8)), the pair values sit in bytes
// 0, 2, 4 and 6: these multiply the pairs in bytes 0 and 4 by 100 and 10^6,
// and those in bytes 2 and 6 by 1 and 10^4, so that the top 32 bits of the
// sum are the number.
constexpr uint64_t pair_mask = 0x000000ff000000ffu;
constexpr uint64_t low_pair_scale = 100 + (uint64_t(1000000) << 32);
constexpr uint64_t high_pair_scale = 1 + (uint64_t(10000) << 32);
} // namespace swar

// Where a word of eight bytes stops being digits: bit 7 set in each byte
// that is not a digit. The bytes need not be ASCII.
inline uint64_t digit_stops(uint64_t word) {
  const uint64_t at_least_0 = (word | swar::high_bits) - swar::zeros;
  const uint64_t above_9 = (word & ~swar::high_bits) + swar::above_nine_bias;
  return ~(at_least_0 & ~above_9 & ~word) & swar::high_bits;
}
// The number that the first digits bytes of word spell (1 to 7 of them).
inline uint64_t combine_digits(uint64_t word, unsigned digits) {
  // Borrows in the subtraction only move up, into the bytes shifted out.
  uint64_t d = (word - swar::zeros) << (64 - 8 * digits);
  d = d * 10 + (d >> 8);
  return ((d & swar::pair_mask) * swar::low_pair_scale +
          ((d >> 16) & swar::pair_mask) * swar::high_pair_scale) >>
         32;
}

// A short integer as scan_short_integer reads it: its magnitude and its sign,
// apart, so that a caller that wants the magnitude needs no branch to get it
// back. "-0" has magnitude 0 and is negative.
struct short_integer {
  uint64_t magnitude;
  bool negative;
  int64_t value() const {
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  }
};

// Skips white space from p, counting line breaks in line, and leaves p at the
// token. If that is a short integer, an optional sign and at most
// short_integer_digits digits that lie before end and are followed by white
// space before end, stores the token's start in token and the integer in n,
// moves p past it and returns true; otherwise returns false with p at the token. The
// bytes from end on must be scan_padding bytes that are neither white space nor digits,
// so the loops need no bounds checks, eight bytes can always be loaded at once, and a
// token that reaches end is never followed by white space.
inline bool scan_short_integer(unsigned char *&p,
                               [[maybe_unused]] const unsigned char *end, int64_t &line,
                               unsigned char *&token, short_integer &n) {
  for (;; p++) {
    const int ch = *p;
    if (ch == ' ')
      continue;
    if (ch == '\n') {
      line++;
      continue;
    }
    if (!is_space(ch))
      break;
  }
  unsigned char *q = p;
  const bool negative = *q == '-';
  q += negative || *q == '+';
  // A number of up to seven digits is read from one eight-byte load, without
  // a branch on its length: digit_stops marks the bytes that are not digits,
  // and combine_digits moves the digits to the top of the word and combines
  // them in pairs, then in fours, then all at once. The byte that ends it is
  // in the same word. Plainly:
  //   for (m = 0; is_digit(*q); q++) m = 10 * m + (*q - '0');
  uint64_t word;
  std::memcpy(&word, q, sizeof word);
  const uint64_t stops = digit_stops(word);
  uint64_t m;
  unsigned char *after;
  if (stops) {
    const unsigned stop_bit = unsigned(__builtin_ctzll(stops));
    const unsigned digits = stop_bit / 8;
    if (digits == 0 || !is_space(int((word >> (stop_bit - 7)) & 0xff)))
      return false;
    after = q + digits;
    m = combine_digits(word, digits);
  } else {
    const unsigned char *const digits = q;
    m = 0;
    for (unsigned d; (d = unsigned(*q) - '0') <= 9; q++)
      m = m * 10 + d;
    if (q - digits > short_integer_digits || !is_space(*q))
      return false;
    after = q;
  }
  assert(after < end);
  token = p;
  p = after;
  n = short_integer{m, negative};
  return true;
}
// The same, with the integer as one signed value.
inline bool scan_short_integer(unsigned char *&p, const unsigned char *end, int64_t &line,
                               unsigned char *&token, int64_t &value) {
  short_integer n;
  const bool ok = scan_short_integer(p, end, line, token, n);
  if (ok)
    value = n.value();
  return ok;
}

// Takes the bytes of a stretch of the input, in order, as the reader has
// consumed them (byte_reader::tap_from_here).
class text_tap {
public:
  virtual ~text_tap() = default;
  virtual void take(const unsigned char *bytes, size_t size) = 0;
};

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

  // The fast path for the common token. Skips white space, then reads an
  // integer token of at most short_integer_digits digits that lies wholly in the buffer
  // and is followed by white space there; it is then consumed and quotable. Returns
  // false, with only the white space consumed, when the next token needs the
  // general path: it is something else, longer, or reaches the buffer's end.
  bool next_short_integer(int64_t &value) {
    unsigned char *p = pos_;
    int64_t line = line_;
    unsigned char *token;
    const bool ok = scan_short_integer(p, end_, line, token, value);
    line_ = line;
    if (ok)
      took(token);
    pos_ = p;
    return ok;
  }

  // Reads tokens as next_short_integer does, one after the other, and hands
  // each to take(magnitude, negative, line), line being the token's own; take
  // returns whether it has dealt with the token. Returns true with the first
  // token that take leaves, in value, and the reader as next_short_integer
  // leaves it after that token; returns false where next_short_integer would,
  // after the tokens taken. The place and the line count stay in registers
  // while it runs, which a caller's loop of next_short_integer calls cannot
  // have: every store it makes through a byte pointer might change them. So
  // take must not use the reader: its place is stored only at the end.
  template <class Take> bool next_short_integers(int64_t &value, Take take) {
    unsigned char *p = pos_;
    const unsigned char *const end = end_;
    int64_t line = line_;
    unsigned char *last = nullptr; // the start of the last token read
    bool ok;
    for (;;) {
      unsigned char *token;
      short_integer n;
      ok = scan_short_integer(p, end, line, token, n);
      if (!ok)
        break;
      last = token;
      if (!take(n.magnitude, n.negative, int64_t(line))) {
        value = n.value();
        break;
      }
    }
    line_ = line;
    if (last)
      took(last);
    pos_ = p;
    return ok;
  }

  // The 1-based number of the line that the next byte belongs to.
  int64_t line() const { return line_; }
  // How many bytes of the source lie before the next byte.
  uint64_t offset() const { return buffer_offset_ + uint64_t(pos_ - buffer_.get()); }
  // How many bytes of the source lie before the end of those buffered: the
  // fast path reads no further before the next refill.
  uint64_t buffered_end() const {
    return buffer_offset_ + uint64_t(end_ - buffer_.get());
  }

  // Starts quoting at the next byte; token_text() returns what was consumed
  // since then, at most quote_limit bytes of it.
  void begin_token() {
    token_start_ = pos_;
    carried_.clear();
    carried_length_ = 0;
  }
  std::string token_text() const;
  // How many bytes were consumed since the token began, quoted or not.
  uint64_t token_length() const {
    return carried_length_ + uint64_t(pos_ - token_start_);
  }
  // The first byte consumed since the token began, or end_of_input.
  int token_first() const {
    if (!carried_.empty())
      return static_cast<unsigned char>(carried_[0]);
    return token_start_ < pos_ ? *token_start_ : end_of_input;
  }
  static constexpr size_t quote_limit = 40;

  // From the next byte on, every byte consumed goes to tap, at each refill
  // and at end_tap, which hands it those up to the next byte and lets it go.
  // A tap costs the reader nothing between refills.
  void tap_from_here(text_tap *tap) {
    tap_ = tap;
    tap_from_ = pos_;
  }
  void end_tap() {
    if (tap_)
      tap_->take(tap_from_, size_t(pos_ - tap_from_));
    tap_ = nullptr;
  }

  bool failed() const { return failed_; }
  // Ends the input at the next byte: from here on the reader yields
  // end_of_input, as at the source's end, and the fast path finds no token.
  void end_here() {
    pos_ = end_;
    ended_ = true;
  }
  const std::string &error() const {
    return cancelled_ ? cancelled_error() : source_.error();
  }

private:
  // Makes the token that starts at token the one to quote.
  void took(const unsigned char *token) {
    token_start_ = token;
    if (!carried_.empty())
      carried_.clear();
    carried_length_ = 0;
  }

  bool refill();
  static constexpr unsigned char sentinel = 0;
  static constexpr size_t sentinels = scan_padding;

  byte_source &source_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t capacity_;
  unsigned char *pos_;
  unsigned char *end_;
  const unsigned char *token_start_;
  std::string carried_;
  uint64_t carried_length_ = 0; // bytes of the token before token_start_
  int64_t line_ = 1;
  uint64_t buffer_offset_ = 0; // source bytes before the buffer's first one
  bool failed_ = false;
  bool cancelled_ = false; // the read was cancelled (cancel.h) at a refill
  bool ended_ = false;
  text_tap *tap_ = nullptr;
  const unsigned char *tap_from_ = nullptr; // the first byte not yet tapped
};
