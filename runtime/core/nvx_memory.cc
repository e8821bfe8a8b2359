#include "runtime/core/nvx_memory.h"

#include <cstdlib>

void* NvxMemory_alloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void NvxMemory_free(void* block) { std::free(block); }

void* NvxMemory_realloc(void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }

void* NvxMemory_calloc(size_t count, size_t size) {
  size_t total;
  if (__builtin_mul_overflow(count, size, &total)) return nullptr;
  return std::calloc(total == 0 ? 1 : total, 1);
}
