// What every decoder of a compressed format shares (decode.h is the
// interface; this header is for the decoders themselves).
//
// stream_decoder owns the compressed input buffer and its refills from the
// raw source, runs a format's decoder one step at a time, and judges what
// follows the end of each stream: the end of the input, another stream of
// the same format, or an error. A format supplies how to start a stream, how
// to run its decoder once and how its streams begin. gzip and bzip2 live in
// decode.cpp; the formats in files of their own are made by the factories
// at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "input/byte_source.h"

class stream_decoder : public byte_source {
public:
  // format: the format's name in messages ("xz", as compression_name gives
  // it). head: the first head_len bytes of raw, already taken from it to
  // recognise the format; at most a refill's worth.
  stream_decoder(const char *format, std::unique_ptr<byte_source> raw,
                 const unsigned char *head, size_t head_len);

  long read(unsigned char *buf, size_t cap) override;

protected:
  enum class step_result { more, stream_end, corrupt, out_of_memory };

  // Prepares the decoder for a new stream; false when it cannot get memory.
  virtual bool start_stream() = 0;

  // Runs the decoder once on in[0, in_len) with room for cap bytes at out.
  virtual step_result step(const unsigned char *in, size_t in_len, size_t *consumed,
                           unsigned char *out, size_t cap, size_t *produced) = 0;

  // How many bytes tell whether another stream begins, and whether the n
  // bytes at p (n >= magic_length(), or fewer where the input ends) begin
  // one. A format whose streams cannot follow one another returns false.
  virtual size_t magic_length() const = 0;
  virtual bool starts_stream(const unsigned char *p, size_t n) const = 0;

  // xz lets zero bytes, in multiples of four, follow any stream.
  virtual bool zero_padding_allowed() const { return false; }

private:
  size_t available() const { return in_len_ - in_pos_; }
  std::string message(const char *before, const char *after) const {
    return before + std::string(format_) + after;
  }
  long fail(const std::string &what);
  long fail_raw();
  bool refill();
  bool fill_at_least(size_t n);
  bool begin_stream();

  const char *format_;
  std::unique_ptr<byte_source> raw_;
  // input_block bytes, left unzeroed: only bytes read into it are looked
  // at, so a small input touches only the pages it fills.
  std::unique_ptr<unsigned char[]> in_;
  size_t in_pos_ = 0;
  size_t in_len_ = 0;
  bool raw_ended_ = false;
  bool started_ = false;   // the first stream has begun
  bool in_stream_ = false; // between a stream's magic number and its end
  bool done_ = false;      // the last stream ended where the input ends
  int stalls_ = 0;         // steps in a row that moved nothing despite input
};

// Copies the message of a failed source; a source that failed without saying
// why still must not leave error() empty.
std::string failure_of(const byte_source &s);

// xz (liblzma_decoders.cpp): streams one after the other, zero padding
// between them. xz_stream_at says whether the n bytes at p begin one.
constexpr size_t xz_magic_length = 6;
bool xz_stream_at(const unsigned char *p, size_t n);
// memory_limit bounds what liblzma may take for a stream, for both formats.
std::unique_ptr<byte_source> make_xz_decoder(std::unique_ptr<byte_source> raw,
                                             const unsigned char *head, size_t head_len,
                                             uint64_t memory_limit);

// zstd (zstd_decoder.cpp): frames one after the other, skippable frames
// among them, as zstd -dc reads them. zstd_frame_at says whether the n bytes
// at p begin a frame of either kind. A frame whose window exceeds
// memory_limit bytes fails as out of memory.
constexpr size_t zstd_magic_length = 4;
bool zstd_frame_at(const unsigned char *p, size_t n);
std::unique_ptr<byte_source> make_zstd_decoder(std::unique_ptr<byte_source> raw,
                                               const unsigned char *head, size_t head_len,
                                               uint64_t memory_limit);

// The legacy .lzma format of LZMA Utils (liblzma_decoders.cpp). It has no magic
// number: lzma_header_at says whether 13 bytes look like its header, by the
// rules xz applies when it guesses the format.
constexpr size_t lzma_header_length = 13;
bool lzma_header_at(const unsigned char *p, size_t n);
std::unique_ptr<byte_source> make_lzma_decoder(std::unique_ptr<byte_source> raw,
                                               const unsigned char *head, size_t head_len,
                                               uint64_t memory_limit);
