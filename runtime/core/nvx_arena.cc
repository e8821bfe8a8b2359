#include "runtime/core/nvx_arena.h"

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"

namespace {

void FreeBlock(NvxSListNode* node) { NvxMemory_free(node); }

}  // namespace

int NvxArena_create(NvxArena** out, size_t blockSize) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* arena = static_cast<NvxArena*>(NvxMemory_alloc(sizeof(NvxArena)));
  if (!arena) return NVX_NO_MEMORY;
  NvxSList_init(&arena->blocks, FreeBlock);
  arena->blockSize = blockSize;
  *out = arena;
  return NVX_OK;
}

void* NvxArena_alloc(NvxArena* arena, size_t size) {
  if (!arena) return NvxMemory_alloc(size);
  // Whole words rather than the 4 bytes of a 32-bit machine: the records placed here
  // hold pointers, which must be aligned on 64 bits.
  constexpr size_t kAlign = sizeof(void*);
  if (size > SIZE_MAX - kAlign - sizeof(NvxArenaBlock)) return nullptr;
  size_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
  for (NvxSListNode* n = arena->blocks.head; n; n = n->next) {
    auto* block = reinterpret_cast<NvxArenaBlock*>(n);
    // Room is measured against the arena's block size, so a block made larger for one big
    // request is never filled further.
    if (block->used <= arena->blockSize && arena->blockSize - block->used >= size) {
      void* p = block->data + block->used;
      block->used += rounded;
      return p;
    }
  }
  size_t dataSize = rounded > arena->blockSize ? rounded : arena->blockSize;
  auto* block = static_cast<NvxArenaBlock*>(NvxMemory_alloc(sizeof(NvxArenaBlock) + dataSize));
  if (!block) return nullptr;
  block->data = reinterpret_cast<uint8_t*>(block + 1);
  block->used = rounded;
  NvxSList_prepend(&arena->blocks, &block->node);
  return block->data;
}

void NvxArena_free(NvxArena* arena, void* pointer) {
  if (!arena) NvxMemory_free(pointer);
}

void NvxArena_destroy(NvxArena* arena) {
  if (!arena) return;
  NvxSList_clear(&arena->blocks);
  NvxMemory_free(arena);
}
