// How messages show what they name: bytes from a user's file and the paths
// a run is given, where a byte that could break a message's line, or make
// one unreadable, is written as \xNN, and so is the backslash, so that what
// is shown names exactly one string; and counts, with their noun.
#pragma once

#include <cstdint>
#include <string>

// bytes quoted: in single quotes, with every byte that is not printable
// ASCII written as \xNN, so that a binary file gives one readable line; cut
// adds "..." inside the quotes to say that more followed.
std::string quoted(const std::string &bytes, bool cut);

// A path as messages name it: as it stands, but for the control bytes
// (below 0x20, and 0x7f) and the backslash, written as \xNN, so that a
// newline in a file name cannot end a message's line and begin another.
// Other bytes, UTF-8 ones included, are kept as they are: a path of
// printable bytes without a backslash shows unchanged.
std::string shown_path(const std::string &path);

// n and noun, a regular one ("clause"), in its number: "1 clause",
// "0 clauses", "2 clauses".
std::string counted(uint64_t n, const char *noun);
