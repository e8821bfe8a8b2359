/*
 * Keeps the vertical blocks of a page, some of them folded away, and converts positions between
 * the page and the view in which folded blocks take no room. A map starts with one tall default
 * block; building replaces the blocks by those of a node, or sizes the first block by the lowest
 * anchor added. Building also hands out an array of offset words holding fold flags, and
 * VarkBlockMap_calculateOffsets must fill in their view positions before the conversions can use
 * them. Copies of a map share a counted block list and its lock, while each has its own anchor
 * table.
 */
#include "vesk/page/vark_block_map.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_node.h"

namespace {

constexpr int32_t kDefaultHeight = 65535;
constexpr uint16_t kDefaultAnchorEnd = 0xFFFF;
// Room for one slot plus the empty word that ends a block's slots. The default block's anchor end
// is far larger, so VarkBlockMap_addAnchor limits it to the table's real size.
constexpr int32_t kDefaultAnchorWords = VARK_ANCHOR_WORDS + 1;
constexpr uint16_t kDefaultAnchorGap = 65535;

// The caller receives the one reference. With a count of 0 the list is valid and its block pointer
// stays null.
VarkBlockList* NewList(int32_t count) {
  auto* list = static_cast<VarkBlockList*>(NvxMemory_calloc(1, sizeof(VarkBlockList)));
  if (!list) return nullptr;
  if (count > 0) {
    list->blocks = static_cast<VarkBlockInfo*>(NvxMemory_calloc(size_t(count), sizeof(VarkBlockInfo)));
    if (!list->blocks) {
      NvxMemory_free(list);
      return nullptr;
    }
  }
  list->count = count;
  list->refCount = 1;
  return list;
}

void FreeList(VarkBlockList* list) {
  NvxMemory_free(list->blocks);
  NvxMemory_free(list);
}

// Drops one reference; the caller holds the lock the list's maps share.
void DropListLocked(VarkBlockList* list) {
  if (list && --list->refCount == 0) FreeList(list);
}

// The default block list and anchor table, made before anything is replaced.
struct DefaultParts {
  VarkBlockList* list;
  uint32_t* anchors;
};

// Gives both parts or neither: on failure whatever was allocated is freed here, so callers have
// nothing to undo.
bool MakeDefault(DefaultParts* parts) {
  parts->list = NewList(1);
  parts->anchors = static_cast<uint32_t*>(NvxMemory_calloc(kDefaultAnchorWords, sizeof(uint32_t)));
  if (!parts->list || !parts->anchors) {
    if (parts->list) FreeList(parts->list);
    NvxMemory_free(parts->anchors);
    return false;
  }
  parts->list->blocks[0] =
      VarkBlockInfo{0, kDefaultHeight, kDefaultAnchorEnd, VARK_BLOCK_FLAG_SHOWN | VARK_BLOCK_FLAG_FOLD2, 0};
  return true;
}

// Installs new parts under the lock, letting go of the old list.
void Install(VarkBlockMap* map, VarkBlockList* list, uint32_t* anchors, int32_t anchorWords) {
  NvxMutex_lock(map->lock);
  DropListLocked(map->list);
  map->list = list;
  NvxMutex_unlock(map->lock);
  NvxMemory_free(map->anchors);
  map->anchors = anchors;
  map->anchorWords = anchorWords;
}

// Makes the map's block list its own before it is changed. False without memory.
bool OwnList(VarkBlockMap* map) {
  NvxMutex_lock(map->lock);
  bool shared = map->list->refCount > 1;
  NvxMutex_unlock(map->lock);
  if (!shared) return true;
  VarkBlockList* mine = NewList(map->list->count);
  if (!mine) return false;
  // Reading the shared blocks without the lock works because this map's own reference keeps the
  // list alive until it is dropped below.
  if (mine->count > 0) std::memcpy(mine->blocks, map->list->blocks, size_t(mine->count) * sizeof(VarkBlockInfo));
  NvxMutex_lock(map->lock);
  DropListLocked(map->list);
  map->list = mine;
  NvxMutex_unlock(map->lock);
  return true;
}

// Leaves the view position bits at 0; VarkBlockMap_calculateOffsets adds them later.
uint32_t OffsetWord(uint8_t flags) {
  uint32_t word = 0;
  if (flags & VARK_BLOCK_FLAG_SHOWN) word |= VARK_BLOCK_SHOWN;
  if (flags & VARK_BLOCK_FLAG_FOLD2) word |= VARK_BLOCK_FOLD2;
  return word;
}

int32_t ViewY(const uint32_t* offsets, int32_t index) {
  return int32_t(offsets[VARK_BLOCK_OFFSETS_HEADER + index] & VARK_BLOCK_VIEW_MASK);
}

bool Shown(const uint32_t* offsets, int32_t index) {
  return (offsets[VARK_BLOCK_OFFSETS_HEADER + index] & VARK_BLOCK_SHOWN) != 0;
}

// The shown block whose view extent holds y; past the shown blocks' end, the first shown
// block at or after y. -1 when none.
int32_t ShownBlockAtView(const VarkBlockList* list, const uint32_t* offsets, int32_t count, int32_t y) {
  int32_t n = std::min(count, list ? list->count : 0);
  if (n <= 0 || !offsets || y < 0) return -1;
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (ViewY(offsets, mid) < y) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  int32_t i = lo;
  // The search found the first block at or after y; unless it starts exactly at y, the block
  // before it is the candidate.
  if (i == n || ViewY(offsets, i) > y) i--;
  if (i < 0) return -1;
  while (i > 0 && ViewY(offsets, i - 1) == ViewY(offsets, i)) i--;
  // Of the blocks at that view y, the shown one whose extent holds y: a shown block of
  // height 0 holds nothing, and the position belongs to the block after it.
  for (int32_t k = i; k < n && ViewY(offsets, k) == ViewY(offsets, i); k++) {
    // The sum is taken in 64 bits because position plus height can pass the int range.
    if (Shown(offsets, k) && int64_t(y) < int64_t(ViewY(offsets, k)) + list->blocks[k].height) return k;
  }
  while (i < n && !Shown(offsets, i)) i++;
  return i < n ? i : -1;
}

// A failed grow leaves the array and both numbers as they were, so the caller can still free what
// it has.
bool Push(VarkRect** rects, int32_t* count, int32_t* room, const VarkRect& r) {
  if (*count == *room) {
    auto* grown = static_cast<VarkRect*>(NvxMemory_realloc(*rects, size_t(*room + 2) * sizeof(VarkRect)));
    if (!grown) return false;
    *rects = grown;
    *room += 2;
  }
  (*rects)[(*count)++] = r;
  return true;
}

}  // namespace

int VarkBlockMap_create(VarkBlockMap** out, VarkDocument* document) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* map = static_cast<VarkBlockMap*>(NvxMemory_calloc(1, sizeof(VarkBlockMap)));
  DefaultParts parts{};
  _ThreadMutex* lock = map ? NvxMutex_create() : nullptr;
  // The default parts are made last, so the failure path has only the lock and the map to let go.
  if (!map || !lock || !MakeDefault(&parts)) {
    NvxMutex_release(lock);
    NvxMemory_free(map);
    return NVX_NO_MEMORY;
  }
  map->refCount = 1;
  map->list = parts.list;
  map->anchors = parts.anchors;
  map->anchorWords = kDefaultAnchorWords;
  map->anchorGap = kDefaultAnchorGap;
  map->lock = lock;
  map->document = document;
  if (document) VarkDocument_retain(document);
  *out = map;
  return NVX_OK;
}

void VarkBlockMap_retain(VarkBlockMap* map) {
  NvxMutex_lock(map->lock);
  map->refCount++;
  NvxMutex_unlock(map->lock);
}

void VarkBlockMap_release(VarkBlockMap* map) {
  if (!map) return;
  // Kept in a local because the lock is still needed while the map is being taken apart.
  _ThreadMutex* lock = map->lock;
  NvxMutex_lock(lock);
  if (--map->refCount > 0) {
    NvxMutex_unlock(lock);
    return;
  }
  DropListLocked(map->list);
  // The lock's count only changes under the lock, so a count above one means another map
  // still uses it and this reference can go while it is held.
  bool lastUser = lock->refCount == 1;
  if (!lastUser) NvxMutex_release(lock);
  NvxMutex_unlock(lock);
  // The last reference goes only after unlocking, since dropping it earlier would destroy a mutex
  // that is still held. After one copy the lock has two users: the first map released takes the
  // branch above, the second ends here.
  if (lastUser) NvxMutex_release(lock);
  NvxMemory_free(map->anchors);
  VarkDocument_release(map->document);
  NvxMemory_free(map);
}

int VarkBlockMap_copy(VarkBlockMap* map, VarkBlockMap** out) {
  if (!map || !out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* copy = static_cast<VarkBlockMap*>(NvxMemory_calloc(1, sizeof(VarkBlockMap)));
  // At least one word is allocated, so a null pointer here means a failed allocation and not an
  // empty table.
  uint32_t* anchors =
      copy ? static_cast<uint32_t*>(NvxMemory_calloc(size_t(std::max(map->anchorWords, 1)), sizeof(uint32_t)))
           : nullptr;
  if (!copy || !anchors) {
    NvxMemory_free(copy);
    return NVX_NO_MEMORY;
  }
  if (map->anchorWords > 0) std::memcpy(anchors, map->anchors, size_t(map->anchorWords) * sizeof(uint32_t));
  *copy = *map;
  // The assignment above also copied the source's count and anchor pointer, so both are replaced.
  // The list, lock and document pointers stay shared, and each gains a reference below.
  copy->refCount = 1;
  copy->anchors = anchors;
  NvxMutex_lock(map->lock);
  map->list->refCount++;
  // Taken while the lock is held, because VarkBlockMap_release reads this count under the lock to
  // decide who destroys it.
  NvxMutex_retain(map->lock);
  NvxMutex_unlock(map->lock);
  if (copy->document) VarkDocument_retain(copy->document);
  *out = copy;
  return NVX_OK;
}

int VarkBlockMap_reset(VarkBlockMap* map) {
  if (!map) return NVX_INVALID_ARGUMENT;
  DefaultParts parts{};
  // The new parts exist before the old ones go, so running out of memory leaves the map as it was.
  // Copies keep the old list through their own references.
  if (!MakeDefault(&parts)) return NVX_NO_MEMORY;
  Install(map, parts.list, parts.anchors, kDefaultAnchorWords);
  map->anchorGap = kDefaultAnchorGap;
  map->bottom = 0;
  return NVX_OK;
}

namespace {

// Replaces the blocks by those of the node (n of them), or without one makes the first
// block as tall as the lowest node added.
int Rebuild(VarkBlockMap* map, const VarkNode* node, int32_t n) {
  if (node) {
    VarkBlocksHeader header;
    int status = VarkMNode_getBlocksHeader(node, &header);
    if (status != NVX_OK) return status;
    VarkBlockList* list = NewList(n);
    if (!list) return NVX_NO_MEMORY;
    int64_t start = 0;
    int32_t anchorEnd = 0;
    for (int32_t i = 0; i < n; i++) {
      VarkBlock block;
      status = VarkMNode_getBlock(node, i, &block);
      // Each block owns a slot per anchor plus one closing word, and its end is counted from the
      // start of the whole table. A block with two anchors ends at 2 * VARK_ANCHOR_WORDS + 1, and
      // a next block with one anchor at 3 * VARK_ANCHOR_WORDS + 2.
      if (status == NVX_OK) anchorEnd += VARK_ANCHOR_WORDS * block.anchorCount + 1;
      // The anchor ends are 16-bit, and the page (whose total height is an int) ends
      // where the last block does.
      if (status == NVX_OK && (anchorEnd > 0xFFFF || start + block.height > INT32_MAX)) status = NVX_OVERFLOW;
      if (status != NVX_OK) {
        FreeList(list);
        return status;
      }
      // The check above ensures that both narrowing casts keep their values.
      list->blocks[i] = VarkBlockInfo{int32_t(start), block.height, uint16_t(anchorEnd), block.flags, 0};
      start += block.height;
    }
    auto* anchors = static_cast<uint32_t*>(NvxMemory_calloc(size_t(std::max(anchorEnd, 1)), sizeof(uint32_t)));
    if (!anchors) {
      FreeList(list);
      return NVX_NO_MEMORY;
    }
    // Nothing can fail from here on, so the old blocks and anchors are given up only now.
    Install(map, list, anchors, anchorEnd);
    map->anchorGap = header.anchorGap;
  } else if (map->list->count > 0) {
    // From here map->list may be a different list, so it is read again rather than kept in a
    // local.
    if (!OwnList(map)) return NVX_NO_MEMORY;
    map->list->blocks[0].height = map->bottom;
    // Later blocks start where the first one now ends.
    for (int32_t i = 1; i < map->list->count; i++) {
      const VarkBlockInfo& before = map->list->blocks[i - 1];
      // The start is held at INT32_MAX when the new first height pushes later blocks past the int
      // range.
      map->list->blocks[i].start = int32_t(std::min<int64_t>(int64_t(before.start) + before.height, INT32_MAX));
    }
  }
  return NVX_OK;
}

}  // namespace

int VarkBlockMap_build(VarkBlockMap* map, const VarkNode* node, uint32_t** offsets, int32_t* count,
                       int32_t* totalHeight) {
  if (!map) return NVX_INVALID_ARGUMENT;
  if (offsets) *offsets = nullptr;
  // Everything that can fail comes before the map is changed.
  int32_t n = node ? VarkMNode_getBlockCount(node) : map->list->count;
  uint32_t* words = nullptr;
  if (offsets) {
    words = static_cast<uint32_t*>(NvxMemory_calloc(size_t(n + VARK_BLOCK_OFFSETS_HEADER), sizeof(uint32_t)));
    if (!words) return NVX_NO_MEMORY;
  }
  // May replace map->list, which is why the list is read only after it.
  int status = Rebuild(map, node, n);
  if (status != NVX_OK) {
    NvxMemory_free(words);
    return status;
  }
  const VarkBlockList* list = map->list;
  int64_t total = 0;
  for (int32_t i = 0; i < list->count; i++) total += list->blocks[i].height;
  if (words) {
    // The words carry flags alone so far. The map keeps no pointer to them, so they belong to the
    // caller.
    for (int32_t i = 0; i < list->count; i++) words[VARK_BLOCK_OFFSETS_HEADER + i] = OffsetWord(list->blocks[i].flags);
    *offsets = words;
  }
  if (count) *count = list->count;
  // The sum can pass the int range when the first block was resized, so it is capped.
  if (totalHeight) *totalHeight = int32_t(std::min<int64_t>(total, INT32_MAX));
  return NVX_OK;
}

// Notes a node in each block its rectangle reaches. A slot covers a stretch of nodes: start, end,
// and the x and y of the state at its first node. A start of 0 marks a free slot. Later nodes
// stretch the block's last slot or open the next one; when the block has no slot left, the node is
// not recorded there, though it still counts towards the map's bottom.
void VarkBlockMap_addAnchor(VarkBlockMap* map, int32_t nodeStart, int32_t nodeEnd, const VarkPositionState* state,
                            const VarkRect* rect) {
  if (!map || !rect) return;
  const VarkBlockList* list = map->list;
  int32_t bottom = int32_t(std::min<int64_t>(int64_t(rect->y) + rect->height, INT32_MAX));
  // A rectangle above the first block is treated as starting in block 0; in an empty list the loop
  // does not run.
  int32_t b = std::max(VarkBlockList_findBlock(list, rect->y), 0);
  for (; b < list->count; b++) {
    int32_t first = VarkBlockList_getAnchorStart(list, b);
    int32_t end = std::min(int32_t(list->blocks[b].anchorEnd), map->anchorWords);
    // Slots lie in [first, end - 1): the last word stays empty and ends the block's slots.
    int32_t last = -1;
    for (int32_t s = first; s + VARK_ANCHOR_WORDS <= end - 1 && map->anchors[s] != 0; s += VARK_ANCHOR_WORDS) last = s;
    int32_t chosen = -1;
    if (last < 0) {
      if (first + VARK_ANCHOR_WORDS <= end - 1) chosen = first;
    } else if (int64_t(nodeStart) > int64_t(map->anchors[last + 1]) + map->anchorGap) {
      int32_t next = last + VARK_ANCHOR_WORDS;
      if (next + VARK_ANCHOR_WORDS <= end - 1) chosen = next;
    } else {
      chosen = last;
    }
    if (chosen >= 0) {
      uint32_t* slot = map->anchors + chosen;
      if (slot[0] == 0) {
        slot[0] = uint32_t(nodeStart);
        slot[2] = uint32_t(state ? state->x : 0);
        slot[3] = uint32_t(state ? state->y : 0);
      }
      // The end is overwritten, not raised, so a call for an earlier node would shorten the slot.
      slot[1] = uint32_t(nodeEnd);
    }
    // With blocks starting at 0, 100 and 200, a rectangle from 90 to 110 is noted in blocks 0 and
    // 1 and stops there, as 200 is not below 110.
    if (b + 1 < list->count && list->blocks[b + 1].start >= bottom) break;
  }
  // VarkBlockMap_build without a node later uses this as the first block's height.
  map->bottom = std::max(map->bottom, bottom);
}

// Returns -1 above the first block and the last start's block for any y past the end. Of blocks
// with equal starts the first is returned, even if its height is 0: with starts 0, 100, 100 and
// 200, y 150 gives block 1. VarkBlockMap_addAnchor walks on from there.
int32_t VarkBlockList_findBlock(const VarkBlockList* list, int32_t y) {
  if (!list || list->count == 0 || y < list->blocks[0].start) return -1;
  int32_t lo = 0, hi = list->count;
  while (lo < hi) {
    int32_t mid = lo + (hi - lo) / 2;
    if (list->blocks[mid].start < y) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  int32_t i = lo;
  if (i == list->count || list->blocks[i].start > y) i--;
  while (i > 0 && list->blocks[i - 1].start == list->blocks[i].start) i--;
  return i;
}

int VarkBlockList_getBlocks(const VarkBlockList* list, int32_t first, int32_t count, VarkBlockInfo* out) {
  // Comparing with the blocks left after first avoids adding first and count, which could
  // overflow. A first equal to the list's count is allowed for an empty range.
  if (!list || !out || first < 0 || count < 0 || first > list->count || count > list->count - first) {
    return NVX_INVALID_ARGUMENT;
  }
  if (count > 0) std::memcpy(out, list->blocks + first, size_t(count) * sizeof(VarkBlockInfo));
  return NVX_OK;
}

int32_t VarkBlockList_getCount(const VarkBlockList* list) { return list ? list->count : 0; }

int32_t VarkBlockList_getAnchorStart(const VarkBlockList* list, int32_t index) {
  // A block's slots begin where those of the block before it end. An index equal to the count is
  // accepted and gives the end of the last block's slots.
  if (!list || index <= 0 || index > list->count) return 0;
  return list->blocks[index - 1].anchorEnd;
}

// Sums the heights of shown blocks and writes the running sum into each word without touching its
// flags. Heights 100, 50 (folded) and 80 give positions 0, 100 and 100, and the total of 180 goes
// into the first word. It has to run again after a fold flag changes.
void VarkBlockMap_calculateOffsets(const VarkBlockList* list, uint32_t* offsets, int32_t count) {
  if (!list || !offsets) return;
  int32_t n = std::min(std::max(count, 0), list->count);
  uint32_t sum = 0;
  for (int32_t i = 0; i < n; i++) {
    uint32_t& word = offsets[VARK_BLOCK_OFFSETS_HEADER + i];
    word = (word & ~VARK_BLOCK_VIEW_MASK) | (sum & VARK_BLOCK_VIEW_MASK);
    if (word & VARK_BLOCK_SHOWN) sum += uint32_t(list->blocks[i].height);
  }
  offsets[0] = sum;
  offsets[1] = 0;
}

int32_t VarkBlockMap_documentToView(const VarkBlockList* list, const uint32_t* offsets, int32_t count, int32_t y) {
  int32_t b = VarkBlockList_findBlock(list, y);
  if (b < 0 || !offsets || b >= count) return -1;
  // Keeps the distance from the block's top: in a block that starts at 150 on the page and 100 in
  // the view, y 170 becomes 120.
  return y + ViewY(offsets, b) - list->blocks[b].start;
}

int32_t VarkBlockMap_viewToDocument(const VarkBlockList* list, const uint32_t* offsets, int32_t count, int32_t y) {
  int32_t b = ShownBlockAtView(list, offsets, count, y);
  if (b < 0) return -1;
  // Because ShownBlockAtView skips folded blocks, a view y on a fold lands after it: with heights
  // 100, 50 (folded) and 80, view y 100 gives page y 150.
  return y + list->blocks[b].start - ViewY(offsets, b);
}

// Cuts each view rectangle at the folds it spans. With heights 100, 50 (folded) and 80, a
// rectangle from view y 90 to 120 becomes page pieces at 90 with height 10 and at 150 with height
// 20. On success the caller's array is freed and replaced; on failure it is left as it was.
int VarkBlockMap_viewRectsToPage(const VarkBlockList* list, const uint32_t* offsets, int32_t offsetCount,
                                 VarkRect** rects, int32_t* count, int32_t* room) {
  if (!list || !offsets || !rects || !count || !room || *count < 0 || *room < *count) return NVX_INVALID_ARGUMENT;
  int32_t n = std::min(offsetCount, list->count);
  VarkRect* in = *rects;
  int32_t inCount = *count;
  VarkRect* out = nullptr;
  int32_t outCount = 0, outRoom = 0;
  for (int32_t r = 0; r < inCount; r++) {
    const VarkRect view = in[r];
    if (view.height <= 0) continue;
    int32_t top = view.y, bottom = int32_t(std::min<int64_t>(int64_t(view.y) + view.height, INT32_MAX));
    int32_t b = ShownBlockAtView(list, offsets, n, top);
    // A rectangle that starts in a folded block begins at the next shown block's top.
    if (b >= 0 && ViewY(offsets, b) > top) top = ViewY(offsets, b);
    while (b >= 0 && b < n && top < bottom) {
      int32_t pageTop = top + list->blocks[b].start - ViewY(offsets, b);
      // The run of consecutive shown blocks from b.
      int32_t e = b;
      while (e + 1 < n && Shown(offsets, e + 1)) e++;
      // Neighbouring shown blocks also touch on the page, so one piece covers the whole run.
      int32_t runViewEnd = ViewY(offsets, e) + list->blocks[e].height;
      int32_t partEnd = std::min(bottom, runViewEnd);
      if (partEnd > top && !Push(&out, &outCount, &outRoom, VarkRect{view.x, pageTop, view.width, partEnd - top})) {
        NvxMemory_free(out);
        return NVX_NO_MEMORY;
      }
      top = partEnd;
      b = e + 1;
      while (b < n && !Shown(offsets, b)) b++;
    }
  }
  // The input is read until the last rectangle is done, so it is freed only here. The new array is
  // null when nothing was produced.
  NvxMemory_free(in);
  *rects = out;
  *count = outCount;
  *room = outRoom;
  return NVX_OK;
}
