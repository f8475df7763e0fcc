#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "input/byte_source.h"

// A second way into an input of known size: with it, the second half of a
// large input is read on another thread while the first is read. The values
// and messages are those of reading it all on one thread.
struct input_split {
  // A source that yields the input from byte offset on, or nullptr.
  std::function<std::unique_ptr<byte_source>(uint64_t offset)> open_at;
  // Only inputs of this many bytes or more are read in two parts: below it
  // a second reader's start costs more than it saves, and the follower
  // (follower.h) counts behind a lone reader.
  uint64_t min_bytes = uint64_t(8) << 20;
  // Where the second part may begin: at the first line start after this
  // offset (0 for the middle). Tests move it.
  uint64_t near = 0;
};
