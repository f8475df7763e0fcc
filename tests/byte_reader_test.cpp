// The byte reader's character classes and its scanner of short integers,
// the reader's fast path; and how a read that watches for a cancel ends.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "input/byte_reader.h"
#include "input/cancel.h"

namespace {

TEST(CharacterClasses, AsTheCLibrarySeesThemInTheCLocale) {
  for (int ch = -1; ch < 256; ch++) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(is_space(ch), ch >= 0 && std::isspace(ch) != 0);
    EXPECT_EQ(is_digit(ch), ch >= 0 && std::isdigit(ch) != 0);
  }
}

// What scan_short_integer made of text, laid out as the reader lays out its
// buffer: the text, then scan_padding bytes of 0.
struct scanned {
  bool ok = false;
  size_t token = 0; // where the token starts
  size_t after = 0; // where p was left
  int64_t line = 1;
  int64_t value = 0;
};

scanned scan(const std::string &text) {
  std::vector<unsigned char> buffer(text.begin(), text.end());
  buffer.resize(text.size() + scan_padding, 0);
  unsigned char *p = buffer.data();
  unsigned char *token = nullptr;
  scanned s;
  s.ok = scan_short_integer(p, buffer.data() + text.size(), s.line, token, s.value);
  s.after = size_t(p - buffer.data());
  s.token = s.ok ? size_t(token - buffer.data()) : s.after;
  return s;
}

TEST(ScanShortInteger, EveryLengthSignAndEnding) {
  // Digits of every length from 1 to 19, so that both the one-load path (up
  // to seven digits) and the loop are taken; leading zeros; the three signs;
  // each white-space byte after the token.
  const std::string digits = "9876543210123456789";
  const std::vector<std::string> signs = {"", "-", "+"};
  const std::vector<std::string> endings = {" ", "\n", "\t", "\r\n", "\v", "\f"};
  for (size_t length = 1; length <= digits.size(); length++) {
    for (const std::string &sign : signs) {
      for (const std::string &ending : endings) {
        for (const std::string &number :
             {digits.substr(0, length), "0" + digits.substr(0, length - 1)}) {
          const std::string token = sign + number;
          SCOPED_TRACE("'" + token + "' then byte " + std::to_string(int(ending[0])));
          const scanned s = scan("  " + token + ending + "5 ");
          if (length > 18) {
            // Too long for the fast path: left where the token starts.
            EXPECT_FALSE(s.ok);
            EXPECT_EQ(s.after, 2u);
            continue;
          }
          ASSERT_TRUE(s.ok);
          EXPECT_EQ(s.value, std::stoll(token));
          EXPECT_EQ(s.token, 2u);
          EXPECT_EQ(s.after, 2 + token.size());
          EXPECT_EQ(s.line, 1);
        }
      }
    }
  }
}

TEST(ScanShortInteger, WhatItLeavesToTheGeneralPath) {
  struct leave_case {
    std::string text;
    size_t at; // where p is left: the token's start
  };
  const std::vector<leave_case> cases = {
      {"12", 0},    // reaches the buffer's end: more may follow in the next block
      {" 12", 1},   // the same after white space
      {"12a 0", 0}, // not an integer
      {std::string("1\0"
                   "2 0",
                   5),
       0},               // a NUL byte inside the token
      {"- 0", 0},        // a sign alone
      {"+-1 0", 0},      // two signs
      {"x 0", 0},        // no digit
      {"c 1 0", 0},      // a comment
      {"\n\n", 2},       // nothing but white space
      {"", 0},           // nothing at all
      {"1234567,", 0},   // ended by a byte that is not white space, one-load path
      {"12345678x", 0},  // the same, loop path
      {"1234567", 0},    // reaches the buffer's end, one-load path
      {"-123456789", 0}, // the same, loop path
  };
  for (const leave_case &c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    const scanned s = scan(c.text);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.after, c.at);
  }
}

TEST(ScanShortInteger, GivesTheMagnitudeAndTheSignApart) {
  struct sign_case {
    std::string text;
    uint64_t magnitude;
    bool negative;
  };
  const std::vector<sign_case> cases = {
      {"-0 ", 0, true},
      {"+0 ", 0, false},
      {"0 ", 0, false},
      {"-7\n", 7, true},
      {"-1234567 ", 1234567, true},
      {"+12345678901 ", 12345678901u, false},
  };
  for (const sign_case &c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    std::vector<unsigned char> buffer(c.text.begin(), c.text.end());
    buffer.resize(c.text.size() + scan_padding, 0);
    unsigned char *p = buffer.data();
    unsigned char *token = nullptr;
    int64_t line = 1;
    short_integer n{};
    ASSERT_TRUE(scan_short_integer(p, buffer.data() + c.text.size(), line, token, n));
    EXPECT_EQ(n.magnitude, c.magnitude);
    EXPECT_EQ(n.negative, c.negative);
    EXPECT_EQ(n.value(), std::stoll(c.text));
    EXPECT_EQ(token, buffer.data());
  }
}

TEST(ScanShortInteger, CountsTheLineBreaksItSkips) {
  const scanned s = scan("\n \r\n\t\n-42\n");
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.value, -42);
  EXPECT_EQ(s.line, 4);
  EXPECT_EQ(s.token, 6u);
  // The break after the token is the next token's to count.
  EXPECT_EQ(s.after, 9u);
}

} // namespace

// Watches for a cancel from now on, and stops watching when it goes.
struct watching {
  watching() { watch_cancel(cancel_generation()); }
  ~watching() { unwatch_cancel(); }
};

TEST(Cancel, EveryReadThatWatchesEndsAsAFailedSource) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The write end stays open and silent: without the cancel, a read of the
  // pipe would wait for ever.
  const std::string text = "p cnf 1 1\n1 0\n";
  unsigned char buf[64];
  {
    const watching watch;
    memory_source before(text.data(), text.size());
    byte_reader reader(before);
    EXPECT_EQ(reader.peek(), 'p');
    cancel_reads();
    EXPECT_TRUE(read_cancelled());
    // What is in the buffer is read; the next refill fails.
    while (reader.peek() != byte_reader::end_of_input)
      reader.advance();
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.error(), "cancelled");
    fd_source silent(pipe_fds[0]);
    EXPECT_EQ(silent.read(buf, sizeof buf), -1);
    EXPECT_EQ(silent.error(), "cancelled");
    memory_source rest(text.data(), text.size());
    EXPECT_FALSE(rest.drain());
    EXPECT_EQ(rest.error(), "cancelled");
  }
  // A cancel reaches only the reads that watched before it.
  cancel_reads();
  const watching watch;
  EXPECT_FALSE(read_cancelled());
  memory_source after(text.data(), text.size());
  byte_reader reader(after);
  EXPECT_EQ(reader.peek(), 'p');
  EXPECT_FALSE(reader.failed());
  ASSERT_EQ(write(pipe_fds[1], "c\n", 2), 2);
  fd_source written(pipe_fds[0]);
  EXPECT_EQ(written.read(buf, sizeof buf), 2);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}
