// VarkNodeCache: hands out the nodes of the page's document by position to the page
// model, find, selection and the painter. Resolved box-part nodes, the nodes-length node
// and the header node are kept (sorted by position), so that painting a region or a hit
// test does not replay the page from its start; other nodes live in a small recycle list.
// Node memory comes from an arena and is recycled rather than freed.
//
// Reached from the main thread and the tile renderer thread: every function takes the
// cache's mutex. A node handed out stays valid while its caller holds it: until the
// caller gives it back (the next getNode call), until the use count drops to 0, or until
// the cache is cleared; so every walk over the page runs inside a use bracket.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_object.h"
#include "vesk/vark/vark_node_reader.h"

struct NvxArena;
struct _ThreadMutex;

// A growable array of node pointers with their positions beside them, so that a search
// by position reads one contiguous array instead of every node it passes. The kept list
// of a large page passes the 65,535 items of the runtime's vector.
struct VarkNodeList {
  VarkNode** items;
  int32_t* positions;
  uint32_t count;
  uint32_t capacity;
};

struct VarkNodeCache {
  NvxRefObject object;     // the reference count
  VarkNodeReader* reader;  // resolving, over the page's document
  VarkNodeList kept;       // sorted by position
  VarkNodeList recycle;    // [0, cursor) handed out, [cursor, count) free
  uint32_t cursor;
  NvxArena* arena;         // node memory, 1024-byte blocks
  NvxAllocator allocator;  // draws from the arena
  uint16_t useCount;
  _ThreadMutex* lock;
};

// 0; 4 for a null argument; 2 without memory.
int VarkNodeCache_create(VarkNodeCache** out, VarkDocument* document);
void VarkNodeCache_retain(VarkNodeCache* cache);
// The last release frees every node, the arena, the reader and the lock. Null is allowed.
void VarkNodeCache_release(VarkNodeCache* cache);

// On entry *node is the node this caller got last (or null), given back; on exit it is the
// node at `position`, owned by the cache. *hint (may be null; -1 for none) is an index
// into the kept list that makes walking kept nodes in order one step each. 0; 1 when the
// position cannot be sought; 2 without memory; any status of VarkNodeReader_next (11,
// 529, 1). On failure *node is null.
int VarkNodeCache_getNode(VarkNodeCache* cache, int32_t position, int32_t* hint, VarkNode** node);
// The same without a hint.
int VarkNodeCache_get(VarkNodeCache* cache, int32_t position, VarkNode** node);
// Raises (entering) or lowers the use count. When it drops to 0, the recycle list is cut
// to its first 8 entries.
void VarkNodeCache_use(VarkNodeCache* cache, bool entering);
int32_t VarkNodeCache_getKeptCount(VarkNodeCache* cache);
// Kept node `index` in position order; null outside the list.
VarkNode* VarkNodeCache_getKept(VarkNodeCache* cache, int32_t index);
// Frees every cached node and starts a new arena; nothing while the cache is in use.
void VarkNodeCache_clear(VarkNodeCache* cache);
