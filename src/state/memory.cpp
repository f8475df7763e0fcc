#include "state/memory.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>

namespace {
// What the mappings made here add up to, for live_mappings. Changed only
// when a table is mapped, grown, cut or unmapped, never per entry.
std::atomic<long> live_count{0};
std::atomic<size_t> live_bytes{0};

void count_mapped(long mappings, size_t bytes) {
  live_count.fetch_add(mappings, std::memory_order_relaxed);
  live_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void count_unmapped(long mappings, size_t bytes) {
  live_count.fetch_sub(mappings, std::memory_order_relaxed);
  live_bytes.fetch_sub(bytes, std::memory_order_relaxed);
}

constexpr size_t huge_page = size_t(2) << 20;
// A huge page is zeroed whole on first touch, and a small page costs two to
// twenty times as much per byte to fault in (each is a trip to the host): the
// first huge page of a mapping pays off once a quarter of it is written. So
// a mapping of a quarter of a huge page or more is made whole huge pages.
constexpr size_t huge_threshold = huge_page / 4;

size_t page_rounded(size_t bytes) {
  const size_t page = 4096;
  return (bytes + page - 1) / page * page;
}

// The bytes a mapping of bytes bytes takes.
size_t mapping_bytes(size_t bytes) {
  bytes = page_rounded(bytes ? bytes : 1);
  return bytes >= huge_threshold && bytes < huge_page ? huge_page : bytes;
}

void advise_huge(void *p, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes > 0)
    madvise(p, bytes, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

bool worth_a_huge_start(size_t filled) {
  return filled >= huge_threshold;
}
} // namespace

void *map_zeroed(size_t bytes, size_t filled) {
  bytes = mapping_bytes(bytes);
  // A huge page only backs a 2 MiB-aligned stretch, so large tables are
  // placed on such a boundary: a table of 4 MB then needs two huge pages, not
  // a thousand small ones that would thrash the TLB under random access.
  const size_t slack = bytes >= huge_threshold ? huge_page : 0;
  void *p = mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED)
    return nullptr;
  if (slack) {
    const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (raw + huge_page - 1) & ~(uintptr_t(huge_page) - 1);
    if (aligned > raw)
      munmap(p, aligned - raw);
    if (raw + slack > aligned)
      munmap(reinterpret_cast<void *>(aligned + bytes), raw + slack - aligned);
    p = reinterpret_cast<void *>(aligned);
    // Past the first 2 MiB the table is large, and huge pages serve it; the
    // first waits for expect_filled unless filled already says.
    const size_t start = worth_a_huge_start(filled) ? 0 : huge_page;
    if (bytes > start)
      advise_huge(static_cast<char *>(p) + start, bytes - start);
  }
  count_mapped(1, bytes);
  return p;
}

void expect_filled(void *p, size_t bytes, size_t filled) {
  if (p && bytes >= huge_threshold && worth_a_huge_start(filled))
    advise_huge(p, huge_page);
}

void *remap_grown(void *p, size_t old_bytes, size_t new_bytes) {
  old_bytes = mapping_bytes(old_bytes);
  new_bytes = mapping_bytes(new_bytes);
  if (new_bytes <= old_bytes)
    return p;
  void *q = mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) {
    // A mapping whose first 2 MiB were left out of the huge-page advice is
    // two areas to the kernel, and mremap moves only one: copy instead.
    q = map_zeroed(new_bytes, old_bytes);
    if (!q)
      return nullptr;
    std::memcpy(q, p, old_bytes);
    munmap(p, old_bytes);
    count_unmapped(1, old_bytes);
    return q;
  }
  count_mapped(0, new_bytes - old_bytes);
  if (new_bytes > huge_page)
    advise_huge(static_cast<char *>(q) + huge_page, new_bytes - huge_page);
  return q;
}

void unmap(void *p, size_t bytes) {
  if (!p)
    return;
  bytes = mapping_bytes(bytes);
  munmap(p, bytes);
  count_unmapped(1, bytes);
}

void shrink_mapping(void *p, size_t bytes, size_t kept) {
  bytes = mapping_bytes(bytes);
  kept = mapping_bytes(kept);
  if (p && kept < bytes) {
    munmap(static_cast<char *>(p) + kept, bytes - kept);
    count_unmapped(0, bytes - kept);
  }
}

mapping_totals live_mappings() {
  return {live_count.load(std::memory_order_relaxed),
          live_bytes.load(std::memory_order_relaxed)};
}

bool fault_in(void *p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const uintptr_t page = 4096;
  uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  uintptr_t to = reinterpret_cast<uintptr_t>(p) + bytes;
  return bytes == 0 ||
         madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE) == 0;
#else
  (void)p;
  (void)bytes;
  return false;
#endif
}

void give_back_pages(void *p, size_t bytes) {
  const uintptr_t page = 4096;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
  if (from < to)
    madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

void zero_prefix(void *p, size_t bytes) {
  // Small prefixes are cheaper to clear by hand; large ones are handed back
  // to the kernel, which refills them with zero pages on the next touch.
  if (bytes < huge_page) {
    std::memset(p, 0, bytes);
    return;
  }
  size_t whole = bytes / 4096 * 4096;
  madvise(p, whole, MADV_DONTNEED);
  std::memset(static_cast<char *>(p) + whole, 0, bytes - whole);
}
