// Where written bytes go, and compression on the way there.
//
// A byte_sink takes bytes in order and says when it cannot; finish() writes
// out what it still holds. compressing_sink puts a compressor in front of
// another sink: gzip (zlib), bzip2 (libbz2), xz (liblzma) or zstd (libzstd),
// the same libraries that decode the input, each at the level its command-
// line tool takes by default, so that what it writes is what `gzip`,
// `bzip2`, `xz` or `zstd` would write. Nothing here prints or exits: a
// failure comes back as text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "input/decode.h"

class byte_sink {
public:
  virtual ~byte_sink() = default;
  // Takes all of data. False with *error saying why when it cannot; the sink
  // then takes nothing more.
  virtual bool write(const char *data, size_t size, std::string *error) = 0;
  // Writes out whatever is held back, such as a compressor's last block.
  // False with *error.
  virtual bool finish(std::string *error) = 0;
};

// A sink that appends to a string, and never fails.
class string_sink : public byte_sink {
public:
  explicit string_sink(std::string &into) : into_(into) {}
  bool write(const char *data, size_t size, std::string *) override {
    into_.append(data, size);
    return true;
  }
  bool finish(std::string *) override { return true; }

private:
  std::string &into_;
};

// The format a path asks for by its suffix: ".gz", ".bz2", ".xz" or ".zst";
// compression::none for any other.
compression compression_for_path(const std::string &path);

// The suffix that ends path when it names a compression or archive format
// that is not written (".lzma", which initPro reads, ".Z", ".lz4", ".lz",
// ".zip", ".7z", ".rar"); nullptr for any other path. Written there, the
// file would be plain text under a name that says otherwise.
const char *unwritten_compression_suffix(const std::string &path);
// What a refusal of such a path says after naming it: "ends in 'SUFFIX', a
// compression format that initPro does not write: ...".
std::string unwritten_compression_reason(const char *suffix);

// A sink that compresses in format (gzip, bzip2, xz or zstd) into inner,
// which must outlive it; finish() ends the stream and then finishes inner.
// Errors of the compressor read "cannot compress (FORMAT): WHY"; inner's
// come as inner gives them.
std::unique_ptr<byte_sink> compressing_sink(compression format, byte_sink &inner);
