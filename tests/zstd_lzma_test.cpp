// What is particular to zstd and the legacy lzma format, beside the tables of
// decode_test.cpp and cli_test.cpp that take every format: zstd's frames
// without their size or check sum and its skippable frames, liblzma's memory
// limit, how an lzma header is recognised; and the compressed formats that are
// not read, refused by name. Compressed data is made in process
// (compressed.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "compressed.h"
#include "input/byte_source.h"
#include "input/decode.h"
#include "test_util.h"

namespace {

// ---------------------------------------------------------------- test data

// Clause lines and comments of random bytes, so that the compressed form is
// not trivially small.
std::string text_of(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s = "p cnf 1000 100000\n";
  while (s.size() < size) {
    if (rng() % 5 == 0) {
      s += "c ";
      for (int n = 30; n > 0; n--)
        s += char('!' + rng() % 90);
    } else {
      for (int k = 0; k < 4; k++)
        s += (rng() % 2 ? "-" : "") + std::to_string(1 + rng() % 1000) + " ";
      s += "0";
    }
    s += '\n';
  }
  return s;
}

const std::string text_a = text_of(300000, 1);
const std::string text_b = "c second part\n1 2 0\n";

// A skippable frame carrying payload, which decodes to nothing.
std::string skippable_frame(const std::string &payload, unsigned char variant = 0x50) {
  std::string frame = {char(variant), '\x2a', '\x4d', '\x18'};
  for (int k = 0; k < 4; k++)
    frame += char(payload.size() >> (8 * k) & 0xff);
  return frame + payload;
}

struct decoded {
  compression kind = compression::none;
  std::string text;
  std::string error; // "" when the input decoded to its end
};

decoded decode(const std::string &input, size_t chunk, size_t cap = 4093,
               uint64_t memory_limit = UINT64_MAX) {
  decoded d;
  std::unique_ptr<byte_source> source =
      open_decoded(std::make_unique<chunked_source>(input, chunk), &d.kind, memory_limit);
  std::vector<unsigned char> buf(cap);
  for (;;) {
    const long n = source->read(buf.data(), cap);
    if (n < 0) {
      d.error = source->error();
      EXPECT_EQ(source->read(buf.data(), cap), -1) << "failure is not sticky";
      return d;
    }
    if (n == 0)
      return d;
    d.text.append(reinterpret_cast<const char *>(buf.data()), size_t(n));
  }
}

const size_t chunks[] = {1, 7, size_t(1) << 20};

// ------------------------------------------------------------- in process

TEST(ZstdLzmaDecode, WholeInputsDecodeToTheirText) {
  struct whole_case {
    std::string name;
    compression kind;
    std::string input;
    std::string text;
  };
  const std::vector<whole_case> cases = {
      {"zstd without size or check sum", compression::zstd,
       zstd_frame(text_a, false, false), text_a},
      {"zstd frames back to back, the second without its size", compression::zstd,
       zstd_frame(text_a) + zstd_frame(text_b, false), text_a + text_b},
      {"zstd with skippable frames", compression::zstd,
       zstd_frame(text_b) + skippable_frame("meta") + skippable_frame("", 0x5f) +
           zstd_frame(text_a),
       text_b + text_a},
      {"zstd that starts with a skippable frame", compression::zstd,
       skippable_frame("x") + zstd_frame(text_b), text_b},
      {"lzma of nothing", compression::lzma, lzma_of(""), ""},
  };
  for (const whole_case &c : cases)
    for (size_t chunk : chunks) {
      SCOPED_TRACE(c.name + ", chunks of " + std::to_string(chunk));
      const decoded d = decode(c.input, chunk);
      EXPECT_EQ(d.kind, c.kind);
      EXPECT_EQ(d.error, "");
      EXPECT_TRUE(d.text == c.text) << d.text.size() << " bytes, not " << c.text.size();
    }
}

// A skippable frame is read to its end like any other: one cut short is a
// truncated stream.
TEST(ZstdLzmaDecode, ASkippableFrameCutShortIsTruncated) {
  const std::string input =
      zstd_frame(text_b) + skippable_frame("12345678").substr(0, 10);
  for (size_t chunk : chunks) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    const decoded d = decode(input, chunk);
    EXPECT_EQ(d.kind, compression::zstd);
    EXPECT_EQ(d.error, "truncated zstd stream");
    EXPECT_EQ(d.text, text_b);
  }
}

// Both liblzma formats at preset 1 (a 1 MiB dictionary): a limit below what
// the stream needs fails it as out of memory, before any text comes out;
// one above it, or none, decodes it.
TEST(ZstdLzmaDecode, AMemoryLimitFailsALargerDictionaryAsOutOfMemory) {
  const uint64_t unlimited = UINT64_MAX, small = uint64_t(64) << 10,
                 ample = uint64_t(4) << 20;
  for (compression c : {compression::xz, compression::lzma}) {
    const std::string n = compression_name(c);
    const std::string input = compress(c, text_a);
    for (uint64_t limit : {unlimited, ample, small}) {
      SCOPED_TRACE(n + ", limit " + std::to_string(limit));
      const decoded d = decode(input, 7, 4093, limit);
      EXPECT_EQ(d.kind, c);
      if (limit == small) {
        EXPECT_EQ(d.error, "out of memory while decoding " + n);
        EXPECT_EQ(d.text, "");
      } else {
        EXPECT_EQ(d.error, "");
        EXPECT_EQ(d.text, text_a);
      }
    }
  }
}

// The 13 bytes of an lzma header: the properties byte, the dictionary size
// and the uncompressed size, little-endian.
std::string lzma_header(unsigned props, uint32_t dict, uint64_t size) {
  std::string h(1, char(props));
  for (int k = 0; k < 4; k++)
    h += char(dict >> (8 * k) & 0xff);
  for (int k = 0; k < 8; k++)
    h += char(size >> (8 * k) & 0xff);
  return h;
}

TEST(ZstdLzmaDecode, RecognisedByContentAlone) {
  struct kind_case {
    std::string name;
    std::string head;
    compression kind;
  };
  const uint64_t unknown = UINT64_MAX;
  const std::vector<kind_case> cases = {
      {"zstd magic", "\x28\xb5\x2f\xfd", compression::zstd},
      {"skippable frame magic", "\x5a\x2a\x4d\x18", compression::zstd},
      {"zstd magic cut short", "\x28\xb5\x2f", compression::none},
      {"lzma, 8 MiB dictionary", lzma_header(0x5d, 1u << 23, unknown), compression::lzma},
      {"lzma, 3 MiB dictionary", lzma_header(0x5d, 3u << 20, unknown), compression::lzma},
      {"lzma, all-ones dictionary", lzma_header(0x5d, UINT32_MAX, 1000),
       compression::lzma},
      {"lzma, known size below 2^38", lzma_header(0, 1u << 16, (uint64_t(1) << 38) - 1),
       compression::lzma},
      {"lzma header cut short", lzma_header(0x5d, 1u << 23, unknown).substr(0, 12),
       compression::none},
      {"dictionary of no encoder", lzma_header(0x5d, (1u << 23) + 1, unknown),
       compression::none},
      {"dictionary 0", lzma_header(0x5d, 0, unknown), compression::none},
      {"properties byte 225", lzma_header(225, 1u << 23, unknown), compression::none},
      {"lc + lp above 4", lzma_header(4 + 9 * 1, 1u << 23, unknown), compression::none},
      {"size of 2^38", lzma_header(0x5d, 1u << 23, uint64_t(1) << 38), compression::none},
      {"plain text", "c This file is plain text\np cnf 1 1\n1 0\n", compression::none},
      {"text that starts like lzma properties", "]]]]]]]]]]]]]]]]\n", compression::none},
  };
  for (const kind_case &c : cases) {
    SCOPED_TRACE(c.name);
    compression kind = compression::gzip;
    open_decoded(std::make_unique<chunked_source>(c.head, 1), &kind);
    EXPECT_EQ(kind, c.kind);
  }
}

struct refused_case {
  std::string name;
  std::string bytes;
  std::string what; // "the input is WHAT, which initPro does not read"
};

const std::vector<refused_case> &refused_cases() {
  static const std::vector<refused_case> cases = {
      {"zip", std::string("PK\x03\x04\x14\0\0\0", 8) + "instance.cnf", "a zip archive"},
      {"empty zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       "a zip archive"},
      {"7z", std::string("7z\xbc\xaf\x27\x1c\0\x04", 8), "a 7z archive"},
      {"rar", std::string("Rar!\x1a\x07\x01\0", 8), "a rar archive"},
      {"Unix compress", std::string("\x1f\x9d\x90p cnf", 8), "Unix compress (.Z) data"},
      {"lz4", std::string("\x04\x22\x4d\x18\x64\x40\xa7", 7), "lz4 data"},
      {"lzip", std::string("LZIP\x01\x0c", 6), "lzip data"},
  };
  return cases;
}

TEST(RefusedFormats, NamedAtTheFirstRead) {
  for (const refused_case &c : refused_cases()) {
    SCOPED_TRACE(c.name);
    const decoded d = decode(c.bytes, 3);
    EXPECT_EQ(d.kind, compression::none);
    EXPECT_EQ(d.text, "") << "no byte is handed out";
    EXPECT_EQ(
        d.error.rfind("the input is " + c.what + ", which initPro does not read", 0), 0u)
        << d.error;
  }
}

// ---------------------------------------------------------------- the tool

// (-x4) and (x1) leave first; x1 sets x2 and x3, and (4 5 6) shrinks to
// (5 6); x7 appears only in a tautology.
const char *const twin_text = "c plain twin\n"
                              "p cnf 7 6\n"
                              "-4 0\n"
                              "c between clauses\n"
                              "1 0\n"
                              "-1 2 0 -2 3 0\n"
                              "4 5 6 0\n"
                              "7 -7 0\n";

run_result in_folder(const temp_dir &dir, const std::string &command) {
  return run_shell("cd '" + dir.path() + "' && " + command);
}

TEST(ZstdLzmaTool, FormatsNotReadAreNamed) {
  temp_dir dir;
  const std::string sol = dir.file("sol.txt");
  for (const refused_case &c : refused_cases()) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("in.bin"), c.bytes);
    run_result r = run_initpro({dir.file("in.bin"), sol});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind("c error: " + dir.file("in.bin") + ": the input is " + c.what +
                              ", which initPro does not read",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    EXPECT_FALSE(file_exists(sol));
  }
  // A real zip archive, made the way users make them, if the command is here.
  write_file(dir.file("plain.cnf"), twin_text);
  if (in_folder(dir, "command -v zip >/dev/null && zip -q real.zip plain.cnf").status ==
      0) {
    run_result r = run_initpro({dir.file("real.zip"), sol});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("a zip archive"), std::string::npos) << r.out;
  }
}

} // namespace
