// Transparent decompression of the input.
//
// The instance may arrive compressed with gzip, bzip2, xz, zstd or the legacy
// lzma format. The format is recognised by its first bytes alone, never by
// the file name (the lzma format, which has no magic number, by a header
// that text cannot have), and the text is decoded while it is read: small
// fixed buffers, never the whole decompressed text in memory. Several streams
// of one format written back to back decode to the concatenation of their
// texts, as `gzip -dc`, `bzip2 -dc`, `xz -dc` and `zstd -dc` do (xz may also
// put zero padding between and after its streams); nothing may follow an
// lzma stream. Input that begins like an archive or a compressed format that
// is not read (zip, 7z, rar, Unix compress, lz4, lzip) fails at once, with a
// message that names it.
//
// Every fault is reported through byte_source::error() and is sticky:
//   corrupt <format> data                              damaged compressed data
//   truncated <format> stream                          input ends inside a stream
//   unexpected bytes after the end of the <format> stream
//                                                      trailing bytes that do not
//                                                      begin another stream
//   out of memory while decoding <format>
//   the input is <a format>, which initPro does not read: ...
// A failure of the underlying source is passed on with that source's message.
#pragma once

#include "input/byte_source.h"

#include <cstdint>
#include <memory>

enum class compression { none, gzip, bzip2, xz, zstd, lzma };

// "none", "gzip", "bzip2", "xz", "zstd" or "lzma".
const char *compression_name(compression c);

// Looks at the first bytes of raw and returns a source that yields the decoded
// text; when they are not the magic number of a supported format the result
// yields raw's bytes unchanged (the peeked bytes first). Inputs shorter than a
// magic number, including the empty input, are plain. Sets *kind (if kind is not
// null). Never prints or exits: any failure, including one of raw while its
// first bytes are examined, shows as read() returning -1 with error() set.
// xz and lzma streams whose decoder would take more than memory_limit bytes,
// and zstd frames whose window would, fail as out of memory (the default
// leaves the formats' own limits).
std::unique_ptr<byte_source> open_decoded(std::unique_ptr<byte_source> raw,
                                          compression *kind,
                                          uint64_t memory_limit = UINT64_MAX);
