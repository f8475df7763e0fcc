// Tests of the input decoders (decode.h) and of reading ahead on a second
// thread (read_ahead.h). Compressed data comes from compressed.h.

#include "compressed.h"
#include "input/byte_source.h"
#include "input/decode.h"
#include "input/read_ahead.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// googletest finds PrintTo through the namespace of the argument's type, so this one stands
// outside the unnamed namespace below.
void PrintTo(compression c, std::ostream *os) {
  *os << compression_name(c);
}

namespace {

// More than the 700000 bytes of large_text(), so that as a chunk or a cap it sets no limit of its
// own on that text.
constexpr size_t big = size_t(1) << 20;

// ---------------------------------------------------------------- test data

// CNF/WCNF-like lines mixed with comment lines of random characters, so that
// the compressed form is large enough to need several input buffers.
std::string varied_text(size_t size, uint32_t seed) {
  static const char noise[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "0123456789+/=-_.,;:!?#%&*()[]{}<>~^";
  // The standard fixes the output of mt19937, and the code takes remainders instead of using the
  // library's distributions, whose results may differ between implementations. The same seed thus
  // gives the same text everywhere.
  std::mt19937 rng(seed);
  std::string s;
  // The last line may run past size before it is cut. The longest is a comment of 2 + 79
  // characters and its newline, so 200 spare bytes avoid a second allocation.
  s.reserve(size + 200);
  s += "c generated test instance\np wcnf 100000 50000 1000000\n";
  while (s.size() < size) {
    switch (rng() % 4) {
    case 0: {
      s += "c ";
      // 20 to 79 characters; sizeof counts the terminating zero of noise, so one is taken off to
      // keep it out of the text.
      for (unsigned n = 20 + rng() % 60; n > 0; --n)
        s += noise[rng() % (sizeof noise - 1)];
      break;
    }
    case 1:
      // A leading weight, then on into the literals. Cases 2 and 3 start there directly, so about
      // half the lines have literals without a weight and begin with a space.
      s += std::to_string(1 + rng() % 1000);
      [[fallthrough]];
    default:
      for (unsigned k = 1 + rng() % 8; k > 0; --k) {
        s += ' ';
        if (rng() % 2)
          s += '-';
        s += std::to_string(1 + rng() % 100000);
      }
      s += " 0";
      break;
    }
    s += '\n';
  }
  // Cuts to the exact size, even in the middle of a line, since the decoders deal in bytes and not
  // lines. A size of 0 gives an empty text, which one read-ahead case relies on.
  s.resize(size);
  return s;
}

const std::string &large_text() {
  static const std::string text = varied_text(700000, 1);
  return text;
}

// The large text compressed, made once per format.
const std::string &large_compressed(compression c) {
  // A map keeps its elements in place when others are added, so the references returned stay valid
  // for the rest of the run. Callers that damage the data must copy it first.
  static std::map<compression, std::string> cache;
  auto it = cache.find(c);
  if (it == cache.end())
    it = cache.emplace(c, compress(c, large_text())).first;
  return it->second;
}

std::string name_of(compression c) {
  return compression_name(c);
}

// These three messages are compared whole with what the decoder reports, so its wording and theirs
// must change together. Tables also hold pointers to them, which fixes their signature: one
// compression in, a string out.
std::string corrupt_message(compression c) {
  return "corrupt " + name_of(c) + " data";
}
std::string truncated_message(compression c) {
  return "truncated " + name_of(c) + " stream";
}
std::string trailing_message(compression c) {
  return "unexpected bytes after the end of the " + name_of(c) + " stream";
}

// --------------------------------------------------------------- test sources

class endless_source : public byte_source {
public:
  // The counter belongs to the test and must outlive the source. It is atomic because a read-ahead
  // thread makes the calls.
  explicit endless_source(std::atomic<long> *reads, int delay_us = 0)
      : reads_(reads), delay_us_(delay_us) {}
  // Neither ends nor fails, so a thread reading from it stops only when it is told to. The
  // optional delay makes filling a large block slow.
  long read(unsigned char *buf, size_t cap) override {
    ++*reads_;
    if (delay_us_ > 0)
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us_));
    size_t n = std::min<size_t>(cap, 1000);
    std::fill_n(buf, n, 'x');
    return static_cast<long>(n);
  }

private:
  std::atomic<long> *reads_;
  int delay_us_;
};

// --------------------------------------------------------------- collecting

struct outcome {
  // Holds the bytes read before a failure as well, so that tests can check what came out ahead of
  // it.
  std::string text;
  bool failed = false;
  std::string error;
};

// Reads src to its end or first failure, cap bytes per call, and checks that
// the end and the failure are both sticky.
outcome read_all(byte_source &src, size_t cap) {
  // The loop ends at the first result that is not positive. cap must be above zero, since a read
  // with no room could not be told from the end.
  outcome out;
  std::vector<unsigned char> buf(cap);
  for (;;) {
    long n = src.read(buf.data(), cap);
    if (n < 0) {
      out.failed = true;
      // Kept before the second read, so that the comparison below shows whether that read changed
      // the message.
      out.error = src.error();
      EXPECT_FALSE(out.error.empty());
      EXPECT_EQ(src.read(buf.data(), cap), -1) << "failure is not sticky";
      EXPECT_EQ(src.error(), out.error);
      return out;
    }
    if (n == 0) {
      EXPECT_TRUE(src.error().empty());
      // A source that starts over or reads on after its end would return something else here.
      EXPECT_EQ(src.read(buf.data(), cap), 0) << "end is not sticky";
      return out;
    }
    EXPECT_LE(static_cast<size_t>(n), cap);
    out.text.append(reinterpret_cast<const char *>(buf.data()), static_cast<size_t>(n));
  }
}

// Runs input through the decoder, which gets it in pieces of at most chunk bytes, and collects the
// text in reads of at most cap bytes. The two sizes vary separately because the decoder must be
// able to stop and resume on either side. A caller that passes kind learns which format was
// recognized.
outcome decode(const std::string &input, size_t chunk, size_t cap,
               compression *kind = nullptr) {
  compression k = compression::none;
  auto src = open_decoded(chunked(input, chunk), &k);
  if (kind)
    *kind = k;
  return read_all(*src, cap);
}

// Raw chunk sizes and read caps that the table-driven checks go through.
const size_t some_chunks[] = {1, 7, big};
// A cap of 1 stops the decoder after each byte of output. 4093 is odd, so the ends of the reads
// drift against any buffer whose size is a power of two.
const size_t some_caps[] = {1, 4093, big};

// ---------------------------------------------------------------- names

TEST(DecodeNames, EachFormatHasItsName) {
  // The names are more than display text: name_of() puts them into the expected error messages and
  // into test names, where googletest wants letters, digits and underscores.
  EXPECT_STREQ(compression_name(compression::none), "none");
  EXPECT_STREQ(compression_name(compression::gzip), "gzip");
  EXPECT_STREQ(compression_name(compression::bzip2), "bzip2");
  EXPECT_STREQ(compression_name(compression::xz), "xz");
  EXPECT_STREQ(compression_name(compression::zstd), "zstd");
  EXPECT_STREQ(compression_name(compression::lzma), "lzma");
}

// ---------------------------------------------------------------- round trip

using round_trip_case = std::tuple<compression, size_t, size_t>; // format, chunk, cap

class DecodeRoundTrip : public testing::TestWithParam<round_trip_case> {};

// Takes the large text through each format and compares all of it. With a chunk of 1, each header,
// block and trailer is split at every byte, so state lost between two raw reads shows up as a
// difference or an error.
TEST_P(DecodeRoundTrip, YieldsTheOriginalText) {
  auto [format, chunk, cap] = GetParam();
  const std::string &input = large_compressed(format);
  // More than one input buffer of the decoder is needed.
  ASSERT_GT(input.size(), size_t(256 * 1024));
  compression kind = compression::none;
  outcome out = decode(input, chunk, cap, &kind);
  EXPECT_EQ(kind, format);
  EXPECT_FALSE(out.failed) << out.error;
  EXPECT_EQ(first_difference(out.text, large_text()), "");
}

// Writes big as a word to keep test names short.
std::string size_label(size_t n) {
  return n == big ? "Large" : std::to_string(n);
}

// Five formats, three chunk sizes and two caps make 30 cases, with names such as
// gzip_chunk1_capLarge.
INSTANTIATE_TEST_SUITE_P(AllFormats, DecodeRoundTrip,
                         testing::Combine(testing::ValuesIn(compressed_formats()),
                                          testing::Values(size_t(1), size_t(7), big),
                                          testing::Values(size_t(1), big)),
                         [](const testing::TestParamInfo<round_trip_case> &info) {
                           return name_of(std::get<0>(info.param)) + "_chunk" +
                                  size_label(std::get<1>(info.param)) + "_cap" +
                                  size_label(std::get<2>(info.param));
                         });

// ------------------------------------------------------------- concatenation

struct concat_case {
  const char *label;
  compression format;
  std::vector<std::string> texts; // one stream each
  std::string padding;            // written after every stream
};
// Prints as a word, so that test listings stay one short line.
void PrintTo(const concat_case &, std::ostream *os) {
  *os << "case";
}

class DecodeConcatenated : public testing::TestWithParam<concat_case> {};

// Several streams of one format in a row must decode as one text, with no sign of the seams. The
// input is built once and then read with all nine pairs of chunk and cap.
TEST_P(DecodeConcatenated, YieldsTheConcatenatedTexts) {
  const concat_case &c = GetParam();
  std::string input, expected;
  for (const std::string &t : c.texts) {
    // The padding also follows the last stream, so in the padded xz cases it has to be accepted
    // before the end of input as well as between two streams.
    input += compress(c.format, t) + c.padding;
    expected += t;
  }
  for (size_t chunk : some_chunks)
    for (size_t cap : some_caps) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", cap " + std::to_string(cap));
      compression kind = compression::none;
      outcome out = decode(input, chunk, cap, &kind);
      EXPECT_EQ(kind, c.format);
      EXPECT_FALSE(out.failed) << out.error;
      EXPECT_EQ(first_difference(out.text, expected), "");
    }
}

// Different seeds make the two long texts differ soon after their common first lines, so that a
// stream dropped, repeated or swapped cannot go unnoticed.
const std::string text_a = varied_text(30000, 2);
const std::string text_b = varied_text(45000, 3);
// 17 bytes, so that a whole stream is small and its end and the next one's start fall into the
// same raw read when the chunk is large.
const std::string text_c = "p cnf 2 1\n1 -2 0\n";

// An empty stream yields no bytes, yet read() must not return 0 for it while another follows, as 0
// means the end. It stands first in one case and in the middle of the others. lzma is absent
// because nothing may follow its stream.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, DecodeConcatenated,
    testing::Values(
        concat_case{"gzip_two_members", compression::gzip, {text_a, text_b}, ""},
        concat_case{
            "gzip_with_empty_member", compression::gzip, {text_a, "", text_c}, ""},
        concat_case{"bzip2_two_streams", compression::bzip2, {text_a, text_b}, ""},
        concat_case{
            "bzip2_with_empty_stream", compression::bzip2, {text_c, "", text_a}, ""},
        concat_case{"xz_two_streams", compression::xz, {text_a, text_b}, ""},
        concat_case{"xz_with_empty_stream", compression::xz, {"", text_c, text_b}, ""},
        concat_case{
            "xz_zero_padding", compression::xz, {text_a, text_c}, std::string(8, '\0')},
        concat_case{"xz_padding_of_one_word",
                    compression::xz,
                    {text_c, text_b},
                    std::string(4, '\0')},
        concat_case{"zstd_two_frames", compression::zstd, {text_a, text_b}, ""},
        concat_case{
            "zstd_with_empty_frame", compression::zstd, {text_c, "", text_c}, ""}),
    [](const testing::TestParamInfo<concat_case> &info) { return info.param.label; });

// ------------------------------------------------------------------ corruption

struct damage_case {
  compression format;
  long at; // byte to flip; negative counts from the end
  const char *where;
};
// Prints as a word, so that test listings stay one short line.
void PrintTo(const damage_case &, std::ostream *os) {
  *os << "case";
}

// Each case flips one byte of a valid large stream and expects the corrupt message, not the
// truncated one, although the decoder may stop well before the end.
class DecodeCorrupt : public testing::TestWithParam<damage_case> {};

TEST_P(DecodeCorrupt, FailsWithTheCorruptMessage) {
  const damage_case &c = GetParam();
  // A copy, because the cached data is shared with the other tests.
  std::string input = large_compressed(c.format);
  // A negative position counts back from the end: -6 in a stream of 1000 bytes is byte 994.
  size_t at = c.at >= 0 ? static_cast<size_t>(c.at) : input.size() - size_t(-c.at);
  if (c.at == 0) // zero stands for the middle
    at = input.size() / 2;
  // Turning over all eight bits makes sure that the byte differs from what it was.
  input[at] = static_cast<char>(input[at] ^ 0xff);
  for (size_t chunk : {size_t(7), big}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    compression kind = compression::none;
    outcome out = decode(input, chunk, big, &kind);
    // The damage lies behind the bytes that tell the format, so the format must still be
    // recognized; otherwise the input would pass as plain text.
    EXPECT_EQ(kind, c.format);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.error, corrupt_message(c.format));
  }
}

// The positions follow the layouts. A gzip stream ends in a four-byte CRC and a four-byte length,
// so -6 is in the first and -2 in the second. The xz header takes 12 bytes with its CRC at 8, so
// 20 is in the first block's header; the footer takes 12 as well, with its CRC first and its magic
// last. In bzip2 the block magic starts at 4, right after the stream header.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, DecodeCorrupt,
    testing::Values(damage_case{compression::gzip, 0, "middle"},
                    damage_case{compression::gzip, 2, "method"},
                    damage_case{compression::gzip, -6, "crc"},
                    damage_case{compression::gzip, -2, "length"},
                    damage_case{compression::bzip2, 0, "middle"},
                    damage_case{compression::bzip2, 5, "block_magic"},
                    damage_case{compression::bzip2, -3, "stream_crc"},
                    damage_case{compression::xz, 0, "middle"},
                    damage_case{compression::xz, 8, "header_crc"},
                    damage_case{compression::xz, 20, "block_header"},
                    damage_case{compression::xz, -12, "footer_crc"},
                    damage_case{compression::xz, -1, "footer_magic"},
                    damage_case{compression::zstd, 0, "middle"},
                    // zstd's check sum covers the text.
                    damage_case{compression::zstd, -1, "checksum"},
                    damage_case{compression::lzma, 0, "middle"}),
    [](const testing::TestParamInfo<damage_case> &info) {
      return name_of(info.param.format) + "_" + info.param.where;
    });

// ------------------------------------------------------------- gzip headers

// A gzip member built by hand around raw deflate data, with the header fields
// that flags selects; hcrc_delta is added to a correct header CRC.
std::string gzip_member(const std::string &text, unsigned char flags,
                        int hcrc_delta = 0) {
  // The ten fixed bytes: magic, method 8 for deflate, the flags, four bytes of time, extra flags
  // and the system. The optional fields must follow in the order of the ifs below, because nothing
  // but that order tells a decoder which one it is reading.
  std::string h = {'\x1f', '\x8b', 8, static_cast<char>(flags), 0, 0, 0, 0, 0, 3};
  if (flags & 0x04) {
    const std::string extra(3000, 'x');
    // The length goes in front, low byte first: 3000 is 0x0bb8, written as b8 0b.
    h += static_cast<char>(extra.size() & 0xff);
    h += static_cast<char>(extra.size() >> 8);
    h += extra;
  }
  if (flags & 0x08)
    h += std::string(5000, 'n') + '\0';
  // The name and the comment have no length and end at a zero byte, so the decoder must search for
  // it. At 70000 bytes the comment is also longer than a 16-bit count can hold.
  if (flags & 0x10)
    h += std::string(70000, 'c') + '\0';
  // The header CRC covers all header bytes before it, optional fields included, so it is added
  // last. It is the low half of a CRC-32.
  if (flags & 0x02) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(h.data()), uInt(h.size()));
    // The mask after the addition keeps the value to 16 bits: 0xffff with a delta of 1 becomes 0,
    // which is still wrong, as intended.
    const unsigned hcrc = unsigned((crc & 0xffff) + unsigned(hcrc_delta)) & 0xffff;
    h += static_cast<char>(hcrc & 0xff);
    h += static_cast<char>(hcrc >> 8);
  }
  // Negative window bits give bare deflate data, since the header and trailer are made here.
  const std::string body = deflated(text, -MAX_WBITS);
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef *>(text.data()), uInt(text.size()));
  std::string trailer;
  // Both values are written as four bytes, low byte first. A text of 30000 bytes, 0x7530, gives 30
  // 75 00 00.
  for (uLong v : {crc, uLong(text.size())})
    for (int k = 0; k < 4; k++)
      trailer += static_cast<char>((v >> (8 * k)) & 0xff);
  return h + body + trailer;
}

struct header_case {
  const char *name;
  unsigned char flags;
  int hcrc_delta;
  bool ok; // as zlib and gzip -dc judge it
};
void PrintTo(const header_case &c, std::ostream *os) {
  *os << c.name;
}

// Fills the stack below the caller with ones. A source that does so before
// each read leaves them where the decoder's own calls, made next from the
// same depth, find whatever they read without writing first.
__attribute__((noinline)) void fill_stack_below_with_ones() {
  // The array has to lie in a frame of its own, below the caller's, which is why the function must
  // not be inlined.
  unsigned char bytes[8 * 1024];
  std::memset(bytes, 0xff, sizeof bytes);
  asm volatile("" : : "r"(bytes) : "memory"); // the stores stay
}

class stack_filling_source : public byte_source {
public:
  explicit stack_filling_source(std::unique_ptr<byte_source> inner)
      : inner_(std::move(inner)) {}
  long read(unsigned char *buf, size_t cap) override {
    // Done before each inner read and not just once, because the decoder's calls in between write
    // over the same stretch of stack.
    fill_stack_below_with_ones();
    return inner_->read(buf, cap);
  }

private:
  std::unique_ptr<byte_source> inner_;
};

class GzipHeaders : public testing::TestWithParam<header_case> {};

// Valid headers must give the whole text, and bad ones must fail as corrupt rather than be skipped
// over. Each input is tried with three chunk sizes, with and without the filled stack.
TEST_P(GzipHeaders, JudgedAsZlibJudgesThem) {
  const header_case &c = GetParam();
  const std::string member = gzip_member(text_a, c.flags, c.hcrc_delta);
  // Alone, and as the second member after a plain one, so that the header
  // also begins in the middle of a buffer. A header cut anywhere resumes
  // where it stopped, whatever the stack holds: the decoder keeps what it
  // read of the header (its flags) between calls.
  for (const std::string &input : {member, gzip_of(text_b) + member}) {
    // The list holds two inputs, so comparing with member is enough to tell which text to expect.
    const std::string want = input == member ? text_a : text_b + text_a;
    for (size_t chunk : {size_t(1), size_t(7), big})
      for (bool filled_stack : {false, true}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk) +
                     (filled_stack ? ", stack filled with ones" : ""));
        std::unique_ptr<byte_source> raw = chunked(input, chunk);
        if (filled_stack)
          raw = std::make_unique<stack_filling_source>(std::move(raw));
        // The decoder is a temporary that lives to the end of this full expression, long enough
        // for read_all(), which returns its own copy of the text.
        outcome out = read_all(*open_decoded(std::move(raw), nullptr), big);
        if (c.ok) {
          EXPECT_FALSE(out.failed) << out.error;
          EXPECT_EQ(first_difference(out.text, want), "");
        } else {
          // The text is not compared here: with a plain member in front, text_b may rightly come
          // out before the bad header is reached.
          EXPECT_TRUE(out.failed);
          EXPECT_EQ(out.error, corrupt_message(compression::gzip));
        }
      }
  }
}

// The flag bits add up: 0x1c is 0x04, 0x08 and 0x10, for the extra field, name and comment, and
// 0x1f adds the header CRC and the text flag, which has no field. 0x20 and 0x80 are reserved, so a
// decoder cannot know what they would add and has to refuse them.
INSTANTIATE_TEST_SUITE_P(
    Corners, GzipHeaders,
    testing::Values(header_case{"text_flag", 0x01, 0, true},
                    header_case{"extra_name_comment", 0x1c, 0, true},
                    header_case{"header_crc", 0x02, 0, true},
                    header_case{"header_crc_and_fields", 0x1f, 0, true},
                    header_case{"header_crc_wrong", 0x02, 1, false},
                    header_case{"reserved_flag", 0x20, 0, false},
                    header_case{"reserved_flag_high", 0x80, 0, false}),
    [](const testing::TestParamInfo<header_case> &info) {
      return std::string(info.param.name);
    });

// ------------------------------------------------------------------ truncation

class DecodeTruncated : public testing::TestWithParam<compression> {};

// The bytes that tell the format: gzip's and bzip2's magic (with the block
// size), xz's and zstd's, and the whole 13-byte header of an lzma stream.
size_t magic_size(compression format) {
  // Each number is the shortest cut at which the tests expect the format to be recognized.
  // EveryCutFailsAsTruncated starts there, since anything shorter counts as plain bytes.
  switch (format) {
  case compression::gzip:
    return 2;
  case compression::bzip2:
  case compression::zstd:
    return 4;
  case compression::xz:
    return 6;
  case compression::lzma:
    return 13;
  case compression::none:
    break;
  }
  return 0;
}

// A stream cut short must be reported as truncated and never taken for a normal end, however much
// of it is left.
TEST_P(DecodeTruncated, EveryCutFailsAsTruncated) {
  compression format = GetParam();
  const std::string &whole = large_compressed(format);
  const size_t magic = magic_size(format);
  const size_t n = whole.size();
  // The cuts fall in the header, in the data and in the last bytes. For gzip, n - 8 leaves the
  // deflate data complete without its trailer, and n - 4 leaves the CRC without the length; for
  // zstd, n - 4 takes off just the check sum.
  for (size_t keep : {magic, magic + 1, size_t(10), size_t(100), n / 4, n / 2, n - 100,
                      n - 12, n - 8, n - 4, n - 1}) {
    // Among the sizes listed this drops only 10 for lzma, whose header takes 13 bytes.
    if (keep < magic)
      continue; // plain bytes, not yet the format
    SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(n));
    for (size_t chunk : {size_t(7), big}) {
      compression kind = compression::none;
      outcome out = decode(whole.substr(0, keep), chunk, big, &kind);
      EXPECT_EQ(kind, format);
      EXPECT_TRUE(out.failed);
      EXPECT_EQ(out.error, truncated_message(format));
      // Checks that the output is a beginning of the original. Text that ran past the original's
      // end would compare unequal too.
      EXPECT_EQ(large_text().compare(0, out.text.size(), out.text), 0)
          << "bytes before the cut differ";
    }
  }
}

// After one complete stream, the start of another must be finished as well. A decoder that settled
// for the first stream would lose data without a word.
TEST_P(DecodeTruncated, CutInTheSecondStreamFailsAsTruncated) {
  compression format = GetParam();
  const std::string first = compress(format, text_a);
  const std::string second = compress(format, text_b);
  for (size_t keep : {size_t(2), second.size() / 2, second.size() - 1}) {
    SCOPED_TRACE("kept " + std::to_string(keep) + " bytes of the second stream");
    std::string input = first + second.substr(0, keep);
    // Of the sizes tried, only 2 is below 6. Two bytes are already the full gzip magic, but for
    // the other formats they would be stray bytes after the end, which DecodeTrailing covers.
    if (keep < 6 && format != compression::gzip)
      continue; // too short to be a magic number of the format
    outcome out = decode(input, 7, 4093);
    EXPECT_TRUE(out.failed);
    // An lzma stream is all there is: nothing may follow it, a second one
    // neither (as xz -dc has it).
    EXPECT_EQ(out.error, format == compression::lzma ? trailing_message(format)
                                                     : truncated_message(format));
    // The first stream must come out whole before the failure, whatever the second one holds.
    EXPECT_EQ(out.text.compare(0, text_a.size(), text_a), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DecodeTruncated,
                         testing::ValuesIn(compressed_formats()),
                         [](const testing::TestParamInfo<compression> &info) {
                           return name_of(info.param);
                         });

// ------------------------------------------------------- bytes after the end

struct trailing_case {
  const char *label;
  compression format;
  std::string tail;
  // One string serves as both the expected message and the expected result, since a failure always
  // has a message.
  std::string error; // empty: the tail is accepted
};
// Prints as a word, so that test listings stay one short line.
void PrintTo(const trailing_case &, std::ostream *os) {
  *os << "case";
}

class DecodeTrailing : public testing::TestWithParam<trailing_case> {};

// Puts a tail after one complete stream and checks both the verdict and that the text before it
// arrives in full. The small chunks bring in the tail a byte or a few at a time, so the decoder
// cannot judge it by what one raw read happens to hold.
TEST_P(DecodeTrailing, TailIsJudgedByOneRule) {
  const trailing_case &c = GetParam();
  std::string input = compress(c.format, text_a) + c.tail;
  for (size_t chunk : some_chunks) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    outcome out = decode(input, chunk, 4093);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.failed, !c.error.empty());
    // All of the stream's text comes out before the tail is judged.
    EXPECT_EQ(first_difference(out.text, text_a), "");
  }
}

const std::string plain_tail = "p cnf 3 1\n1 2 3 0\n";

// The loop adds the tails that each format must refuse, and the lines after it add those that
// depend on one format's own rules. The label and the format together form the test name, so a
// label may be used once per format.
std::vector<trailing_case> trailing_cases() {
  std::vector<trailing_case> v;
  for (compression f : compressed_formats()) {
    v.push_back({"plain_text", f, plain_tail, trailing_message(f)});
    v.push_back({"one_byte", f, "x", trailing_message(f)});
    v.push_back({"newline", f, "\n", trailing_message(f)});
    // One byte that could begin another stream is not enough to make one, so it counts as a stray
    // byte and not as a truncated stream.
    v.push_back(
        {"start_of_own_magic", f, compress(f, "").substr(0, 1), trailing_message(f)});
    // A valid stream of another format is refused too: xz data after gzip, and gzip data after the
    // rest. The format is settled by the start of the input.
    compression other = f == compression::gzip ? compression::xz : compression::gzip;
    v.push_back({"other_format_stream", f, compress(other, text_c), trailing_message(f)});
    // For xz, zero bytes can be padding, so those cases are listed separately below.
    if (f != compression::xz) {
      v.push_back({"zero_bytes", f, std::string(4, '\0'), trailing_message(f)});
      v.push_back({"zero_byte", f, std::string(1, '\0'), trailing_message(f)});
    }
  }
  // The xz format allows zero padding when it comes in four-byte words.
  v.push_back({"padding_words", compression::xz, std::string(12, '\0'), ""});
  // Six zeros are one word and a half. As padding has begun, the error is that of corrupt data and
  // not of unexpected bytes.
  v.push_back({"padding_not_words", compression::xz, std::string(6, '\0'),
               corrupt_message(compression::xz)});
  v.push_back({"padding_byte", compression::xz, std::string(1, '\0'),
               corrupt_message(compression::xz)});
  // One whole word is good padding, so the text behind it is judged like any other tail.
  v.push_back({"padding_then_text", compression::xz, std::string(4, '\0') + plain_tail,
               trailing_message(compression::xz)});
  // Five of the six magic bytes. The literal is split because a hex escape takes in all hex digits
  // that follow, and the 7 would become part of it.
  v.push_back({"short_magic", compression::xz,
               "\xfd"
               "7zXZ",
               trailing_message(compression::xz)});
  // Two of the four magic bytes of a zstd frame.
  v.push_back({"start_of_frame_magic", compression::zstd, "\x28\xb5",
               trailing_message(compression::zstd)});
  // Nothing may follow an lzma stream, another one neither (as xz -dc).
  v.push_back({"second_stream", compression::lzma, compress(compression::lzma, text_c),
               trailing_message(compression::lzma)});
  return v;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DecodeTrailing, testing::ValuesIn(trailing_cases()),
                         [](const testing::TestParamInfo<trailing_case> &info) {
                           return name_of(info.param.format) + "_" + info.param.label;
                         });

// ----------------------------------------------------------------- plain input

struct plain_case {
  const char *label;
  std::string input;
};
// Prints as a word, so that test listings stay one short line.
void PrintTo(const plain_case &, std::ostream *os) {
  *os << "case";
}

// Input that is not compressed has to come through byte for byte, including any bytes that were
// read ahead to look for a magic number.
class DecodePlain : public testing::TestWithParam<plain_case> {};

TEST_P(DecodePlain, PassesBytesUnchanged) {
  const plain_case &c = GetParam();
  for (size_t chunk : some_chunks)
    for (size_t cap : some_caps) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", cap " + std::to_string(cap));
      // Starts as a format that is wrong here, so that the check below fails if open_decoded()
      // leaves it alone.
      compression kind = compression::gzip;
      outcome out = decode(c.input, chunk, cap, &kind);
      EXPECT_EQ(kind, compression::none);
      EXPECT_FALSE(out.failed) << out.error;
      EXPECT_EQ(first_difference(out.text, c.input), "");
    }
}

// Apart from the ordinary texts, these are near misses: a magic number cut short, with its bytes
// swapped or with one byte wrong. bzip2's fourth byte must be a digit from 1 to 9, so BZh0 and
// BZhx are plain text.
INSTANTIATE_TEST_SUITE_P(
    NotCompressed, DecodePlain,
    testing::Values(plain_case{"empty", ""}, plain_case{"one_byte", "p"},
                    plain_case{"cnf", "p cnf 3 2\n1 -2 0\n2 3 0\n"},
                    plain_case{"large", varied_text(300000, 4)},
                    plain_case{"lone_gzip_byte", "\x1f"},
                    plain_case{"gzip_first_byte_then_text", "\x1f"
                                                            "p cnf 1 1\n1 0\n"},
                    plain_case{"gzip_bytes_swapped", "\x8b\x1f"
                                                     "c x\n"},
                    plain_case{"bzip2_letters_only", "BZh"},
                    plain_case{"bzip2_letters_without_size", "BZhx p cnf\n"},
                    plain_case{"bzip2_size_zero", "BZh0 p cnf\n"},
                    plain_case{"short_xz_magic", "\xfd"
                                                 "7zXZ"},
                    plain_case{"xz_magic_wrong_last", "\xfd"
                                                      "7zXZ\x01 c\n"}),
    [](const testing::TestParamInfo<plain_case> &info) { return info.param.label; });

// Looking for a magic number in no bytes at all must be neither a failure nor a wait for more.
TEST(DecodePlain, EmptyInputEndsAtOnce) {
  compression kind = compression::xz;
  auto src = open_decoded(chunked("", big), &kind);
  EXPECT_EQ(kind, compression::none);
  unsigned char b;
  EXPECT_EQ(src->read(&b, 1), 0);
  EXPECT_TRUE(src->drain());
}

TEST(DecodePlain, KindMayBeNull) {
  auto src = open_decoded(chunked(gzip_of(text_c), big), nullptr);
  // Reads of 5 bytes take the 17 bytes of text in several steps.
  EXPECT_EQ(first_difference(read_all(*src, 5).text, text_c), "");
}

// ------------------------------------------------------- failing raw source

TEST(DecodeRawFailure, FailureWhileLookingAtTheMagicComesFirst) {
  // Nothing, three plain bytes and the two bytes of the gzip magic. In all three cases the failure
  // comes while the decoder still wants to see more, so it reports no format and hands out none of
  // the bytes it saw.
  for (std::string head : {std::string(), std::string("p c"), std::string("\x1f\x8b")}) {
    SCOPED_TRACE("raw bytes before the failure: " + std::to_string(head.size()));
    compression kind = compression::xz;
    auto src = open_decoded(chunked(head, 1, "disk on fire"), &kind);
    EXPECT_EQ(kind, compression::none);
    outcome out = read_all(*src, big);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.error, "disk on fire");
    EXPECT_EQ(out.text, "");
  }
}

// Once the format is known, a raw failure must reach the reader with its own message. Reporting a
// truncated stream instead would hide the real cause.
TEST(DecodeRawFailure, FailureLaterComesAfterTheBytesBeforeIt) {
  std::vector<compression> formats = compressed_formats();
  // Plain input goes through the same check, although it is not in the list of compressed formats.
  formats.insert(formats.begin(), compression::none);
  for (compression f : formats) {
    SCOPED_TRACE(name_of(f));
    const std::string input = compress(f, large_text());
    compression kind = compression::none;
    auto src = open_decoded(
        chunked(input.substr(0, input.size() * 3 / 4), 7, "disk on fire"), &kind);
    EXPECT_EQ(kind, f);
    outcome out = read_all(*src, 4093);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.error, "disk on fire");
    EXPECT_EQ(large_text().compare(0, out.text.size(), out.text), 0);
    // Only plain input allows an exact count: 525000 of the 700000 bytes. How much a decoder has
    // put out by then depends on its format and buffers.
    if (f == compression::none) {
      EXPECT_EQ(out.text.size(), input.size() * 3 / 4);
    }
  }
}

// ------------------------------------------------------------------- draining

struct drain_case {
  const char *label;
  compression format;
  // Plain function pointers, so all damage functions take the format even if they have no use for
  // it, and the table can name them directly.
  std::string (*damage)(compression, std::string); // makes the tail bad
  std::string (*error)(compression);               // what drain() reports
};
// Prints as a word, so that test listings stay one short line.
void PrintTo(const drain_case &, std::ostream *os) {
  *os << "case";
}

std::string flip_before_end(compression f, std::string s) {
  // Inside the check value that ends each format: gzip's CRC-32, bzip2's
  // stream CRC, the xz footer's CRC-32, zstd's check sum; lzma has none, and
  // its end marker is hit.
  const size_t back = f == compression::gzip    ? 6
                      : f == compression::bzip2 ? 3
                      : f == compression::xz    ? 12
                                                : 2;
  // The mask is not zero, so the byte is sure to change.
  s[s.size() - back] = static_cast<char>(s[s.size() - back] ^ 0x5a);
  return s;
}
std::string add_garbage(compression, std::string s) {
  return s + plain_tail;
}
// Three bytes are less than the ending of a gzip, xz or zstd stream, so the data before it is
// complete and the lack shows only at the very end.
std::string cut_end(compression, std::string s) {
  return s.substr(0, s.size() - 3);
}
// Used with the read-ahead tests, where the damage has to be met in the middle of the text and not
// at its end.
std::string flip_middle(compression, std::string s) {
  s[s.size() / 2] = static_cast<char>(s[s.size() / 2] ^ 0x21);
  return s;
}
std::string unchanged(compression, std::string s) {
  return s;
}
std::string no_error(compression) {
  return "";
}

class DecodeDrain : public testing::TestWithParam<drain_case> {};

// A reader may stop early and still ask whether the rest is sound. drain() must then find damage
// that lies far behind the bytes taken so far, and report it as a full read would.
TEST_P(DecodeDrain, FindsWhatIsWrongInTheRest) {
  const drain_case &c = GetParam();
  std::string input = c.damage(c.format, large_compressed(c.format));
  auto src = open_decoded(chunked(input, 4096), nullptr);
  std::string head;
  unsigned char buf[1000];
  // Stops with 5000 to 5999 bytes read. The damage is at the end of the stream, so each of these
  // reads must still succeed.
  while (head.size() < 5000) {
    long n = src->read(buf, sizeof buf);
    ASSERT_GT(n, 0) << src->error();
    head.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  EXPECT_EQ(large_text().compare(0, head.size(), head), 0);
  std::string expected = c.error(c.format);
  EXPECT_EQ(src->drain(), expected.empty());
  EXPECT_EQ(src->error(), expected);
  // The state after drain() is that of a source read to its end: 0 if all was well, and -1 on a
  // failure.
  EXPECT_EQ(src->read(buf, sizeof buf), expected.empty() ? 0 : -1);
}

// Four endings for each of the five formats make 20 cases. The second function of each entry is
// the message expected for the damage that the first one does.
std::vector<drain_case> drain_cases() {
  std::vector<drain_case> v;
  for (compression f : compressed_formats()) {
    v.push_back({"clean", f, unchanged, no_error});
    v.push_back({"bad_check", f, flip_before_end, corrupt_message});
    v.push_back({"garbage", f, add_garbage, trailing_message});
    v.push_back({"cut", f, cut_end, truncated_message});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DecodeDrain, testing::ValuesIn(drain_cases()),
                         [](const testing::TestParamInfo<drain_case> &info) {
                           return name_of(info.param.format) + "_" + info.param.label;
                         });

// ----------------------------------------------------------------- read ahead

struct ahead_case {
  compression format;
  size_t text_size;
  // This size and the number of blocks below set how far the thread can get ahead of the reader;
  // the cases go down to blocks of one byte and to a single block.
  size_t block_size;
  size_t blocks;
  size_t cap; // 0: take blocks with next_block()
};
// Prints as a word, so that test listings stay one short line.
void PrintTo(const ahead_case &, std::ostream *os) {
  *os << "case";
}

class ReadAheadPassThrough : public testing::TestWithParam<ahead_case> {};

// Reading ahead must not change a byte, whether the text is taken with read() or block by block.
TEST_P(ReadAheadPassThrough, YieldsTheInnerBytes) {
  const ahead_case &c = GetParam();
  const std::string text = varied_text(c.text_size, 5);
  read_ahead_source src(open_decoded(chunked(compress(c.format, text), 7), nullptr),
                        c.block_size, c.blocks);
  std::string got;
  if (c.cap == 0) {
    const unsigned char *data;
    size_t size;
    // A block is never empty, so a caller need not tell an empty block from the end. next_block()
    // returns false both at the end and on a failure, which is why error() is checked after the
    // loop.
    while (src.next_block(&data, &size)) {
      ASSERT_GT(size, 0u);
      got.append(reinterpret_cast<const char *>(data), size);
    }
    EXPECT_TRUE(src.error().empty()) << src.error();
    EXPECT_FALSE(src.next_block(&data, &size));
  } else {
    outcome out = read_all(src, c.cap);
    EXPECT_FALSE(out.failed) << out.error;
    got = out.text;
  }
  EXPECT_EQ(first_difference(got, text), "");
}

// The corners are a block larger than the whole text, reads of one byte, a ring of one block that
// the thread and the reader must take in turns, blocks of one byte, and an empty text that ends
// before the first block has anything in it.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadAheadPassThrough,
    testing::Values(ahead_case{compression::gzip, 300000, big, 4, big},
                    ahead_case{compression::gzip, 300000, big, 4, 1},
                    ahead_case{compression::xz, 300000, 4096, 3, 1000},
                    ahead_case{compression::bzip2, 300000, 4096, 2, 0},
                    ahead_case{compression::xz, 300000, 65536, 1, 777},
                    ahead_case{compression::zstd, 300000, 4096, 3, 1000},
                    ahead_case{compression::lzma, 300000, 65536, 2, 0},
                    ahead_case{compression::gzip, 20000, 1, 2, 3},
                    ahead_case{compression::none, 300000, 5000, 3, 0},
                    ahead_case{compression::gzip, 0, 4096, 3, 100}),
    [](const testing::TestParamInfo<ahead_case> &info) {
      // Gives names such as xz_text300000_block4096x3_cap1000, or ones that end in _blocks when
      // next_block() is used.
      const ahead_case &c = info.param;
      return name_of(c.format) + "_text" + std::to_string(c.text_size) + "_block" +
             std::to_string(c.block_size) + "x" + std::to_string(c.blocks) + "_" +
             (c.cap == 0 ? std::string("blocks") : "cap" + std::to_string(c.cap));
    });

// Both ways of reading share one position. After read() has taken 11 bytes of a block,
// next_block() must go on with the rest of it, neither repeating those bytes nor skipping to the
// next block.
TEST(ReadAhead, MixesReadAndNextBlock) {
  const std::string text = varied_text(100000, 6);
  read_ahead_source src(chunked(text, 999), 3000, 3);
  std::string got;
  unsigned char buf[11];
  // Changes the method on each turn, so the end may be met by either one, and each has its own way
  // out of the loop.
  for (bool by_block = false;; by_block = !by_block) {
    if (by_block) {
      const unsigned char *data;
      size_t size;
      if (!src.next_block(&data, &size))
        break;
      got.append(reinterpret_cast<const char *>(data), size);
    } else {
      long n = src.read(buf, sizeof buf);
      ASSERT_GE(n, 0);
      if (n == 0)
        break;
      got.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
  }
  EXPECT_TRUE(src.error().empty());
  EXPECT_EQ(first_difference(got, text), "");
}

TEST(ReadAhead, FailureComesAfterAllBytesBeforeIt) {
  const std::string text = varied_text(100000, 7);
  // 100000 bytes are exactly 100 blocks of 1000, but 24 blocks of 4096 and 1696 bytes more, and
  // less than one block of big. The failure thus comes once at the edge of a block and twice
  // within one, where the bytes already there must still be delivered.
  for (size_t block : {size_t(1000), size_t(4096), big}) {
    SCOPED_TRACE("block " + std::to_string(block));
    read_ahead_source src(chunked(text, 333, "disk on fire"), block, 3);
    outcome out = read_all(src, 4093);
    EXPECT_TRUE(out.failed);
    EXPECT_EQ(out.error, "disk on fire");
    EXPECT_EQ(first_difference(out.text, text), "");
  }
}

// The same damaged input is decoded directly and through the second thread. The direct result is
// the reference, so the test holds without stating which error each kind of damage gives.
TEST(ReadAhead, DecoderFailureMatchesTheDecoderAlone) {
  for (compression f : compressed_formats())
    for (auto damage : {add_garbage, cut_end, flip_middle}) {
      SCOPED_TRACE(name_of(f));
      const std::string input = damage(f, large_compressed(f));
      auto alone = open_decoded(chunked(input, big), nullptr);
      outcome expected = read_all(*alone, big);
      // Without a failure to compare there would be nothing to test, so the damage must really
      // stop the plain decoder.
      ASSERT_TRUE(expected.failed);
      read_ahead_source src(open_decoded(chunked(input, big), nullptr), 4096, 3);
      outcome out = read_all(src, 1000);
      EXPECT_TRUE(out.failed);
      EXPECT_EQ(out.error, expected.error);
      if (damage == flip_middle) {
        // How much damaged text gets out before the damage is found depends on
        // the sizes of the reads; what does come out is the same.
        size_t common = std::min(out.text.size(), expected.text.size());
        // Compares only as far as both texts go.
        EXPECT_EQ(out.text.compare(0, common, expected.text, 0, common), 0);
      } else {
        EXPECT_EQ(first_difference(out.text, expected.text), "");
      }
    }
}

// Two blocks of 8192 bytes hold far less than the 700000 bytes of text, so drain() cannot be
// answered from what was read ahead and has to see the inner source through to its end.
TEST(ReadAhead, DrainReadsTheInnerSourceToItsEnd) {
  for (compression f : compressed_formats()) {
    SCOPED_TRACE(name_of(f));
    const std::string &good = large_compressed(f);
    {
      read_ahead_source src(open_decoded(chunked(good, 4096), nullptr), 8192, 2);
      unsigned char buf[100];
      ASSERT_EQ(src.read(buf, sizeof buf), 100);
      EXPECT_TRUE(src.drain());
      EXPECT_EQ(src.read(buf, sizeof buf), 0);
    }
    {
      read_ahead_source src(open_decoded(chunked(good + plain_tail, 4096), nullptr), 8192,
                            2);
      unsigned char buf[100];
      ASSERT_EQ(src.read(buf, sizeof buf), 100);
      // The garbage comes after a valid stream, so only a drain that goes past the last byte of
      // text finds it.
      EXPECT_FALSE(src.drain());
      EXPECT_EQ(src.error(), trailing_message(f));
      EXPECT_EQ(src.read(buf, sizeof buf), -1);
    }
  }
}

// Each source is destroyed at the end of its own braces, with its thread in a different state. The
// test has no check for that: it passes by coming to an end.
TEST(ReadAhead, EarlyDestructionDoesNotHang) {
  // Declared before the sources, so that it outlives the threads that count in it.
  std::atomic<long> reads{0};
  { read_ahead_source untouched(std::make_unique<endless_source>(&reads), 4096, 2); }
  {
    // The ring fills up and the thread waits for the consumer.
    read_ahead_source src(std::make_unique<endless_source>(&reads), 4096, 2);
    unsigned char buf[10];
    ASSERT_EQ(src.read(buf, sizeof buf), 10);
    // Two blocks take only about ten reads of 1000 bytes, so 20 ms is ample for the ring to fill.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  {
    // The thread is inside a long fill of a large block from a slow source.
    read_ahead_source src(std::make_unique<endless_source>(&reads, 200), big, 3);
    // One block of 1 MiB takes 1049 reads of at least 200 microseconds each, over 200 ms in all,
    // so after 5 ms the first block is far from full.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  {
    // A decoder in the middle of a large input.
    read_ahead_source src(
        open_decoded(chunked(large_compressed(compression::xz), 7), nullptr), 4096, 3);
    unsigned char buf[10];
    ASSERT_EQ(src.read(buf, sizeof buf), 10);
  }
  EXPECT_GT(reads.load(), 0);
}

// ------------------------------------------------------- shared instances

struct decoded_file {
  compression kind = compression::none;
  outcome out;
};

// Decodes one file, with or without the second thread. If the file cannot be opened, the failure
// is recorded and an empty result comes back, so the caller's checks fail as well but the other
// files still get their turn.
decoded_file decode_file(const std::filesystem::path &p, bool ahead) {
  decoded_file d;
  int fd = ::open(p.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0) << p;
  if (fd < 0)
    return d;
  auto src = open_decoded(std::make_unique<fd_source>(fd), &d.kind);
  if (ahead) {
    // Destroyed at the end of this branch, before the descriptor is closed below. A descriptor
    // closed while still in use could have its number given to another file.
    read_ahead_source wrapped(std::move(src));
    d.out = read_all(wrapped, 65536);
  } else {
    d.out = read_all(*src, 65536);
  }
  ::close(fd);
  return d;
}

TEST(DecodeInstances, EveryCompressedInstanceDecodes) {
  INSTANCES_OR_SKIP(shared);
  const std::filesystem::path root = shared;
  const std::filesystem::path dir = root / "compressed";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;

  std::vector<std::filesystem::path> files;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file())
      files.push_back(e.path());
  // A directory is listed in no particular order; sorting makes the runs alike.
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());

  // Compressed instances whose plain form is also at hand. They are the one check here against
  // text that did not come from the decoder itself.
  const std::map<std::string, std::filesystem::path> twins = {
      {"staff-scheduling_wt-instance1.wcnf.xz",
       root / "wcnf-new" / "staff-scheduling_wt-instance1.wcnf"},
      {"g312-n29-p6.wcnf.xz", root / "wcnf-old" / "g312-n29-p6.wcnf"}};
  const std::map<std::string, compression> by_extension = {{".gz", compression::gzip},
                                                           {".bz2", compression::bzip2},
                                                           {".xz", compression::xz},
                                                           {".zst", compression::zstd},
                                                           {".lzma", compression::lzma}};

  size_t twins_seen = 0;
  for (const auto &p : files) {
    SCOPED_TRACE(p.filename().string());
    decoded_file d = decode_file(p, false);
    EXPECT_FALSE(d.out.failed) << d.out.error;
    EXPECT_FALSE(d.out.text.empty());
    // A file with another extension is still decoded, but nothing is claimed about its format.
    auto ext = by_extension.find(p.extension().string());
    if (ext != by_extension.end()) {
      EXPECT_EQ(d.kind, ext->second);
    }
    decoded_file ahead = decode_file(p, true);
    EXPECT_FALSE(ahead.out.failed) << ahead.out.error;
    // The two results must agree for each file, which also covers those without a plain twin.
    EXPECT_EQ(first_difference(ahead.out.text, d.out.text), "");

    auto twin = twins.find(p.filename().string());
    if (twin != twins.end()) {
      ++twins_seen;
      ASSERT_TRUE(std::filesystem::is_regular_file(twin->second)) << twin->second;
      EXPECT_EQ(first_difference(d.out.text, read_file(twin->second.string())), "")
          << "differs from " << twin->second;
    }
  }
  // Without this count, a renamed or missing file would drop its comparison unnoticed.
  EXPECT_EQ(twins_seen, twins.size());
}

} // namespace
