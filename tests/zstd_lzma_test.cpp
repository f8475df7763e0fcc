// zstd and the legacy lzma format: recognised by content, decoded whole
// (zstd's frames one after the other), damage reported as for the other
// formats, values equal to the plain twin's; and the compressed formats that
// are not read, refused by name. Compressed data is made in process
// (compressed.h), and by the zstd and xz commands for the tool itself.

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

TEST(ZstdLzmaNames, EachFormatHasItsName) {
  EXPECT_STREQ(compression_name(compression::zstd), "zstd");
  EXPECT_STREQ(compression_name(compression::lzma), "lzma");
}

TEST(ZstdLzmaDecode, WholeInputsDecodeToTheirText) {
  struct whole_case {
    std::string name;
    compression kind;
    std::string input;
    std::string text;
  };
  const std::vector<whole_case> cases = {
      {"zstd", compression::zstd, zstd_frame(text_a), text_a},
      {"zstd without size or check sum", compression::zstd,
       zstd_frame(text_a, false, false), text_a},
      {"zstd frames back to back", compression::zstd,
       zstd_frame(text_a) + zstd_frame(text_b, false), text_a + text_b},
      {"zstd with an empty frame between", compression::zstd,
       zstd_frame(text_b) + zstd_frame("") + zstd_frame(text_b), text_b + text_b},
      {"zstd with skippable frames", compression::zstd,
       zstd_frame(text_b) + skippable_frame("meta") + skippable_frame("", 0x5f) +
           zstd_frame(text_a),
       text_b + text_a},
      {"zstd that starts with a skippable frame", compression::zstd,
       skippable_frame("x") + zstd_frame(text_b), text_b},
      {"lzma", compression::lzma, lzma_of(text_a), text_a},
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

TEST(ZstdLzmaDecode, DamageIsReportedAsForTheOtherFormats) {
  struct damage_case {
    std::string name;
    compression kind;
    std::string input;
    std::string error;
  };
  std::vector<damage_case> cases;
  for (compression c : {compression::zstd, compression::lzma}) {
    const std::string n = compression_name(c);
    const std::string good = compress(c, text_a);
    std::string middle = good;
    middle[middle.size() / 2] ^= 0x55;
    cases.push_back(
        {n + ": a byte flipped in the middle", c, middle, "corrupt " + n + " data"});
    cases.push_back({n + ": cut in half", c, good.substr(0, good.size() / 2),
                     "truncated " + n + " stream"});
    cases.push_back({n + ": the last byte missing", c, good.substr(0, good.size() - 1),
                     "truncated " + n + " stream"});
    const std::string trailing = "unexpected bytes after the end of the " + n + " stream";
    cases.push_back(
        {n + ": text after the stream", c, good + "p cnf 1 1\n1 0\n", trailing});
    cases.push_back(
        {n + ": one zero byte after it", c, good + std::string(1, '\0'), trailing});
    cases.push_back({n + ": a newline after it", c, good + "\n", trailing});
  }
  // zstd's check sum covers the text; the frame's last byte is part of it.
  std::string sum = zstd_frame(text_a);
  sum.back() ^= 0x01;
  cases.push_back(
      {"zstd: the check sum flipped", compression::zstd, sum, "corrupt zstd data"});
  cases.push_back({"zstd: the start of a frame's magic after it", compression::zstd,
                   zstd_frame(text_b) + "\x28\xb5",
                   "unexpected bytes after the end of the zstd stream"});
  cases.push_back({"zstd: a skippable frame cut short", compression::zstd,
                   zstd_frame(text_b) + skippable_frame("12345678").substr(0, 10),
                   "truncated zstd stream"});
  // Nothing may follow an lzma stream, another one neither (as xz -dc).
  cases.push_back({"lzma: two streams", compression::lzma,
                   lzma_of(text_b) + lzma_of(text_b),
                   "unexpected bytes after the end of the lzma stream"});
  for (const damage_case &c : cases)
    for (size_t chunk : chunks) {
      SCOPED_TRACE(c.name + ", chunks of " + std::to_string(chunk));
      const decoded d = decode(c.input, chunk);
      EXPECT_EQ(d.kind, c.kind);
      EXPECT_EQ(d.error, c.error);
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

struct packer {
  std::string name;    // as --stats names the compression
  std::string command; // packs plain.cnf to standard output
};
const std::vector<packer> packers = {
    {"zstd", "zstd -q -c plain.cnf"},
    {"lzma", "xz --format=lzma -c plain.cnf"},
    {"lzma", "lzma -c plain.cnf"},
};

run_result in_folder(const temp_dir &dir, const std::string &command) {
  return run_shell("cd '" + dir.path() + "' && " + command);
}

TEST(ZstdLzmaTool, ValuesEqualThePlainTwins) {
  temp_dir dir;
  write_file(dir.file("plain.cnf"), twin_text);
  const run_result plain = run_initpro({dir.file("plain.cnf"), "-"});
  ASSERT_EQ(plain.status, 0);
  for (const packer &p : packers) {
    SCOPED_TRACE(p.command);
    ASSERT_EQ(in_folder(dir, p.command + " > packed.bin").status, 0);
    // The name says nothing: the first bytes decide.
    run_result r = run_initpro({"--stats", dir.file("packed.bin"), "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(values_of(r.out), values_of(plain.out));
    EXPECT_NE(r.err.find("c kind: cnf, " + p.name + " compressed\n"), std::string::npos)
        << r.err;
    // From a pipe too.
    r = run_initpro({"-", "-"}, read_file(dir.file("packed.bin")));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(values_of(r.out), values_of(plain.out));
  }

  // zstd frames written one after the other, the cut inside a token.
  const std::string text = twin_text;
  const size_t cut = text.find("-1 2 0") + 1;
  write_file(dir.file("first.txt"), text.substr(0, cut));
  write_file(dir.file("second.txt"), text.substr(cut));
  ASSERT_EQ(in_folder(dir, "zstd -q -c first.txt > joined && zstd -q -c second.txt >> "
                           "joined")
                .status,
            0);
  run_result r = run_initpro({dir.file("joined"), "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(values_of(r.out), values_of(plain.out));
}

TEST(ZstdLzmaTool, BrokenStreamsAreErrors) {
  temp_dir dir;
  write_file(dir.file("plain.cnf"), twin_text);
  struct damage {
    std::string name;
    std::string phrase;
    std::string (*apply)(std::string);
  };
  const std::vector<damage> damages = {
      {"cut in half", "truncated",
       [](std::string s) { return s.substr(0, s.size() / 2); }},
      {"garbage after the stream", "after the end",
       [](std::string s) { return s + "garbage\n"; }},
  };
  for (const packer &p : packers) {
    ASSERT_EQ(in_folder(dir, p.command + " > good.bin").status, 0);
    const std::string good = read_file(dir.file("good.bin"));
    for (const damage &d : damages) {
      SCOPED_TRACE(p.command + ": " + d.name);
      write_file(dir.file("bad.bin"), d.apply(good));
      const run_result r = run_initpro({dir.file("bad.bin"), dir.file("sol.txt")});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out.rfind("c error: " + dir.file("bad.bin") + ": ", 0), 0u) << r.out;
      EXPECT_NE(r.out.find(p.name), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(d.phrase), std::string::npos) << r.out;
      EXPECT_FALSE(file_exists(dir.file("sol.txt")));
    }
  }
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
