#include "sdk/uikit/drawing_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/run_loop.h"

namespace sdk {
namespace {

// Blocks well below kDrawingBlockLimit, so that the heap serves them and not a mapping of
// their own.
constexpr size_t kWarmBlock = 4 << 20;

std::atomic<bool> g_keeping{false};
int g_giveBacks = 0;  // main thread

// Faults the block's pages in by writing one byte of each (the block's contents are the
// allocator's, unspecified until it is handed out again). Not the kernel's populating call:
// on a virtual machine it maps the pages without the host backing them, and the first write
// on the main thread still paid nearly the whole cost.
void FaultIn(void* block, size_t size) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  char* bytes = static_cast<char*>(block);
  for (size_t at = 0; at < size; at += page) static_cast<volatile char*>(bytes)[at] = 0;
}

// What groups the give-back's delayed perform on the main loop.
const char kGiveBack = 0;

}  // namespace

void KeepDrawingMemory() {
  mallopt(M_MMAP_THRESHOLD, kDrawingBlockLimit);
  mallopt(M_TRIM_THRESHOLD, kDrawingHeapKept);
  mallopt(M_TOP_PAD, kDrawingHeapWarm);
  g_keeping = true;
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

void NoteScreenDrawn() {
  if (!g_keeping) return;
  // The stillness counts from the last picture.
  RunLoop& loop = RunLoop::main();
  loop.cancelPerforms(&kGiveBack);
  loop.performAfterDelay(
      kDrawingMemoryKeptFor,
      [] {
        g_giveBacks++;
        // The reserve is the bottom of the heap's top, the pages the last frames used.
        malloc_trim(kDrawingHeapWarm);
      },
      &kGiveBack);
}

int DrawingMemoryGiveBacksForTesting() { return g_giveBacks; }

}  // namespace sdk
