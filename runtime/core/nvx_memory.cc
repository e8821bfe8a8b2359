/*
 * Puts an optional gate in front of the C library's allocator: alloc, realloc and calloc ask it
 * first, and a refusal gives null just as a real shortage would.
 */
#include "runtime/core/nvx_memory.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<NvxMemoryGate> gGate{nullptr};

bool Refused(size_t size) {
  NvxMemoryGate gate = gGate.load(std::memory_order_relaxed);
  return gate && !gate(size);
}

}  // namespace

void* NvxMemory_alloc(size_t size) { return Refused(size) ? nullptr : std::malloc(size == 0 ? 1 : size); }

void NvxMemory_free(void* block) { std::free(block); }

void* NvxMemory_realloc(void* block, size_t size) {
  return Refused(size) ? nullptr : std::realloc(block, size == 0 ? 1 : size);
}

void* NvxMemory_calloc(size_t count, size_t size) {
  size_t total;
  // Overflow is tested first, so the gate is asked about the true product and not a wrapped one.
  if (__builtin_mul_overflow(count, size, &total) || Refused(total)) return nullptr;
  return std::calloc(total == 0 ? 1 : total, 1);
}

void NvxMemory_setGate(NvxMemoryGate gate) { gGate.store(gate, std::memory_order_relaxed); }
