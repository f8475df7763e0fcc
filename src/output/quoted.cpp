#include "output/quoted.h"

#include <cstdio>

std::string quoted(const std::string &bytes, bool cut) {
  std::string out = "'";
  for (unsigned char ch : bytes) {
    if (ch >= 0x20 && ch < 0x7f && ch != '\\') {
      out += static_cast<char>(ch);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", ch);
      out += hex;
    }
  }
  if (cut)
    out += "...";
  return out + "'";
}
