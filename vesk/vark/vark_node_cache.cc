/*
 * Hands out the nodes of one document by position, reading through a node reader on a miss.
 * Box-part, header and nodes-length nodes go into a list sorted by position and stay until the
 * cache is cleared or finalized. Other kinds go into a recycle list, which the cursor splits into
 * handed-out entries below it and free ones from it on. A lookup takes back the caller's previous
 * node, tries the hint, then a binary search, and only then reads and places a node. One mutex
 * covers lookups, use counting and clearing.
 */
#include "vesk/vark/vark_node_cache.h"

#include <cstring>

#include "runtime/core/nvx_arena.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "vesk/vark/vark_node_shape.h"

namespace {

constexpr size_t kArenaBlockSize = 1024;
constexpr uint32_t kKeptRoom = 16;
constexpr uint32_t kRecycleRoom = 8;
// Recycled entries that survive the end of a walk.
constexpr uint32_t kRecycleKept = 8;
// Free entries beyond which a read reuses one instead of taking new arena memory.
constexpr uint32_t kFreeBeforeReuse = 4;

// ---- Node lists ----

int List_grow(VarkNodeList* list, uint32_t capacity) {
  // Each array is stored as soon as it has grown, but the capacity changes only after both have.
  // If the second allocation fails, the list stays valid at its old capacity.
  void* items = NvxMemory_realloc(list->items, capacity * sizeof(VarkNode*));
  if (!items) return NVX_NO_MEMORY;
  list->items = static_cast<VarkNode**>(items);
  void* positions = NvxMemory_realloc(list->positions, capacity * sizeof(int32_t));
  if (!positions) return NVX_NO_MEMORY;
  list->positions = static_cast<int32_t*>(positions);
  list->capacity = capacity;
  return NVX_OK;
}

int List_init(VarkNodeList* list, uint32_t room) {
  *list = VarkNodeList{};
  return List_grow(list, room);
}

// Requires index <= count. Growth comes before any shifting, so a failed insert leaves the entries
// unchanged and the node still belongs to the caller.
int List_insert(VarkNodeList* list, uint32_t index, VarkNode* node) {
  if (list->count == list->capacity) {
    // Keeps the doubled capacity, counted in bytes of pointers, within 32 bits.
    if (list->capacity > UINT32_MAX / 2 / sizeof(VarkNode*)) return NVX_NO_MEMORY;
    int status = List_grow(list, list->capacity ? list->capacity * 2 : kRecycleRoom);
    if (status != NVX_OK) return status;
  }
  uint32_t after = list->count - index;
  memmove(&list->items[index + 1], &list->items[index], after * sizeof(VarkNode*));
  memmove(&list->positions[index + 1], &list->positions[index], after * sizeof(int32_t));
  list->items[index] = node;
  list->positions[index] = node->position;
  list->count++;
  return NVX_OK;
}

// Ownership of the node passes to the caller. The capacity does not shrink, so an insert straight
// after a removal needs no memory.
VarkNode* List_remove(VarkNodeList* list, uint32_t index) {
  VarkNode* node = list->items[index];
  list->count--;
  uint32_t after = list->count - index;
  memmove(&list->items[index], &list->items[index + 1], after * sizeof(VarkNode*));
  memmove(&list->positions[index], &list->positions[index + 1], after * sizeof(int32_t));
  return node;
}

// Frees the nodes from `from` on.
void List_truncate(VarkNodeList* list, uint32_t from) {
  for (uint32_t i = from; i < list->count; i++) VarkNode_free(list->items[i]);
  // A list already shorter than `from` keeps its count: cutting 3 entries to 8 leaves 3.
  if (from < list->count) list->count = from;
}

void List_destroy(VarkNodeList* list) {
  List_truncate(list, 0);
  NvxMemory_free(list->items);
  NvxMemory_free(list->positions);
  *list = VarkNodeList{};
}

// ---- Arena memory ----

void* ArenaAllocate(void* arena, size_t size) { return NvxArena_alloc(static_cast<NvxArena*>(arena), size); }
// Arena memory goes with the arena.
void ArenaRelease(void*, void*) {}

// Points the node allocator at a new arena, or at the runtime allocator when none can be
// made (nodes then free their memory one by one).
void NewArena(VarkNodeCache* cache) {
  cache->arena = nullptr;
  cache->allocator = NvxAllocator{};
  if (NvxArena_create(&cache->arena, kArenaBlockSize) != NVX_OK) return;
  cache->allocator.context = cache->arena;
  cache->allocator.allocateIn = ArenaAllocate;
  cache->allocator.freeIn = ArenaRelease;
}

// ---- Lookup ----

bool IsKept(const VarkNode* node) {
  // These kinds keep their node object for later lookups; a node of any other kind lasts only
  // until its recycle entry is reused or freed.
  return VarkNode_kindHasBox(node->kind) || node->kind == VARK_NODE_NODES_LENGTH || node->kind == VARK_NODE_HEADER;
}

// First index whose node starts at or after `position`; without branches on the
// comparisons, which a random lookup could not predict.
uint32_t LowerBound(const VarkNodeList* list, int32_t position) {
  const int32_t* base = list->positions;
  uint32_t n = list->count;
  if (n == 0) return 0;
  // With positions 10, 20, 30 and a search for 25, base moves to 20, then to 30, where n is 1. As
  // 30 is not below 25, the result is index 2. A position past the last entry gives count.
  while (n > 1) {
    uint32_t half = n / 2;
    base = base[half - 1] < position ? base + half : base;
    n -= half;
  }
  return uint32_t(base - list->positions) + (*base < position ? 1 : 0);
}

int32_t FindKept(const VarkNodeList* kept, int32_t position) {
  uint32_t n = kept->count;
  if (n == 0 || position < kept->positions[0] || position > kept->positions[n - 1]) return -1;
  if (kept->positions[0] == position) return 0;
  if (kept->positions[n - 1] == position) return int32_t(n - 1);
  uint32_t i = LowerBound(kept, position);
  return i < n && kept->positions[i] == position ? int32_t(i) : -1;
}

// Takes the first free recycle entry out of the list.
VarkNode* TakeFree(VarkNodeCache* cache) {
  // The entry at the cursor is the first free one, so removing it leaves the handed-out entries
  // and the cursor as they are.
  return cache->recycle.count > cache->cursor ? List_remove(&cache->recycle, cache->cursor) : nullptr;
}

// Gives a node that has no other place back to the recycle list as free, or frees it.
void Discard(VarkNodeCache* cache, VarkNode* node) {
  if (node && List_insert(&cache->recycle, cache->recycle.count, node) != NVX_OK) VarkNode_free(node);
}

// The caller's previous node: when it is a handed-out recycle entry it becomes free.
void GiveBack(VarkNodeCache* cache, VarkNode* previous) {
  // Kept nodes match nothing here and stay where they are. With entries A, B, C and cursor 2,
  // giving back A leaves B, C, A and cursor 1, so A now lies in the free part.
  for (uint32_t i = 0; i < cache->cursor; i++) {
    if (cache->recycle.items[i] == previous) {
      List_remove(&cache->recycle, i);
      List_insert(&cache->recycle, cache->recycle.count, previous);  // into the slot just freed
      cache->cursor--;
      return;
    }
  }
}

int Read(VarkNodeCache* cache, int32_t position, VarkNode** out) {
  if (!VarkNodeReader_seek(cache->reader, position)) return NVX_FAILED;
  VarkNode* node = nullptr;
  bool reuse = false;
  // The cursor never passes the count, so the unsigned difference cannot wrap. Reuse starts at
  // five free entries.
  if (cache->recycle.count - cache->cursor > kFreeBeforeReuse) {
    node = TakeFree(cache);
    reuse = true;
  }
  // The nodes keep a pointer to this allocator record, which is why it lives in the cache itself
  // and not on the stack.
  int status = VarkNodeReader_next(cache->reader, &node, reuse, &cache->allocator);
  if (status == NVX_NO_MEMORY && (node = TakeFree(cache)) != nullptr) {
    status = VarkNodeReader_next(cache->reader, &node, true, &cache->allocator);
  }
  if (status != NVX_OK) {
    Discard(cache, node);
    return status;
  }
  *out = node;
  return NVX_OK;
}

// Places a node just read; 2 when it fits nowhere (it is then discarded).
int Place(VarkNodeCache* cache, VarkNode* node, int32_t* hint) {
  int status;
  if (IsKept(node)) {
    VarkNodeList* kept = &cache->kept;
    // Reading in document order appends without a search. An empty list also works, since
    // LowerBound then returns 0.
    uint32_t index = kept->count > 0 && node->position > kept->positions[kept->count - 1]
                         ? kept->count
                         : LowerBound(kept, node->position);
    status = List_insert(kept, index, node);
    if (status == NVX_OK && hint) *hint = int32_t(index);
  } else {
    // Inserting at the cursor and then raising it makes the node the last handed-out entry; the
    // free ones move up by one.
    status = List_insert(&cache->recycle, cache->cursor, node);
    if (status == NVX_OK) cache->cursor++;
  }
  if (status != NVX_OK) Discard(cache, node);
  return status;
}

void Finalize(void* object) {
  auto* cache = static_cast<VarkNodeCache*>(object);
  // Nodes go before the arena, because freeing a node still reads the node, whose memory may lie
  // in the arena.
  List_destroy(&cache->kept);
  List_destroy(&cache->recycle);
  NvxArena_destroy(cache->arena);
  VarkNodeReader_release(cache->reader);
  NvxMutex_release(cache->lock);
  NvxObject_finalize(object);
}

NvxClassSlot* ClassInit(void* object, NvxClassSlot* table) {
  table = NvxRefObject_classInit(object, table);
  // The base class fills the table first; setting this slot earlier would let it be overwritten.
  if (table) table[1] = reinterpret_cast<NvxClassSlot>(Finalize);
  return table;
}

// Holds the cache's mutex for a scope, so every early return unlocks it.
class Locked {
 public:
  explicit Locked(VarkNodeCache* cache) : lock_(cache->lock) { NvxMutex_lock(lock_); }
  ~Locked() { NvxMutex_unlock(lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  _ThreadMutex* lock_;
};

}  // namespace

int VarkNodeCache_create(VarkNodeCache** out, VarkDocument* document) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  if (!document) return NVX_INVALID_ARGUMENT;
  auto* cache =
      static_cast<VarkNodeCache*>(NvxObject_create(sizeof(VarkNodeCache), NVX_REFOBJECT_HEADER_SIZE, ClassInit));
  if (!cache) return NVX_NO_MEMORY;
  NvxRefObject_init(cache);
  NewArena(cache);
  cache->lock = NvxMutex_create();
  // Creation insists on an arena, while VarkNodeCache_clear carries on with the runtime allocator
  // when a new one cannot be made.
  int status = cache->arena && cache->lock ? NVX_OK : NVX_NO_MEMORY;
  if (status == NVX_OK) status = VarkNodeReader_create(&cache->reader, document);
  if (status == NVX_OK) status = List_init(&cache->kept, kKeptRoom);
  if (status == NVX_OK) status = List_init(&cache->recycle, kRecycleRoom);
  if (status != NVX_OK) {
    NvxRefObject_release(cache);
    return status;
  }
  *out = cache;
  return NVX_OK;
}

void VarkNodeCache_retain(VarkNodeCache* cache) {
  if (cache) NvxRefObject_retain(cache);
}

void VarkNodeCache_release(VarkNodeCache* cache) {
  if (cache) NvxRefObject_release(cache);
}

// `*node` is read on entry, so it must be null or a node obtained earlier. It is null after a
// failure past the argument check, and the previous node must not be used afterwards unless it is
// a kept one.
int VarkNodeCache_getNode(VarkNodeCache* cache, int32_t position, int32_t* hint, VarkNode** node) {
  if (!cache || !node) return NVX_INVALID_ARGUMENT;
  Locked locked(cache);
  VarkNode* previous = *node;
  *node = nullptr;
  if (previous) GiveBack(cache, previous);
  // Outside a use period, every handed-out entry becomes free at the next lookup, so a recycled
  // node is good only until then.
  if (cache->useCount == 0) cache->cursor = 0;

  const VarkNodeList* kept = &cache->kept;
  // Serves forward walks: with hint 3, entry 4 is tried first. The position is compared, so an
  // outdated hint only costs the search. Recycled nodes leave the hint alone, and the walk resumes
  // after the last kept node.
  if (hint && *hint >= 0 && uint32_t(*hint) + 1 < kept->count && kept->positions[*hint + 1] == position) {
    *node = kept->items[++*hint];
    return NVX_OK;
  }
  int32_t index = FindKept(kept, position);
  if (index >= 0) {
    if (hint) *hint = index;
    *node = kept->items[index];
    return NVX_OK;
  }

  VarkNode* read = nullptr;
  // The recycle list is not searched by position, so asking twice for such a node reads it twice
  // and can give two separate objects.
  int status = Read(cache, position, &read);
  if (status == NVX_OK) status = Place(cache, read, hint);
  if (status == NVX_OK) *node = read;
  return status;
}

int VarkNodeCache_get(VarkNodeCache* cache, int32_t position, VarkNode** node) {
  return VarkNodeCache_getNode(cache, position, nullptr, node);
}

void VarkNodeCache_use(VarkNodeCache* cache, bool entering) {
  if (!cache) return;
  Locked locked(cache);
  if (entering) {
    cache->useCount++;
    return;
  }
  // Use periods nest, and only the last one to leave goes on to trim. A leave without a matching
  // enter is ignored.
  if (cache->useCount == 0 || --cache->useCount > 0) return;
  // This also frees handed-out entries from the ninth on, so no recycled node may be used after
  // the last leave.
  List_truncate(&cache->recycle, kRecycleKept);
  cache->cursor = 0;
}

int32_t VarkNodeCache_getKeptCount(VarkNodeCache* cache) {
  if (!cache) return 0;
  Locked locked(cache);
  return int32_t(cache->kept.count);
}

// The index is a rank in position order and shifts when an earlier node is read in later. The node
// itself stays valid until the cache is cleared or finalized.
VarkNode* VarkNodeCache_getKept(VarkNodeCache* cache, int32_t index) {
  if (!cache) return nullptr;
  Locked locked(cache);
  return index >= 0 && uint32_t(index) < cache->kept.count ? cache->kept.items[index] : nullptr;
}

void VarkNodeCache_clear(VarkNodeCache* cache) {
  if (!cache) return;
  Locked locked(cache);
  // Does nothing during a use period, as callers may still hold nodes. Otherwise every node handed
  // out before becomes invalid, kept ones included.
  if (cache->useCount > 0) return;
  List_truncate(&cache->kept, 0);
  List_truncate(&cache->recycle, 0);
  cache->cursor = 0;
  // Both lists must be empty by now: the nodes refer to the allocator record that NewArena
  // overwrites.
  NvxArena_destroy(cache->arena);
  NewArena(cache);
}
