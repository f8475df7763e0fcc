// The two formats liblzma decodes: xz, and the legacy .lzma format of LZMA
// Utils. They share the library's stream and its way of stepping.
//
// A .lzma file is one LZMA stream behind a 13-byte header: the properties
// byte, the dictionary size and the uncompressed size (all ones when
// unknown, the stream then ending in an end marker). It has no magic number
// and no check sum, and nothing may follow the stream: xz -dc calls any byte
// after it corrupt data, and this decoder calls it trailing bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <lzma.h>
#include <system_error>
#include <thread>

#include "input/decode.h"
#include "input/stream_decoder.h"

namespace {

const unsigned char xz_magic[] = {0xfd, '7', 'z', 'X', 'Z', 0x00};

uint64_t little_endian(const unsigned char *p, int bytes) {
  uint64_t x = 0;
  for (int k = bytes - 1; k >= 0; k--)
    x = x << 8 | p[k];
  return x;
}

// Whether a thread can be created at this moment: one is started and joined.
bool thread_can_start() {
  try {
    std::thread([] {}).join();
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

class liblzma_decoder : public stream_decoder {
public:
  liblzma_decoder(compression kind, std::unique_ptr<byte_source> raw,
                  const unsigned char *head, size_t head_len, uint64_t memory_limit)
      : stream_decoder(compression_name(kind), std::move(raw), head, head_len),
        memory_limit_(memory_limit) {}
  ~liblzma_decoder() override { lzma_end(&s_); }

protected:
  step_result step(const unsigned char *in, size_t in_len, size_t *consumed,
                   unsigned char *out, size_t cap, size_t *produced) override {
    s_.next_in = in;
    s_.avail_in = in_len;
    s_.next_out = out;
    s_.avail_out = cap;
    const lzma_ret r = lzma_code(&s_, LZMA_RUN);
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

  lzma_stream s_ = LZMA_STREAM_INIT;
  const uint64_t memory_limit_;
};

// The threads a multi-block xz stream is decoded on, and the most memory
// they may take together before the decoder goes on with one.
constexpr uint32_t xz_decoder_threads = 2;
constexpr uint64_t xz_threading_memory = uint64_t(256) << 20;

class xz_decoder : public liblzma_decoder {
public:
  xz_decoder(std::unique_ptr<byte_source> raw, const unsigned char *head, size_t head_len,
             uint64_t memory_limit)
      : liblzma_decoder(compression::xz, std::move(raw), head, head_len, memory_limit) {}

protected:
  // One stream at a time (no LZMA_CONCATENATED): what follows a stream is
  // judged by the same rule as for the other formats.
  // A stream made of several blocks (as xz -T writes them) is decoded on two
  // threads, which roughly halves the wait for it; the output and the errors
  // found are those of the one-thread decoder. Past the threading memory
  // limit the decoder falls back to one thread by itself, but a worker
  // thread that cannot be created fails the stream as if memory had run
  // out, with no way back. So where no thread can be had now (a process
  // limit), the stream goes to the one-thread decoder from the start.
  bool start_stream() override {
    lzma_mt mt{};
    mt.threads = xz_decoder_threads;
    mt.timeout = 0;
    mt.memlimit_threading = std::min(xz_threading_memory, memory_limit_);
    mt.memlimit_stop = memory_limit_;
    return (thread_can_start() && lzma_stream_decoder_mt(&s_, &mt) == LZMA_OK) ||
           lzma_stream_decoder(&s_, memory_limit_, 0) == LZMA_OK;
  }

  size_t magic_length() const override { return xz_magic_length; }
  bool starts_stream(const unsigned char *p, size_t n) const override {
    return xz_stream_at(p, n);
  }
  bool zero_padding_allowed() const override { return true; }
};

// xz writes dictionaries of up to 1.5 GiB; the decoder's own state is small
// beside it. The limit keeps a damaged or hostile header, which may declare
// up to 4 GiB, from reserving more than any real file needs.
constexpr uint64_t lzma_memory_limit = (uint64_t(1536) + 64) << 20;

class lzma_decoder : public liblzma_decoder {
public:
  lzma_decoder(std::unique_ptr<byte_source> raw, const unsigned char *head,
               size_t head_len, uint64_t memory_limit)
      : liblzma_decoder(compression::lzma, std::move(raw), head, head_len,
                        std::min(lzma_memory_limit, memory_limit)) {}

protected:
  bool start_stream() override {
    return lzma_alone_decoder(&s_, memory_limit_) == LZMA_OK;
  }

  // One byte tells that something follows the stream, which is never
  // another one.
  size_t magic_length() const override { return 1; }
  bool starts_stream(const unsigned char *, size_t) const override { return false; }
};

} // namespace

bool xz_stream_at(const unsigned char *p, size_t n) {
  return n >= xz_magic_length && std::memcmp(p, xz_magic, sizeof xz_magic) == 0;
}

std::unique_ptr<byte_source> make_xz_decoder(std::unique_ptr<byte_source> raw,
                                             const unsigned char *head, size_t head_len,
                                             uint64_t memory_limit) {
  return std::make_unique<xz_decoder>(std::move(raw), head, head_len, memory_limit);
}

bool lzma_header_at(const unsigned char *p, size_t n) {
  if (n < lzma_header_length)
    return false;
  // The properties byte: (pb * 5 + lp) * 9 + lc, with pb <= 4, lp <= 4,
  // lc <= 8, and lc + lp <= 4, as liblzma admits them.
  const unsigned props = p[0];
  if (props > (4 * 5 + 4) * 9 + 8 || props % 9 + props / 9 % 5 > 4)
    return false;
  // The dictionary size: 2^n or 2^n + 2^(n-1), as every encoder writes it,
  // or all ones. Text never passes this: its four bytes would be nonzero.
  const uint32_t dict = uint32_t(little_endian(p + 1, 4));
  const uint32_t rest = dict & (dict - 1); // without its lowest bit set
  const bool power = dict != 0 && rest == 0;
  const bool power_and_a_half =
      rest != 0 && (rest & (rest - 1)) == 0 && dict == rest + rest / 2;
  if (!(power || power_and_a_half || dict == UINT32_MAX))
    return false;
  // The uncompressed size: unknown (all ones) or below 256 GiB, the bound xz
  // uses to tell the format from other data.
  const uint64_t size = little_endian(p + 5, 8);
  return size == UINT64_MAX || size < (uint64_t(1) << 38);
}

std::unique_ptr<byte_source> make_lzma_decoder(std::unique_ptr<byte_source> raw,
                                               const unsigned char *head, size_t head_len,
                                               uint64_t memory_limit) {
  return std::make_unique<lzma_decoder>(std::move(raw), head, head_len, memory_limit);
}
