/*
 * Turns clause text, handed to take in pieces of any size, into one normalised string and its MD5.
 * state_ carries an open token or comment from one call to the next, pending_ gathers the text,
 * and closed tokens go to the digest in large blocks. finish closes a last open token before it
 * digests the rest.
 */
#include "input/clause_hash.h"

#include <cstring>
#include <nettle/md5.h>

struct clause_text_hash::digest {
  md5_ctx context;
};

namespace {
// The text is digested in blocks of about this many bytes.
constexpr size_t digest_block = size_t(64) << 10;
} // namespace

clause_text_hash::clause_text_hash() : md5_(new digest) {
  md5_init(&md5_->context);
  pending_.reserve(digest_block + 64);
}

// Defined here because unique_ptr needs the complete digest type to delete it.
clause_text_hash::~clause_text_hash() = default;

void clause_text_hash::close_token() {
  // A token that is a sign and zeros, or zeros, is the clause's 0. Most
  // tokens are told apart by their first digit.
  const size_t end = pending_.size();
  // For "-00", at skips the sign and reaches the end, so the token becomes "0"; "-05" stops at the
  // 5 and stays as written.
  size_t at =
      token_start_ + (pending_[token_start_] == '-' || pending_[token_start_] == '+');
  if (at < end && pending_[at] == '0') {
    while (at < end && pending_[at] == '0')
      at++;
    if (at == end) {
      pending_.resize(token_start_);
      pending_ += '0';
    }
  }
  // Set before the call below, since digest_pending holds back a token that is still open.
  state_ = between_tokens;
  if (pending_.size() >= digest_block)
    digest_pending();
}

void clause_text_hash::digest_pending() {
  const size_t done = state_ == in_token ? token_start_ : pending_.size();
  md5_update(&md5_->context, done, reinterpret_cast<const uint8_t *>(pending_.data()));
  pending_.erase(0, done);
  token_start_ = 0;
}

void clause_text_hash::take(const unsigned char *p, size_t size) {
  const unsigned char *const end = p + size;
  while (p < end) {
    switch (state_) {
    case between_tokens:
      while (p < end && is_space(*p))
        p++;
      if (p == end)
        return;
      if (*p == 'c') {
        state_ = in_comment;
        p++;
        break;
      }
      // The blank goes in before a token, not after it, so the text never ends in one.
      if (!first_)
        pending_ += ' ';
      first_ = false;
      token_start_ = pending_.size();
      state_ = in_token;
      break;
    case in_comment: {
      const void *line_end = std::memchr(p, '\n', size_t(end - p));
      if (!line_end)
        return;
      p = static_cast<const unsigned char *>(line_end) + 1;
      state_ = between_tokens;
      break;
    }
    case in_token: {
      const unsigned char *const start = p;
      while (p < end && !is_space(*p))
        p++;
      pending_.append(reinterpret_cast<const char *>(start), size_t(p - start));
      // Where the piece ends first, the token stays open, as the next call may bring more of it.
      if (p < end)
        close_token();
      break;
    }
    }
  }
}

std::string clause_text_hash::finish() {
  if (state_ == in_token)
    close_token();
  digest_pending();
  uint8_t sum[MD5_DIGEST_SIZE];
  md5_digest(&md5_->context, MD5_DIGEST_SIZE, sum);
  static const char hex[] = "0123456789abcdef";
  std::string text(2 * MD5_DIGEST_SIZE, '0');
  for (size_t i = 0; i < MD5_DIGEST_SIZE; i++) {
    text[2 * i] = hex[sum[i] >> 4];
    text[2 * i + 1] = hex[sum[i] & 15];
  }
  return text;
}
