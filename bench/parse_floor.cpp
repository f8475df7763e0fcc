// The parse floor: the least work any reader of a DIMACS file has to do.
//
//   parse_floor FILE
//
// Reads FILE with read(2) in 1 MiB blocks (a little faster here than 4 MiB:
// a block stays in the CPU cache while it is parsed) and parses every integer
// in it (an optional '-' followed by digits), then prints how many integers it
// saw and a checksum of their values, so that the compiler cannot drop the work.
// Nothing is stored; every other byte (spaces, line breaks, the letters of the
// header and of comments) only ends a number.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parse_floor FILE\n");
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "parse_floor: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::vector<unsigned char> block(size_t(1) << 20);

  // The number being parsed survives block boundaries.
  uint64_t value = 0;
  bool negative = false, in_number = false;
  uint64_t count = 0, checksum = 0;
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR)
        continue;
      std::fprintf(stderr, "parse_floor: %s: %s\n", argv[1], std::strerror(errno));
      return 1;
    }
    if (got == 0)
      break;
    const unsigned char *p = block.data();
    const unsigned char *const end = p + got;
    for (; p < end; p++) {
      const unsigned d = static_cast<unsigned>(*p) - '0';
      if (d < 10) {
        value = value * 10 + d;
        in_number = true;
      } else {
        if (in_number) {
          const uint64_t v = negative ? 0 - value : value;
          checksum = (checksum ^ v) * 0x100000001b3ULL;
          count++;
          value = 0;
          in_number = false;
        }
        negative = *p == '-';
      }
    }
  }
  if (in_number) {
    const uint64_t v = negative ? 0 - value : value;
    checksum = (checksum ^ v) * 0x100000001b3ULL;
    count++;
  }
  ::close(fd);
  std::printf("%llu integers, checksum %016llx\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(checksum));
  return 0;
}
