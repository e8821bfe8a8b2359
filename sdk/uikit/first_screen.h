// The launch's first screen: work the first frame does not need (a web process to start,
// network requests whose answers come long after it) waits until that frame is drawn, so
// that it does not take the processor, the dynamic loader's lock or the disk from the
// main thread while the person waits for the window to show something.
//
// Nothing waits unless a launch says a first screen is coming (ApplicationMain does, before
// it makes the application's delegate, and forgets it when it returns): in tests and once
// the frame is drawn, the work runs at once. ApplicationMain tells when the frame is drawn (the desktop window's first
// paint in which no view waits for its content; headless, the first check finding none)
// and, should that never come, lets the work go kFirstScreenLongestWait seconds after it
// said a first screen was coming.
//
// Main thread only.
#pragma once

#include <functional>

namespace sdk {

// How long work waits for the first screen at most (on the main loop's clock).
inline constexpr double kFirstScreenLongestWait = 3;

// Runs the block at once (inside this call) when no first screen is awaited; else on the
// main loop, in the common modes, once the first screen has been drawn, after the blocks
// given before it, in the order given.
void PerformAfterFirstScreen(std::function<void()> block);

// Whether the first screen is awaited: PerformAfterFirstScreen would hold its block.
bool IsFirstScreenAwaited();

// A first screen is coming: blocks given from now on wait for it. Once drawn, a first
// screen is not awaited again (a second call changes nothing).
void ExpectFirstScreen();

// The first screen has been drawn (or will not be waited for longer): the blocks given
// so far run on a later turn of the main loop, and blocks given until then join them.
// Called again, or with no first screen awaited, it does nothing.
void FirstScreenDrawn();

// The launch that expected a first screen is over (ApplicationMain returns; tests): blocks
// still held are dropped unrun, none is awaited, and a later launch in the same process
// may expect its own.
void ForgetFirstScreen();

}  // namespace sdk
