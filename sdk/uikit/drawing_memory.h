// How the process's allocator treats the large blocks drawing goes through. Every frame
// draws into pictures the size of the screen or of a layer (the screen's image, a group for
// each faded or masked layer, a projected layer's pictures, captures) and frees them again.
// Left to itself, glibc serves blocks this large with fresh mappings and hands the top of its
// heap back to the kernel, so the next frame faults every page of them in again: measured,
// more time than the drawing itself (a gallery frame twice as long, a plain frame six times).
#pragma once

namespace sdk {

// Serves blocks up to kDrawingBlockLimit from the heap and keeps up to kDrawingHeapKept of
// free heap for the next frame. Once, before the application starts; any thread.
void KeepDrawingMemory();

// A tablet's screen at scale 2 is 12 MiB.
inline constexpr int kDrawingBlockLimit = 16 << 20;
inline constexpr int kDrawingHeapKept = 32 << 20;

}  // namespace sdk
