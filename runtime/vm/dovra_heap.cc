// The two paged heaps, their allocation ladders, strings, intern sets, arrays, longs and
// native objects.
#include <initializer_list>

#include "runtime/core/nvx_memory.h"
#include "runtime/vm/dovra_image_format.h"
#include "runtime/vm/dovra_internal.h"

namespace {

using namespace dovra_format;

constexpr uint32_t kLargeWords = DOVRA_WORD_PAGE_WORDS;  // n+3 from here gets its own page
constexpr uint32_t kLargeBytes = DOVRA_BYTE_PAGE_BYTES;
// Larger objects than this are refused outright (the size word has 31 bits, and no
// device has the memory).
constexpr uint32_t kMaxObjectWords = 1u << 26;
constexpr uint32_t kMaxBlockBytes = 1u << 24;  // 24-bit length in the block header

// ---- Pages ----------------------------------------------------------------------------------

// Both heaps share their paging: 64K elements to a regular page (words in the word heap,
// bytes in the byte heap), positions page << 16 | offset, regular pages from the frozen
// boundary up to the allocation page and beyond it, large pages from the first large slot.
constexpr uint32_t kPageElements = 65536;
static_assert(DOVRA_WORD_PAGE_WORDS == kPageElements && DOVRA_BYTE_PAGE_BYTES == kPageElements);

template <class T>
struct HeapPages {
  T** pages;
  uint32_t* sizes;  // elements of each slot's page, 0 for an empty slot
  uint32_t& alloc;
  uint32_t& frozen;
  uint32_t& firstLarge;
  uint32_t minTop;  // the heap never shrinks below its last regular page at load
};

HeapPages<uint32_t> word_heap(dovra_t* vm) {
  return {vm->wpages, vm->wpageWords, vm->walloc, vm->wfrozen, vm->wfirstLarge, vm->wminTop};
}

HeapPages<uint8_t> byte_heap(dovra_t* vm) {
  return {vm->bpages, vm->bpageBytes, vm->balloc, vm->bfrozen, vm->bfirstLarge, vm->bminTop};
}

// Whether n elements fit from the allocation position (the page that would hold their
// end exists).
template <class T>
bool room(const HeapPages<T>& h, uint32_t n) {
  uint32_t page = (h.alloc + n) >> 16;
  return page < h.firstLarge && page < DOVRA_PAGE_SLOTS && h.pages[page];
}

// The last page of the run of regular pages that starts at the allocation page.
template <class T>
uint32_t top_page(const HeapPages<T>& h) {
  uint32_t page = h.alloc >> 16;
  while (page + 1 < h.firstLarge && h.pages[page + 1]) page++;
  return page;
}

// Elements from the allocation position to the end of that run.
template <class T>
uint32_t headroom(const HeapPages<T>& h) {
  return ((top_page(h) + 1) << 16) - h.alloc;
}

// Adds the first missing page after the allocation page. A loaded program's regular
// pages end at the growth limit page, and every page stays below the first large slot.
template <class T>
bool grow(dovra_t* vm, const HeapPages<T>& h) {
  uint32_t page = h.alloc >> 16;
  if (page >= DOVRA_GROW_LIMIT_PAGE && vm->loaded) return false;
  uint32_t s = page + 1;
  while (s < DOVRA_PAGE_SLOTS && h.pages[s]) s++;
  if (s > DOVRA_GROW_LIMIT_PAGE && vm->loaded) return false;
  if (!vm->loaded && s >= h.firstLarge) h.firstLarge = s + 1;
  if (s >= h.firstLarge || s >= DOVRA_PAGE_SLOTS - 1) return false;
  T* p = static_cast<T*>(NvxMemory_calloc(kPageElements, sizeof(T)));
  if (!p) return false;
  h.pages[s] = p;
  h.sizes[s] = kPageElements;
  return true;
}

// Sizing after a collection. The live data now lies compacted between each heap's
// frozen boundary and its allocation position. A collection walks the live data of both
// heaps and the constant objects whichever heap ran out, so that is what a heap weighs
// its free space against (in bytes): it grows until twice as much is free (and the
// request fits, with some headroom), never past the growth limit page. The next
// collection then comes only after the program has allocated twice what the collector
// walks, so a large live set is walked once per two live sets allocated, and the
// collector's work per allocated byte stays bounded however large that set is. The
// collector keeps the large pages above the regular pages this wants (see
// dv_wanted_top_page), so the heap reaches its size at the first collection that finds it
// short.
uint64_t collection_work(const dovra_t* vm) {
  uint64_t words = uint64_t(vm->walloc - vm->wfrozen) + (vm->constEnd - vm->constStart);
  return words * sizeof(uint32_t) + (vm->balloc - vm->bfrozen);
}

constexpr uint64_t kFreeShare = 2;  // free space wanted after a collection, in collector's works

template <class T>
void grow_for_live_data(dovra_t* vm, const HeapPages<T>& h, uint32_t n) {
  for (;;) {
    uint64_t free = headroom(h);
    bool wanted = !room(h, n) || free < DOVRA_HEADROOM ||
                  free * sizeof(T) < kFreeShare * collection_work(vm) + uint64_t(n) * sizeof(T);
    if (!wanted || !grow(vm, h)) return;
  }
}

// The last regular page the heap wants after a collection that left the allocation
// position where it is: twice the collector's work free above it, and a page more for
// whatever request comes next; at most the growth limit page.
template <class T>
uint32_t wanted_top_page(const dovra_t* vm, const HeapPages<T>& h) {
  uint64_t end = h.alloc + kFreeShare * collection_work(vm) / sizeof(T) + kPageElements;
  uint64_t top = (end - 1) >> 16;
  return top < DOVRA_GROW_LIMIT_PAGE ? uint32_t(top) : uint32_t(DOVRA_GROW_LIMIT_PAGE);
}

// Gives back empty pages at the top of the regular run while four times the collector's
// work (and the headroom) would still be free without them, never below the pages the
// heap had at load. That lies well above the share at which the heap grows, so that the
// two do not alternate.
template <class T>
void shrink_to_live_data(const dovra_t* vm, const HeapPages<T>& h) {
  uint32_t top = top_page(h);
  while (top > (h.alloc >> 16) && top > h.minTop) {
    uint64_t free = headroom(h) - kPageElements;
    if (free < DOVRA_HEADROOM || free * sizeof(T) < 2 * kFreeShare * collection_work(vm)) return;
    NvxMemory_free(h.pages[top]);
    h.pages[top] = nullptr;
    h.sizes[top] = 0;
    top--;
  }
}

// The ladder for n elements in the regular pages: collect at level 0, then at level 1,
// then at level 99, sizing the heap after each. False when nothing made room.
template <class T>
bool make_room(dovra_t* vm, const HeapPages<T>& h, uint32_t n) {
  if (room(h, n)) return true;
  if (!vm->loaded) {
    while (!room(h, n))
      if (!grow(vm, h)) return false;
    return true;
  }
  for (int32_t level : {0, 1, 99}) {
    dv_collect(vm, level);
    if (level == 0 && room(h, n)) {
      grow_for_live_data(vm, h, n);
      return true;
    }
    if (level > 0) grow_for_live_data(vm, h, n);
    if (room(h, n)) return true;
  }
  return false;
}

// Takes n elements at the allocation position, or at the start of the next page when
// they would cross a page boundary.
template <class T>
uint32_t take(const HeapPages<T>& h, uint32_t n) {
  uint32_t pos = h.alloc;
  if ((pos & 0xFFFF) + n > kPageElements) pos = ((pos >> 16) + 1) << 16;
  h.alloc = pos + n;
  return pos;
}

// Room for a large page: the first large slot below the last slot, and the last slot free.
template <class T>
bool large_room(const HeapPages<T>& h) {
  return h.firstLarge < DOVRA_PAGE_SLOTS - 1 && !h.pages[DOVRA_PAGE_SLOTS - 1];
}

// A page of its own of n elements in the first free slot from the first large slot.
template <class T>
T* place_large(const HeapPages<T>& h, uint32_t n, uint32_t* slot) {
  uint32_t s = h.firstLarge;
  while (s < DOVRA_PAGE_SLOTS && h.pages[s]) s++;
  if (s >= DOVRA_PAGE_SLOTS) return nullptr;
  T* p = static_cast<T*>(NvxMemory_calloc(n, sizeof(T)));
  if (!p) return nullptr;
  h.pages[s] = p;
  h.sizes[s] = n;
  *slot = s;
  return p;
}

// A large request collects at level 0 first, then harder while no large slot is free.
template <class T>
void make_large_room(dovra_t* vm, const HeapPages<T>& h) {
  if (!vm->loaded) return;
  dv_collect(vm, 0);
  if (!large_room(h)) dv_collect(vm, 1);
  if (!large_room(h)) dv_collect(vm, 99);
}

void write_block_header(uint8_t* h, uint32_t length) {
  h[0] = 0;
  h[1] = 0;
  h[2] = 1;
  h[3] = uint8_t(length >> 16);
  h[4] = uint8_t(length >> 8);
  h[5] = uint8_t(length);
}

// ---- Intern sets --------------------------------------------------------------------------

enum InternKind { kInternInts, kInternStrings, kInternFuncs };

uint32_t entry_hash(InternKind kind, const uint32_t* o) {
  switch (kind) {
    case kInternInts: return o[1];
    case kInternStrings: return o[2];
    case kInternFuncs: return o[2];
  }
  return 0;
}

dovra_ref_t& set_of(dovra_t* vm, InternKind kind) {
  return kind == kInternInts ? vm->internInts : kind == kInternStrings ? vm->internStrings : vm->internFuncs;
}

// The first entry of a set's bucket for `hash`; entries chain through their word 0.
dovra_ref_t bucket_head(const dovra_t* vm, dovra_ref_t set, uint32_t hash, uint32_t** slot) {
  uint32_t* table = dv_obj(vm, dv_obj(vm, set)[0]);
  uint32_t capacity = dv_size(table);
  *slot = &table[hash & (capacity - 1)];
  return **slot;
}

// Replaces the set's table with one of twice the capacity (insert_entry calls it when the
// table is more than three quarters full).
void grow_set(dovra_t* vm, InternKind kind) {
  uint32_t capacity = dv_size(dv_obj(vm, dv_obj(vm, set_of(vm, kind))[0]));
  dovra_ref_t fresh = dv_alloc_words(vm, capacity * 2, DOVRA_CLASS_TABLE);
  dovra_ref_t set = set_of(vm, kind);  // the collection may have moved everything
  uint32_t* oldTable = dv_obj(vm, dv_obj(vm, set)[0]);
  uint32_t* newTable = dv_obj(vm, fresh);
  uint32_t oldCapacity = dv_size(oldTable), newCapacity = dv_size(newTable);
  for (uint32_t b = 0; b < oldCapacity; b++) {
    for (dovra_ref_t e = oldTable[b]; e;) {
      uint32_t* o = dv_obj(vm, e);
      dovra_ref_t next = o[0];
      uint32_t* slot = &newTable[entry_hash(kind, o) & (newCapacity - 1)];
      o[0] = *slot;
      *slot = e;
      e = next;
    }
  }
  dv_obj(vm, set)[0] = fresh;
}

// Links a new entry at the front of its bucket. When the set must grow first, the entry
// is pinned while the new table is allocated and re-read from the pin.
dovra_ref_t insert_entry(dovra_t* vm, InternKind kind, dovra_ref_t entry) {
  uint32_t* s = dv_obj(vm, set_of(vm, kind));
  uint32_t* table = dv_obj(vm, s[0]);
  uint32_t capacity = dv_size(table);
  if (s[1] > capacity * 3 / 4) {
    DvPin pin(vm, entry);
    grow_set(vm, kind);
    entry = pin.get();
    s = dv_obj(vm, set_of(vm, kind));
    table = dv_obj(vm, s[0]);
    capacity = dv_size(table);
  }
  uint32_t* o = dv_obj(vm, entry);
  uint32_t* slot = &table[entry_hash(kind, o) & (capacity - 1)];
  o[0] = *slot;
  *slot = entry;
  s[1]++;
  return entry;
}

dovra_ref_t find_string(dovra_t* vm, const uint8_t* bytes, uint32_t length, uint32_t hash) {
  uint32_t* slot;
  for (dovra_ref_t e = bucket_head(vm, vm->internStrings, hash, &slot); e;) {
    uint32_t* o = dv_obj(vm, e);
    if (o[2] == hash) {
      uint32_t l;
      const uint8_t* b = dv_string_data(vm, e, &l);
      if (l == length && memcmp(b, bytes, length) == 0) return e;
    }
    e = o[0];
  }
  return 0;
}

dovra_ref_t intern_sets_object(dovra_t* vm) { return dv_alloc_words(vm, 2, DOVRA_CLASS_INTERN_SET); }

}  // namespace

// ---- Pins ---------------------------------------------------------------------------------

DvPin::DvPin(dovra_t* v, dovra_ref_t ref) : vm(v) {
  if (vm->tempTop >= DOVRA_TEMP_ROOTS) dv_throw_code(vm, DOVRA_EXC_STACK_OVERFLOW, "Stack overflow");
  index = vm->tempTop++;
  vm->tempRoots[index] = ref;
}

DvPin::~DvPin() {
  vm->tempRoots[index] = 0;
  if (vm->tempTop == index + 1) vm->tempTop = index;
}

// ---- Allocation ladders -----------------------------------------------------------------

namespace {

uint32_t* place_header(dovra_t* vm, uint32_t pos, uint32_t fields, int32_t classId) {
  uint32_t* header = vm->wpages[pos >> 16] + (pos & 0xFFFF);
  header[0] = fields;
  header[1] = 0;
  header[2] = uint32_t(classId);
  return header;
}

__attribute__((noinline)) dovra_ref_t alloc_words_slow(dovra_t* vm, uint32_t fields, int32_t classId) {
  if (fields > kMaxObjectWords) dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "int[] memory depleted");
  uint32_t n3 = fields + DOVRA_OBJECT_HEADER;
  if (vm->collectOnAllocation && vm->loaded) dv_collect(vm, 0);
  HeapPages<uint32_t> h = word_heap(vm);
  if (n3 < kLargeWords) {
    if (!make_room(vm, h, n3)) dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "int[] memory depleted");
    uint32_t pos = take(h, n3);
    place_header(vm, pos, fields, classId);
    return pos + DOVRA_OBJECT_HEADER;
  }
  make_large_room(vm, h);
  uint32_t slot = 0;
  uint32_t* p = large_room(h) ? place_large(h, n3, &slot) : nullptr;
  if (!p) dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "int[] memory depleted");
  p[0] = fields;
  p[2] = uint32_t(classId);
  return (slot << 16) | DOVRA_OBJECT_HEADER;
}

}  // namespace

dovra_ref_t dv_alloc_words(dovra_t* vm, uint32_t fields, int32_t classId) {
  // Most objects fit in the allocation page, where there is room without the ladder.
  uint32_t pos = vm->walloc, n3 = fields + DOVRA_OBJECT_HEADER;
  if (fields < kLargeWords - DOVRA_OBJECT_HEADER && (pos & 0xFFFF) + n3 <= kPageElements && room(word_heap(vm), n3) &&
      !vm->collectOnAllocation) {
    vm->walloc = pos + n3;
    place_header(vm, pos, fields, classId);
    return pos + DOVRA_OBJECT_HEADER;
  }
  return alloc_words_slow(vm, fields, classId);
}

namespace {

__attribute__((noinline)) uint32_t alloc_bytes_slow(dovra_t* vm, uint32_t length) {
  if (length > kMaxBlockBytes - 1) dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "byte[] memory depleted");
  uint32_t n6 = length + DOVRA_BLOCK_HEADER;
  if (vm->collectOnAllocation && vm->loaded) dv_collect(vm, 0);
  HeapPages<uint8_t> h = byte_heap(vm);
  if (n6 < kLargeBytes) {
    if (!make_room(vm, h, n6)) dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "byte[] memory depleted");
    uint32_t left = h.alloc;
    uint32_t pos = take(h, n6);
    if ((pos >> 16) != (left >> 16)) dv_end_block_run(vm, left >> 16, left & 0xFFFF);
    write_block_header(vm->bpages[pos >> 16] + (pos & 0xFFFF), length);
    return pos + DOVRA_BLOCK_HEADER;
  }
  make_large_room(vm, h);
  uint32_t slot = 0;
  // One byte past the block: a zero in-use flag, like the end of a regular page.
  uint8_t* p = large_room(h) ? place_large(h, n6 + 1, &slot) : nullptr;
  if (!p) dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "byte[] memory depleted");
  write_block_header(p, length);
  return (slot << 16) | DOVRA_BLOCK_HEADER;
}

}  // namespace

uint32_t dv_alloc_string_bytes(dovra_t* vm, uint32_t length) {
  // Most blocks are small and fit in the allocation page, where there is room without
  // the ladder (as for words).
  uint32_t pos = vm->balloc, n6 = length + DOVRA_BLOCK_HEADER;
  if (length < kLargeBytes - DOVRA_BLOCK_HEADER && (pos & 0xFFFF) + n6 <= kPageElements && room(byte_heap(vm), n6) &&
      !vm->collectOnAllocation) {
    vm->balloc = pos + n6;
    write_block_header(vm->bpages[pos >> 16] + (pos & 0xFFFF), length);
    return pos + DOVRA_BLOCK_HEADER;
  }
  return alloc_bytes_slow(vm, length);
}

void dv_heaps_loaded(dovra_t* vm) {
  vm->wminTop = top_page(word_heap(vm));
  vm->bminTop = top_page(byte_heap(vm));
}

uint32_t dv_wanted_top_page(dovra_t* vm, bool bytes) {
  return bytes ? wanted_top_page(vm, byte_heap(vm)) : wanted_top_page(vm, word_heap(vm));
}

void dv_shrink_heaps(dovra_t* vm) {
  shrink_to_live_data(vm, word_heap(vm));
  shrink_to_live_data(vm, byte_heap(vm));
}

void dv_unalloc_words(dovra_t* vm, dovra_ref_t ref) {
  uint32_t* o = dv_obj(vm, ref);
  uint32_t n3 = dv_size(o) + DOVRA_OBJECT_HEADER;
  if (ref + dv_size(o) != vm->walloc || (ref >> 16) >= vm->wfirstLarge) return;
  memset(o - DOVRA_OBJECT_HEADER, 0, n3 * sizeof(uint32_t));
  vm->walloc = ref - DOVRA_OBJECT_HEADER;
}

uint32_t dv_alloc_bytes(dovra_t* vm, uint32_t length) {
  uint32_t pos = dv_alloc_string_bytes(vm, length);
  memset(dv_block(vm, pos), 0, length);
  return pos;
}

void dv_end_block_run(dovra_t* vm, uint32_t slot, uint32_t off) {
  uint32_t size = vm->bpageBytes[slot], header = DOVRA_BLOCK_HEADER;
  if (off < size) memset(vm->bpages[slot] + off, 0, size - off < header ? size - off : header);
}

void dv_unalloc_bytes(dovra_t* vm, uint32_t pos) {
  uint8_t* b = dv_block(vm, pos);
  uint32_t length = dv_block_length(b);
  if (pos + length != vm->balloc || (pos >> 16) >= vm->bfirstLarge) return;
  vm->balloc = pos - DOVRA_BLOCK_HEADER;
}

int dv_setup_heaps(dovra_t* vm) {
  vm->wpages[1] = static_cast<uint32_t*>(NvxMemory_calloc(DOVRA_WORD_PAGE_WORDS, sizeof(uint32_t)));
  vm->bpages[1] = static_cast<uint8_t*>(NvxMemory_calloc(DOVRA_BYTE_PAGE_BYTES, 1));
  if (!vm->wpages[1] || !vm->bpages[1]) return 4;
  vm->wpageWords[1] = DOVRA_WORD_PAGE_WORDS;
  vm->bpageBytes[1] = DOVRA_BYTE_PAGE_BYTES;
  vm->wfirstLarge = DOVRA_FIRST_LARGE_WORD_SLOT;
  vm->bfirstLarge = DOVRA_FIRST_LARGE_BYTE_SLOT;
  vm->walloc = vm->balloc = 1u << 16;
  dv_forget_char_indexes(vm);
  return 0;
}

void dv_free_heaps(dovra_t* vm) {
  for (int s = 0; s < DOVRA_PAGE_SLOTS; s++) {
    NvxMemory_free(vm->wpages[s]);
    NvxMemory_free(vm->bpages[s]);
    vm->wpages[s] = nullptr;
    vm->bpages[s] = nullptr;
    vm->wpageWords[s] = vm->bpageBytes[s] = 0;
  }
}

int dv_intern_sets_create(dovra_t* vm) {
  return dv_protect(vm,
                    [&] {
                      vm->internInts = intern_sets_object(vm);
                      vm->internStrings = intern_sets_object(vm);
                      vm->internFuncs = intern_sets_object(vm);
                    })
             ? 4
             : 0;
}

int dv_intern_sets_tables(dovra_t* vm) {
  return dv_protect(vm,
                    [&] {
                      dv_obj(vm, vm->internInts)[0] = dv_alloc_words(vm, 16, DOVRA_CLASS_TABLE);
                      dv_obj(vm, vm->internStrings)[0] = dv_alloc_words(vm, 16, DOVRA_CLASS_TABLE);
                      dv_obj(vm, vm->internFuncs)[0] = dv_alloc_words(vm, 16, DOVRA_CLASS_TABLE);
                    })
             ? 4
             : 0;
}

// ---- Strings --------------------------------------------------------------------------------

uint32_t dv_string_hash(const uint8_t* bytes, uint32_t length) {
  // h = h*33 + b over the signed bytes, four bytes per step so that the multiplications
  // do not wait on each other (the same value modulo 2^32).
  auto b = [&](uint32_t i) { return uint32_t(int32_t(int8_t(bytes[i]))); };
  uint32_t h = 0, i = 0;
  for (; i + 4 <= length; i += 4)
    h = h * (33u * 33 * 33 * 33) + b(i) * (33u * 33 * 33) + b(i + 1) * (33u * 33) + b(i + 2) * 33u + b(i + 3);
  for (; i < length; i++) h = h * 33 + b(i);
  return h;
}

uint32_t dv_string_hash_join(uint32_t first, uint32_t second, uint32_t secondLength) {
  uint32_t power = 1, base = 33;
  for (uint32_t n = secondLength; n; n >>= 1) {
    if (n & 1) power *= base;
    base *= base;
  }
  return first * power + second;
}

const uint8_t* dv_string_text(const dovra_t* vm, dovra_ref_t str, uint32_t* length, uint32_t* hash) {
  const uint8_t* bytes = dv_string_data(vm, str, length);
  uint32_t* o = str ? dv_obj_checked(vm, str, 2) : nullptr;
  *hash = o && dv_class(o) == vm->clsString && dv_size(o) >= 3 ? o[2] : dv_string_hash(bytes, *length);
  return bytes;
}

bool dv_utf8_valid(const uint8_t* s, uint32_t length) {
  uint32_t i = 0;
  while (i < length) {
    // Eight bytes at a time while they are all 0x01-0x7F: no high bit, no zero byte.
    constexpr uint64_t kLow = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    uint64_t w;
    while (length - i >= 8 && (memcpy(&w, s + i, 8), ((w | ((w - kLow) & ~w)) & kHigh) == 0)) i += 8;
    if (i >= length) break;
    uint8_t b = s[i];
    if (b >= 0x01 && b <= 0x7F) {
      i++;
      continue;
    }
    int more;
    uint32_t cp, min;
    if (b >= 0xC0 && b <= 0xDF) {
      more = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0) {
      more = 3, cp = b & 0x07, min = 0x10000;
      if (b > 0xF7) return false;  // no 4-byte form starts here
    } else {
      return false;  // 0x00 or a continuation byte in first position
    }
    if (length - i - 1 < uint32_t(more)) return false;
    for (int k = 1; k <= more; k++) {
      uint8_t c = s[i + k];
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
        (cp & 0xFFFE) == 0xFFFE)
      return false;
    i += 1 + more;
  }
  return true;
}

// The String object of the block under construction (not interned yet).
dovra_ref_t string_for_block(dovra_t* vm, uint32_t hash) {
  dovra_ref_t str;
  try {
    str = dv_alloc_words(vm, 3, vm->clsString);
  } catch (const DovraThrow&) {
    vm->stringUnderConstruction = 0;
    throw;
  }
  uint32_t* o = dv_obj(vm, str);
  o[1] = vm->stringUnderConstruction;
  o[2] = hash;
  vm->stringUnderConstruction = 0;
  return str;
}

dovra_ref_t make_string(dovra_t* vm, const uint8_t* bytes, uint32_t length, uint32_t hash) {
  uint32_t pos = dv_alloc_string_bytes(vm, length);
  memcpy(dv_block(vm, pos), bytes, length);
  vm->stringUnderConstruction = pos;
  return string_for_block(vm, hash);
}

dovra_ref_t dv_make_string(dovra_t* vm, const uint8_t* bytes, uint32_t length) {
  return make_string(vm, bytes, length, dv_string_hash(bytes, length));
}

dovra_ref_t dv_new_string_bytes(dovra_t* vm, const uint8_t* bytes, uint32_t length, bool validate) {
  if (validate && !dv_utf8_valid(bytes, length)) dv_throw_code(vm, DOVRA_EXC_UTF8, nullptr);
  uint32_t hash = dv_string_hash(bytes, length);
  dovra_ref_t found = find_string(vm, bytes, length, hash);
  if (found) return found;
  return insert_entry(vm, kInternStrings, make_string(vm, bytes, length, hash));
}

dovra_ref_t dv_intern_string(dovra_t* vm, dovra_ref_t str) {
  uint32_t length;
  const uint8_t* bytes = dv_string_data(vm, str, &length);
  dovra_ref_t found = find_string(vm, bytes, length, dv_obj(vm, str)[2]);
  if (found == str) return str;
  if (found) {
    uint32_t pos = dv_obj(vm, str)[1];
    dv_unalloc_words(vm, str);
    if (pos) dv_unalloc_bytes(vm, pos);
    return found;
  }
  return insert_entry(vm, kInternStrings, str);
}

dovra_ref_t dv_box_int(dovra_t* vm, int32_t value) {
  uint32_t* slot;
  for (dovra_ref_t e = bucket_head(vm, vm->internInts, uint32_t(value), &slot); e;) {
    uint32_t* o = dv_obj(vm, e);
    if (int32_t(o[1]) == value) return e;
    e = o[0];
  }
  dovra_ref_t box = dv_alloc_words(vm, 2, vm->clsInteger);
  dv_obj(vm, box)[1] = uint32_t(value);
  return insert_entry(vm, kInternInts, box);
}

dovra_ref_t dv_make_funcref(dovra_t* vm, dovra_ref_t bound, int32_t function) {
  uint32_t* slot;
  for (dovra_ref_t e = bucket_head(vm, vm->internFuncs, uint32_t(function), &slot); e;) {
    uint32_t* o = dv_obj(vm, e);
    if (o[1] == bound && int32_t(o[2]) == function) return e;
    e = o[0];
  }
  DvPin pin(vm, bound);
  dovra_ref_t f = dv_alloc_words(vm, 3, vm->clsFuncRef);
  uint32_t* o = dv_obj(vm, f);
  o[1] = pin.get();
  o[2] = uint32_t(function);
  return insert_entry(vm, kInternFuncs, f);
}

// ---- Arrays ---------------------------------------------------------------------------------

dovra_ref_t dv_new_ref_array(dovra_t* vm, int32_t n) {
  if (n < 0) dv_throw_code(vm, DOVRA_EXC_RANGE, "Negative size");
  dovra_ref_t a = dv_alloc_words(vm, uint32_t(n) + 1, vm->clsRefArray);
  dv_obj(vm, a)[0] = uint32_t(n);
  return a;
}

dovra_ref_t dv_new_int_array(dovra_t* vm, int32_t n) {
  if (n < 0) dv_throw_code(vm, DOVRA_EXC_RANGE, "Negative size");
  dovra_ref_t a = dv_alloc_words(vm, uint32_t(n) + 1, vm->clsIntArray);
  dv_obj(vm, a)[0] = uint32_t(n);
  return a;
}

dovra_ref_t dv_new_byte_array(dovra_t* vm, int32_t n) {
  if (n < 0) dv_throw_code(vm, DOVRA_EXC_RANGE, "Negative size");
  DvPin pin(vm, dv_alloc_words(vm, 2, vm->clsByteArray));
  uint32_t pos = dv_alloc_bytes(vm, uint32_t(n));
  uint32_t* o = dv_obj(vm, pin.get());
  o[0] = uint32_t(n);
  o[1] = pos;
  return pin.get();
}

uint32_t dv_array_length(const dovra_t* vm, dovra_ref_t ref) {
  uint32_t* o = ref ? dv_obj_checked(vm, ref, 0) : nullptr;
  if (!o || dv_size(o) < 1) return 0;
  int32_t n = int32_t(o[0]);
  if (n < 0) return 0;
  if (dv_class(o) == vm->clsByteArray) {
    uint32_t l;
    if (dv_size(o) < 2 || !dv_block_checked(vm, o[1], &l)) return 0;
    return uint32_t(n) < l ? uint32_t(n) : l;
  }
  return uint32_t(n) < dv_size(o) - 1 ? uint32_t(n) : dv_size(o) - 1;
}

// ---- Public object, array and string operations --------------------------------------------

dovra_exception_t* dovra_new_object(dovra_t* vm, int32_t sizeWords, dovra_class_slot_t slot, dovra_ref_t* out) {
  return dovra_new_object_of_class(vm, sizeWords, dovra_class_at(vm, slot), out);
}

dovra_exception_t* dovra_new_object_of_class(dovra_t* vm, int32_t sizeWords, int32_t classId, dovra_ref_t* out) {
  *out = 0;
  if (sizeWords < 0) return dv_make_exception(vm, DOVRA_EXC_RANGE, "Negative size");
  if (!dv_class_ok(vm, classId)) return dv_make_exception(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  return dv_protect(vm, [&] { *out = dv_alloc_words(vm, uint32_t(sizeWords), classId); });
}

int32_t dovra_get_field(dovra_t* vm, dovra_ref_t ref, int32_t index) { return int32_t(dv_obj(vm, ref)[index]); }

void dovra_set_field(dovra_t* vm, dovra_ref_t ref, int32_t index, int32_t value) {
  dv_obj(vm, ref)[index] = uint32_t(value);
}

int32_t dovra_class_of(dovra_t* vm, dovra_ref_t ref) { return dv_class_of(vm, ref); }

int32_t dovra_object_size(dovra_t* vm, dovra_ref_t ref) {
  uint32_t* o = ref ? dv_obj_checked(vm, ref, 0) : nullptr;
  return o ? int32_t(dv_size(o)) : 0;
}

dovra_exception_t* dovra_new_native_object(dovra_t* vm, void* native, int32_t classId, int32_t sizeWords,
                                           dovra_ref_t* out) {
  *out = 0;
  if (vm->terminated) return dv_make_exception(vm, DOVRA_EXC_UNKNOWN_NATIVE, "VM has terminated");
  if (!native) return nullptr;
  if (!dv_class_ok(vm, classId) || sizeWords < 1)
    return dv_make_exception(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  return dv_protect(vm, [&] {
    auto find_slot = [&]() -> int32_t {
      for (uint32_t k = 0; k < DOVRA_WRAPPERS; k++) {
        uint32_t i = (vm->wrapperCursor + k) % DOVRA_WRAPPERS;
        if (!vm->wrappers[i]) return int32_t(i);
      }
      return -1;
    };
    int32_t slot = find_slot();
    if (slot < 0) {
      dv_collect(vm, 0);
      slot = find_slot();
    }
    if (slot < 0) {
      dv_collect(vm, 1);
      slot = find_slot();
    }
    if (slot < 0) dv_throw_code(vm, DOVRA_EXC_OUT_OF_MEMORY, "OOM: Wrappers");
    dovra_ref_t obj = dv_alloc_words(vm, uint32_t(sizeWords), classId);
    vm->wrappers[slot] = native;
    vm->wrapperOwners[slot] = obj;
    vm->wrapperCursor = (uint32_t(slot) + 1) % DOVRA_WRAPPERS;
    dv_obj(vm, obj)[0] = uint32_t(slot);
    *out = obj;
  });
}

void* dovra_native_object_data(dovra_t* vm, dovra_ref_t ref) {
  uint32_t* o = ref ? dv_obj_checked(vm, ref, 0) : nullptr;
  if (!o || dv_size(o) < 1 || !dv_is_native_class(vm, dv_class(o))) return nullptr;
  return dv_owns_wrapper(vm, ref, o) ? vm->wrappers[o[0]] : nullptr;
}

dovra_exception_t* dovra_new_ref_array(dovra_t* vm, int32_t n, dovra_ref_t* out, dovra_ref_t** data) {
  *out = 0;
  dovra_exception_t* e = dv_protect(vm, [&] { *out = dv_new_ref_array(vm, n); });
  if (data) *data = e ? nullptr : dv_obj(vm, *out) + 1;
  return e;
}

dovra_exception_t* dovra_new_int_array(dovra_t* vm, int32_t n, dovra_ref_t* out, int32_t** data) {
  *out = 0;
  dovra_exception_t* e = dv_protect(vm, [&] { *out = dv_new_int_array(vm, n); });
  if (data) *data = e ? nullptr : reinterpret_cast<int32_t*>(dv_obj(vm, *out) + 1);
  return e;
}

dovra_exception_t* dovra_new_byte_array(dovra_t* vm, int32_t n, dovra_ref_t* out, uint8_t** data) {
  *out = 0;
  dovra_exception_t* e = dv_protect(vm, [&] { *out = dv_new_byte_array(vm, n); });
  if (data) *data = e ? nullptr : dv_block(vm, dv_obj(vm, *out)[1]);
  return e;
}

namespace {

// Resizes an Object[] or int[] (they share the layout).
void resize_word_array(dovra_t* vm, int32_t n, dovra_ref_t* ref, int32_t classId) {
  if (n < 0) dv_throw_code(vm, DOVRA_EXC_RANGE, "Negative size");
  uint32_t* o = dv_obj(vm, *ref);
  uint32_t capacity = dv_size(o) - 1;
  uint32_t length = int32_t(o[0]) < 0 ? 0 : o[0] < capacity ? o[0] : capacity;
  if (uint32_t(n) <= capacity) {
    if (uint32_t(n) > length) memset(o + 1 + length, 0, (uint32_t(n) - length) * sizeof(uint32_t));
    o[0] = uint32_t(n);
    return;
  }
  uint32_t grown = length * 2 > uint32_t(n) ? length * 2 : uint32_t(n);
  DvPin pin(vm, *ref);
  dovra_ref_t fresh = dv_alloc_words(vm, grown + 1, classId);
  uint32_t* from = dv_obj(vm, pin.get());
  uint32_t* to = dv_obj(vm, fresh);
  memcpy(to + 1, from + 1, length * sizeof(uint32_t));
  to[0] = uint32_t(n);
  *ref = fresh;
}

}  // namespace

dovra_exception_t* dovra_resize_ref_array(dovra_t* vm, int32_t n, dovra_ref_t* ref, dovra_ref_t** data) {
  if (!ref || !*ref) return dv_make_exception(vm, DOVRA_EXC_NULL_POINTER, "Null pointer exception");
  dovra_exception_t* e = dv_protect(vm, [&] { resize_word_array(vm, n, ref, vm->clsRefArray); });
  if (data) *data = e ? nullptr : dv_obj(vm, *ref) + 1;
  return e;
}

dovra_exception_t* dovra_resize_int_array(dovra_t* vm, int32_t n, dovra_ref_t* ref, int32_t** data) {
  if (!ref || !*ref) return dv_make_exception(vm, DOVRA_EXC_NULL_POINTER, "Null pointer exception");
  dovra_exception_t* e = dv_protect(vm, [&] { resize_word_array(vm, n, ref, vm->clsIntArray); });
  if (data) *data = e ? nullptr : reinterpret_cast<int32_t*>(dv_obj(vm, *ref) + 1);
  return e;
}

dovra_exception_t* dovra_resize_byte_array(dovra_t* vm, int32_t n, dovra_ref_t* ref, uint8_t** data) {
  if (!ref || !*ref) return dv_make_exception(vm, DOVRA_EXC_NULL_POINTER, "Null pointer exception");
  dovra_exception_t* e = dv_protect(vm, [&] {
    if (n < 0) dv_throw_code(vm, DOVRA_EXC_RANGE, "Negative size");
    uint32_t* o = dv_obj(vm, *ref);
    uint32_t capacity;
    uint8_t* bytes = dv_block_checked(vm, o[1], &capacity);
    if (!bytes) dv_throw_code(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
    uint32_t length = int32_t(o[0]) < 0 ? 0 : o[0] < capacity ? o[0] : capacity;
    if (uint32_t(n) <= capacity) {
      if (uint32_t(n) > length) memset(bytes + length, 0, uint32_t(n) - length);
      o[0] = uint32_t(n);
      return;
    }
    DvPin pin(vm, *ref);
    uint32_t pos = dv_alloc_bytes(vm, uint32_t(n) + 4);
    o = dv_obj(vm, pin.get());
    memcpy(dv_block(vm, pos), dv_block(vm, o[1]), length);
    o[0] = uint32_t(n);
    o[1] = pos;
    *ref = pin.get();
  });
  if (data) *data = e ? nullptr : dv_block(vm, dv_obj(vm, *ref)[1]);
  return e;
}

int32_t dovra_ref_array_length(dovra_t* vm, dovra_ref_t ref) { return int32_t(dv_obj(vm, ref)[0]); }
int32_t dovra_int_array_length(dovra_t* vm, dovra_ref_t ref) { return int32_t(dv_obj(vm, ref)[0]); }
int32_t dovra_byte_array_length(dovra_t* vm, dovra_ref_t ref) { return int32_t(dv_obj(vm, ref)[0]); }

dovra_ref_t dovra_ref_array_get(dovra_t* vm, dovra_ref_t ref, int32_t index) { return dv_obj(vm, ref)[1 + index]; }

void dovra_ref_array_set(dovra_t* vm, dovra_ref_t ref, int32_t index, dovra_ref_t value) {
  dv_obj(vm, ref)[1 + index] = value;
}

dovra_ref_t* dovra_ref_array_data(dovra_t* vm, dovra_ref_t ref, int32_t index) { return dv_obj(vm, ref) + 1 + index; }

int32_t* dovra_int_array_data(dovra_t* vm, dovra_ref_t ref, int32_t index) {
  return reinterpret_cast<int32_t*>(dv_obj(vm, ref) + 1 + index);
}

uint8_t* dovra_byte_array_data(dovra_t* vm, dovra_ref_t ref, int32_t index) {
  return dv_block(vm, dv_obj(vm, ref)[1]) + index;
}

dovra_exception_t* dovra_check_range(dovra_t* vm, int32_t offset, int32_t end, int32_t size) {
  if (offset < 0 || end < offset || end > size)
    return dv_make_exception(vm, DOVRA_EXC_RANGE, "offset=%d length=%d size=%d", offset,
                             int32_t(uint32_t(end) - uint32_t(offset)), size);
  return nullptr;
}

dovra_exception_t* dovra_array_range(dovra_t* vm, dovra_ref_t array, int32_t offset, int32_t length) {
  if (!array) return dv_make_exception(vm, DOVRA_EXC_NULL_POINTER, "Null pointer exception");
  int32_t size = int32_t(dv_array_length(vm, array));
  if (offset < 0 || length < 0 || int64_t(offset) + length > size)
    return dv_make_exception(vm, DOVRA_EXC_RANGE, "offset=%d length=%d size=%d", offset, length, size);
  return nullptr;
}

dovra_exception_t* dovra_array_copy(dovra_t* vm, dovra_ref_t src, int32_t srcOffset, dovra_ref_t dst, int32_t dstOffset,
                                    int32_t n) {
  dovra_exception_t* e = dovra_array_range(vm, src, srcOffset, n);
  if (!e) e = dovra_array_range(vm, dst, dstOffset, n);
  if (e) return e;
  int32_t cs = dv_class_of(vm, src), cd = dv_class_of(vm, dst);
  if (cs != cd) return dv_make_exception(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  if (cs == vm->clsByteArray) {
    memmove(dv_block(vm, dv_obj(vm, dst)[1]) + dstOffset, dv_block(vm, dv_obj(vm, src)[1]) + srcOffset, uint32_t(n));
  } else {
    memmove(dv_obj(vm, dst) + 1 + dstOffset, dv_obj(vm, src) + 1 + srcOffset, uint32_t(n) * sizeof(uint32_t));
  }
  return nullptr;
}

dovra_exception_t* dovra_new_string_utf8(dovra_t* vm, const char* bytes, int32_t length, dovra_ref_t* out) {
  *out = 0;
  if (!bytes) return nullptr;
  if (length < 0) return dv_make_exception(vm, DOVRA_EXC_RANGE, "Negative size");
  return dv_protect(
      vm, [&] { *out = dv_new_string_bytes(vm, reinterpret_cast<const uint8_t*>(bytes), uint32_t(length), true); });
}

dovra_exception_t* dovra_new_string(dovra_t* vm, const char* text, dovra_ref_t* out) {
  *out = 0;
  if (!text) return nullptr;
  return dovra_new_string_utf8(vm, text, int32_t(strlen(text)), out);
}

dovra_exception_t* dovra_string_reserve(dovra_t* vm, int32_t length, char** bytes) {
  *bytes = nullptr;
  if (length < 0) return dv_make_exception(vm, DOVRA_EXC_RANGE, "Negative size");
  vm->stringUnderConstruction = 0;
  return dv_protect(vm, [&] {
    uint32_t pos = dv_alloc_bytes(vm, uint32_t(length));
    vm->stringUnderConstruction = pos;
    *bytes = reinterpret_cast<char*>(dv_block(vm, pos));
  });
}

dovra_ref_t dv_commit_string(dovra_t* vm, bool validate) {
  uint32_t pos = vm->stringUnderConstruction;
  if (!pos) dv_throw_code(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  uint8_t* bytes = dv_block(vm, pos);
  uint32_t length = dv_block_length(bytes);
  if (validate && !dv_utf8_valid(bytes, length)) {
    vm->stringUnderConstruction = 0;
    dv_unalloc_bytes(vm, pos);
    dv_throw_code(vm, DOVRA_EXC_UTF8, nullptr);
  }
  return dv_commit_string_hashed(vm, dv_string_hash(bytes, length));
}

dovra_ref_t dv_commit_string_hashed(dovra_t* vm, uint32_t hash) {
  uint32_t pos = vm->stringUnderConstruction;
  if (!pos) dv_throw_code(vm, DOVRA_EXC_ILLEGAL_ARGUMENT, "Illegal argument");
  uint8_t* bytes = dv_block(vm, pos);
  dovra_ref_t found = find_string(vm, bytes, dv_block_length(bytes), hash);
  if (found) {
    vm->stringUnderConstruction = 0;
    dv_unalloc_bytes(vm, pos);
    return found;
  }
  return insert_entry(vm, kInternStrings, string_for_block(vm, hash));
}

dovra_exception_t* dovra_string_commit(dovra_t* vm, dovra_ref_t* out) {
  *out = 0;
  return dv_protect(vm, [&] { *out = dv_commit_string(vm, true); });
}

const char* dovra_string_bytes(dovra_t* vm, dovra_ref_t ref, int32_t* length) {
  uint32_t l;
  const uint8_t* b = dv_string_data(vm, ref, &l);
  *length = int32_t(l);
  return reinterpret_cast<const char*>(b);
}

dovra_exception_t* dovra_new_long(dovra_t* vm, int32_t low, int32_t high, dovra_ref_t* out) {
  *out = 0;
  return dv_protect(vm, [&] {
    dovra_ref_t l = dv_alloc_words(vm, 2, vm->clsLong);
    uint32_t* o = dv_obj(vm, l);
    o[0] = uint32_t(high);
    o[1] = uint32_t(low);
    *out = l;
  });
}

int64_t dovra_long_value(dovra_t* vm, dovra_ref_t ref) {
  uint32_t* o = ref ? dv_obj_checked(vm, ref, 1) : nullptr;
  if (!o) return 0;
  return int64_t((uint64_t(o[0]) << 32) | o[1]);
}

dovra_exception_t* dovra_gc(dovra_t* vm, int32_t level) {
  if (!vm->loaded) return nullptr;
  return dv_protect(vm, [&] { dv_collect(vm, level); });
}

void dovra_set_collect_on_allocation(dovra_t* vm, bool on) { vm->collectOnAllocation = on; }
