#include "input/decode.h"

#include <algorithm>
#include <bzlib.h>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <zlib.h>
#ifdef INITPRO_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "input/stream_decoder.h"

namespace {

const unsigned char gzip_magic[] = {0x1f, 0x8b};
const unsigned char bzip2_magic[] = {'B', 'Z', 'h'}; // then a block size '1'..'9'

// The bytes looked at to recognise a format: the longest magic number, and
// the legacy lzma header, which has none.
constexpr size_t head_length = lzma_header_length;

size_t magic_length(compression c) {
  switch (c) {
  case compression::gzip:
    return sizeof gzip_magic;
  case compression::bzip2:
    return sizeof bzip2_magic + 1;
  case compression::xz:
    return xz_magic_length;
  case compression::zstd:
    return zstd_magic_length;
  case compression::lzma:
    return lzma_header_length;
  case compression::none:
    break;
  }
  return 0;
}

// True when the n bytes at p begin with the whole magic number of c (for
// zstd, of either kind of frame; for lzma, with what looks like its header).
// The formats with files of their own say themselves.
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
    return xz_stream_at(p, n);
  case compression::zstd:
    return zstd_frame_at(p, n);
  case compression::lzma:
    return lzma_header_at(p, n);
  case compression::none:
    break;
  }
  return false;
}

// Formats that are recognised only to be refused by name: an archive or a
// compressor this tool does not read, which would otherwise be parsed as
// text and fail at its first binary byte.
struct refused_format {
  const char *magic;
  size_t length;
  const char *what; // "the input is WHAT, which initPro does not read: DO"
  const char *to_do;
};
const char *const unpack = "unpack the instance first";
const char *const decompress = "decompress it first";
const refused_format refused_formats[] = {
    {"PK\x03\x04", 4, "a zip archive", unpack},
    {"PK\x05\x06", 4, "a zip archive", unpack}, // with no member
    {"PK\x07\x08", 4, "a zip archive", unpack}, // split into parts
    {"7z\xbc\xaf\x27\x1c", 6, "a 7z archive", unpack},
    {"Rar!\x1a\x07", 6, "a rar archive", unpack},
    {"\x1f\x9d", 2, "Unix compress (.Z) data", decompress},
    {"\x04\x22\x4d\x18", 4, "lz4 data", decompress},
    {"LZIP", 4, "lzip data", decompress},
};

// The message for input that begins like a refused format, or "".
std::string refusal(const unsigned char *head, size_t n) {
  for (const refused_format &f : refused_formats)
    if (n >= f.length && std::memcmp(head, f.magic, f.length) == 0)
      return std::string("the input is ") + f.what +
             ", which initPro does not read: " + f.to_do;
  return "";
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

// A decoder whose streams begin with the format's magic number.
class magic_decoder : public stream_decoder {
public:
  magic_decoder(compression kind, std::unique_ptr<byte_source> raw,
                const unsigned char *head, size_t head_len)
      : stream_decoder(compression_name(kind), std::move(raw), head, head_len),
        kind_(kind) {}

protected:
  size_t magic_length() const override { return ::magic_length(kind_); }
  bool starts_stream(const unsigned char *p, size_t n) const override {
    return ::starts_stream(kind_, p, n);
  }

private:
  compression kind_;
};

// gzip through zlib's inflate, or, where the build has ISA-L, through its
// inflate, which decodes about three times as fast. Both parse the header and
// check the CRC-32 and the length that end a stream, and ISA-L hands back the
// bytes it read past a stream's end, so the next stream begins where it
// should. Their headers differ in two corners: ISA-L rejects a header that
// carries its own CRC and accepts reserved flag bits. A stream whose header
// sets any flag but FTEXT, FEXTRA, FNAME and FCOMMENT therefore goes to zlib,
// as does one whose first four bytes are not at hand, so every input is
// judged as zlib (and gzip -dc) judge it.
class gzip_decoder : public magic_decoder {
public:
  using magic_decoder::magic_decoder;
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
      isal_gzip_header_init(&isal_header_);
      isal_header_.flags = 0; // not set by isal_gzip_header_init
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
    // isal_inflate would read the header itself, but into a header record on
    // its own stack, from which a header cut short by the end of in resumes
    // with flags that were never written (the bytes left there by earlier
    // calls: a name then ends in a comment and a header CRC that are not
    // there). Read here, the header resumes from isal_header_.
    int r = ISAL_DECOMP_OK;
    if (!s.wrapper_flag)
      r = isal_read_gzip_header(&s, &isal_header_);
    if (r == ISAL_DECOMP_OK && s.wrapper_flag)
      r = isal_inflate(&s);
    *consumed = in_len - s.avail_in;
    *produced = cap - s.avail_out;
    if (r > 0) // the header goes on in the next bytes, as isal_inflate takes it
      return step_result::more;
    if (r != ISAL_DECOMP_OK)
      return step_result::corrupt;
    return s.block_state == ISAL_BLOCK_FINISH ? step_result::stream_end
                                              : step_result::more;
  }

  std::unique_ptr<inflate_state> isal_; // some 100 KiB: not on the stack
  isal_gzip_header isal_header_{};      // the current stream's header, as read so far
  bool use_isal_ = false;
#endif
  z_stream z_;
  bool zlib_ready_ = false;
  bool chosen_ = false; // the current stream has its decoder
};

class bzip2_decoder : public magic_decoder {
public:
  using magic_decoder::magic_decoder;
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
  case compression::zstd:
    return "zstd";
  case compression::lzma:
    return "lzma";
  }
  return "none";
}

std::unique_ptr<byte_source> open_decoded(std::unique_ptr<byte_source> raw,
                                          compression *kind, uint64_t memory_limit) {
  unsigned char head[head_length];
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
    for (compression f : {compression::gzip, compression::bzip2, compression::xz,
                          compression::zstd, compression::lzma})
      if (c == compression::none && starts_stream(f, head, head_len))
        c = f;
    if (c == compression::none)
      head_error = refusal(head, head_len);
  }
  if (kind)
    *kind = c;

  switch (c) {
  case compression::gzip:
    return std::make_unique<gzip_decoder>(c, std::move(raw), head, head_len);
  case compression::bzip2:
    return std::make_unique<bzip2_decoder>(c, std::move(raw), head, head_len);
  case compression::xz:
    return make_xz_decoder(std::move(raw), head, head_len, memory_limit);
  case compression::zstd:
    return make_zstd_decoder(std::move(raw), head, head_len, memory_limit);
  case compression::lzma:
    return make_lzma_decoder(std::move(raw), head, head_len, memory_limit);
  case compression::none:
    break;
  }
  // A refused format is handed out as nothing but its message.
  if (!head_error.empty())
    head_len = 0;
  return std::make_unique<replay_source>(std::move(raw), head, head_len,
                                         std::move(head_error));
}
