#include "input/decode.h"

#include <algorithm>
#include <bzlib.h>
#include <climits>
#include <cstdint>
#include <cstring>
#include <lzma.h>
#include <memory>
#include <new>
#include <vector>
#include <zlib.h>
#ifdef INITPRO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

// Compressed bytes taken from the raw source per refill.
constexpr size_t input_block = 256 * 1024;

// The longest magic number (xz's).
constexpr size_t longest_magic = 6;

// zlib and libbz2 count in unsigned int; one call never moves more than this.
constexpr size_t largest_step = 1u << 30;

const unsigned char gzip_magic[] = {0x1f, 0x8b};
const unsigned char bzip2_magic[] = {'B', 'Z', 'h'}; // then a block size '1'..'9'
const unsigned char xz_magic[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};

size_t magic_length(compression c) {
  switch (c) {
  case compression::gzip:
    return sizeof gzip_magic;
  case compression::bzip2:
    return sizeof bzip2_magic + 1;
  case compression::xz:
    return sizeof xz_magic;
  case compression::none:
    break;
  }
  return 0;
}

// True when the n bytes at p begin with the whole magic number of c.
bool starts_stream(compression c, const unsigned char *p, size_t n) {
  if (n < magic_length(c))
    return false;
  switch (c) {
  case compression::gzip:
    return std::memcmp(p, gzip_magic, sizeof gzip_magic) == 0;
  case compression::bzip2:
    return std::memcmp(p, bzip2_magic, sizeof bzip2_magic) == 0 && p[3] >= '1' &&
           p[3] <= '9';
  case compression::xz:
    return std::memcmp(p, xz_magic, sizeof xz_magic) == 0;
  case compression::none:
    break;
  }
  return false;
}

// Copies the message of a failed source; a source that failed without saying
// why still must not leave error() empty.
std::string failure_of(const byte_source &s) {
  return s.error().empty() ? std::string("read failed") : s.error();
}

// Plain input: the bytes looked at to recognise the format, then the rest of
// the raw source.
class replay_source : public byte_source {
public:
  replay_source(std::unique_ptr<byte_source> raw, const unsigned char *head,
                size_t head_len, std::string head_error)
      : raw_(std::move(raw)), head_(head, head + head_len),
        head_error_(std::move(head_error)) {}

  long read(unsigned char *buf, size_t cap) override {
    if (!error_.empty())
      return -1;
    if (head_pos_ < head_.size()) {
      size_t n = std::min(cap, head_.size() - head_pos_);
      std::memcpy(buf, head_.data() + head_pos_, n);
      head_pos_ += n;
      return static_cast<long>(n);
    }
    if (!head_error_.empty()) {
      error_ = head_error_;
      return -1;
    }
    long n = raw_->read(buf, cap);
    if (n < 0)
      error_ = failure_of(*raw_);
    return n;
  }

private:
  std::unique_ptr<byte_source> raw_;
  std::vector<unsigned char> head_;
  size_t head_pos_ = 0;
  std::string head_error_; // the raw source failed while the head was read
};

// What the three decoders share: the compressed input buffer, the
// refills from the raw source, and the checks between and after streams. A
// format supplies how to start a stream and how to run its decoder once.
class stream_decoder : public byte_source {
public:
  stream_decoder(compression kind, std::unique_ptr<byte_source> raw,
                 const unsigned char *head, size_t head_len)
      : kind_(kind), raw_(std::move(raw)), in_(input_block) {
    std::memcpy(in_.data(), head, head_len);
    in_len_ = head_len;
  }

  long read(unsigned char *buf, size_t cap) override;

protected:
  enum class step_result { more, stream_end, corrupt, out_of_memory };

  // Prepares the decoder for a new stream; false when it cannot get memory.
  virtual bool start_stream() = 0;

  // Runs the decoder once on in[0, in_len) with room for cap bytes at out.
  virtual step_result step(const unsigned char *in, size_t in_len, size_t *consumed,
                           unsigned char *out, size_t cap, size_t *produced) = 0;

  // xz lets zero bytes, in multiples of four, follow any stream.
  virtual bool zero_padding_allowed() const { return false; }

private:
  size_t available() const { return in_len_ - in_pos_; }
  std::string message(const char *before, const char *after) const {
    return before + std::string(compression_name(kind_)) + after;
  }
  long fail(const std::string &what);
  long fail_raw() { return fail(failure_of(*raw_)); }
  bool refill();
  bool fill_at_least(size_t n);
  bool begin_stream();

  compression kind_;
  std::unique_ptr<byte_source> raw_;
  std::vector<unsigned char> in_;
  size_t in_pos_ = 0;
  size_t in_len_ = 0;
  bool raw_ended_ = false;
  bool started_ = false;   // the first stream has begun
  bool in_stream_ = false; // between a stream's magic number and its end
  bool done_ = false;      // the last stream ended where the input ends
  int stalls_ = 0;         // steps in a row that moved nothing despite input
};

long stream_decoder::fail(const std::string &what) {
  error_ = what;
  return -1;
}

// Called when the buffer is used up: starts it over with the next raw bytes.
bool stream_decoder::refill() {
  in_pos_ = in_len_ = 0;
  long n = raw_->read(in_.data(), in_.size());
  if (n < 0) {
    fail_raw();
    return false;
  }
  if (n == 0)
    raw_ended_ = true;
  in_len_ = static_cast<size_t>(n);
  return true;
}

// Makes at least n bytes (n <= longest_magic) available unless the input ends
// first, keeping the unread ones.
bool stream_decoder::fill_at_least(size_t n) {
  while (available() < n && !raw_ended_) {
    if (in_pos_ > 0) {
      std::memmove(in_.data(), in_.data() + in_pos_, available());
      in_len_ -= in_pos_;
      in_pos_ = 0;
    }
    long got = raw_->read(in_.data() + in_len_, in_.size() - in_len_);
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
    if (!fill_at_least(magic_length(kind_)))
      return false;
    if (available() == 0) {
      done_ = true;
      return true;
    }
    if (!starts_stream(kind_, in_.data() + in_pos_, available())) {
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
    step_result r = step(in_.data() + in_pos_, in_len, &consumed, buf, cap, &produced);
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

// gzip through zlib's inflate, or, where the build has ISA-L, through its
// inflate, which decodes about three times as fast. Both parse the header and
// check the CRC-32 and the length that end a stream, and ISA-L hands back the
// bytes it read past a stream's end, so the next stream begins where it
// should. Their headers differ in two corners: ISA-L rejects a header that
// carries its own CRC and accepts reserved flag bits. A stream whose header
// sets any flag but FTEXT, FEXTRA, FNAME and FCOMMENT therefore goes to zlib,
// as does one whose first four bytes are not at hand, so every input is
// judged as zlib (and gzip -dc) judge it.
class gzip_decoder : public stream_decoder {
public:
  using stream_decoder::stream_decoder;
  ~gzip_decoder() override {
    if (zlib_ready_)
      inflateEnd(&z_);
  }

protected:
  bool start_stream() override {
    chosen_ = false;
    return true;
  }

  step_result step(const unsigned char *in, size_t in_len, size_t *consumed,
                   unsigned char *out, size_t cap, size_t *produced) override {
    if (!chosen_) {
      if (!choose(in, in_len))
        return step_result::out_of_memory;
      chosen_ = true;
    }
#ifdef INITPRO_HAVE_ISAL
    if (use_isal_)
      return isal_step(in, in_len, consumed, out, cap, produced);
#endif
    z_.next_in = const_cast<Bytef *>(in);
    z_.avail_in = static_cast<uInt>(in_len);
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(cap);
    int r = inflate(&z_, Z_NO_FLUSH);
    *consumed = in_len - z_.avail_in;
    *produced = cap - z_.avail_out;
    switch (r) {
    case Z_OK:
    case Z_BUF_ERROR: // no progress possible: the caller tells why
      return step_result::more;
    case Z_STREAM_END:
      return step_result::stream_end;
    case Z_MEM_ERROR:
      return step_result::out_of_memory;
    default:
      return step_result::corrupt;
    }
  }

private:
  // Readies a decoder for the stream that in begins; false when out of memory.
  bool choose(const unsigned char *in, size_t in_len) {
#ifdef INITPRO_HAVE_ISAL
    constexpr unsigned char plain_flags = 0x01 | 0x04 | 0x08 | 0x10;
    use_isal_ = in_len >= 4 && in[2] == 8 && (in[3] & ~plain_flags) == 0;
    if (use_isal_) {
      if (!isal_) {
        isal_.reset(new (std::nothrow) inflate_state);
        if (!isal_)
          return false;
        isal_inflate_init(isal_.get());
      } else {
        isal_inflate_reset(isal_.get());
      }
      isal_->crc_flag = ISAL_GZIP;
      return true;
    }
#else
    (void)in;
    (void)in_len;
#endif
    if (zlib_ready_)
      return inflateReset(&z_) == Z_OK;
    std::memset(&z_, 0, sizeof z_);
    // 16 + 15: a gzip wrapper (header, CRC-32 and length checked) around
    // deflate data with the largest window.
    zlib_ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    return zlib_ready_;
  }

#ifdef INITPRO_HAVE_ISAL
  step_result isal_step(const unsigned char *in, size_t in_len, size_t *consumed,
                        unsigned char *out, size_t cap, size_t *produced) {
    inflate_state &s = *isal_;
    s.next_in = const_cast<uint8_t *>(in);
    s.avail_in = static_cast<uint32_t>(in_len);
    s.next_out = out;
    s.avail_out = static_cast<uint32_t>(cap);
    const int r = isal_inflate(&s);
    *consumed = in_len - s.avail_in;
    *produced = cap - s.avail_out;
    if (r != ISAL_DECOMP_OK)
      return step_result::corrupt;
    return s.block_state == ISAL_BLOCK_FINISH ? step_result::stream_end
                                              : step_result::more;
  }

  std::unique_ptr<inflate_state> isal_; // some 100 KiB: not on the stack
  bool use_isal_ = false;
#endif
  z_stream z_;
  bool zlib_ready_ = false;
  bool chosen_ = false; // the current stream has its decoder
};

class bzip2_decoder : public stream_decoder {
public:
  using stream_decoder::stream_decoder;
  ~bzip2_decoder() override {
    if (ready_)
      BZ2_bzDecompressEnd(&s_);
  }

protected:
  bool start_stream() override {
    // libbz2 cannot restart a finished stream; each one gets a fresh state.
    if (ready_)
      BZ2_bzDecompressEnd(&s_);
    std::memset(&s_, 0, sizeof s_);
    ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
    return ready_;
  }

  step_result step(const unsigned char *in, size_t in_len, size_t *consumed,
                   unsigned char *out, size_t cap, size_t *produced) override {
    s_.next_in = const_cast<char *>(reinterpret_cast<const char *>(in));
    s_.avail_in = static_cast<unsigned>(in_len);
    s_.next_out = reinterpret_cast<char *>(out);
    s_.avail_out = static_cast<unsigned>(cap);
    int r = BZ2_bzDecompress(&s_);
    *consumed = in_len - s_.avail_in;
    *produced = cap - s_.avail_out;
    switch (r) {
    case BZ_OK:
      return step_result::more;
    case BZ_STREAM_END:
      return step_result::stream_end;
    case BZ_MEM_ERROR:
      return step_result::out_of_memory;
    default:
      return step_result::corrupt;
    }
  }

private:
  bz_stream s_;
  bool ready_ = false;
};

class xz_decoder : public stream_decoder {
public:
  using stream_decoder::stream_decoder;
  ~xz_decoder() override { lzma_end(&s_); }

protected:
  // One stream at a time (no LZMA_CONCATENATED): what follows a stream is
  // judged by the same rule as for the other formats.
  // A stream made of several blocks (as xz -T writes them) is decoded on two
  // threads, which roughly halves the wait for it; the output and the errors
  // found are those of the one-thread decoder. Past the threading memory
  // limit the decoder falls back to one thread by itself.
  bool start_stream() override {
    lzma_mt mt{};
    mt.threads = 2;
    mt.timeout = 0;
    mt.memlimit_threading = uint64_t(256) << 20;
    mt.memlimit_stop = UINT64_MAX;
    return lzma_stream_decoder_mt(&s_, &mt) == LZMA_OK ||
           lzma_stream_decoder(&s_, UINT64_MAX, 0) == LZMA_OK;
  }

  step_result step(const unsigned char *in, size_t in_len, size_t *consumed,
                   unsigned char *out, size_t cap, size_t *produced) override {
    s_.next_in = in;
    s_.avail_in = in_len;
    s_.next_out = out;
    s_.avail_out = cap;
    lzma_ret r = lzma_code(&s_, LZMA_RUN);
    *consumed = in_len - s_.avail_in;
    *produced = cap - s_.avail_out;
    switch (r) {
    case LZMA_OK:
    case LZMA_BUF_ERROR: // no progress possible: the caller tells why
      return step_result::more;
    case LZMA_STREAM_END:
      return step_result::stream_end;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
      return step_result::out_of_memory;
    default:
      return step_result::corrupt;
    }
  }

  bool zero_padding_allowed() const override { return true; }

private:
  lzma_stream s_ = LZMA_STREAM_INIT;
};

} // namespace

const char *compression_name(compression c) {
  switch (c) {
  case compression::none:
    return "none";
  case compression::gzip:
    return "gzip";
  case compression::bzip2:
    return "bzip2";
  case compression::xz:
    return "xz";
  }
  return "none";
}

std::unique_ptr<byte_source> open_decoded(std::unique_ptr<byte_source> raw,
                                          compression *kind) {
  unsigned char head[longest_magic];
  size_t head_len = 0;
  std::string head_error;
  while (head_len < sizeof head) {
    long n = raw->read(head + head_len, sizeof head - head_len);
    if (n < 0) {
      // Nothing is handed out before the failure: the bytes seen so far are
      // too few to tell plain text from a damaged magic number.
      head_error = failure_of(*raw);
      head_len = 0;
      break;
    }
    if (n == 0)
      break;
    head_len += static_cast<size_t>(n);
  }

  compression c = compression::none;
  if (head_error.empty()) {
    for (compression f : {compression::gzip, compression::bzip2, compression::xz})
      if (starts_stream(f, head, head_len))
        c = f;
  }
  if (kind)
    *kind = c;

  switch (c) {
  case compression::gzip:
    return std::make_unique<gzip_decoder>(c, std::move(raw), head, head_len);
  case compression::bzip2:
    return std::make_unique<bzip2_decoder>(c, std::move(raw), head, head_len);
  case compression::xz:
    return std::make_unique<xz_decoder>(c, std::move(raw), head, head_len);
  case compression::none:
    break;
  }
  return std::make_unique<replay_source>(std::move(raw), head, head_len,
                                         std::move(head_error));
}
