// zstd through libzstd's streaming decoder.
//
// A zstd file is a series of frames, each a stream in stream_decoder's sense:
// compressed frames (magic number 28 B5 2F FD) and skippable frames (50 to
// 5F, then 2A 4D 18), which carry no text. zstd -dc reads such a series whole,
// and so does this decoder. Each frame's check sum, when it has one, is
// checked by the library.
#include <cstdint>
#include <cstring>
#include <zstd.h>
#include <zstd_errors.h>

#include "input/decode.h"
#include "input/stream_decoder.h"

namespace {

// The largest window the format has on 64-bit machines, as zstd --long=31
// writes it. libzstd refuses frames above 2^27 unless told: so does the zstd
// command, until given --long=31 or --memory, which a reader of benchmark
// files should not need.
constexpr int largest_window_log = 31;
// And the smallest window the format has: 1 KiB.
constexpr int smallest_window_log = 10;

// The largest window log whose window fits in memory_limit bytes, within
// the format's range: the window is most of what a frame's decoder takes.
int window_log_within(uint64_t memory_limit) {
  int log = smallest_window_log;
  while (log < largest_window_log && (uint64_t(1) << (log + 1)) <= memory_limit)
    log++;
  return log;
}

class zstd_decoder : public stream_decoder {
public:
  zstd_decoder(std::unique_ptr<byte_source> raw, const unsigned char *head,
               size_t head_len, uint64_t memory_limit)
      : stream_decoder(compression_name(compression::zstd), std::move(raw), head,
                       head_len),
        window_log_max_(window_log_within(memory_limit)) {}
  ~zstd_decoder() override { ZSTD_freeDCtx(context_); }

protected:
  bool start_stream() override {
    if (!context_) {
      context_ = ZSTD_createDCtx();
      if (!context_ || ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax,
                                                           window_log_max_)))
        return false;
    }
    return !ZSTD_isError(ZSTD_DCtx_reset(context_, ZSTD_reset_session_only));
  }

  step_result step(const unsigned char *in, size_t in_len, size_t *consumed,
                   unsigned char *out, size_t cap, size_t *produced) override {
    ZSTD_inBuffer input{in, in_len, 0};
    ZSTD_outBuffer output{out, cap, 0};
    const size_t r = ZSTD_decompressStream(context_, &output, &input);
    *consumed = input.pos;
    *produced = output.pos;
    if (ZSTD_isError(r)) {
      const ZSTD_ErrorCode code = ZSTD_getErrorCode(r);
      // A window past a memory limit given is out of memory, as liblzma
      // reports a dictionary past it; past the format's range it is corrupt.
      const bool over_limit = code == ZSTD_error_frameParameter_windowTooLarge &&
                              window_log_max_ < largest_window_log;
      return code == ZSTD_error_memory_allocation || over_limit
                 ? step_result::out_of_memory
                 : step_result::corrupt;
    }
    // 0: the frame is decoded and all of its text handed out.
    return r == 0 ? step_result::stream_end : step_result::more;
  }

  size_t magic_length() const override { return zstd_magic_length; }
  bool starts_stream(const unsigned char *p, size_t n) const override {
    return zstd_frame_at(p, n);
  }

private:
  ZSTD_DCtx *context_ = nullptr;
  const int window_log_max_;
};

} // namespace

bool zstd_frame_at(const unsigned char *p, size_t n) {
  static const unsigned char frame[] = {0x28, 0xb5, 0x2f, 0xfd};
  static const unsigned char skippable[] = {0x2a, 0x4d, 0x18}; // after 0x50..0x5f
  return n >= zstd_magic_length &&
         (std::memcmp(p, frame, sizeof frame) == 0 ||
          ((p[0] & 0xf0) == 0x50 &&
           std::memcmp(p + 1, skippable, sizeof skippable) == 0));
}

std::unique_ptr<byte_source> make_zstd_decoder(std::unique_ptr<byte_source> raw,
                                               const unsigned char *head, size_t head_len,
                                               uint64_t memory_limit) {
  return std::make_unique<zstd_decoder>(std::move(raw), head, head_len, memory_limit);
}
