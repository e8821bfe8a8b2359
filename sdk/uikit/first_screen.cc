#include "sdk/uikit/first_screen.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/main_thread.h"

namespace sdk {
namespace {

enum class Phase {
  kNotAwaited,  // no launch said a first screen is coming
  kAwaited,     // blocks wait for the first screen
  kReleasing,   // drawn: the blocks run on the next turn, blocks given now join them
  kDrawn,
};

struct FirstScreen {
  Phase phase = Phase::kNotAwaited;
  std::vector<std::function<void()>> blocks;
  // Which launch the queued release belongs to: one queued before the launch was
  // forgotten runs nothing.
  uint64_t generation = 0;
};

FirstScreen& State() {
  static auto* state = new FirstScreen;
  return *state;
}

// The target of the longest wait's delayed perform.
const void* LongestWaitTarget() { return &State(); }

void Release(uint64_t generation) {
  FirstScreen& state = State();
  if (state.generation != generation || state.phase != Phase::kReleasing) return;
  state.phase = Phase::kDrawn;
  std::vector<std::function<void()>> due;
  due.swap(state.blocks);
  for (std::function<void()>& block : due) block();
}

}  // namespace

void PerformAfterFirstScreen(std::function<void()> block) {
  CheckMainThread("PerformAfterFirstScreen");
  if (!block) return;
  if (!IsFirstScreenAwaited()) {
    block();
    return;
  }
  State().blocks.push_back(std::move(block));
}

bool IsFirstScreenAwaited() {
  const Phase phase = State().phase;
  return phase == Phase::kAwaited || phase == Phase::kReleasing;
}

void ExpectFirstScreen() {
  CheckMainThread("ExpectFirstScreen");
  FirstScreen& state = State();
  if (state.phase != Phase::kNotAwaited) return;
  state.phase = Phase::kAwaited;
  // A screen that never settles (a view whose content never comes) must not keep the
  // work from ever running.
  RunLoop::main().performAfterDelay(kFirstScreenLongestWait, [] { FirstScreenDrawn(); }, LongestWaitTarget(),
                                    {kCommonRunLoopModes});
}

void FirstScreenDrawn() {
  CheckMainThread("FirstScreenDrawn");
  FirstScreen& state = State();
  if (state.phase != Phase::kAwaited) return;
  state.phase = Phase::kReleasing;
  RunLoop::main().cancelPerforms(LongestWaitTarget());
  // Not inside the call: it comes from the window's paint, which the work must not hold.
  RunLoop::main().perform([generation = state.generation] { Release(generation); }, {kCommonRunLoopModes});
}

void ForgetFirstScreen() {
  CheckMainThread("ForgetFirstScreen");
  FirstScreen& state = State();
  RunLoop::main().cancelPerforms(LongestWaitTarget());
  state.phase = Phase::kNotAwaited;
  state.blocks.clear();
  state.generation++;
}

}  // namespace sdk
