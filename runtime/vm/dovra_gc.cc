// The mark-compact collector. Marking chains waiting objects through their link words;
// compaction computes new positions (kept in the link words of objects and in the header
// bytes of blocks), rewrites every reference, then slides objects and blocks down.
//
// Host callbacks run between the phases. They must not allocate or call into the VM.
#include <initializer_list>

#include "runtime/core/nvx_memory.h"
#include "runtime/vm/dovra_internal.h"

namespace {

constexpr uint32_t kMarkBit = 0x80000000u;
constexpr uint32_t kChainEnd = 1;  // never a reference: offsets start at 3

struct Collector {
  dovra_t* vm;
  int32_t level;
  dovra_ref_t chain;
  uint32_t oldWordEnd[DOVRA_PAGE_SLOTS];
  uint32_t newWordEnd[DOVRA_PAGE_SLOTS];
  uint32_t oldByteEnd[DOVRA_PAGE_SLOTS];
  uint32_t newByteEnd[DOVRA_PAGE_SLOTS];
  uint32_t wordFrozenPage, byteFrozenPage;
  int32_t newWordSlot[DOVRA_PAGE_SLOTS];  // target slot of each large word page, -1 dead
  int32_t newByteSlot[DOVRA_PAGE_SLOTS];
  // The dense prefix of the regular word heap: every object below denseEnd (a position)
  // is live and stays where it is. A reference below it needs no lookup, the
  // plan clears those objects' marks at once, and the slide starts at denseEnd, so a
  // large live set compacted by earlier collections is walked once less.
  uint32_t denseEnd;
  // Where the objects of the dense prefix end on each page (0: none there). An array
  // trimmed there leaves the rest of its old room free, which must be emptied as the
  // slide empties what it leaves behind.
  uint32_t denseWordEnd[DOVRA_PAGE_SLOTS];
  // What the rewrite has to change anywhere: a live object or block that moves, a large
  // page that moves or dies, or a weak holder (soft reference, guarded pair) whose
  // referent may have died. Without any, no reference changes and the rewrite is skipped:
  // a program whose long-lived data sits compacted at the bottom of the heap and whose
  // short-lived objects are all dead at a collection pays only for marking and sliding.
  bool wordsMoved, bytesMoved, largeChanged, weakSeen;
  // The reference fields of the class met last (0: none yet), from its descriptor and
  // its superclasses': objects of one class tend to come in runs, and walking the chain
  // of descriptors costs more than the fields themselves.
  int32_t fieldsClass;
  uint32_t fieldRuns;
  uint32_t fieldStart[4], fieldCount[4];
  // One reference array whose elements are marked a batch at a time, each batch drained
  // before the next, so that an element is scanned while it is still in the cache (other
  // arrays met meanwhile mark all their elements at once). Elements from `arrayNext` up
  // to `arrayEnd` are still to be marked.
  dovra_ref_t array;
  uint32_t arrayNext, arrayEnd;
};

// An object whose header and fields lie inside its page, else null.
uint32_t* gc_obj(const dovra_t* vm, dovra_ref_t ref) {
  if (!ref) return nullptr;
  uint32_t* o = dv_obj_checked(vm, ref, 0);
  if (!o) return nullptr;
  if (uint64_t(ref & 0xFFFF) + dv_size(o) > vm->wpageWords[ref >> 16]) return nullptr;
  return o;
}

void host_call(void (*f)(dovra_callback_t*), dovra_callback_t* cb) {
  if (!f) return;
  try {
    f(cb);
  } catch (...) {
  }
}

// The host hears of the move under the old reference, which still names the native; the
// slot follows its owner afterwards.
void notify_moved(dovra_t* vm, dovra_ref_t from, dovra_ref_t to, const uint32_t* o) {
  try {
    vm->callbacks->on_object_moved(vm->callbacks, from, to);
  } catch (...) {
  }
  if (dv_size(o) >= 1 && dv_owns_wrapper(vm, from, o)) vm->wrapperOwners[o[0]] = to;
}

// Only the owner's death frees its slot: any other native-class object may hold any
// value in word 0.
void notify_destroyed(dovra_t* vm, dovra_ref_t ref, uint32_t* o) {
  try {
    vm->callbacks->on_object_destroyed(vm->callbacks, ref);
  } catch (...) {
  }
  if (dv_size(o) >= 1 && dv_owns_wrapper(vm, ref, o)) {
    vm->wrappers[o[0]] = nullptr;
    vm->wrapperOwners[o[0]] = 0;
  }
}

// ---- Marking ------------------------------------------------------------------------------

void mark(Collector& gc, dovra_ref_t ref) {
  uint32_t* o = gc_obj(gc.vm, ref);
  if (!o || (o[-3] & kMarkBit) || o[-2] != 0) return;
  o[-2] = gc.chain;
  gc.chain = ref;
}

bool marked_or_waiting(const dovra_t* vm, dovra_ref_t ref) {
  uint32_t* o = gc_obj(vm, ref);
  return o && ((o[-3] & kMarkBit) || o[-2] != 0);
}

bool is_marked(const dovra_t* vm, dovra_ref_t ref) {
  uint32_t* o = gc_obj(vm, ref);
  return o && (o[-3] & kMarkBit);
}

void mark_block(Collector& gc, uint32_t pos) {
  dovra_t* vm = gc.vm;
  uint32_t length;
  uint8_t* b = pos ? dv_block_checked(vm, pos, &length) : nullptr;
  if (!b || (pos >> 16) < gc.byteFrozenPage) return;
  b[-DOVRA_BLOCK_HEADER] = 1;
}

// Calls f(start, count) for each run of reference fields that class cls and its
// superclasses declare, the class's own first.
template <class F>
void for_each_field_run(const dovra_t* vm, int32_t cls, F&& f) {
  int32_t c = cls;
  for (int depth = 0; c != 0 && depth < DOVRA_MAX_CLASS_DEPTH && dv_class_ok(vm, c); depth++) {
    uint32_t count = vm->statics[c - 1] >> 16;
    int32_t super = int32_t(vm->statics[c]);
    if (count) f(dv_class_ok(vm, super) ? vm->statics[super - 1] & 0xFFFF : 0, count);
    c = super;
  }
}

// Calls f(word index) for each reference field of an object of class cls with `size`
// words. (Marking and rewriting give the same result in any order.)
template <class F>
void for_each_class_field(Collector& gc, int32_t cls, uint32_t size, F&& f) {
  auto fields = [&](uint32_t start, uint32_t count) {
    uint32_t end = start + count < size ? start + count : size;
    for (uint32_t k = start; k < end; k++) f(k);
  };
  if (cls != gc.fieldsClass) {
    uint32_t runs = 0;
    bool fits = true;
    for_each_field_run(gc.vm, cls, [&](uint32_t start, uint32_t count) {
      if (runs == 4) {
        fits = false;
        return;
      }
      gc.fieldStart[runs] = start;
      gc.fieldCount[runs] = count;
      runs++;
    });
    if (!fits) {
      gc.fieldsClass = 0;  // class 0 declares no fields
      gc.fieldRuns = 0;
      for_each_field_run(gc.vm, cls, fields);
      return;
    }
    gc.fieldsClass = cls;
    gc.fieldRuns = runs;
  }
  for (uint32_t r = 0; r < gc.fieldRuns; r++) fields(gc.fieldStart[r], gc.fieldCount[r]);
}

void scan(Collector& gc, dovra_ref_t ref, uint32_t* o) {
  dovra_t* vm = gc.vm;
  int32_t cls = dv_class(o);
  uint32_t size = dv_size(o);
  if (cls == gc.fieldsClass && cls != 0) {
    // The class met last, an ordinary one (only those are kept).
    for_each_class_field(gc, cls, size, [&](uint32_t k) { mark(gc, o[k]); });
  } else if (cls == vm->clsRefArray) {
    uint32_t n = dv_array_length(vm, ref);
    if (!gc.array) {
      gc.array = ref;
      gc.arrayNext = 1;
      gc.arrayEnd = n + 1;
      return;
    }
    for (uint32_t i = 1; i <= n; i++) mark(gc, o[i]);
  } else if (cls == vm->clsString || cls == vm->clsByteArray) {
    if (size >= 2) mark_block(gc, o[1]);
  } else if (cls == vm->clsFuncRef) {
    if (size >= 2) mark(gc, o[1]);
  } else if (cls == vm->clsSoftRef && cls != 0) {
    gc.weakSeen = true;
    if (size >= 2 && gc.level < int32_t(o[1])) mark(gc, o[0]);
  } else if (cls == vm->clsGuarded && cls != 0) {
    gc.weakSeen = true;
    if (size < 4) return;
    bool undecided = false;
    for (int k = 1; k <= 2; k++) {
      if (!o[k]) continue;
      if (gc.level < int32_t(o[3])) mark(gc, o[k]);
      if (marked_or_waiting(vm, o[k])) {
        mark(gc, o[0]);
      } else {
        undecided = true;
      }
    }
    if (undecided) {
      // The pair's link word is free once it left the mark chain.
      o[-2] = vm->guardedChain ? vm->guardedChain : kChainEnd;
      vm->guardedChain = ref;
    }
  } else if (cls == DOVRA_CLASS_TABLE) {
    for (uint32_t i = 0; i < size; i++) mark(gc, o[i]);
  } else if (cls == DOVRA_CLASS_INTERN_SET || cls == vm->clsInteger || cls == vm->clsIntArray || cls == vm->clsLong) {
    // No references.
  } else {
    for_each_class_field(gc, cls, size, [&](uint32_t k) { mark(gc, o[k]); });
  }
}

void drain(Collector& gc) {
  constexpr uint32_t kBatch = 256;
  for (;;) {
    while (gc.chain != kChainEnd) {
      dovra_ref_t ref = gc.chain;
      uint32_t* o = dv_obj(gc.vm, ref);
      gc.chain = o[-2];
      o[-2] = 0;
      o[-3] |= kMarkBit;
      scan(gc, ref, o);
    }
    if (!gc.array) return;
    const uint32_t* a = dv_obj(gc.vm, gc.array);
    uint32_t end = gc.arrayEnd - gc.arrayNext > kBatch ? gc.arrayNext + kBatch : gc.arrayEnd;
    for (uint32_t i = gc.arrayNext; i < end; i++) mark(gc, a[i]);
    gc.arrayNext = end;
    if (end == gc.arrayEnd) gc.array = 0;
  }
}

void mark_now(Collector& gc, dovra_ref_t ref) {
  mark(gc, ref);
  drain(gc);
}

// Walks the objects of a run of words [from, to) in one page; calls f(ref, header).
// Stops at a zero class word or a header that does not fit.
template <class F>
uint32_t walk_page(uint32_t* page, uint32_t slot, uint32_t from, uint32_t to, F&& f) {
  uint32_t off = from;
  while (off + DOVRA_OBJECT_HEADER <= to) {
    uint32_t* h = page + off;
    uint32_t size = h[0] & ~kMarkBit;
    if (h[2] == 0 || uint64_t(off) + DOVRA_OBJECT_HEADER + size > to) break;
    f((slot << 16) | (off + DOVRA_OBJECT_HEADER), h);
    off += DOVRA_OBJECT_HEADER + size;
  }
  return off;
}

// The constant-object region, page by page.
template <class F>
void walk_constants(dovra_t* vm, F&& f) {
  for (uint32_t slot = vm->constStart >> 16; slot <= ((vm->constEnd - 1) >> 16); slot++) {
    if (!vm->wpages[slot] || vm->constEnd <= vm->constStart) break;
    uint32_t to = slot == (vm->constEnd >> 16) ? (vm->constEnd & 0xFFFF) : vm->wpageWords[slot];
    if (to > vm->wpageWords[slot]) to = vm->wpageWords[slot];
    walk_page(vm->wpages[slot], slot, 0, to, f);
  }
}

void mark_roots(Collector& gc) {
  dovra_t* vm = gc.vm;
  if (vm->stringUnderConstruction) mark_block(gc, vm->stringUnderConstruction);
  mark_now(gc, vm->thisRef);
  for (uint32_t i = 0; i < vm->tempTop && i < DOVRA_TEMP_ROOTS; i++) mark_now(gc, vm->tempRoots[i]);
  for (dovra_handle_t* h = vm->handles.next; h && h != &vm->handles; h = h->next) mark_now(gc, h->ptr);
  for (dovra_call_t* c = vm->callsHead; c; c = c->next) {
    mark_now(gc, c->thisRef);
    for (int32_t i = 0; i < c->refCount; i++) mark_now(gc, c->refSlots[i]);
  }
  for (uint32_t* r = vm->rstack; r < vm->rtop; r++) mark_now(gc, *r);
  for (dovra_frame_t* f = vm->frames; f < vm->ftop; f++) mark_now(gc, f->thisRef);
  for (int32_t i = 0; i < vm->R; i++) mark_now(gc, vm->statics[i]);
  // Kept although nothing should collect between raising and taking them.
  mark_now(gc, vm->pendingException);
  mark_now(gc, vm->pendingNative.object);
  walk_constants(vm, [&](dovra_ref_t ref, uint32_t* h) {
    if (!(h[0] & kMarkBit)) {
      h[0] |= kMarkBit;
      scan(gc, ref, h + DOVRA_OBJECT_HEADER);
      drain(gc);
    }
  });
}

void settle_guarded_pairs(Collector& gc) {
  dovra_t* vm = gc.vm;
  bool progress = true;
  while (progress && vm->guardedChain) {
    progress = false;
    dovra_ref_t* link = &vm->guardedChain;
    while (*link && *link != kChainEnd) {
      dovra_ref_t pair = *link;
      uint32_t* o = dv_obj(vm, pair);
      if (is_marked(vm, o[1]) || is_marked(vm, o[2])) {
        *link = o[-2] == kChainEnd ? 0 : o[-2];
        o[-2] = 0;
        mark_now(gc, o[0]);
        progress = true;
      } else {
        link = reinterpret_cast<dovra_ref_t*>(&o[-2]);
      }
    }
  }
  for (dovra_ref_t p = vm->guardedChain; p && p != kChainEnd;) {
    uint32_t* o = dv_obj(vm, p);
    p = o[-2];
    o[-2] = 0;
  }
  vm->guardedChain = 0;
}

void prune_intern_sets(Collector& gc) {
  dovra_t* vm = gc.vm;
  for (dovra_ref_t set : {vm->internInts, vm->internStrings, vm->internFuncs}) {
    uint32_t* s = dv_obj(vm, set);
    uint32_t* table = dv_obj(vm, s[0]);
    uint32_t capacity = dv_size(table);
    for (uint32_t b = 0; b < capacity; b++) {
      uint32_t* link = &table[b];
      while (*link) {
        uint32_t* e = dv_obj(vm, *link);
        if (e[-3] & kMarkBit) {
          link = &e[0];
        } else {
          *link = e[0];
          s[1]--;
        }
      }
    }
    mark_now(gc, s[0]);
  }
}

// ---- Planning -------------------------------------------------------------------------------

uint32_t trimmed_size(const dovra_t* vm, const uint32_t* h) {
  int32_t cls = int32_t(h[2]);
  uint32_t size = h[0] & ~kMarkBit;
  if ((cls == vm->clsRefArray || cls == vm->clsIntArray) && size >= 1) {
    int32_t n = int32_t(h[3]);
    uint32_t keep = n < 0 ? 0 : uint32_t(n);
    if (keep > size - 1) keep = size - 1;
    return keep + 1;
  }
  return size;
}

void plan_words(Collector& gc) {
  dovra_t* vm = gc.vm;
  uint32_t newPos = vm->wfrozen;
  uint32_t lastPage = vm->walloc >> 16;
  bool dense = true;
  gc.denseEnd = vm->walloc;
  for (uint32_t p = gc.wordFrozenPage; p <= lastPage && p < vm->wfirstLarge; p++) {
    uint32_t* page = vm->wpages[p];
    if (!page) break;
    uint32_t from = p == gc.wordFrozenPage ? (vm->wfrozen & 0xFFFF) : 0;
    uint32_t to = p == lastPage ? (vm->walloc & 0xFFFF) : vm->wpageWords[p];
    uint32_t denseWordEnd = 0;  // kept in a local: the walk's loop stays in registers
    // The first dead object of the current run of dead ones. When the run ends, that
    // object's size is stretched over the whole run, so that the rewrite and the slide
    // step over it at once: short-lived objects are mostly dead at a collection, and
    // walking them object by object two more times costs more than the plan itself.
    uint32_t* deadRun = nullptr;
    auto end_dead_run = [&](uint32_t* next) {
      if (deadRun) deadRun[0] = uint32_t(next - deadRun) - DOVRA_OBJECT_HEADER;
      deadRun = nullptr;
    };
    gc.oldWordEnd[p] = walk_page(page, p, from, to, [&](dovra_ref_t ref, uint32_t* h) {
      uint32_t* o = h + DOVRA_OBJECT_HEADER;
      bool native = dv_is_native_class(vm, int32_t(h[2]));
      if (h[0] & kMarkBit) {
        end_dead_run(h);
        uint32_t size = trimmed_size(vm, h);
        uint32_t n3 = size + DOVRA_OBJECT_HEADER;
        if ((newPos & 0xFFFF) + n3 > DOVRA_WORD_PAGE_WORDS) newPos = ((newPos >> 16) + 1) << 16;
        dovra_ref_t to = newPos + DOVRA_OBJECT_HEADER;
        newPos += n3;
        if (dense && to == ref) {
          // Stays in place (an array drops its spare capacity here): the slide starts
          // above the prefix, so the object is done with now.
          h[0] = size;
          denseWordEnd = (ref & 0xFFFF) - DOVRA_OBJECT_HEADER + n3;
          return;
        }
        if (dense) {
          dense = false;
          gc.denseEnd = ref - DOVRA_OBJECT_HEADER;
        }
        h[1] = to;
        if (to != ref) {
          gc.wordsMoved = true;
          if (native) notify_moved(vm, ref, to, o);
        }
      } else {
        h[1] = 0;
        if (dense) {
          dense = false;
          gc.denseEnd = ref - DOVRA_OBJECT_HEADER;
        }
        if (native) notify_destroyed(vm, ref, o);
        if (!deadRun) deadRun = h;
      }
    });
    end_dead_run(page + gc.oldWordEnd[p]);
    gc.denseWordEnd[p] = denseWordEnd;
  }
  vm->walloc = newPos;  // applied by the slide; nothing allocates in between
}

uint32_t first_free_after_regular(uint8_t* const* pages, uint32_t firstLarge) {
  uint32_t s = 1;
  while (s < firstLarge && s < DOVRA_PAGE_SLOTS && pages[s]) s++;
  return s;
}

// Live large pages move to consecutive slots above the regular pages: two slots above
// the regular run at least, and above the regular pages the heap wants to grow to
// (wantedTop) as long as two slots then stay free for new large pages besides the last
// one, which stays free.
template <class Page>
uint32_t plan_large(Page* const* pages, uint32_t firstLarge, uint32_t firstFree, uint32_t wantedTop, int32_t* newSlot,
                    bool (*alive)(Collector&, uint32_t), Collector& gc) {
  uint32_t live = 0;
  for (uint32_t s = firstLarge; s < DOVRA_PAGE_SLOTS; s++)
    if (pages[s] && alive(gc, s)) live++;
  uint32_t start = firstFree + 2;
  uint32_t wanted = wantedTop + 1;
  if (wanted + live + 3 > DOVRA_PAGE_SLOTS) wanted = live + 3 < DOVRA_PAGE_SLOTS ? DOVRA_PAGE_SLOTS - 3 - live : 0;
  if (wanted > start) start = wanted;
  if (start + live > DOVRA_PAGE_SLOTS) start = DOVRA_PAGE_SLOTS - live;
  if (start < firstFree) start = firstFree;
  uint32_t next = start;
  for (uint32_t s = 0; s < DOVRA_PAGE_SLOTS; s++) newSlot[s] = -1;
  for (uint32_t s = firstLarge; s < DOVRA_PAGE_SLOTS; s++) {
    if (!pages[s]) continue;
    if (alive(gc, s)) newSlot[s] = int32_t(next++);
    if (newSlot[s] != int32_t(s)) gc.largeChanged = true;
  }
  return start;
}

bool large_word_alive(Collector& gc, uint32_t s) { return gc.vm->wpages[s][0] & kMarkBit; }

bool large_byte_alive(Collector& gc, uint32_t s) { return gc.vm->bpages[s][0] == 1; }

void plan_large_words(Collector& gc) {
  dovra_t* vm = gc.vm;
  uint32_t firstFree = first_free_after_regular(reinterpret_cast<uint8_t* const*>(vm->wpages), vm->wfirstLarge);
  vm->wfirstLargeNew = plan_large(vm->wpages, vm->wfirstLarge, firstFree, dv_wanted_top_page(vm, false), gc.newWordSlot,
                                  large_word_alive, gc);
  for (uint32_t s = vm->wfirstLarge; s < DOVRA_PAGE_SLOTS; s++) {
    uint32_t* h = vm->wpages[s];
    if (!h) continue;
    dovra_ref_t ref = (s << 16) | DOVRA_OBJECT_HEADER;
    bool native = dv_is_native_class(vm, int32_t(h[2]));
    if (gc.newWordSlot[s] >= 0) {
      dovra_ref_t to = (uint32_t(gc.newWordSlot[s]) << 16) | DOVRA_OBJECT_HEADER;
      h[1] = to;
      if (native && to != ref) notify_moved(vm, ref, to, h + DOVRA_OBJECT_HEADER);
    } else {
      h[1] = 0;
      if (native) notify_destroyed(vm, ref, h + DOVRA_OBJECT_HEADER);
    }
  }
}

void set_block_target(uint8_t* h, uint32_t pos) {
  h[0] = uint8_t(pos >> 16);
  h[1] = uint8_t(pos >> 8);
  h[2] = uint8_t(pos);
}

void write_block_length(uint8_t* h, uint32_t length) {
  h[3] = uint8_t(length >> 16);
  h[4] = uint8_t(length >> 8);
  h[5] = uint8_t(length);
}

uint32_t block_target(const uint8_t* h) { return (uint32_t(h[0]) << 16) | (uint32_t(h[1]) << 8) | h[2]; }

void plan_bytes(Collector& gc) {
  dovra_t* vm = gc.vm;
  uint32_t newPos = vm->bfrozen;
  uint32_t lastPage = vm->balloc >> 16;
  for (uint32_t p = gc.byteFrozenPage; p <= lastPage && p < vm->bfirstLarge; p++) {
    uint8_t* page = vm->bpages[p];
    if (!page) break;
    uint32_t off = p == gc.byteFrozenPage ? (vm->bfrozen & 0xFFFF) : 0;
    uint32_t to = p == lastPage ? (vm->balloc & 0xFFFF) : vm->bpageBytes[p];
    // Runs of dead blocks become one dead block for the slide, as in the word heap.
    uint8_t* deadRun = nullptr;
    auto end_dead_run = [&](uint8_t* next) {
      if (deadRun) write_block_length(deadRun, uint32_t(next - deadRun) - DOVRA_BLOCK_HEADER);
      deadRun = nullptr;
    };
    while (off + DOVRA_BLOCK_HEADER <= to) {
      uint8_t* h = page + off;
      if (h[2] == 0) break;
      uint32_t length = dv_block_length(h + DOVRA_BLOCK_HEADER);
      if (uint64_t(off) + DOVRA_BLOCK_HEADER + length > to) break;
      uint32_t n6 = length + DOVRA_BLOCK_HEADER;
      if (h[0] == 1) {
        end_dead_run(h);
        if ((newPos & 0xFFFF) + n6 > DOVRA_BYTE_PAGE_BYTES) newPos = ((newPos >> 16) + 1) << 16;
        set_block_target(h, newPos + DOVRA_BLOCK_HEADER);
        if (newPos != ((p << 16) | off)) gc.bytesMoved = true;
        newPos += n6;
      } else {
        set_block_target(h, 0);
        if (!deadRun) deadRun = h;
      }
      off += n6;
    }
    end_dead_run(page + off);
    gc.oldByteEnd[p] = off;
  }
  vm->balloc = newPos;
}

void plan_large_bytes(Collector& gc) {
  dovra_t* vm = gc.vm;
  uint32_t firstFree = first_free_after_regular(vm->bpages, vm->bfirstLarge);
  vm->bfirstLargeNew = plan_large(vm->bpages, vm->bfirstLarge, firstFree, dv_wanted_top_page(vm, true), gc.newByteSlot,
                                  large_byte_alive, gc);
  for (uint32_t s = vm->bfirstLarge; s < DOVRA_PAGE_SLOTS; s++) {
    if (!vm->bpages[s]) continue;
    set_block_target(vm->bpages[s],
                     gc.newByteSlot[s] >= 0 ? (uint32_t(gc.newByteSlot[s]) << 16) | DOVRA_BLOCK_HEADER : 0);
  }
}

// ---- Rewriting --------------------------------------------------------------------------------

dovra_ref_t forward(const Collector& gc, dovra_ref_t ref) {
  if (ref < gc.denseEnd) return ref;  // null, a frozen page or the dense prefix
  uint32_t* o = gc_obj(gc.vm, ref);
  if (!o || (ref >> 16) < gc.wordFrozenPage) return ref;
  return (o[-3] & kMarkBit) ? o[-2] : 0;
}

uint32_t forward_block(const Collector& gc, uint32_t pos) {
  uint32_t length;
  uint8_t* b = pos ? dv_block_checked(gc.vm, pos, &length) : nullptr;
  if (!b || (pos >> 16) < gc.byteFrozenPage) return pos;
  return block_target(b - DOVRA_BLOCK_HEADER);
}

void rewrite_object(Collector& gc, dovra_ref_t ref, uint32_t* o) {
  const dovra_t* vm = gc.vm;
  int32_t cls = dv_class(o);
  uint32_t size = dv_size(o);
  auto fw = [&](uint32_t k) {
    if (k < size) o[k] = forward(gc, o[k]);
  };
  if (cls == vm->clsRefArray) {
    uint32_t n = dv_array_length(vm, ref);
    for (uint32_t i = 1; i <= n; i++) o[i] = forward(gc, o[i]);
  } else if (cls == vm->clsString) {
    fw(0);
    if (size >= 2) o[1] = forward_block(gc, o[1]);
  } else if (cls == vm->clsByteArray) {
    if (size >= 2) o[1] = forward_block(gc, o[1]);
  } else if (cls == vm->clsInteger) {
    fw(0);
  } else if (cls == vm->clsFuncRef) {
    fw(0);
    fw(1);
  } else if (cls == vm->clsSoftRef && cls != 0) {
    fw(0);
  } else if (cls == vm->clsGuarded && cls != 0) {
    fw(0);
    fw(1);
    fw(2);
  } else if (cls == DOVRA_CLASS_TABLE) {
    for (uint32_t i = 0; i < size; i++) o[i] = forward(gc, o[i]);
  } else if (cls == DOVRA_CLASS_INTERN_SET) {
    fw(0);
  } else if (cls == vm->clsIntArray || cls == vm->clsLong) {
  } else {
    for_each_class_field(gc, cls, size, [&](uint32_t k) { o[k] = forward(gc, o[k]); });
  }
}

void rewrite_all(Collector& gc) {
  dovra_t* vm = gc.vm;
  if (!gc.wordsMoved && !gc.bytesMoved && !gc.largeChanged && !gc.weakSeen) {
    walk_constants(vm, [&](dovra_ref_t, uint32_t* h) { h[0] &= ~kMarkBit; });
    return;
  }
  vm->thisRef = forward(gc, vm->thisRef);
  for (uint32_t i = 0; i < vm->tempTop && i < DOVRA_TEMP_ROOTS; i++) vm->tempRoots[i] = forward(gc, vm->tempRoots[i]);
  if (vm->stringUnderConstruction) vm->stringUnderConstruction = forward_block(gc, vm->stringUnderConstruction);
  for (dovra_handle_t* h = vm->handles.next; h && h != &vm->handles; h = h->next) h->ptr = forward(gc, h->ptr);
  for (dovra_call_t* c = vm->callsHead; c; c = c->next) {
    c->thisRef = forward(gc, c->thisRef);
    for (int32_t i = 0; i < c->refCount; i++) c->refSlots[i] = forward(gc, c->refSlots[i]);
  }
  for (uint32_t* r = vm->rstack; r < vm->rtop; r++) *r = forward(gc, *r);
  for (dovra_frame_t* f = vm->frames; f < vm->ftop; f++) f->thisRef = forward(gc, f->thisRef);
  for (int32_t i = 0; i < vm->R; i++) vm->statics[i] = forward(gc, vm->statics[i]);
  // A malformed image may keep a class descriptor among the reference statics.
  gc.fieldsClass = 0;
  gc.fieldRuns = 0;
  vm->pendingException = forward(gc, vm->pendingException);
  vm->pendingNative.object = forward(gc, vm->pendingNative.object);
  walk_constants(vm, [&](dovra_ref_t ref, uint32_t* h) {
    rewrite_object(gc, ref, h + DOVRA_OBJECT_HEADER);
    h[0] &= ~kMarkBit;
  });
  for (uint32_t p = gc.wordFrozenPage; p < vm->wfirstLarge && p < DOVRA_PAGE_SLOTS; p++) {
    if (!vm->wpages[p] || !gc.oldWordEnd[p]) continue;
    uint32_t from = p == gc.wordFrozenPage ? (vm->wfrozen & 0xFFFF) : 0;
    walk_page(vm->wpages[p], p, from, gc.oldWordEnd[p], [&](dovra_ref_t ref, uint32_t* h) {
      if (ref < gc.denseEnd || (h[0] & kMarkBit)) rewrite_object(gc, ref, h + DOVRA_OBJECT_HEADER);
    });
  }
  for (uint32_t s = vm->wfirstLarge; s < DOVRA_PAGE_SLOTS; s++)
    if (vm->wpages[s] && gc.newWordSlot[s] >= 0)
      rewrite_object(gc, (s << 16) | DOVRA_OBJECT_HEADER, vm->wpages[s] + DOVRA_OBJECT_HEADER);
}

// ---- Sliding ------------------------------------------------------------------------------------

void slide_words(Collector& gc) {
  dovra_t* vm = gc.vm;
  for (uint32_t p = 0; p < DOVRA_PAGE_SLOTS; p++) gc.newWordEnd[p] = 0;
  const uint32_t densePage = gc.denseEnd >> 16;
  for (uint32_t p = gc.wordFrozenPage; p < vm->wfirstLarge && p < DOVRA_PAGE_SLOTS; p++) {
    if (!vm->wpages[p]) break;
    uint32_t from = p == gc.wordFrozenPage ? (vm->wfrozen & 0xFFFF) : 0;
    if (gc.newWordEnd[p] < from) gc.newWordEnd[p] = from;
    // The dense prefix was done with by the plan: it ends where its last object now ends
    // (an array trimmed there frees the rest), and the slide walks only above it.
    if (gc.newWordEnd[p] < gc.denseWordEnd[p]) gc.newWordEnd[p] = gc.denseWordEnd[p];
    if (p < densePage) continue;
    if (p == densePage && (gc.denseEnd & 0xFFFF) > from) from = gc.denseEnd & 0xFFFF;
    uint32_t off = from;
    while (off + DOVRA_OBJECT_HEADER <= gc.oldWordEnd[p]) {
      uint32_t* h = vm->wpages[p] + off;
      uint32_t size = h[0] & ~kMarkBit;
      uint32_t next = off + DOVRA_OBJECT_HEADER + size;
      if (h[0] & kMarkBit) {
        dovra_ref_t to = h[1];
        uint32_t n3 = trimmed_size(vm, h) + DOVRA_OBJECT_HEADER;
        uint32_t tp = to >> 16, toff = (to & 0xFFFF) - DOVRA_OBJECT_HEADER;
        uint32_t* dst = vm->wpages[tp] + toff;
        if (dst != h) memmove(dst, h, n3 * sizeof(uint32_t));
        dst[0] = n3 - DOVRA_OBJECT_HEADER;
        dst[1] = 0;
        if (gc.newWordEnd[tp] < toff + n3) gc.newWordEnd[tp] = toff + n3;
      }
      off = next;
    }
  }
  for (uint32_t p = gc.wordFrozenPage; p < vm->wfirstLarge && p < DOVRA_PAGE_SLOTS; p++) {
    if (!vm->wpages[p]) break;
    if (gc.oldWordEnd[p] > gc.newWordEnd[p])
      memset(vm->wpages[p] + gc.newWordEnd[p], 0, (gc.oldWordEnd[p] - gc.newWordEnd[p]) * sizeof(uint32_t));
  }
  // Large pages: move live ones into their slots, free the dead.
  uint32_t* moved[DOVRA_PAGE_SLOTS] = {};
  uint32_t words[DOVRA_PAGE_SLOTS] = {};
  for (uint32_t s = vm->wfirstLarge; s < DOVRA_PAGE_SLOTS; s++) {
    uint32_t* page = vm->wpages[s];
    if (!page) continue;
    if (gc.newWordSlot[s] >= 0) {
      page[0] &= ~kMarkBit;
      page[1] = 0;
      moved[gc.newWordSlot[s]] = page;
      words[gc.newWordSlot[s]] = vm->wpageWords[s];
    } else {
      NvxMemory_free(page);
    }
    vm->wpages[s] = nullptr;
    vm->wpageWords[s] = 0;
  }
  for (uint32_t s = 0; s < DOVRA_PAGE_SLOTS; s++)
    if (moved[s]) {
      vm->wpages[s] = moved[s];
      vm->wpageWords[s] = words[s];
    }
  vm->wfirstLarge = vm->wfirstLargeNew;
}

void slide_bytes(Collector& gc) {
  dovra_t* vm = gc.vm;
  for (uint32_t p = 0; p < DOVRA_PAGE_SLOTS; p++) gc.newByteEnd[p] = 0;
  for (uint32_t p = gc.byteFrozenPage; p < vm->bfirstLarge && p < DOVRA_PAGE_SLOTS; p++) {
    if (!vm->bpages[p]) break;
    uint32_t from = p == gc.byteFrozenPage ? (vm->bfrozen & 0xFFFF) : 0;
    if (gc.newByteEnd[p] < from) gc.newByteEnd[p] = from;
    uint32_t off = from;
    while (off + DOVRA_BLOCK_HEADER <= gc.oldByteEnd[p]) {
      uint8_t* h = vm->bpages[p] + off;
      uint32_t length = dv_block_length(h + DOVRA_BLOCK_HEADER);
      uint32_t n6 = length + DOVRA_BLOCK_HEADER;
      uint32_t to = block_target(h);
      if (to) {
        uint32_t tp = to >> 16, toff = (to & 0xFFFF) - DOVRA_BLOCK_HEADER;
        uint8_t* dst = vm->bpages[tp] + toff;
        memmove(dst, h, n6);
        dst[0] = 0;
        dst[1] = 0;
        dst[2] = 1;
        if (gc.newByteEnd[tp] < toff + n6) gc.newByteEnd[tp] = toff + n6;
      }
      off += n6;
    }
  }
  // What lies past the blocks stays as it was: new blocks are cleared when they are made.
  for (uint32_t p = gc.byteFrozenPage; p < vm->bfirstLarge && p < DOVRA_PAGE_SLOTS; p++) {
    if (!vm->bpages[p]) break;
    dv_end_block_run(vm, p, gc.newByteEnd[p]);
  }
  uint8_t* moved[DOVRA_PAGE_SLOTS] = {};
  uint32_t bytes[DOVRA_PAGE_SLOTS] = {};
  for (uint32_t s = vm->bfirstLarge; s < DOVRA_PAGE_SLOTS; s++) {
    uint8_t* page = vm->bpages[s];
    if (!page) continue;
    if (gc.newByteSlot[s] >= 0) {
      page[0] = page[1] = page[2] = 0;
      moved[gc.newByteSlot[s]] = page;
      bytes[gc.newByteSlot[s]] = vm->bpageBytes[s];
    } else {
      NvxMemory_free(page);
    }
    vm->bpages[s] = nullptr;
    vm->bpageBytes[s] = 0;
  }
  for (uint32_t s = 0; s < DOVRA_PAGE_SLOTS; s++)
    if (moved[s]) {
      vm->bpages[s] = moved[s];
      vm->bpageBytes[s] = bytes[s];
    }
  vm->bfirstLarge = vm->bfirstLargeNew;
}

}  // namespace

void dv_collect(dovra_t* vm, int32_t level) {
  if (!vm->loaded) return;
  if (vm->exception.code == -1 && vm->exception.object) {
    vm->exception.message = nullptr;
    vm->exception.object = 0;
  }
  host_call(vm->callbacks->mark_objects, vm->callbacks);
  dv_forget_char_indexes(vm);

  Collector gc;
  memset(&gc, 0, sizeof(gc));
  gc.vm = vm;
  gc.level = level;
  gc.chain = kChainEnd;
  gc.wordFrozenPage = vm->wfrozen >> 16;
  gc.byteFrozenPage = vm->bfrozen >> 16;
  vm->guardedChain = 0;

  mark_roots(gc);
  settle_guarded_pairs(gc);
  prune_intern_sets(gc);

  // Both regular heaps first: where the large pages go depends on the live data of both.
  plan_words(gc);
  plan_bytes(gc);
  plan_large_words(gc);
  plan_large_bytes(gc);
  host_call(vm->callbacks->update_objects, vm->callbacks);
  rewrite_all(gc);
  slide_words(gc);
  slide_bytes(gc);
  dv_shrink_heaps(vm);
}

void dv_finalize_native_objects(dovra_t* vm) {
  for (uint32_t s = 1; s < DOVRA_PAGE_SLOTS; s++) {
    uint32_t* page = vm->wpages[s];
    if (!page) continue;
    auto visit = [&](dovra_ref_t ref, uint32_t* h) {
      if (dv_is_native_class(vm, int32_t(h[2]))) notify_destroyed(vm, ref, h + DOVRA_OBJECT_HEADER);
    };
    if (s < vm->wfirstLarge) {
      walk_page(page, s, 0, vm->wpageWords[s], visit);
    } else {
      visit((s << 16) | DOVRA_OBJECT_HEADER, page);
    }
  }
}
