// How the process's allocator treats the large blocks drawing goes through. Every frame
// draws into pictures the size of the screen or of a layer (the screen's image, a group for
// each faded or masked layer, a projected layer's pictures, captures) and frees them again.
// Left to itself, glibc serves blocks this large with fresh mappings and hands the top of its
// heap back to the kernel, so the next frame faults every page of them in again: measured,
// more time than the drawing itself (a gallery frame twice as long, a plain frame six times).
//
// A tap's first pictures would still find no free heap: the heap's fresh pages were faulted
// in one by one on the tap that first needed them (on a virtual machine 30 to 90 µs a page,
// 25 ms and more of a gallery's first frame). WarmDrawingMemory faults a reserve in ahead,
// away from the main thread.
//
// The reserve is for a person at work, not for a program left alone: it is warmed once a
// touch's transitions have come to rest, for the taps that follow. Once no picture of the
// screen has been drawn for kDrawingMemoryKeptFor, the heap gives back its free memory, the
// reserve with it, all but kDrawingHeapFirstTap, and the next touch warms it again. The
// launch warms only that much.
#pragma once

#include <cstddef>
#include <functional>

namespace sdk {

// A tablet's screen at scale 2 is 12 MiB.
inline constexpr int kDrawingBlockLimit = 16 << 20;
inline constexpr int kDrawingHeapKept = 32 << 20;
// What a first frame of the gallery, a menu's backdrop and the captures of a tap take
// together on the phone's screen, with room to spare.
inline constexpr int kDrawingHeapWarm = 16 << 20;
// What the first tap after the launch or after a pause draws into before its touch has
// warmed the reserve (the main menu's backdrop on the phone's screen): kept warm at all
// times. Measured on two busy cores: without it that tap took 1.2 to 1.75 times its frame,
// with it as long as with the whole reserve.
inline constexpr int kDrawingHeapFirstTap = 2 << 20;
// Long enough that the taps of a person at work find their pictures' pages in.
inline constexpr double kDrawingMemoryKeptFor = 10;

// Serves blocks up to kDrawingBlockLimit from the heap and keeps up to kDrawingHeapKept of
// free heap between frames, kDrawingHeapWarm of it when the heap trims itself as blocks are
// freed. Once, before the application starts; any thread.
void KeepDrawingMemory();

// Takes `size` of heap on the calling thread (the main thread, whose heap drawing allocates
// from), has a worker thread fault its pages in, and gives it back to the heap on the main
// loop, where the allocator keeps it (it stays below kDrawingHeapKept); then runs `done`
// (may be null) there. Nothing is touched on the calling thread. Without a worker thread the
// memory goes back unwarmed. Main thread only; after KeepDrawingMemory.
void WarmDrawingMemory(std::function<void()> done = nullptr, size_t size = kDrawingHeapWarm);

// A finger went down (the application tells each touch): unless the reserve is warm or
// being warmed, it is warmed (WarmDrawingMemory) once the screen is still after it
// (PerformWhenIdle), so that the worker faulting it in never takes a processor from the
// frames of the transition the touch starts. Main thread only; nothing unless
// KeepDrawingMemory ran.
void NoteTouchBegan();

// A picture of the screen has been drawn (the renderer tells each): once no other has been
// drawn for kDrawingMemoryKeptFor (on the main loop's clock), the heap gives back its free
// memory, the reserve included, all but kDrawingHeapFirstTap. Main thread only; nothing
// unless KeepDrawingMemory ran.
void NoteScreenDrawn();
// Tests: how many times the heap has given its free memory back after a still screen, and
// how many warmings touches have asked for.
int DrawingMemoryGiveBacksForTesting();
int DrawingMemoryWarmsForTesting();

}  // namespace sdk
