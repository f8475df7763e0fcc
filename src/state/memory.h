// Page-level memory for the large tables.
//
// The process-wide tables are reserved once as anonymous mappings: their pages
// are zero until first written, so a small instance only ever touches the low
// slots of a table sized for the largest one. Large mappings ask for huge
// pages, which cuts the cost of first touch and of TLB misses on big inputs.
// Nothing here prints or exits; failures come back as null pointers.
#pragma once

#include <cstddef>

// A fresh zero-filled mapping of at least bytes bytes, or nullptr. filled is
// how many bytes from its start the caller expects to write (0 when not yet
// known): a huge page is zeroed whole on first touch, so the first 2 MiB get
// one only when enough of it will be used.
void *map_zeroed(size_t bytes, size_t filled = 0);

// Tells a mapping from map_zeroed, of bytes bytes, that about filled bytes
// from its start will be written, once that is known and before they are.
void expect_filled(void *p, size_t bytes, size_t filled);

// Grows a mapping made by map_zeroed, keeping its contents; the new tail is
// zero. May move it. Returns nullptr (the old mapping stays valid) on failure.
void *remap_grown(void *p, size_t old_bytes, size_t new_bytes);

void unmap(void *p, size_t bytes);

// Gives back the pages of a mapping made by map_zeroed, of bytes bytes, past
// its first kept bytes (kept <= bytes); it is then a mapping of kept bytes.
// A reservation made for a bound on what a table will hold is cut to what
// it holds before the next table is mapped.
void shrink_mapping(void *p, size_t bytes, size_t kept);

// Faults in [p, p + bytes) of a mapping for writing without changing any
// byte, so another thread may be writing there at the same time. First touch
// of fresh memory is slow; doing it ahead, on a thread with time to spare,
// takes it off the path of the thread that writes. False when the system
// cannot do it.
bool fault_in(void *p, size_t bytes);

// Gives back the whole pages inside [p, p + bytes) of a mapping, which stays
// mapped and reads as zero there from then on. A table being copied
// elsewhere gives back what it has copied as it goes, so that the copy
// never holds the memory twice.
void give_back_pages(void *p, size_t bytes);

// Returns the first bytes of a mapping to the all-zero state.
void zero_prefix(void *p, size_t bytes);

// The mappings made through this unit that are not yet unmapped, and the
// bytes they span. Between two instances this is what the tables keep, so a
// count that grows from one instance to the next is a leak of ours; the
// process's own count of mappings (/proc/self/maps) also holds the C
// library's and a sanitizer's, which this one leaves out.
struct mapping_totals {
  long mappings = 0;
  size_t bytes = 0;
};
mapping_totals live_mappings();
