// Test helpers that move time for the interface: the main loop runs in the mode the
// application runs it in (the tracking mode while a scroll view is dragged), as the
// application's own loop would.
//
// Main thread only.
#pragma once

namespace sdk_test {

// Moves virtual time by `seconds` in frame ticks, a frame at each tick (on real time the
// loop only runs until idle).
void advance(double seconds);
// Runs the main loop until nothing is left to do now, without moving time.
void runUntilIdle();
// Every animation and scroll motion that will end jumps to its end; their stops and
// completions run, and what they queue.
void finishAllAnimations();

}  // namespace sdk_test
