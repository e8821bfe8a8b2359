/*
 * Gives out fixed-size items from a linked list of malloc'd blocks, each a header followed by its
 * items. Allocation sets the lowest clear bit of the first block with room; freeing finds the
 * owning block by address and clears the bit. Blocks return to the allocator only in reset and
 * destroy, so a block left with no items in use stays listed.
 */
#include "news/engine/news_flow_block_pool.h"

#include <cstdlib>
#include <cstring>

namespace {

// Items start after the header, aligned for any record.
constexpr size_t kHeader = (sizeof(NewsFlowBlock) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
                           alignof(std::max_align_t);

// With an alignment of 16, 20 bytes become 32, so consecutive items stay aligned. Size 0 becomes
// one full unit, which keeps item addresses distinct and the division in NewsFlowBlockPool_free
// valid.
size_t RoundedItemSize(size_t size) {
  size_t align = alignof(std::max_align_t);
  return size ? (size + align - 1) / align * align : align;
}

char* ItemsOf(NewsFlowBlock* block) { return reinterpret_cast<char*>(block) + kHeader; }

NewsFlowBlock* NewBlock(const NewsFlowBlockPool* pool) {
  auto* block = static_cast<NewsFlowBlock*>(std::malloc(kHeader + pool->itemSize * kNewsFlowBlockItems));
  if (!block) return nullptr;
  block->next = nullptr;
  std::memset(block->used, 0, sizeof(block->used));
  return block;
}

// Rounds up: 0 needs no block, 128 needs one, 129 needs two.
uint32_t BlocksFor(uint32_t expected) { return (expected + kNewsFlowBlockItems - 1) / kNewsFlowBlockItems; }

}  // namespace

NewsFlowBlockPool* NewsFlowBlockPool_create(size_t itemSize, uint32_t expected) {
  auto* pool = static_cast<NewsFlowBlockPool*>(std::calloc(1, sizeof(NewsFlowBlockPool)));
  if (!pool) return nullptr;
  pool->itemSize = RoundedItemSize(itemSize);
  // The list is still empty, so this only adds blocks. If one cannot be had, the pool is returned
  // with fewer.
  NewsFlowBlockPool_reset(pool, expected);
  return pool;
}

void* NewsFlowBlockPool_alloc(NewsFlowBlockPool* pool) {
  // Addresses the pointer that leads to the current block, so unlinking needs no second walk.
  NewsFlowBlock** link = &pool->blocks;
  for (NewsFlowBlock* block = pool->blocks; block; link = &block->next, block = block->next) {
    for (uint32_t word = 0; word < 4; word++) {
      if (block->used[word] == 0xffffffffu) continue;
      // The inverted word is not zero here, as __builtin_ctz requires; used bits 0x7 give bit 3.
      uint32_t bit = uint32_t(__builtin_ctz(~block->used[word]));
      block->used[word] |= 1u << bit;
      if (block != pool->blocks) {  // to the front
        *link = block->next;
        block->next = pool->blocks;
        pool->blocks = block;
      }
      return ItemsOf(block) + pool->itemSize * (32 * word + bit);
    }
  }
  NewsFlowBlock* block = NewBlock(pool);
  if (!block) return nullptr;
  block->next = pool->blocks;
  pool->blocks = block;
  block->used[0] = 1;
  return ItemsOf(block);
}

void* NewsFlowBlockPool_allocZeroed(NewsFlowBlockPool* pool) {
  void* item = NewsFlowBlockPool_alloc(pool);
  if (item) std::memset(item, 0, pool->itemSize);
  return item;
}

void NewsFlowBlockPool_free(NewsFlowBlockPool* pool, void* item) {
  if (!pool || !item) return;
  char* at = static_cast<char*>(item);
  size_t span = pool->itemSize * kNewsFlowBlockItems;
  for (NewsFlowBlock* block = pool->blocks; block; block = block->next) {
    char* items = ItemsOf(block);
    if (at < items || at >= items + span) continue;
    // With 32-byte items, offset 1120 is item 35: word 1, bit 3.
    size_t index = size_t(at - items) / pool->itemSize;
    block->used[index / 32] &= ~(1u << (index % 32));
    return;
  }
}

void NewsFlowBlockPool_reset(NewsFlowBlockPool* pool, uint32_t expected) {
  uint32_t wanted = BlocksFor(expected);
  uint32_t kept = 0;
  NewsFlowBlock** link = &pool->blocks;
  while (*link) {
    NewsFlowBlock* block = *link;
    // The link advances only past a kept block; after a removal it already leads to the next one.
    if (kept < wanted) {
      std::memset(block->used, 0, sizeof(block->used));
      kept++;
      link = &block->next;
    } else {
      *link = block->next;
      std::free(block);
    }
  }
  for (; kept < wanted; kept++) {
    NewsFlowBlock* block = NewBlock(pool);
    if (!block) return;  // the pool adds blocks as items are asked for
    block->next = pool->blocks;
    pool->blocks = block;
  }
}

void NewsFlowBlockPool_destroy(NewsFlowBlockPool* pool) {
  if (!pool) return;
  while (NewsFlowBlock* block = pool->blocks) {
    pool->blocks = block->next;
    std::free(block);
  }
  std::free(pool);
}

uint32_t NewsFlowBlockPool_blockCount(const NewsFlowBlockPool* pool) {
  uint32_t count = 0;
  for (const NewsFlowBlock* block = pool->blocks; block; block = block->next) count++;
  return count;
}
