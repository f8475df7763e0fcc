// The instance hash: the MD5 of a plain CNF's clause text, as the Global
// Benchmark Database keys its instances.
//
// The hashed text is the clauses alone, one string: every literal token as
// the file writes it, each followed by one blank, then "0" for the token
// that closes the clause (whatever way it is written: "0", "+0", "-0",
// "00"), clauses joined by one blank, no other white space, and no comment
// (a 'c' where a token would begin, to the end of its line). So a
// compressed file and its plain twin hash the same, and so do two files
// whose clauses differ only in white space and comments.
//
// clause_text_hash is a text_tap (input/byte_reader.h): the reader hands it
// the bytes from the first line after the header to the end of the last
// declared clause, as it consumes them, so the hash takes no second read.
// It trusts the reader with the grammar: a read that fails throws its hash
// away, so every text it keeps has only integer tokens and comments.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "input/byte_reader.h"

class clause_text_hash : public text_tap {
public:
  clause_text_hash();
  ~clause_text_hash() override;
  void take(const unsigned char *bytes, size_t size) override;
  // The MD5 of the text taken, as 32 lower-case hex digits. Once only: the
  // hash takes nothing after it.
  std::string finish();

private:
  // Closes the token at the end of pending_, turning a closing 0 into "0".
  void close_token();
  // Hands the text made so far, but for a token still open, to the digest.
  void digest_pending();

  enum state_kind { between_tokens, in_token, in_comment };
  state_kind state_ = between_tokens;
  bool first_ = true;      // no token yet: the next has no blank before it
  size_t token_start_ = 0; // where the open token begins in pending_
  std::string pending_;    // text made and not yet digested
  struct digest;           // the library's MD5 state
  std::unique_ptr<digest> md5_;
};
