// Work done ahead of the taps that will need it, once the application has nothing to show:
// nothing on the screen moves and no picture of the screen has been drawn for
// kIdleQuietTime. What a tap would otherwise do while a person waits for its first frame
// (the first open of a menu building its page, the first pictures of a transition faulting
// in the heap's fresh pages) is then done in time nobody is waiting on.
//
// Main thread only.
#pragma once

#include <functional>

namespace sdk {

// How long the screen stays still before the work runs, and how often that is looked at
// (on the main loop's clock: virtual time in tests).
inline constexpr double kIdleQuietTime = 0.5;
inline constexpr double kIdleCheckInterval = 0.1;

// Runs the block once, on the main loop in its default mode, when the screen has been
// still for kIdleQuietTime; blocks given before the same stillness run in the order given.
// A block may give more work, which waits for stillness anew.
void PerformWhenIdle(std::function<void()> block);

}  // namespace sdk
