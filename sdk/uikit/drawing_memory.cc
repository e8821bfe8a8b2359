#include "sdk/uikit/drawing_memory.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/idle_work.h"

namespace sdk {
namespace {

// Blocks well below kDrawingBlockLimit, so that the heap serves them and not a mapping of
// their own.
constexpr size_t kWarmBlock = 4 << 20;

std::atomic<bool> g_keeping{false};
// Main thread.
int g_giveBacks = 0;
int g_warms = 0;
// A touch has asked for the reserve since the heap last gave its memory back.
bool g_reserveAsked = false;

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

// The heap's free memory goes back once the screen has been still for kDrawingMemoryKeptFor
// from now, unless this is asked again before.
void GiveBackWhenStill() {
  RunLoop& loop = RunLoop::main();
  loop.cancelPerforms(&kGiveBack);
  loop.performAfterDelay(
      kDrawingMemoryKeptFor,
      [] {
        g_giveBacks++;
        g_reserveAsked = false;
        // What stays is the bottom of the heap's top, the pages the last frames used.
        malloc_trim(kDrawingHeapFirstTap);
      },
      &kGiveBack);
}

}  // namespace

void KeepDrawingMemory() {
  mallopt(M_MMAP_THRESHOLD, kDrawingBlockLimit);
  mallopt(M_TRIM_THRESHOLD, kDrawingHeapKept);
  mallopt(M_TOP_PAD, kDrawingHeapWarm);
  g_keeping = true;
}

void WarmDrawingMemory(std::function<void()> done, size_t size) {
  auto blocks = std::make_shared<std::vector<void*>>();
  const size_t blockSize = std::min(kWarmBlock, size);
  for (size_t taken = 0; taken < size; taken += blockSize)
    if (void* block = std::malloc(blockSize)) blocks->push_back(block);
  auto giveBack = [blocks, done = std::move(done)] {
    for (void* block : *blocks) std::free(block);
    if (done) done();
  };
  std::shared_ptr<DispatchQueue> worker = DispatchQueue::createSerial("DrawingMemory");
  if (!worker) {
    giveBack();
    return;
  }
  worker->async([blocks, blockSize, giveBack = std::move(giveBack)]() mutable {
    for (void* block : *blocks) FaultIn(block, blockSize);
    DispatchQueue::main()->async(std::move(giveBack));
  });
}

void NoteTouchBegan() {
  if (!g_keeping || g_reserveAsked) return;
  g_reserveAsked = true;
  g_warms++;
  // A reserve warmed after the screen's last picture is given back as the pictures' memory
  // is: nothing else would count the stillness from then on.
  PerformWhenIdle([] { WarmDrawingMemory(GiveBackWhenStill); });
}

void NoteScreenDrawn() {
  // The stillness counts from the last picture.
  if (g_keeping) GiveBackWhenStill();
}

int DrawingMemoryGiveBacksForTesting() { return g_giveBacks; }
int DrawingMemoryWarmsForTesting() { return g_warms; }

}  // namespace sdk
