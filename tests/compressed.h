// Compressed test data and a test source of bytes, shared by the decoder
// tests: each format made in process with its own library, the way its
// command-line tool writes it, and a string handed out in short reads that
// may end in a failure.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "input/decode.h"

// text through zlib's deflate; window_bits chooses the wrapper (16 + 15 for
// gzip, -15 for none).
std::string deflated(const std::string &text, int window_bits);
std::string gzip_of(const std::string &text);
// In 100k blocks, so that a large text spans several.
std::string bzip2_of(const std::string &text);
// At preset 1 (a 1 MiB dictionary), in blocks of 64 KiB as xz -T writes them,
// so that a large text spans several blocks and is decoded on more than one
// thread.
std::string xz_of(const std::string &text);
// One zstd frame of text; with_size and checksum choose what its header and
// end carry.
std::string zstd_frame(const std::string &text, bool with_size = true,
                       bool checksum = true);
// text in the legacy .lzma format, as lzma and xz --format=lzma write it at
// preset 1 (a 1 MiB dictionary): unknown size, end marker.
std::string lzma_of(const std::string &text);
// text in format c by the functions above; compression::none leaves it as
// it is.
std::string compress(compression c, const std::string &text);

// Every compressed format the decoder reads, in the order of compression: the
// one list the format tables go over.
const std::vector<compression> &compressed_formats();

// Hands out a string at most `chunk` bytes per call; at its end either reports
// the end or fails with `failure` (sticky) when that is not empty.
class chunked_source : public byte_source {
public:
  chunked_source(std::string data, size_t chunk, std::string failure = "")
      : data_(std::move(data)), chunk_(chunk), failure_(std::move(failure)) {}
  long read(unsigned char *buf, size_t cap) override;

private:
  std::string data_;
  size_t chunk_;
  std::string failure_;
  size_t pos_ = 0;
};

std::unique_ptr<byte_source> chunked(const std::string &data, size_t chunk,
                                     const std::string &failure = "");
