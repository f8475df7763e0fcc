/*
 * Turns raw bytes, paths and counts into text for messages; both escaping functions share one loop
 * and differ only in which bytes they let through.
 */
#include "output/quoted.h"

#include <cstdio>

namespace {

// Appends bytes to out, each byte that keep does not take as \xNN.
template <class Keep>
void append_escaped(std::string &out, const std::string &bytes, Keep keep) {
  // Read as unsigned, bytes from 0x80 up stay positive, so the callers' range tests hold and %02x
  // gives two digits: 0xff becomes \xff.
  for (unsigned char ch : bytes) {
    if (ch != '\\' && keep(ch)) {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    }
  }
}

} // namespace

std::string quoted(const std::string &bytes, bool cut) {
  std::string out = "'";
  append_escaped(out, bytes, [](unsigned char ch) { return ch >= 0x20 && ch < 0x7f; });
  if (cut)
    out += "...";
  return out + "'";
}

std::string shown_path(const std::string &path) {
  std::string out;
  out.reserve(path.size());
  append_escaped(out, path, [](unsigned char ch) { return ch >= 0x20 && ch != 0x7f; });
  return out;
}

std::string counted(uint64_t n, const char *noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}
