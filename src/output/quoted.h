// How messages show bytes from a user's file: in single quotes, with every
// byte that is not printable ASCII (and the backslash) written as \xNN, so
// that a binary file gives one readable line.
#pragma once

#include <string>

// bytes quoted; cut adds "..." inside the quotes to say that more followed.
std::string quoted(const std::string &bytes, bool cut);
