// A block arena: many small allocations that are freed all at once, for parsers that
// build short-lived structures. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/nvx_list.h"

struct NvxArenaBlock {
  NvxSListNode node;  // next
  uint8_t* data;
  size_t used;
  // the data follows
};

struct NvxArena {
  NvxSList blocks;  // most recent first
  size_t blockSize;
};

// 0, 4 without out, 2 when memory runs out.
int NvxArena_create(NvxArena** out, size_t blockSize);
// `size` bytes rounded up to whole words (8 bytes on 64 bits), from the most recent block with room, else
// from a new block of max(size, block size) bytes. Without an arena a plain runtime
// allocation. Null when memory runs out.
void* NvxArena_alloc(NvxArena* arena, size_t size);
// Frees only what NvxArena_alloc gave without an arena; arena memory goes with the arena.
void NvxArena_free(NvxArena* arena, void* pointer);
// Frees every block and the arena. Null is allowed.
void NvxArena_destroy(NvxArena* arena);
