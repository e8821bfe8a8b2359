// Waiting in a test for what another thread, a server or a run loop brings about: the
// condition is asked again and again until it holds, within a bound of real time that a
// test makes generous (a busy machine is slow, which is no fault). Nothing here moves the
// process clock, which may be virtual. The one wait of tests for a condition: a test that
// must turn a loop in its own way gives WaitUntil that turn instead of writing the loop again.
//
// Any thread; `turn`, when given, is of the thread that waits (its run loop's turns).
// RunMainLoopUntil: the main thread only.
#pragma once

#include <functional>

namespace sdk_test {

// Runs `turn` (when given) and asks `condition`, again after each millisecond of sleep,
// until the condition holds or `seconds` of real time have passed; whether it held. With
// no turn it waits for work of other threads alone; a turn of the waiting thread's run
// loop (sdk::RunLoop::runUntilIdle) lets what that loop delivers arrive.
bool WaitUntil(const std::function<bool()>& condition, double seconds, const std::function<void()>& turn = {});

// The same with the main run loop (which must be on real time) running in the default
// mode meanwhile: the loop's own wait for its sources stands in for the sleep, so what
// arrives is handled at once.
bool RunMainLoopUntil(const std::function<bool()>& condition, double seconds = 10);

}  // namespace sdk_test
