#include "input/byte_reader.h"

#include <algorithm>
#include <cstring>

byte_reader::byte_reader(byte_source &source, size_t buffer_size)
    : source_(source),
      buffer_(new unsigned char[std::max<size_t>(buffer_size, 1) + sentinels]),
      capacity_(std::max<size_t>(buffer_size, 1)), pos_(buffer_.get()), end_(pos_),
      token_start_(pos_) {
  std::memset(end_, sentinel, sentinels);
}

bool byte_reader::refill() {
  if (ended_)
    return false;
  // Keep the beginning of the current token for quoting before the buffer is
  // overwritten.
  if (token_start_ < end_)
    carried_length_ += uint64_t(end_ - token_start_);
  if (carried_.size() < quote_limit && token_start_ < end_) {
    size_t keep = std::min<size_t>(quote_limit - carried_.size(), end_ - token_start_);
    carried_.append(reinterpret_cast<const char *>(token_start_), keep);
  }
  if (tap_)
    tap_->take(tap_from_, size_t(end_ - tap_from_));
  buffer_offset_ += uint64_t(end_ - buffer_.get());
  // The first block is small: the header is all that is needed before the
  // reading can be shared out, and the rest of the buffer is faulted in later.
  constexpr size_t first_block = size_t(64) << 10;
  const size_t wanted =
      buffer_offset_ < first_block && capacity_ > first_block ? first_block : capacity_;
  // A cancelled read ends here as a failed source does.
  cancelled_ = read_cancelled();
  long n = cancelled_ ? -1 : source_.read(buffer_.get(), wanted);
  pos_ = buffer_.get();
  token_start_ = pos_;
  tap_from_ = pos_;
  if (n <= 0) {
    end_ = pos_;
    std::memset(end_, sentinel, sentinels);
    ended_ = true;
    failed_ = n < 0;
    return false;
  }
  end_ = pos_ + n;
  std::memset(end_, sentinel, sentinels);
  return true;
}

std::string byte_reader::token_text() const {
  std::string text = carried_;
  if (text.size() < quote_limit && token_start_ < pos_)
    text.append(reinterpret_cast<const char *>(token_start_),
                std::min<size_t>(quote_limit - text.size(), pos_ - token_start_));
  return text;
}
