/*
 * Makes the compressed inputs of the decoder tests in memory and plays them back in short reads.
 * Each encoder gives its library an output buffer meant to hold the whole stream, finishes it in
 * one call and trims the string to what was written. An encoder that does not reach its end
 * throws, so a test never goes on with half a stream. compress() picks the encoder for a format,
 * and chunked() wraps the result as a byte source that can also end in a failure.
 */
#include "compressed.h"

#include <algorithm>
#include <bzlib.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <lzma.h>
#include <stdexcept>
#include <zlib.h>
#include <zstd.h>

std::string deflated(const std::string &text, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // The bound is asked for after deflateInit2 because it depends on the wrapper and settings
  // chosen there; with that much room one Z_FINISH call completes the stream.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (r != Z_STREAM_END)
    throw std::runtime_error("deflate failed");
  return out;
}

std::string gzip_of(const std::string &text) {
  return deflated(text, 16 + MAX_WBITS);
}

std::string bzip2_of(const std::string &text) {
  // One percent and 600 bytes over the input is the room bzip2 asks for: 700000 bytes of text get
  // 707600.
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  // Holds the capacity going in and the compressed length coming out.
  unsigned out_len = static_cast<unsigned>(out.size());
  // 100k blocks: the large text spans several blocks.
  if (BZ2_bzBuffToBuffCompress(&out[0], &out_len, const_cast<char *>(text.data()),
                               static_cast<unsigned>(text.size()), 1, 0, 0) != BZ_OK)
    throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
  out.resize(out_len);
  return out;
}

std::string xz_of(const std::string &text) {
  // Zeroed so that the fields not set below keep their defaults: no timeout, which would let
  // lzma_code return early, and no filter chain, so that preset counts.
  lzma_mt mt{};
  mt.threads = 2;
  mt.block_size = 64 << 10;
  mt.preset = 1;
  mt.check = LZMA_CHECK_CRC64;
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_stream_encoder_mt(&z, &mt) != LZMA_OK)
    throw std::runtime_error("lzma_stream_encoder_mt failed");
  // The library's bound is for a stream of one block; the extra 64 KiB makes room for the headers
  // and index entries of more.
  std::string out(lzma_stream_buffer_bound(text.size()) + (64 << 10), '\0');
  z.next_in = reinterpret_cast<const uint8_t *>(text.data());
  z.avail_in = text.size();
  z.next_out = reinterpret_cast<uint8_t *>(&out[0]);
  z.avail_out = out.size();
  lzma_ret r = lzma_code(&z, LZMA_FINISH);
  const size_t length = out.size() - z.avail_out;
  lzma_end(&z);
  if (r != LZMA_STREAM_END)
    throw std::runtime_error("xz encoding failed");
  out.resize(length);
  return out;
}

std::string zstd_frame(const std::string &text, bool with_size, bool checksum) {
  ZSTD_CCtx *cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, with_size ? 1 : 0);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  ZSTD_outBuffer output{&out[0], out.size(), 0};
  ZSTD_inBuffer input{text.data(), text.size(), 0};
  // Streamed, so that a frame without its size is one too.
  const size_t left = ZSTD_compressStream2(cctx, &output, &input, ZSTD_e_end);
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(left) || left != 0)
    throw std::runtime_error("zstd compression failed");
  out.resize(output.pos);
  return out;
}

std::string lzma_of(const std::string &text) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  lzma_stream z = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&z, &options) != LZMA_OK)
    throw std::runtime_error("lzma_alone_encoder failed");
  // Half as much again covers text that does not compress, and the fixed 1024 bytes cover the
  // header and end marker of an empty text.
  std::string out(text.size() + text.size() / 2 + 1024, '\0');
  z.next_in = reinterpret_cast<const uint8_t *>(text.data());
  z.avail_in = text.size();
  z.next_out = reinterpret_cast<uint8_t *>(&out[0]);
  z.avail_out = out.size();
  const lzma_ret r = lzma_code(&z, LZMA_FINISH);
  const size_t length = out.size() - z.avail_out;
  lzma_end(&z);
  if (r != LZMA_STREAM_END)
    throw std::runtime_error("lzma encoding failed");
  out.resize(length);
  return out;
}

std::string compress(compression c, const std::string &text) {
  switch (c) {
  case compression::gzip:
    return gzip_of(text);
  case compression::bzip2:
    return bzip2_of(text);
  case compression::xz:
    return xz_of(text);
  case compression::zstd:
    return zstd_frame(text);
  case compression::lzma:
    return lzma_of(text);
  case compression::none:
    break;
  }
  return text;
}

const std::vector<compression> &compressed_formats() {
  static const std::vector<compression> formats = {compression::gzip, compression::bzip2,
                                                   compression::xz, compression::zstd,
                                                   compression::lzma};
  return formats;
}

long chunked_source::read(unsigned char *buf, size_t cap) {
  EXPECT_GT(cap, 0u);
  // Once failed, the source stays failed, as read_all() demands of it.
  if (!error_.empty())
    return -1;
  // pos_ never passes the size, so the subtraction cannot wrap. Ten bytes with a chunk of 7 and a
  // large cap come out as 7, 3 and then 0, or -1 when a failure is set.
  size_t n = std::min({cap, chunk_, data_.size() - pos_});
  if (n == 0 && !failure_.empty()) {
    error_ = failure_;
    return -1;
  }
  std::copy_n(data_.data() + pos_, n, buf);
  pos_ += n;
  return static_cast<long>(n);
}

std::unique_ptr<byte_source> chunked(const std::string &data, size_t chunk,
                                     const std::string &failure) {
  return std::make_unique<chunked_source>(data, chunk, failure);
}
