#include "sdk/uikit/drawing_memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sdk/foundation/dispatch.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace sdk {
namespace {

// Blocks well below kDrawingBlockLimit, so that the heap serves them and not a mapping of
// their own.
constexpr size_t kWarmBlock = 4 << 20;

// Faults the block's pages in, as a write would: the kernel's populating call maps them in
// one go; where it is missing (before Linux 5.14), one byte of each page is written (the
// block's contents are the allocator's, unspecified until it is handed out again).
void FaultIn(void* block, size_t size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
  if (end <= first) return;
  if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) == 0) return;
  for (uintptr_t at = first; at < end; at += page) *reinterpret_cast<volatile char*>(at) = 0;
}

}  // namespace

void KeepDrawingMemory() {
  mallopt(M_MMAP_THRESHOLD, kDrawingBlockLimit);
  mallopt(M_TRIM_THRESHOLD, kDrawingHeapKept);
  mallopt(M_TOP_PAD, kDrawingHeapWarm);
}

void WarmDrawingMemory(std::function<void()> done) {
  auto blocks = std::make_shared<std::vector<void*>>();
  for (size_t taken = 0; taken < size_t(kDrawingHeapWarm); taken += kWarmBlock)
    if (void* block = std::malloc(kWarmBlock)) blocks->push_back(block);
  auto giveBack = [blocks, done = std::move(done)] {
    for (void* block : *blocks) std::free(block);
    if (done) done();
  };
  std::shared_ptr<DispatchQueue> worker = DispatchQueue::createSerial("DrawingMemory");
  if (!worker) {
    giveBack();
    return;
  }
  worker->async([blocks, giveBack = std::move(giveBack)]() mutable {
    for (void* block : *blocks) FaultIn(block, kWarmBlock);
    DispatchQueue::main()->async(std::move(giveBack));
  });
}

}  // namespace sdk
