#include "state/memory.h"

#include <cstring>
#include <sys/mman.h>

namespace {
constexpr size_t huge_threshold = size_t(4) << 20;

size_t page_rounded(size_t bytes) {
  const size_t page = 4096;
  return (bytes + page - 1) / page * page;
}

void advise_huge(void *p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes >= huge_threshold)
    madvise(p, bytes, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}
} // namespace

void *map_zeroed(size_t bytes) {
  if (bytes == 0)
    bytes = 1;
  bytes = page_rounded(bytes);
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED)
    return nullptr;
  advise_huge(p, bytes);
  return p;
}

void *remap_grown(void *p, size_t old_bytes, size_t new_bytes) {
  old_bytes = page_rounded(old_bytes ? old_bytes : 1);
  new_bytes = page_rounded(new_bytes);
  if (new_bytes <= old_bytes)
    return p;
  void *q = mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
  if (q == MAP_FAILED)
    return nullptr;
  advise_huge(q, new_bytes);
  return q;
}

void unmap(void *p, size_t bytes) {
  if (p)
    munmap(p, page_rounded(bytes ? bytes : 1));
}

void zero_prefix(void *p, size_t bytes) {
  // Small prefixes are cheaper to clear by hand; large ones are handed back
  // to the kernel, which refills them with zero pages on the next touch.
  if (bytes < huge_threshold) {
    std::memset(p, 0, bytes);
    return;
  }
  size_t whole = bytes / 4096 * 4096;
  madvise(p, whole, MADV_DONTNEED);
  std::memset(static_cast<char *>(p) + whole, 0, bytes - whole);
}
