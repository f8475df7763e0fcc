/*
 * Compresses a stream of bytes on its way to another sink, in the format chosen by a path's
 * suffix. The four sinks share one pattern: write() and finish() point the library at the input,
 * and run() steps it, handing each filled part of the buffer to the inner sink until the library
 * reports that the step is complete. finish() must come last, once: it ends the stream and then
 * finishes the inner sink, whereas destruction only frees the library's state and loses what is
 * still held back. A failed initialisation is kept in ready_ until run() reports it.
 */
#include "output/byte_sink.h"

#include <bzlib.h>
#include <climits>
#include <cstdint>
#include <lzma.h>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace {

// Compressed bytes go to the inner sink in blocks of this size.
constexpr size_t out_block = size_t(1) << 18;

bool ends_with(const std::string &s, const char *tail) {
  const std::string t = tail;
  // The size test is strict, so a name that is nothing but the suffix does not match: ".gz" gives
  // false, "a.gz" true. Case counts, so "a.GZ" gives false.
  return s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// The shared frame of the four compressors: each step of a library's stream
// fills out_, which goes to inner whenever it is full and at the end.
class compressor : public byte_sink {
public:
  explicit compressor(byte_sink &inner, const char *format)
      : inner_(inner), format_(format), out_(out_block) {}

protected:
  // Returns false in every case, so that a caller can set the message and leave in one statement;
  // error must not be null.
  bool fail(std::string *error, const std::string &why) {
    *error = std::string("cannot compress (") + format_ + "): " + why;
    return false;
  }
  // Passes the first used bytes of out_ on.
  bool pass_on(size_t used, std::string *error) {
    // A step may produce no output, as the libraries gather input before they emit a block; inner
    // is then not called.
    return used == 0 || inner_.write(out_.data(), used, error);
  }
  char *out() { return out_.data(); }
  size_t out_size() const { return out_.size(); }
  bool finish_inner(std::string *error) { return inner_.finish(error); }

private:
  byte_sink &inner_;
  const char *format_;
  std::vector<char> out_;
};

class gzip_sink : public compressor {
public:
  explicit gzip_sink(byte_sink &inner) : compressor(inner, "gzip") {
    // 15 window bits, plus 16 for the gzip wrapper; level 6 as gzip takes it.
    ready_ = deflateInit2(&z_, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~gzip_sink() override {
    if (ready_)
      deflateEnd(&z_);
  }
  bool write(const char *data, size_t size, std::string *error) override {
    while (size > 0) {
      // zlib counts input in a uInt, so larger data goes in pieces: with a 32-bit uInt, 5368709120
      // bytes go as 4294967295 and then 1073741825.
      const uInt n = uInt(size < UINT_MAX ? size : UINT_MAX);
      z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
      z_.avail_in = n;
      if (!run(Z_NO_FLUSH, error))
        return false;
      data += n;
      size -= n;
    }
    return true;
  }
  bool finish(std::string *error) override {
    z_.next_in = nullptr;
    z_.avail_in = 0;
    return run(Z_FINISH, error) && finish_inner(error);
  }

private:
  bool run(int flush, std::string *error) {
    if (!ready_)
      return fail(error, "out of memory");
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef *>(out());
      z_.avail_out = uInt(out_size());
      const int status = deflate(&z_, flush);
      if (status == Z_STREAM_ERROR)
        return fail(error, "the stream failed");
      if (!pass_on(out_size() - z_.avail_out, error))
        return false;
      // Without a flush, the step ends once the input is consumed; output that zlib still holds
      // comes out in a later call. When finishing, the input is empty from the start, so only
      // Z_STREAM_END shows that the trailer has been written.
      if (flush == Z_FINISH ? status == Z_STREAM_END : z_.avail_in == 0)
        return true;
    }
  }
  // Zeroed because deflateInit2 reads the allocator fields: null ones select zlib's own allocator.
  z_stream z_{};
  bool ready_ = false;
};

class bzip2_sink : public compressor {
public:
  explicit bzip2_sink(byte_sink &inner) : compressor(inner, "bzip2") {
    // 900k blocks, as bzip2 takes them; the default work factor.
    ready_ = BZ2_bzCompressInit(&bz_, 9, 0, 0) == BZ_OK;
  }
  ~bzip2_sink() override {
    if (ready_)
      BZ2_bzCompressEnd(&bz_);
  }
  bool write(const char *data, size_t size, std::string *error) override {
    // An empty write skips the library: BZ2_bzCompress can answer BZ_RUN without input with
    // BZ_PARAM_ERROR, which run() would report as a failed stream.
    while (size > 0) {
      const unsigned n = unsigned(size < UINT_MAX ? size : UINT_MAX);
      bz_.next_in = const_cast<char *>(data);
      bz_.avail_in = n;
      if (!run(BZ_RUN, error))
        return false;
      data += n;
      size -= n;
    }
    return true;
  }
  bool finish(std::string *error) override {
    bz_.next_in = nullptr;
    bz_.avail_in = 0;
    return run(BZ_FINISH, error) && finish_inner(error);
  }

private:
  bool run(int action, std::string *error) {
    if (!ready_)
      return fail(error, "out of memory");
    for (;;) {
      bz_.next_out = out();
      bz_.avail_out = unsigned(out_size());
      const int status = BZ2_bzCompress(&bz_, action);
      // Errors are negative in libbz2; BZ_RUN_OK, BZ_FINISH_OK and BZ_STREAM_END are positive and
      // mean progress.
      if (status < 0)
        return fail(error, "the stream failed");
      if (!pass_on(out_size() - bz_.avail_out, error))
        return false;
      // Finishing may take several rounds: 700000 bytes still to come leave as 262144, 262144 and
      // 175712, and only the last round returns BZ_STREAM_END.
      if (action == BZ_FINISH ? status == BZ_STREAM_END : bz_.avail_in == 0)
        return true;
    }
  }
  bz_stream bz_{};
  bool ready_ = false;
};

class xz_sink : public compressor {
public:
  explicit xz_sink(byte_sink &inner) : compressor(inner, "xz") {
    // Preset 6 and a CRC64 check, as xz takes them.
    ready_ = lzma_easy_encoder(&s_, 6, LZMA_CHECK_CRC64) == LZMA_OK;
  }
  // Needs no check of ready_: lzma_end accepts a stream that holds LZMA_STREAM_INIT, even if no
  // encoder was set up.
  ~xz_sink() override { lzma_end(&s_); }
  bool write(const char *data, size_t size, std::string *error) override {
    s_.next_in = reinterpret_cast<const uint8_t *>(data);
    // avail_in is a size_t here, so data of any size goes in one piece, unlike in the gzip and
    // bzip2 sinks.
    s_.avail_in = size;
    return run(LZMA_RUN, error);
  }
  bool finish(std::string *error) override {
    s_.next_in = nullptr;
    s_.avail_in = 0;
    return run(LZMA_FINISH, error) && finish_inner(error);
  }

private:
  bool run(lzma_action action, std::string *error) {
    if (!ready_)
      return fail(error, "out of memory");
    for (;;) {
      s_.next_out = reinterpret_cast<uint8_t *>(out());
      s_.avail_out = out_size();
      const lzma_ret status = lzma_code(&s_, action);
      if (status != LZMA_OK && status != LZMA_STREAM_END)
        return fail(error,
                    status == LZMA_MEM_ERROR ? "out of memory" : "the stream failed");
      if (!pass_on(out_size() - s_.avail_out, error))
        return false;
      if (action == LZMA_FINISH ? status == LZMA_STREAM_END : s_.avail_in == 0)
        return true;
    }
  }
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ready_ = false;
};

class zstd_sink : public compressor {
public:
  explicit zstd_sink(byte_sink &inner)
      : compressor(inner, "zstd"), z_(ZSTD_createCCtx()) {
    // Level 3, as zstd takes it, and a checksum, as it writes one.
    ready_ = z_ &&
             !ZSTD_isError(ZSTD_CCtx_setParameter(z_, ZSTD_c_compressionLevel, 3)) &&
             !ZSTD_isError(ZSTD_CCtx_setParameter(z_, ZSTD_c_checksumFlag, 1));
  }
  // ZSTD_freeCCtx accepts null, which z_ is when the context could not be created.
  ~zstd_sink() override { ZSTD_freeCCtx(z_); }
  bool write(const char *data, size_t size, std::string *error) override {
    ZSTD_inBuffer in{data, size, 0};
    return run(in, ZSTD_e_continue, error);
  }
  bool finish(std::string *error) override {
    ZSTD_inBuffer in{nullptr, 0, 0};
    return run(in, ZSTD_e_end, error) && finish_inner(error);
  }

private:
  // in is taken by reference because zstd advances in.pos, which has to carry over from one round
  // to the next.
  bool run(ZSTD_inBuffer &in, ZSTD_EndDirective mode, std::string *error) {
    if (!ready_)
      return fail(error, "out of memory");
    for (;;) {
      ZSTD_outBuffer out_buffer{out(), out_size(), 0};
      const size_t left = ZSTD_compressStream2(z_, &out_buffer, &in, mode);
      if (ZSTD_isError(left))
        return fail(error, ZSTD_getErrorName(left));
      if (!pass_on(out_buffer.pos, error))
        return false;
      // The result means different things by mode: under ZSTD_e_end it is a lower bound on the
      // bytes still to flush, so 0 ends the frame; under ZSTD_e_continue it is no sign of consumed
      // input, so in.pos decides.
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size)
        return true;
    }
  }
  ZSTD_CCtx *z_;
  bool ready_ = false;
};

} // namespace

// Only the last suffix counts: "p.tar.gz" gives gzip, "p.gz.txt" none. A ".lzma" path also gives
// none, so a caller that wants to refuse it has to ask unwritten_compression_suffix.
compression compression_for_path(const std::string &path) {
  if (ends_with(path, ".gz"))
    return compression::gzip;
  if (ends_with(path, ".bz2"))
    return compression::bzip2;
  if (ends_with(path, ".xz"))
    return compression::xz;
  if (ends_with(path, ".zst"))
    return compression::zstd;
  return compression::none;
}

const char *unwritten_compression_suffix(const std::string &path) {
  static const char *const unwritten[] = {".lzma", ".Z",  ".lz4", ".lz",
                                          ".zip",  ".7z", ".rar"};
  // The order of the table does not matter, as no entry is the tail of another: "a.lzma" does not
  // end in ".lz". The pointer returned is to a string literal and stays valid after path is gone.
  for (const char *suffix : unwritten)
    if (ends_with(path, suffix))
      return suffix;
  return nullptr;
}

std::string unwritten_compression_reason(const char *suffix) {
  // suffix must not be null, so this is for a path for which unwritten_compression_suffix returned
  // one.
  return std::string("ends in '") + suffix +
         "', a compression format that initPro does not write: it writes .gz, .bz2, "
         ".xz and .zst, and a path with any other ending plain";
}

std::unique_ptr<byte_sink> compressing_sink(compression format, byte_sink &inner) {
  switch (format) {
  case compression::gzip:
    return std::make_unique<gzip_sink>(inner);
  case compression::bzip2:
    return std::make_unique<bzip2_sink>(inner);
  case compression::xz:
    return std::make_unique<xz_sink>(inner);
  case compression::zstd:
    return std::make_unique<zstd_sink>(inner);
  // Neither format has a compressor here, so the caller gets null and must test for it before
  // writing.
  case compression::none:
  case compression::lzma:
    break;
  }
  return nullptr;
}
