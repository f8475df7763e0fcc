// The byte reader's character classes and its scanner of short integers,
// the reader's fast path.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "input/byte_reader.h"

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
       0},              // a NUL byte inside the token
      {"- 0", 0},       // a sign alone
      {"+-1 0", 0},     // two signs
      {"x 0", 0},       // no digit
      {"c 1 0", 0},     // a comment
      {"\n\n", 2},      // nothing but white space
      {"", 0},          // nothing at all
      {"1234567,", 0},  // ended by a byte that is not white space, one-load path
      {"12345678x", 0}, // the same, loop path
  };
  for (const leave_case &c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    const scanned s = scan(c.text);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.after, c.at);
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
