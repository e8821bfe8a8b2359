// A pool of fixed-size items in blocks of 128, for the records the layouts keep per article:
// adding and removing articles reaches the allocator only when a new block is needed. Each
// block tracks its free items in a 128-bit mask; the block that last gave out an item is
// kept first, so that a run of allocations finds room at once.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kNewsFlowBlockItems = 128;

struct NewsFlowBlock {
  NewsFlowBlock* next;
  uint32_t used[4];  // bit i of word w: item 32 * w + i is taken
  // The items follow, kNewsFlowBlockItems of the pool's item size.
};

struct NewsFlowBlockPool {
  size_t itemSize;
  NewsFlowBlock* blocks;  // most recently used first
};

// A pool with blocks for the expected count (whole blocks), or null when memory runs out.
NewsFlowBlockPool* NewsFlowBlockPool_create(size_t itemSize, uint32_t expected);
// The first free item of the first block that has one (that block moves to the front); a new
// block goes in front when all are full. Null when memory runs out.
void* NewsFlowBlockPool_alloc(NewsFlowBlockPool* pool);
void* NewsFlowBlockPool_allocZeroed(NewsFlowBlockPool* pool);
// Null is ignored; freeing an item twice is the caller's error.
void NewsFlowBlockPool_free(NewsFlowBlockPool* pool, void* item);
// Keeps the blocks the expected count needs (freeing or adding blocks) and marks every item
// of them free.
void NewsFlowBlockPool_reset(NewsFlowBlockPool* pool, uint32_t expected);
void NewsFlowBlockPool_destroy(NewsFlowBlockPool* pool);
// The number of blocks, for tests.
uint32_t NewsFlowBlockPool_blockCount(const NewsFlowBlockPool* pool);
